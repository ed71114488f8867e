/*
 * Opens the sensor on a worker thread, step by step: connect, read both XML descriptors, load the
 * database, read the geometry and clear the cloud buffers. Each step that fails goes through Fail,
 * which undoes the connection and records the error, and Execute then returns. If the sensor
 * cannot load its database directly, the user is asked for a file or for a download from the
 * sensor. Progress, status text and last error are left in the device, where the progress dialog's
 * timer picks them up.
 */
#include "sensor3d/InitFacetorThread.h"

#include "platform/Tick.h"
#include "platform/UserDialogs.h"
#include "sensor3d/FacetorDevice.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace sensor3d
{

namespace
{
// Codes other than DatabaseNotFound are all reported as an invalid database.
std::string LoadingErrorText(int result)
{
    return std::string("Could not load database, loading error : ") +
           (result == DatabaseNotFound ? "Database not founded" : "Database not valid");
}

// The number inside an element's text: XML writers may put blanks or line ends around it.
std::string_view WithoutSurroundingBlanks(const std::string &text)
{
    constexpr const char *Blanks = " \t\r\n";
    // For " 12\n" the first kept index is 1 and the last is 2, so the view is "12". Text of blanks
    // alone gives an empty view, which the parsers reject. The view points into text and must not
    // outlive it.
    const std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string::npos)
        return {};
    return std::string_view(text).substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// A whole decimal integer, nothing else.
bool ParseInt(const std::string &text, int &value)
{
    const std::string_view number = WithoutSurroundingBlanks(text);
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The end check refuses trailing characters: "640px" parses as 640 but stops at the p, so it
    // fails.
    return ec == std::errc() && ptr == number.data() + number.size();
}

bool ParseDouble(const std::string &text, double &value)
{
    const std::string_view number = WithoutSurroundingBlanks(text);
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars also accepts "inf" and "nan", which would make a useless range, hence the
    // isfinite test.
    return ec == std::errc() && ptr == number.data() + number.size() && std::isfinite(value);
}
} // namespace

CInitFacetorThread::~CInitFacetorThread()
{
    if (Started() && !Finished()) {
        Terminate();
        WaitFor();
    }
}

void CInitFacetorThread::DisableComponents()
{
    Synchronize([this] {
        device.SetButtons(FacetorButtons{false, false, device.IsDeviceOpened() ? "Disconnecting" : "Connecting"});
    });
}

void CInitFacetorThread::EnableComponents()
{
    Synchronize([this] {
        device.SetButtons(FacetorButtons{true, true, device.IsDeviceOpened() ? "Disconnect" : "Connect"});
    });
}

void CInitFacetorThread::SelectDatabaseFolder()
{
    // Cleared first, so a cancelled dialog leaves the path empty, which LoadDatabaseFromFile takes
    // as no choice.
    SelectedDatabasePath.clear();
    Synchronize([this] {
        int filterIndex = 1;
        QString fileName;
        if (platform::UserDialogs().OpenFile(QString(), "Database files|*.bin", filterIndex, fileName))
            SelectedDatabasePath = fileName.toLocal8Bit().toStdString();
    });
}

bool CInitFacetorThread::Ask(const std::string &text)
{
    return platform::MessageBoxFromAnyThread(QString::fromLocal8Bit(text.c_str()), QuestionCaption,
                                             platform::MsgIcon::Question,
                                             platform::ButtonYes | platform::ButtonNo) == platform::DialogResult::Yes;
}

// Works from any stage of the opening. It drops the connection if there is one, and stores the
// error before the message box, because the progress dialog cancels itself once it sees a last
// error. The constant false lets callers write "return Fail(...)".
bool CInitFacetorThread::Fail(const std::string &m)
{
    device.SetStatusText("");
    device.LoadingDatabaseFromSensor = false;
    if (device.DeviceOpened.load()) {
        // The exchange takes the handle out of the device before it is disconnected, so it cannot
        // be fetched from there afterwards or disconnected twice.
        if (Profilink3DHandle handle = device.DeviceHandle.exchange(nullptr); handle != nullptr)
            device.Api().Disconnect(handle);
        device.DeviceOpened = false;
    }
    device.SetLastError(m);
    platform::MessageBoxFromAnyThread(QString::fromLocal8Bit(m.c_str()), "Error", platform::MsgIcon::Error,
                                      platform::ButtonOk);
    device.DeviceOpened = false;
    Synchronize([this] { device.SetSupportPackageHandlerInstalled(false); });
    EnableComponents();
    return false;
}

void CInitFacetorThread::Execute()
{
    DisableComponents();
    // Fail removes this handler again when the opening does not succeed.
    Synchronize([this] { device.SetSupportPackageHandlerInstalled(true); });
    device.LoadingDatabaseFromSensor = false;
    device.SetStatusText("Opening device, please wait...");
    device.SetOpenProgress(5);

    if (device.Api().Connect == nullptr) {
        Fail("Could not connect to Facetor sensor");
        return;
    }
    Profilink3DHandle handle =
        device.Api().Connect(device.SensorAddress.c_str(), device.SensorPort.c_str(), ConnectTimeoutMs);
    device.DeviceHandle = handle;
    if (handle == nullptr) {
        Fail("Could not connect to Facetor sensor");
        return;
    }
    // Must be set before the next steps: Fail disconnects the handle only while this flag is true.
    device.DeviceOpened = true;
    if (!device.ReadXMLFile()) {
        Fail("Could not load XML user settings");
        return;
    }
    if (!device.ReadFactoryXMLFile()) {
        Fail("Could not load XML factory settings");
        return;
    }
    device.SetOpenProgress(10);
    device.SetStatusText("Loading database, please wait...");
    // The step that failed has already called Fail, so nothing is left to report here.
    if (!LoadDatabase() || !ReadGeometry())
        return;

    device.SetStatusText("Starting 3d view...");
    device.SetOpenProgress(90);
    // ReadGeometry has set this size and refused anything above MaxCloudPoints, so the clearing
    // depends on it having run first.
    const std::size_t points = static_cast<std::size_t>(device.CloudWidth.load()) * device.CloudHeight.load();
    std::memset(device.CloudPoints, 0, points * sizeof(device.CloudPoints[0]));
    std::memset(device.CloudIntensities, 0, points * sizeof(device.CloudIntensities[0]));
    device.DeviceOpened = true;
    // Comes last, because the dialog closes with Ok as soon as it reads 100; size, range and
    // cleared buffers must be ready by then.
    device.SetOpenProgress(100);
}

bool CInitFacetorThread::LoadDatabase()
{
    const int result = device.WriteData("SetLoadSdb", CommandTimeoutMs);
    return result == 0 || DatabaseDialogue(result);
}

// Yes leads to the file dialog; No leads to a second question about downloading from the sensor,
// and declining that too ends the opening.
bool CInitFacetorThread::DatabaseDialogue(int result)
{
    const std::string errorText = result == DatabaseNotFound ? "Missing database" : "Database not valid";
    if (Ask(errorText + "\ndo you want to select database file manually?"))
        return LoadDatabaseFromFile();
    return LoadDatabaseFromSensor(errorText);
}

// Repeats until a file is accepted, the dialog is cancelled or the user declines another try. Only
// a refused file is retried; a bad status after an accepted one ends the opening.
bool CInitFacetorThread::LoadDatabaseFromFile()
{
    for (;;) {
        SelectDatabaseFolder();
        if (SelectedDatabasePath.empty())
            return Fail("Could not load database, wrong path to database");
        // The member turns from path into command: "/data/a.bin" becomes "SetLoadSdb=/data/a.bin".
        // The next round clears it, so prefixes do not pile up.
        SelectedDatabasePath = "SetLoadSdb=" + SelectedDatabasePath;
        const int result = device.WriteData(SelectedDatabasePath, CommandTimeoutMs);
        if (result == 0) {
            // A zero result is not enough: the status word must also show the database as loaded.
            std::int32_t status = 0;
            if (device.ReadSensorStatus(status) != 0)
                return Fail("Communication error");
            if ((status & StatusDatabaseLoaded) == 0)
                return Fail("Could not load database");
            return true;
        }
        const std::string errorText = LoadingErrorText(result);
        if (!Ask(errorText + " \nDo you want select different file?"))
            return Fail(errorText);
    }
}

bool CInitFacetorThread::LoadDatabaseFromSensor(const std::string &errorText)
{
    if (!Ask(errorText + "\ndo you want to load database from sensor?"))
        return Fail("Could not load database");
    device.SetStatusText("Loading database from sensor, it may take up to 8 min. Please wait...");
    // Set before the flag below. The dialog measures the download time from this tick once it sees
    // the flag, and a stale tick could look like an expired limit.
    device.DownloadStartTick = platform::TickCountMs();
    device.LoadingDatabaseFromSensor = true;
    const int result = device.WriteData("SetLoadSdbFromSensor", SensorDownloadTimeoutMs);
    if (result != 0)
        return Fail(LoadingErrorText(result));
    std::int32_t status = 0;
    if (device.ReadSensorStatus(status) != 0)
        return Fail("Communication error");
    if ((status & StatusDatabaseLoaded) == 0)
        return Fail("Could not load database from path");
    return true;
}

bool CInitFacetorThread::ReadGeometry()
{
    // Hands the progress bar back to OpenProgress, whether or not a download took place.
    device.LoadingDatabaseFromSensor = false;
    device.SetOpenProgress(80);
    std::string text;
    int width = 0, height = 0;
    double start = 0, range = 0;
    // A text that is not a number counts as missing: the grid would otherwise be garbage.
    if (!device.GetXMLValue("device.general.pixel_x_max", text) || !ParseInt(text, width) || width <= 0)
        return Fail("Could not read with of point cloud");
    if (!device.GetXMLValue("device.general.pixel_y_max", text) || !ParseInt(text, height) || height <= 0)
        return Fail("Could not read height of point cloud");
    if (!device.GetXMLValue("device.general.workingrange_z_start", text) || !ParseDouble(text, start))
        return Fail("Could not read start measuring range");
    if (!device.GetXMLValue("device.general.measuringrange_z", text) || !ParseDouble(text, range))
        return Fail("Could not read measuring range");
    // Multiplied in 64 bits: 100000 x 100000 is 10,000,000,000, which would overflow int and could
    // slip past the limit.
    if (static_cast<std::int64_t>(width) * height > MaxCloudPoints || device.CloudPoints == nullptr)
        return Fail("Point cloud of " + std::to_string(width) + " x " + std::to_string(height) +
                    " points is larger than the " + std::to_string(MaxCloudPoints) + " points the program can hold");
    // Stored only after all checks have passed, so a refused geometry leaves the previous values.
    // A start of 65.5 and a range of 100.25 give a working range end of 165.75.
    device.CloudWidth = width;
    device.CloudHeight = height;
    device.WorkingRangeEnd = start + range;
    return true;
}

} // namespace sensor3d
