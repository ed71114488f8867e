/*
 * Checks how the device object finds and binds its two libraries at run time, and how it behaves
 * with no sensor connected. The binding tests fill a temporary folder with chosen library files,
 * point InitSDKFrom at it, and then ask the loader whether the sensor library stayed in memory.
 * The remaining tests look at a fresh device and at commands sent without a connection, so no
 * simulator is started here.
 */
#include "TempFolder.h"
#include "sensor3d/FacetorDevice.h"
#include "settings/ProgramSettings.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace sensor3d;
namespace fs = std::filesystem;

namespace
{
const fs::path BinDir = LUMETRA_BIN_DIR;

// The target name is given separately so that the incomplete library can be placed under the real
// sensor library's name.
void CopyInto(const fs::path &from, const fs::path &folder, const char *name)
{
    fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing);
}

bool LoadedFrom(const fs::path &file)
{
    // RTLD_NOLOAD loads nothing and returns a handle only if the file is already in the process.
    // That handle raises the reference count, so it must be closed again or the check itself would
    // keep the library loaded.
    void *module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr)
        ::dlclose(module);
    return module != nullptr;
}
} // namespace

TEST(Profilink3DBinding, BindsAllSevenEntryPointsFromTheExecutablesFolder)
{
    TProgramSettings settings;
    FacetorDevice device(settings);
    ASSERT_TRUE(device.InitSDK()) << device.BindingError();
    EXPECT_FALSE(device.SdkMissing);
    const Profilink3DApi &api = device.Api();
    for (const void *entry :
         {(const void *)api.Connect, (const void *)api.Disconnect, (const void *)api.GetSensorStatus,
          (const void *)api.ReadData, (const void *)api.WriteData, (const void *)api.GetPointCloud,
          (const void *)api.GetCameraImage})
        EXPECT_NE(entry, nullptr);
}

TEST(Profilink3DBinding, FailsWithoutTheEncoderLibraryEvenWithTheSensorLibraryPresent)
{
    testsupport::TempFolder folder;
    CopyInto(BinDir / SensorLibraryName, folder.path, SensorLibraryName);
    TProgramSettings settings;
    FacetorDevice device(settings);
    EXPECT_FALSE(device.InitSDKFrom(folder.path.string()));
    EXPECT_TRUE(device.SdkMissing);
    // The message must name the library that is absent, and the sensor library, though present,
    // must not be left loaded.
    EXPECT_NE(device.BindingError().find("VideoEncoder"), std::string::npos) << device.BindingError();
    EXPECT_FALSE(LoadedFrom(folder.path / SensorLibraryName));
}

TEST(Profilink3DBinding, FailsWhenAnEntryPointIsMissingAndKeepsNothingLoaded)
{
    testsupport::TempFolder folder;
    CopyInto(BinDir / EncoderLibraryName, folder.path, EncoderLibraryName);
    CopyInto(fs::path(INCOMPLETE_LIBRARY), folder.path, SensorLibraryName);
    TProgramSettings settings;
    FacetorDevice device(settings);
    EXPECT_FALSE(device.InitSDKFrom(folder.path.string()));
    EXPECT_TRUE(device.SdkMissing);
    EXPECT_NE(device.BindingError().find("Profilink3D_GetPointCloud"), std::string::npos) << device.BindingError();
    // Connect exists in the incomplete library, so a null pointer here shows that a failed binding
    // leaves no partly filled table behind.
    EXPECT_EQ(device.Api().Connect, nullptr);
    EXPECT_FALSE(LoadedFrom(folder.path / SensorLibraryName));
}

TEST(Profilink3DBinding, ASecondChoiceAfterAFailureDoesNotTryAgain)
{
    testsupport::TempFolder folder;
    TProgramSettings settings;
    FacetorDevice device(settings);
    // The folder is still empty, so this first attempt fails and settles the outcome for the
    // device.
    EXPECT_FALSE(device.InitSDKFrom(folder.path.string()));
    // The libraries appear afterwards; the run keeps the sensor unavailable without loading them.
    CopyInto(BinDir / EncoderLibraryName, folder.path, EncoderLibraryName);
    CopyInto(BinDir / SensorLibraryName, folder.path, SensorLibraryName);
    EXPECT_FALSE(device.InitSDKFrom(folder.path.string()));
    // The default folder holds both libraries and would bind on a fresh device, so the refusal
    // comes from the earlier failure and not from the folder.
    EXPECT_FALSE(device.InitSDK());
    EXPECT_TRUE(device.SdkMissing);
    EXPECT_FALSE(LoadedFrom(folder.path / SensorLibraryName));
}

TEST(FacetorDevice, StartsClosedWithItsDocumentedDefaults)
{
    TProgramSettings settings;
    FacetorDevice device(settings);
    EXPECT_EQ(device.DeviceHandle.load(), nullptr);
    EXPECT_FALSE(device.IsDeviceOpened());
    EXPECT_EQ(device.SensorPort, "0");
    EXPECT_TRUE(device.SensorAddress.empty());
    ASSERT_NE(device.PointCloudBuffers, nullptr);
    EXPECT_EQ(static_cast<void *>(device.CloudPoints), static_cast<void *>(device.PointCloudBuffers));
    // One buffer holds both arrays: the coordinates for MaxCloudPoints points come first at 24
    // bytes each, three 8-byte values, and the intensities follow. The offset rests on the maximum
    // and not on the size of the current cloud.
    EXPECT_EQ(reinterpret_cast<char *>(device.CloudIntensities) - reinterpret_cast<char *>(device.CloudPoints),
              std::ptrdiff_t(MaxCloudPoints) * 24);
    EXPECT_EQ(fs::current_path(), BinDir); // the executable's folder is the working folder

    // The port goes in as a number and is kept as text.
    device.SetIPAndPort("192.168.100.1", 32001);
    EXPECT_EQ(device.SensorAddress, "192.168.100.1");
    EXPECT_EQ(device.SensorPort, "32001");
}

TEST(FacetorDevice, CommandsWithoutAConnectionSendNothing)
{
    TProgramSettings settings;
    FacetorDevice device(settings);
    ASSERT_TRUE(device.InitSDK());
    std::string value = "unchanged";
    EXPECT_FALSE(device.SendCommand("SetSettingsDefault"));
    EXPECT_EQ(device.ReceiveCommand(""), "ERROR");
    EXPECT_EQ(device.ReceiveCommand("GetSerialNumber"), "ERROR");
    EXPECT_FALSE(device.GetXMLValue("device.general.pixel_x_max", value));
    // Without a connection the caller's value is left as it was, whereas a failed lookup on an
    // open sensor empties it.
    EXPECT_EQ(value, "unchanged");
    EXPECT_FALSE(device.GetScannerStatus());
    device.PendingCommands.emplace_back("SetGain", "1");
    device.SendCommands();
    // Commands queued without a connection are dropped, so they cannot reach a sensor that is
    // opened later.
    EXPECT_TRUE(device.PendingCommands.empty());
    device.CloseDevice(); // closing a closed device changes nothing
    EXPECT_FALSE(device.IsDeviceOpened());
}
