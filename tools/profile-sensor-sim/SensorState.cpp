/*
 * Keeps one simulated sensor's settings, encoder and pending reset, and changes them as packets
 * arrive. A write is recorded, then split into register packets and text commands, which both
 * update the settings that Snapshot copies and ReadProperty reports. HandleWrite, ReadProperty,
 * Snapshot and NextEncoder take the lock; the private helpers rely on their caller holding it,
 * since the mutex is not recursive. Open changes the record file and the information text without
 * the lock, so it has to finish before other threads use the object.
 */
#include "SensorState.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

namespace profilesim
{

namespace
{
constexpr auto ResetDelay = std::chrono::milliseconds(500);
constexpr std::size_t MaxInfoFile = 64 * 1024;

// Accepts a decimal integer only if it fills the whole text: "12a", " 12", "+12" and an empty text
// fail, as does a number too large for int.
bool ParseInt(std::string_view text, int &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::string BuiltInInfoText(const TriangulationModel &model)
{
    std::ostringstream text;
    text << "[Sensor],type=LumetraSim-" << model.Columns() << ",serial=SIM00001,firmware=1.0.0"
         << ",[MeasuringRange],z_start=" << TriangulationModel::ZStart << ",z_range=" << TriangulationModel::ZRange
         << ",x_range_at_start=" << TriangulationModel::XRangeAtStart
         << ",x_range_at_end=" << TriangulationModel::XRangeAtEnd << ",[Matrix],columns=" << model.Columns()
         << ",rows=" << model.Rows() << ",max_rate=" << static_cast<int>(MaxRate);
    return text.str();
}
} // namespace

SensorState::SensorState(const SimOptions &simOptions, const TriangulationModel &sensorModel)
    : options(simOptions), model(sensorModel), infoText(BuiltInInfoText(sensorModel)),
      linDatAnswer(sensorModel.LinDatAnswer(static_cast<int>(simOptions.linDatFault)))
{
    settings = Defaults();
    // Starts 100 profiles short of 2^32, so with a positive speed the 100th NextEncoder call
    // returns a raw count of 0 while the 64-bit travel carries on.
    if (simOptions.encoderPattern == EncoderPattern::Wrap)
        encoderPosition = (std::int64_t{1} << 32) - 100 * static_cast<std::int64_t>(simOptions.encoderSpeed);
}

SensorState::~SensorState()
{
    if (record)
        std::fclose(record);
}

bool SensorState::Open(std::string &error)
{
    if (!options.recordFile.empty()) {
        record = std::fopen(options.recordFile.c_str(), "w");
        if (!record) {
            error = "cannot write " + options.recordFile;
            return false;
        }
    }
    if (!options.infoFile.empty()) {
        std::ifstream file(options.infoFile, std::ios::binary);
        if (!file) {
            error = "cannot read " + options.infoFile;
            return false;
        }
        // One byte of room beyond the limit is what tells an overlong file from one of exactly
        // MaxInfoFile bytes. Trailing line ends still count here, as they are stripped after the
        // check.
        std::string text(MaxInfoFile + 1, '\0');
        file.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<std::size_t>(file.gcount()));
        if (text.size() > MaxInfoFile) {
            error = "information text too long: " + options.infoFile;
            return false;
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        infoText = text;
    }
    return true;
}

SensorSettings SensorState::Defaults() const
{
    SensorSettings defaults;
    // Rounds the period to whole microseconds: a rate of 3000 gives 333.33, stored as 333. Fields
    // not set here keep the initializers of SensorSettings.
    defaults.lineTime = static_cast<int>(1e6 / options.rate + 0.5);
    defaults.roiOffset = 0;
    defaults.roiHeight = model.Rows();
    return defaults;
}

// No timer runs the reset; the next call that looks at the settings carries it out. Settings
// written during the delay are therefore lost once it ends. The encoder position is left alone.
void SensorState::ApplyDueReset()
{
    if (resetPending && std::chrono::steady_clock::now() >= resetAt) {
        resetPending = false;
        settings = Defaults();
        std::fill(std::begin(registers), std::end(registers), 0);
    }
}

SensorSettings SensorState::Snapshot()
{
    std::lock_guard guard(lock);
    ApplyDueReset();
    return settings;
}

std::uint32_t SensorState::NextEncoder(std::int64_t &travelCounts)
{
    std::lock_guard guard(lock);
    std::int64_t step = options.encoderSpeed;
    switch (options.encoderPattern) {
    case EncoderPattern::Backward:
        step = -step;
        break;
    case EncoderPattern::BackAndForth:
        // Profiles 0 to 1999 run forward and 2000 to 3999 backward, so the position is back at its
        // start after 4000.
        if ((profileIndex / 2000) % 2 == 1)
            step = -step;
        break;
    default:
        break;
    }
    ++profileIndex;
    encoderPosition += step;
    travelCounts = encoderPosition;
    // The cast keeps the low 32 bits, so a position of -5 is returned as 4294967291 while
    // travelCounts stays -5.
    return static_cast<std::uint32_t>(encoderPosition);
}

void SensorState::Record(const char *bytes, std::size_t length)
{
    if (!record)
        return;
    static constexpr char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(length * 2 + 1);
    for (std::size_t i = 0; i < length; ++i) {
        // Without the unsigned cast, a byte above 127 could be negative where char is signed and
        // index outside digits.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        line += digits[byte >> 4];
        line += digits[byte & 15];
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), record);
    // Flushing after each line keeps the file complete up to the last write even if the process is
    // killed.
    std::fflush(record);
}

void SensorState::HandleWrite(const char *bytes, std::size_t length)
{
    std::lock_guard guard(lock);
    ApplyDueReset();
    // Recording comes before parsing, so rejected commands appear in the file too.
    Record(bytes, length);
    const auto *b = reinterpret_cast<const unsigned char *>(bytes);
    // The length test comes first and protects the byte reads. Text commands start with a letter,
    // well above 1, so an eight-character command is not taken for a register packet. For example,
    // 00 00 00 00 00 95 00 03 sets register 0x95 to 3.
    const bool registerPacket = length == 8 && b[0] <= 1 && b[1] == 0 && b[2] == 0 && b[3] == 0 && b[4] == 0;
    if (registerPacket) {
        HandleRegister(b[5], b[7], b[0] == 1);
        return;
    }
    std::string_view text(bytes, length);
    if (text.empty() || text.back() != '\r') {
        std::cerr << "profile-sensor-sim: command without carriage return ignored\n";
        return;
    }
    text.remove_suffix(1);
    HandleText(text);
}

void SensorState::HandleRegister(int reg, int data, bool laserPacket)
{
    if (laserPacket) {
        if (reg == 4)
            settings.laserOn = data != 0;
        return;
    }
    // The register number comes from one byte, so it stays within the 256 entries.
    registers[reg] = static_cast<std::uint8_t>(data);
    switch (reg) {
    case 0x95:
        settings.signalEnable = data == 3 ? 3 : 1;
        break;
    case 0x38:
    case 0x39:
    case 0x3A:
        // The value arrives one byte per packet, lowest in 0x38, and is rebuilt after each: 0xE8,
        // 0x03, 0x00 pass through 232 and end at 1000.
        settings.exposureTime2 = registers[0x38] | registers[0x39] << 8 | registers[0x3A] << 16;
        break;
    case 0xE9:
        settings.hdr = data != 0;
        break;
    case 0x9A:
        if (data == 1)
            encoderPosition = 0;
        break;
    default:
        break;
    }
}

void SensorState::HandleText(std::string_view command)
{
    if (command == "SetResetSettings") {
        resetPending = true;
        // Repeating the command before the reset is due restarts the delay.
        resetAt = std::chrono::steady_clock::now() + ResetDelay;
        return;
    }
    const auto equals = command.find('=');
    int value = 0;
    if (equals == std::string_view::npos || !ParseInt(command.substr(equals + 1), value)) {
        std::cerr << "profile-sensor-sim: unknown command " << command << "\n";
        return;
    }
    const std::string_view name = command.substr(0, equals);
    // A known name with a value out of range falls through to the last branch and is reported,
    // leaving the setting unchanged. Line time must stay above zero because RequestedRate divides
    // by it.
    if (name == "SetExposureTime" && value > 0)
        settings.exposureTime = value;
    else if (name == "SetAcquisitionLineTime" && value > 0)
        settings.lineTime = value;
    else if (name == "SetROI1OffsetZ" && value >= 0 && value < model.Rows())
        settings.roiOffset = value;
    else if (name == "SetROI1HeightZ" && value > 0)
        settings.roiHeight = std::min(value, model.Rows());
    else if (name == "SetSignalSelection" && value >= 0)
        settings.signalSelection = value;
    else if (name == "SetTriggerSource")
        ; // internal trigger is the only one here
    else
        std::cerr << "profile-sensor-sim: command not applied " << command << "\n";
}

int SensorState::ReadProperty(std::string_view name, std::string &value)
{
    std::lock_guard guard(lock);
    ApplyDueReset();
    // Left unset for an unknown name, which returns before the number is used.
    int number;
    int code = 0;
    if (name == "ScannerState") {
        number = settings.ScannerState();
        code = 1;
    } else if (name == "GetExposureTime") {
        number = settings.exposureTime;
    } else if (name == "GetROI1OffsetZ") {
        number = settings.roiOffset;
    } else if (name == "GetROI1HeightZ") {
        number = settings.roiHeight;
    } else if (name == "GetAcquisitionLineTime") {
        number = settings.lineTime;
    } else if (name == "GetSignalSelection") {
        number = settings.signalSelection;
    } else if (name == "GetSignalEnable") {
        number = settings.signalEnable;
    } else {
        value.clear();
        return -1;
    }
    value = std::to_string(number);
    return code;
}

} // namespace profilesim
