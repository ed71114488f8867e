/*
 * Holds the connection to a 3D sensor whose library is bound at run time, and turns the library's
 * calls into commands, text queries, descriptors and point clouds. InitSDK or InitSDKFrom binds
 * the library; OpenDevice then leaves the connecting to a thread of its own, and CloseDevice ends
 * the scan and opening threads before it disconnects. The commands and queries go through
 * WriteData and ReadData, which load the shared handle and return an error code when there is
 * none. Text that other threads may read is copied under textLock, and the command queue has
 * CommandLock.
 */
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/settings/InputRules.h"

#include "platform/DebugOutput.h"
#include "platform/LargeMemory.h"
#include "sensor3d/FacetorScanThread.h"
#include "sensor3d/InitFacetorThread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace sensor3d
{

FacetorDevice::FacetorDevice(Sensor3DSettings &settings) : Settings(settings)
{
    // The folder of the executable is the working folder, as the program expects of its files.
    const std::string folder = ExecutableFolder();
    // The working folder belongs to the whole process, so relative paths in other parts of the
    // program are resolved from here as well.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0)
        platform::DebugTrace("Could not change to the folder of the executable");

    // Reserved, not committed: pages are only backed when a scan writes them.
    void *block = platform::AllocateLarge(sizeof(Profilink3DCloudBuffers));
    // Without the block the three pointers stay null; the device still works for commands, and
    // ReadPointCloud refuses to fetch.
    if (block != nullptr) {
        platform::AdviseLarge(block, sizeof(Profilink3DCloudBuffers), MADV_HUGEPAGE);
        PointCloudBuffers = static_cast<Profilink3DCloudBuffers *>(block);
        CloudPoints = PointCloudBuffers->Points;
        CloudIntensities = PointCloudBuffers->Intensities;
    } else {
        platform::DebugTrace("Could not reserve the 3D point buffers");
    }
}

FacetorDevice::~FacetorDevice()
{
    // CloseDevice below still sets the buttons and the support-package handler, so the callbacks
    // have to be cleared before it runs.
    OnButtonsChanged = nullptr; // the form that mirrored them is gone
    OnSupportPackageHandlerChanged = nullptr;
    OnScanButtonsChanged = nullptr;
    OnSupportPackageLabel = nullptr;
    CameraWindow = nullptr;
    FacetorScanThread.reset(); // terminates and waits
    // Needed besides CloseDevice, which returns early when the device is not open and would leave
    // an opening attempt running.
    StopInitThread();
    CloseDevice();
    platform::FreeLarge(PointCloudBuffers, sizeof(Profilink3DCloudBuffers));
    // Released last, because CloseDevice still calls the library's Disconnect.
    binding.Release();
}

bool FacetorDevice::Bind(const std::vector<std::string> &folders, bool systemSearch)
{
    if (bindingTried)
        return !SdkMissing;
    bindingTried = true;
    if (!binding.Bind(folders, systemSearch)) {
        SdkMissing = true;
        platform::DebugTrace("Profilink3D binding failed: " + binding.Error());
    }
    return !SdkMissing;
}

bool FacetorDevice::InitSDK()
{
    const std::string folder = ExecutableFolder();
    // When the folder is unknown the list is empty and only the system search remains.
    return Bind(folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{folder}, true);
}

bool FacetorDevice::InitSDKFrom(const std::string &folder)
{
    return Bind({folder}, false);
}

void FacetorDevice::SetIPAndPort(const std::string &address, unsigned port)
{
    SensorAddress = address;
    SensorPort = std::to_string(port);
}

// An open device is left alone, but a call during an opening attempt ends that attempt and starts
// a new one.
void FacetorDevice::OpenDevice()
{
    if (!DeviceOpened.load())
        CreateInitFacetorThread();
}

void FacetorDevice::StopInitThread()
{
    if (InitThread) {
        InitThread->Terminate();
        InitThread->WaitFor();
        InitThread.reset();
    }
}

void FacetorDevice::CloseDevice()
{
    // Comes before the check, so the handler is cleared even when no device is open.
    SetSupportPackageHandlerInstalled(false);
    if (!DeviceOpened.load())
        return;
    // A scan run uses the session: it ends before the library deletes it.
    StopScanThread();
    StopInitThread();
    // The handle is taken out in one step before the session ends, so a WriteData or ReadData that
    // starts later finds null and returns PL3D_ERR_INVALID_HANDLE.
    if (Profilink3DHandle handle = DeviceHandle.exchange(nullptr); handle != nullptr && Api().Disconnect != nullptr)
        Api().Disconnect(handle);
    DeviceOpened = false;
    SetButtons(FacetorButtons{true, false, "Connect"});
}

void FacetorDevice::CreateInitFacetorThread()
{
    StopInitThread();
    InitThread = std::make_unique<CInitFacetorThread>(*this);
    // InitThread owns the object and StopInitThread still waits on it, so the thread must not
    // delete itself when it ends.
    InitThread->FreeOnTerminate = false;
    InitThread->Start();
}

void FacetorDevice::ButtonConnectDisconnectClick()
{
    if (DeviceOpened.load())
        CloseDevice();
    else
        CreateInitFacetorThread();
}

int FacetorDevice::WriteData(const std::string &command, int timeoutMs)
{
    Profilink3DHandle handle = DeviceHandle.load();
    if (handle == nullptr || Api().WriteData == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    return Api().WriteData(handle, command.c_str(), timeoutMs);
}

int FacetorDevice::ReadData(const std::string &query, std::vector<char> &answer, int bufferSize, int timeoutMs)
{
    // Zero-filled before the handle is checked, so after a failure without a connection the answer
    // reads as empty text. bufferSize must be at least 1, since the last byte is written below.
    answer.assign(static_cast<std::size_t>(bufferSize), '\0');
    Profilink3DHandle handle = DeviceHandle.load();
    if (handle == nullptr || Api().ReadData == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    const int code = Api().ReadData(handle, query.c_str(), answer.data(), bufferSize, timeoutMs);
    answer.back() = '\0'; // whatever the library did, the text ends inside the buffer
    return code;
}

int FacetorDevice::ReadSensorStatus(std::int32_t &status)
{
    status = 0;
    Profilink3DHandle handle = DeviceHandle.load();
    if (handle == nullptr || Api().GetSensorStatus == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    return Api().GetSensorStatus(handle, &status);
}

int FacetorDevice::ReadPointCloud()
{
    Profilink3DHandle handle = DeviceHandle.load();
    if (handle == nullptr || Api().GetPointCloud == nullptr || PointCloudBuffers == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    // Multiplied in 64 bits, since 60000 x 60000 is 3,600,000,000 and overflows an int. The limit
    // keeps the library from writing past the fixed block.
    const std::int64_t points = static_cast<std::int64_t>(CloudWidth.load()) * CloudHeight.load();
    if (points <= 0 || points > MaxCloudPoints)
        return PL3D_ERR_INVALID_ARGUMENT;
    const int code = Api().GetPointCloud(handle, PointCloudBuffers, points * PL3D_BYTES_PER_POINT, 0, 0);
    if (code == 0)
        scan::MarkNonFinitePointsAsHoles(CloudPoints, points);
    return code;
}

int FacetorDevice::ReadCameraImage(unsigned char *buffer, int size, int timeoutMs)
{
    Profilink3DHandle handle = DeviceHandle.load();
    if (handle == nullptr || Api().GetCameraImage == nullptr)
        return PL3D_ERR_INVALID_HANDLE;
    return Api().GetCameraImage(handle, buffer, size, nullptr, timeoutMs);
}

// Asks the sensor itself: a device that counts as open but no longer reports the connected bit
// gives false.
bool FacetorDevice::GetScannerStatus()
{
    if (!DeviceOpened.load())
        return false;
    std::int32_t status = 0;
    return ReadSensorStatus(status) == 0 && (status & StatusConnected) != 0;
}

bool FacetorDevice::SendCommand(const std::string &text)
{
    if (DeviceHandle.load() == nullptr)
        return false;
    return WriteData(text, CommandTimeoutMs) == 0;
}

// Failure is the text "ERROR", so an empty result means the query succeeded with an empty answer.
std::string FacetorDevice::ReceiveCommand(const std::string &text)
{
    if (text.empty())
        return "ERROR";
    std::vector<char> answer;
    if (ReadData(text, answer, AnswerBufferSize, QueryTimeoutMs) != 0)
        return "ERROR";
    return std::string(answer.data());
}

void FacetorDevice::SendCommands()
{
    // Held while the whole queue is sent, so a thread that wants to queue more has to wait: five
    // commands that each use up their 1000 ms time-out take about 5 s.
    std::lock_guard guard(CommandLock);
    for (const auto &pending : PendingCommands)
        WriteData(pending.Command + "=" + pending.Value, QueuedCommandTimeoutMs); // failures are not reported
    PendingCommands.clear();
}

bool FacetorDevice::GetLoadingDBProcess(int &percent)
{
    std::vector<char> answer;
    if (ReadData("GetSdbDownloadProgress", answer, ProgressBufferSize, QueryTimeoutMs) != 0)
        return false;
    // The leading integer of the answer; 0 when there is none.
    const char *begin = answer.data();
    // from_chars does not skip white space itself. It stops at the first character that does not
    // belong to the number, so " 45%" gives 45, while a number too large for an int gives 0.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    const char *end = begin + std::strlen(begin);
    int value = 0;
    if (std::from_chars(begin, end, value).ec != std::errc())
        value = 0;
    percent = value;
    return true;
}

bool FacetorDevice::ReadXMLFile()
{
    if (DeviceHandle.load() == nullptr)
        return false;
    // Cleared before the query, so a failed read leaves an empty descriptor and not the values of
    // an earlier one. Without a connection the old descriptor is kept.
    UserDescriptor.Clear();
    std::vector<char> answer;
    if (ReadData("GetXmlDescriptor", answer, AnswerBufferSize, QueryTimeoutMs) != 0)
        return false;
    // strlen passes on the text without the zero bytes that fill the rest of the buffer; ReadData
    // makes sure that there is a terminator.
    UserDescriptor.Parse(answer.data(), std::strlen(answer.data())); // a broken text reads as empty
    return true;
}

// Unlike ReadXMLFile this clears the descriptor even without a connection; ReadData then reports
// the missing handle.
bool FacetorDevice::ReadFactoryXMLFile()
{
    FactoryDescriptor.Clear();
    std::vector<char> answer;
    if (ReadData("GetXmlDescriptorExpert", answer, AnswerBufferSize, QueryTimeoutMs) != 0)
        return false;
    FactoryDescriptor.Parse(answer.data(), std::strlen(answer.data()));
    return true;
}

// A missing key and an empty value both give false and leave value empty; without a connection
// value is not touched.
bool FacetorDevice::GetXMLValue(const std::string &path, std::string &value) const
{
    if (DeviceHandle.load() == nullptr)
        return false;
    value = GetXMLKeyValue(path);
    return !value.empty();
}

bool FacetorDevice::GetXMLValueExpert(const std::string &path, std::string &value) const
{
    if (DeviceHandle.load() == nullptr)
        return false;
    value = GetXMLKeyValueExpert(path);
    return !value.empty();
}

void FacetorDevice::SetOpenProgress(int percent)
{
    OpenProgress = percent;
    if (OnOpenProgress)
        OnOpenProgress(percent);
}

// Returns a copy made under the lock, so the caller holds no reference to a string that another
// thread may be replacing.
std::string FacetorDevice::GetStatusText() const
{
    std::lock_guard guard(textLock);
    return statusText;
}

void FacetorDevice::SetStatusText(const std::string &text)
{
    std::lock_guard guard(textLock);
    statusText = text;
}

std::string FacetorDevice::GetLastError() const
{
    std::lock_guard guard(textLock);
    return lastError;
}

void FacetorDevice::SetLastError(const std::string &text)
{
    std::lock_guard guard(textLock);
    lastError = text;
}

void FacetorDevice::SetSupportPackageHandlerInstalled(bool installed)
{
    supportPackageHandler = installed;
    if (OnSupportPackageHandlerChanged)
        OnSupportPackageHandlerChanged(installed);
}

void FacetorDevice::SetButtons(const FacetorButtons &state)
{
    // Stored before the callback, which gets no argument and has to read the new state through
    // Buttons().
    buttons = state;
    if (OnButtonsChanged)
        OnButtonsChanged();
}

} // namespace sensor3d

namespace sensor3d
{

// The mode figures are looked up through this object's descriptors, so ReadFactoryXMLFile has to
// have succeeded before. When the query fails the result is 0 and both lists keep their earlier
// content.
int FacetorDevice::GetMaxSetStackAcquisitionMode()
{
    constexpr int ModeAnswerBufferSize = 255;
    std::vector<char> answer;
    if (ReadData("GetStackAcquisitionModeMax", answer, ModeAnswerBufferSize, QueryTimeoutMs) != 0)
        return 0;
    const int count = settings::ParseStackModeCount(std::string(answer.data()));
    settings::ReadStackModes(count, *this, StackModeMaxExposure, StackModeImages);
    return count;
}

} // namespace sensor3d
