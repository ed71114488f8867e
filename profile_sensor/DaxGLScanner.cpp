/*
 * Drives a profile sensor through the Profilink library: it connects, sends settings as text
 * commands or 8-byte register packets, and turns raw profiles into points. GetXIZ is the centre.
 * With the first profile it also reads the info text and the matrix record, on which the
 * conversion and the measuring ranges depend, and it then refreshes ranges and statistics behind
 * their own locks for other threads. LoadDefaults relies on GetXIZ being called meanwhile, because
 * it waits for the profile count to rise.
 */
#include "profile_sensor/DaxGLScanner.h"

#include "platform/Tick.h"
#include "platform/UserDialogs.h"
#include "profile_sensor/ProfileSensorSettings.h"
#include "profile_sensor/settings/SensorSettingsLogic.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr std::uint32_t ConnectWaitMs = 1000;
constexpr std::uint32_t ProfileWaitMs = 3000;
constexpr int LibraryReadTimeoutMs = 3000;
// In microseconds, about 180 profiles per second; used when the settings hold no frequency.
constexpr int DefaultLineTime = 5555;

// Leading decimal integer of a sensor answer; 0 when there is none.
int TextToInteger(const char *text)
{
    const char *end = text + std::strlen(text);
    while (text < end && (*text == ' ' || *text == '\t'))
        ++text;
    // from_chars takes a minus sign but neither blanks nor a plus, so those are skipped first. If
    // no digits follow or the number overflows, value keeps its 0.
    if (text < end && *text == '+')
        ++text;
    int value = 0;
    std::from_chars(text, end, value);
    return value;
}

// Leading decimal number with a "." separator, whatever the locale; 0 when there is none.
double TextToNumber(std::string_view text)
{
    double value = 0;
    const char *begin = text.data();
    if (!text.empty() && text.front() == '+')
        ++begin;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // Text after the number is ignored, so "12.5mm" gives 12.5. Words such as "inf" and "nan" are
    // parsed as numbers too, which is why SubstractRanges tests for finite values.
    return error == std::errc() && end != begin ? value : 0.0;
}

// Items of a comma text: separated by commas or by blanks and control characters; an item in double
// quotes may contain separators ("" inside stands for one quote).
std::vector<std::string> SplitCommaText(std::string_view text)
{
    std::vector<std::string> items;
    std::size_t p = 0;
    // Without the cast, bytes above 127 would be negative where char is signed and would count as
    // blanks.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (p < text.size() && isBlank(text[p]))
        ++p;
    while (p < text.size()) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    // A doubled quote adds one quote and stays inside the item; a single one ends
                    // it. A missing closing quote lets the item run to the end of the text.
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
            // Text right behind the closing quote still belongs to the item: "ab"cd gives abcd.
            while (p < text.size() && text[p] != ',' && !isBlank(text[p]))
                item += text[p++];
        } else {
            while (p < text.size() && text[p] != ',' && !isBlank(text[p]))
                item += text[p++];
        }
        items.push_back(std::move(item));
        // Blanks around a comma belong to that one separator, so "a b , c" gives three items,
        // while "a,,b" gives three with an empty one in the middle.
        while (p < text.size() && isBlank(text[p]))
            ++p;
        if (p < text.size() && text[p] == ',') {
            ++p;
            while (p < text.size() && isBlank(text[p]))
                ++p;
            if (p == text.size())
                items.emplace_back(); // a trailing comma ends with an empty item
        }
    }
    return items;
}

void ShowErrorFromAnyThread(const char *text)
{
    platform::MessageBoxFromAnyThread(QString::fromLatin1(text), QStringLiteral("Error"), platform::MsgIcon::Error,
                                      platform::ButtonOk);
}

} // namespace

void ConvertRawProfile(int n, const double *x, const double *z, const std::int32_t *intensity, double zStart,
                       double zRange, std::complex<double> *points, std::uint8_t *intensities)
{
    // Selects instead of branches (valid and dropped points mix unpredictably), on the doubles behind
    // the complex values (the standard guarantees that layout), so the compiler can vectorise.
    auto *out = reinterpret_cast<double *>(points);
    for (int j = 0; j < n; ++j) {
        // Depth counts from zStart and is turned round, so the far end of the range becomes 0:
        // with zStart 100 and zRange 50, a raw z of 120 gives 30. A z at or before zStart, or NaN,
        // fails the test and yields a zero point with zero intensity.
        const double d = z[j] - zStart;
        const bool valid = d > 0;
        out[2 * j] = valid ? x[j] : 0.0;
        out[2 * j + 1] = valid ? zRange - d : 0.0;
        intensities[j] = valid ? static_cast<std::uint8_t>(intensity[j] / 4) : std::uint8_t{0};
    }
}

bool CDaxGLScanner::DaxGLScannerStart(const char *address, int port)
{
    char portText[16];
    std::snprintf(portText, sizeof(portText), "%i", port);
    ProfilinkHandle handle = Profilink_Connect(address != nullptr ? address : "", portText, 0);
    if (handle == nullptr)
        return false;
    Handle = handle;
    const std::uint32_t t0 = platform::TickCountMs();
    for (;;) {
        int status = 0;
        Profilink_GetConnectStatus(handle, &status);
        ConnectStatus = status;
        // Tested before the time limit, so the status is asked at least once however slow the
        // connect call was.
        if (status == PROFILINK_STATUS_CONNECTED)
            return true;
        // The unsigned difference stays right when the tick count wraps: from 4294967290 to 10 it
        // is 16.
        if (platform::TickCountMs() - t0 >= ConnectWaitMs)
            break;
        // The status is a flag the library keeps; a short pause leaves the core to its connecting thread.
        platform::SleepMs(1);
    }
    // A failed attempt gives the handle back to the library and clears the member, so
    // GetScannerStatus reports 0 again.
    Profilink_Disconnect(handle);
    Handle = nullptr;
    ConnectStatus = 0;
    return false;
}

void CDaxGLScanner::DaxGLScannerStop(unsigned long)
{
    // The exchange takes the handle out in one step, so of two calls only one disconnects it and a
    // repeated stop does nothing.
    ProfilinkHandle handle = Handle.exchange(nullptr);
    if (handle != nullptr)
        Profilink_Disconnect(handle);
}

int CDaxGLScanner::GetScannerStatus()
{
    ProfilinkHandle handle = Handle;
    if (handle == nullptr)
        return 0;
    int status = 0;
    // A failed query reports 0, the same as having no connection.
    if (Profilink_GetConnectStatus(handle, &status) != 0)
        status = 0;
    ConnectStatus = status;
    return status;
}

bool CDaxGLScanner::ReadInfoText(const char *mode, std::string &text)
{
    ProfilinkHandle handle = Handle;
    if (handle == nullptr)
        return false;
    char buffer[1024] = {};
    // Here zero means failure, unlike Profilink_GetConnectStatus above, where zero is success. The
    // caller's text is left untouched in that case.
    if (Profilink_GetInfo(handle, buffer, sizeof buffer, mode) == 0)
        return false;
    // A reply that fills the buffer has no terminator.
    text.assign(buffer, std::find(buffer, buffer + sizeof buffer, '\0'));
    return true;
}

bool CDaxGLScanner::ReadInfoOnce(ProfileSensorSettings &settings)
{
    if (Profilink_GetInfo(Handle, InfoText, sizeof(InfoText), "") == 0) {
        // InfoRead stays false on this path, so the next profile tries again; the flag keeps the
        // message from appearing with each attempt.
        if (!InfoErrorShown) {
            InfoErrorShown = true;
            ShowErrorFromAnyThread("Could not read Info-Packet");
        }
        return false;
    }
    // A record that could not be read keeps the matrix settings: its zero size would empty the window.
    const bool recordRead = Profilink_GetLinDatType(Handle, &LinDat, sizeof(LinDat)) == 1;
    // Reads the ranges out of InfoText, so it must follow the Profilink_GetInfo call that fills
    // it.
    if (SubstractRanges()) {
        TMeasuringRange range;
        range.XStart = XRangeAtEnd;
        range.XEnd = XRangeAtEnd;
        range.ZEnd = ZRange;
        settings.SetRange(range);
        settings.SetEncoderRange(1.0);
    } else {
        ShowErrorFromAnyThread("Could not read measuring ranges from scanner");
    }
    // Set even when the ranges or the record failed, so later profiles neither ask again nor
    // repeat those messages.
    InfoRead = true;
    RecordRead = recordRead;
    if (recordRead) {
        settings.UseRiruScanner = LinDat.MatrixWidth == 1280;
        // A window taller than the matrix is cut to it: 1024 lines on an 800-row sensor become
        // 800. A smaller window stays.
        if (settings.AmountOfLines > LinDat.MatrixHeight)
            settings.AmountOfLines = LinDat.MatrixHeight;
        SensorColumns = LinDat.MatrixWidth;
        ClipDefaultSearchRoi();
    } else {
        ShowErrorFromAnyThread("Could not read the linearization record from scanner: the sensor's matrix size is "
                               "unknown and the settings dialog cannot draw the profile in millimetres");
    }
    return true;
}

void CDaxGLScanner::ClipDefaultSearchRoi()
{
    // The default fits the largest matrix; on a smaller one its handles would lie outside the matrix view.
    // A search ROI the operator set stays as it is.
    if (!std::equal(SearchROI, SearchROI + 4, DefaultSearchROI))
        return;
    // A matrix 1280 columns wide gives 640, so the left edge moves up to -640 at the least and the
    // right edge down to 640 at the most. Columns count from the middle, rows from 0.
    const double half = LinDat.MatrixWidth / 2;
    SearchROI[0] = std::max(SearchROI[0], -half);
    SearchROI[2] = std::min(SearchROI[2], half);
    SearchROI[3] = std::min(SearchROI[3], static_cast<double>(LinDat.MatrixHeight));
}

int CDaxGLScanner::GetXIZ(std::complex<double> *points, std::complex<double> *secondPoints, std::uint8_t *intensities,
                          std::uint32_t *encoder, std::uint8_t *, std::uint32_t *, std::uint32_t *status,
                          ProfileSensorSettings &settings)
{
    const std::uint32_t t0 = platform::TickCountMs();
    for (;;) {
        // Looked at only between reads, so a call can outlast the limit by the time of one library
        // read. The return value 0 means that no profile came.
        if (platform::TickCountMs() - t0 >= ProfileWaitMs)
            return 0;
        const int n = Profilink_GetXZIExtended(Handle, XBuffer, ZBuffer, IntensityBuffer, WidthBuffer, ProfilePoints,
                                               &EncoderValue, &EncoderSpareByte, LibraryReadTimeoutMs, PixelBuffer,
                                               static_cast<std::int32_t>(sizeof(PixelBuffer)), &PictureCount);
        if (n <= 0) {
            platform::SleepMs(1);
            continue;
        }
        // Counted as soon as the library delivers, before the info read below can drop the
        // profile, so LoadDefaults sees the sensor's own output.
        if (CountProfiles)
            ++ProfileCounter;
        std::memset(static_cast<void *>(points), 0, sizeof(std::complex<double>) * ProfilePoints);
        std::memset(static_cast<void *>(secondPoints), 0, sizeof(std::complex<double>) * ProfilePoints);
        // The caller's intensity buffer must hold 16384 bytes whatever the profile's length, and
        // both point buffers ProfilePoints entries. The second point buffer is only zeroed here.
        std::memset(intensities, 0, 16384);

        // Noted before the info read because that step may drop this profile; the member flag
        // carries the change over to the next one.
        if (settings.StartZ != StartZMatrix || settings.AmountOfLines != AmountOfLinesInMatrix) {
            StartZMatrix = settings.StartZ;
            AmountOfLinesInMatrix = settings.AmountOfLines;
            MatrixWindowChanged = true;
        }
        if (!InfoRead && !ReadInfoOnce(settings)) {
            platform::SleepMs(1);
            continue; // this profile is dropped
        }
        // The change stays noted until the record is there to compute the trapezoid from.
        if (MatrixWindowChanged) {
            MatrixWindowChanged = false;
            // Works on a copy, so the computation runs without the lock and a failed one leaves
            // the published ranges as they were.
            structScannerRanges ranges = GetRanges();
            if (ComputeMeasuringRange(LinDat, settings.StartZ, settings.AmountOfLines, ranges)) {
                std::lock_guard guard(rangesLock);
                Ranges = ranges;
            }
        }
        const int count = std::min(n, ProfilePoints);
        ConvertRawProfile(count, XBuffer, ZBuffer, IntensityBuffer, ZStart, ZRange, points, intensities);
        // The settings dialog's matrix view and statistics work in sensor pixels.
        const int columns = LinDat.MatrixWidth;
        sensorsettings::PixelsToMatrixPoints(count, PixelBuffer, IntensityBuffer, columns, MatrixPointBuffer);
        // Clears the tail, so points of a longer earlier profile do not linger in the matrix view.
        std::fill(MatrixPointBuffer + count, MatrixPointBuffer + ProfilePoints, std::complex<double>(0, 0));
        const structScannerStatistics statistics =
            sensorsettings::ComputeRoiStatistics(count, PixelBuffer, IntensityBuffer, WidthBuffer, columns, SearchROI);
        {
            // The statistics were computed outside the lock, which covers just the copy; a reader
            // gets one profile's complete set and hardly delays acquisition.
            std::lock_guard guard(statisticsLock);
            Statistics = statistics;
        }
        *encoder = EncoderValue;
        *status = 0;
        return 1;
    }
}

structScannerRanges CDaxGLScanner::GetRanges() const
{
    // Returns a copy made under the lock, so the caller can use it while GetXIZ publishes the next
    // ranges.
    std::lock_guard guard(rangesLock);
    return Ranges;
}

structScannerStatistics CDaxGLScanner::GetStatistics() const
{
    std::lock_guard guard(statisticsLock);
    return Statistics;
}

int CDaxGLScanner::GetMeasuringRateOkNotOk()
{
    char buffer[100] = {};
    if (Profilink_ReadData(Handle, "ScannerState", buffer, sizeof(buffer), -1) != 1)
        return 2;
    // Only the bit worth 32 counts: an answer of "36" (32 + 4) gives 1, "31" gives 0. The 2 above
    // stands for a state that could not be read.
    return (TextToInteger(buffer) & 32) != 0 ? 1 : 0;
}

void CDaxGLScanner::SendSomeCommand(std::string_view text)
{
    // The length goes along explicitly, so no terminator is sent; the carriage return that ends a
    // command must already be in the text.
    if (!text.empty())
        Profilink_WriteData(Handle, text.data(), static_cast<std::int32_t>(text.size()));
}

void CDaxGLScanner::SendValueCommand(std::string_view name, int value)
{
    // A name carries its own equals sign: "SetExposureTime=" with 26 becomes SetExposureTime=26
    // and a carriage return.
    std::string command(name);
    command += std::to_string(value);
    command += '\r';
    SendSomeCommand(command);
}

void CDaxGLScanner::SendRegister(int reg, int data, bool laserPacket)
{
    // Byte 0 marks a laser packet, byte 5 holds the register and byte 7 the data. Only the low 8
    // bits of each are sent, so a wider value must be split over several registers.
    const std::uint8_t packet[8] = {static_cast<std::uint8_t>(laserPacket ? 1 : 0),
                                    0,
                                    0,
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(reg),
                                    0,
                                    static_cast<std::uint8_t>(data)};
    Profilink_WriteData(Handle, packet, sizeof(packet));
}

void CDaxGLScanner::SetHeightOfMatrix(int rows)
{
    SendValueCommand("SetROI1HeightZ=", rows);
}
void CDaxGLScanner::SetOffsetOfMatrixBegin(int row)
{
    SendValueCommand("SetROI1OffsetZ=", row);
}
void CDaxGLScanner::SetPeakSearchMethod(int method)
{
    SendValueCommand("SetSignalSelection=", method);
}
void CDaxGLScanner::SetFrequency(int lineTimeMicroseconds)
{
    SendValueCommand("SetAcquisitionLineTime=", lineTimeMicroseconds);
}
void CDaxGLScanner::SetSoftTrigger()
{
    SendSomeCommand("SetTriggerSource=0\r");
}

void CDaxGLScanner::SetExposure(int microseconds)
{
    // Remembered so that UpdateSettingsAfterNewStart can send it again after a reconnect.
    ShutterTime = microseconds;
    SendValueCommand("SetExposureTime=", microseconds);
}

void CDaxGLScanner::SetLaser(bool on)
{
    SendRegister(4, on ? 1 : 0, true);
    // Records what was requested; no answer from the sensor is read.
    LaserOn = on;
}

void CDaxGLScanner::SetSecondExposure(int microseconds)
{
    const auto value = static_cast<std::uint32_t>(microseconds);
    // Three registers take the low 24 bits, lowest byte first: 100000 is 0x0186A0 and goes out as
    // 0xA0, 0x86, 0x01.
    SendRegister(0x38, value & 0xFF);
    SendRegister(0x39, (value >> 8) & 0xFF);
    SendRegister(0x3A, (value >> 16) & 0xFF);
}

void CDaxGLScanner::SetHDR(bool active)
{
    SendRegister(0xE9, active ? 1 : 0);
}
void CDaxGLScanner::ResetEncoder()
{
    SendRegister(0x9A, 1);
}

void CDaxGLScanner::UpdateSettingsAfterNewStart(ProfileSensorSettings &settings)
{
    // Zero counts as not set and is replaced before SetExposure sends it below.
    if (ShutterTime == 0)
        ShutterTime = 26;
    if (LaserPower == 0)
        LaserPower = 26;
    if (settings.TypeOfPeak < 0 || settings.TypeOfPeak > 1)
        settings.TypeOfPeak = 0;
    // Type 0 is sent as 1 and type 1 as 3, so the range check above must come first.
    // ReadCurrentParams likewise turns an enable value of 1 into type 0 and other values into type
    // 1.
    SendRegister(0x95, settings.TypeOfPeak == 0 ? 1 : 3);
    SetLaser(true);
    SetExposure(ShutterTime);
    SetSecondExposure(ShutterTime2);
    SendRegister(0xE6, 0);
    SendRegister(0xE7, 0);
    SetHeightOfMatrix(settings.AmountOfLines);
    SetOffsetOfMatrixBegin(settings.StartZ);
    SetSoftTrigger();
    if (settings.Frequency != 0) {
        // Whole microseconds per profile: 180 per second gives 5555. A frequency above 1000000
        // would give 0 and is not sent, and the test for zero above keeps the division defined.
        const int lineTime = 1000000 / settings.Frequency;
        if (lineTime != 0)
            SetFrequency(lineTime);
    } else {
        SetFrequency(DefaultLineTime);
    }
    SetPeakSearchMethod(settings.PeakSearchMethod);
    SetHDR(ActivateHDR);
}

void CDaxGLScanner::UpdateMatrixParameters(const ProfileSensorSettings &settings)
{
    // Sends only the window and the line time, by the same rule as after a new start; laser,
    // exposure and peak settings stay as the sensor has them.
    SetHeightOfMatrix(settings.AmountOfLines);
    SetOffsetOfMatrixBegin(settings.StartZ);
    if (settings.Frequency != 0) {
        const int lineTime = 1000000 / settings.Frequency;
        if (lineTime != 0)
            SetFrequency(lineTime);
    } else {
        SetFrequency(DefaultLineTime);
    }
}

bool CDaxGLScanner::ReadCurrentParams(structCurrentDataInScanner &data)
{
    struct Read {
        const char *name;
        int *target;
    };
    int signalEnable = 0;
    const Read reads[] = {{"GetExposureTime", &data.exposureTime},
                          {"GetROI1OffsetZ", &data.offsetZ},
                          {"GetROI1HeightZ", &data.heightZ},
                          {"GetAcquisitionLineTime", &data.lineTime},
                          {"GetSignalSelection", &data.signalSelection},
                          {"GetSignalEnable", &signalEnable}};
    bool allRead = true;
    char buffer[255];
    for (const Read &read : reads) {
        // Cleared for each name, so the answer to one query cannot be taken for the next. The loop
        // goes on after a failed read, so the fields are written even when the result is false.
        std::memset(buffer, 0, sizeof(buffer));
        if (Profilink_ReadData(Handle, read.name, buffer, sizeof(buffer), -1) != 0)
            allRead = false;
        *read.target = TextToInteger(buffer);
    }
    data.typeOfPeak = signalEnable == 1 ? 0 : 1;
    return allRead;
}

bool CDaxGLScanner::LoadDefaults(ProfileSensorSettings &settings)
{
    // Keeps the window alive during waits of up to eleven seconds. Other event handlers can run
    // inside this call, so the settings may be touched meanwhile.
    const auto keepEventsFlowing = [] {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::processEvents();
        platform::SleepMs(2);
    };
    ResetProgress = 0;
    std::uint32_t t0 = platform::TickCountMs();
    SendSomeCommand("SetResetSettings\r");
    for (std::uint32_t elapsed; (elapsed = platform::TickCountMs() - t0) < 1000;) {
        // The first second, a fixed wait after the reset command, fills progress 0 to 20: 500 ms
        // gives 10.
        ResetProgress = 20.0 * elapsed / 1000;
        keepEventsFlowing();
    }
    // Zeroed before counting is switched on, so only profiles that GetXIZ receives after the reset
    // wait are counted.
    ProfileCounter = 0;
    CountProfiles = true;
    t0 = platform::TickCountMs();
    bool counted = false;
    for (;;) {
        // At least 201 profiles within ten seconds show that the sensor is measuring again.
        // Progress then jumps to 200, well past the roughly 100 that elapsed time alone reaches;
        // 5000 ms stands at 60.
        if (ProfileCounter > 200) {
            ResetProgress = 200;
            counted = true;
            break;
        }
        const std::uint32_t elapsed = platform::TickCountMs() - t0;
        ResetProgress = 20 + 80.0 * elapsed / 10000;
        if (elapsed >= 10000)
            break;
        keepEventsFlowing();
    }
    bool paramsRead = false;
    if (counted) {
        structCurrentDataInScanner data;
        paramsRead = ReadCurrentParams(data);
        // The settings are taken over together or not at all, so a partial read does not mix old
        // and new values.
        if (paramsRead) {
            ShutterTime = data.exposureTime;
            settings.StartZ = data.offsetZ;
            settings.AmountOfLines = data.heightZ;
            // The reverse of the line time sent at start: 5555 gives 180. A line time of 0 keeps
            // the old frequency instead of dividing by zero.
            if (data.lineTime != 0)
                settings.Frequency = 1000000 / data.lineTime;
            settings.PeakSearchMethod = data.signalSelection;
            settings.TypeOfPeak = data.typeOfPeak;
        }
    }
    CountProfiles = false;
    return counted && paramsRead;
}

bool CDaxGLScanner::SubstractRanges()
{
    static constexpr std::string_view keys[3] = {"z_range=", "x_range_at_end=", "z_start="};
    double values[3] = {0, 0, 0};
    // strnlen stops at the buffer's size, so an info text that fills it without a terminator is
    // not read past its end.
    const std::string_view text(InfoText, strnlen(InfoText, sizeof(InfoText)));
    for (const std::string &item : SplitCommaText(text))
        for (int k = 0; k < 3; ++k) {
            // The key may stand anywhere in an item, and if it comes twice the later value wins.
            const auto at = item.find(keys[k]);
            if (at != std::string::npos)
                values[k] = TextToNumber(std::string_view(item).substr(at + keys[k].size()));
        }
    // A missing key leaves 0. That rejects the text for either range, while a z_start of 0 is
    // accepted, so a missing one counts as 0.
    const double zRange = values[0], xRangeAtEnd = values[1], zStart = values[2];
    // A range of inf or NaN is no range: it would turn every profile point into NaN.
    if (zRange == 0 || xRangeAtEnd == 0 || !std::isfinite(zRange) || !std::isfinite(xRangeAtEnd) ||
        !std::isfinite(zStart))
        return false;
    // Stored only after all three values passed, so a refused text leaves the ranges used by
    // ConvertRawProfile unchanged.
    XRangeAtEnd = xRangeAtEnd;
    ZRange = zRange;
    ZStart = zStart;
    return true;
}
