/*
 * Plays the sensor behind the simulator: it keeps settings, database and acquisition state,
 * answers text queries and commands, and produces a point cloud and camera images. The constructor
 * fills the settings and builds the cloud; after that Query, Command, StatusWord, PointCloud and
 * CameraImage work on the shared state under one lock. A scan needs a loaded database, a started
 * acquisition and camera mode 1 before the software trigger, and only then does PointCloud
 * deliver. Slow work such as drawing, writing files and waiting for a download runs outside the
 * lock so other clients still get answers.
 */
#include "SimulatedSensor.h"

#include "devices/profilink3d/Profilink3D.h"

#include <QImage>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sl3dsim
{

namespace
{
constexpr double WorkingRangeStart = 300.0;
constexpr double MeasuringRange = 200.0;
// Eight characters without a closing NUL, so the array size is exactly what LoadDatabaseFile reads
// and compares.
constexpr const char DatabaseMagic[8] = {'S', 'L', '3', 'D', '-', 'S', 'D', 'B'};

// The start value goes in twice; the second one is the factory value that SetSettingsDefault
// restores.
Setting Make(const char *command, const char *name, const char *current, const char *min, const char *max)
{
    return Setting{command, name, current, min, max, current};
}

// Nothing is escaped for XML. The texts are literals from the constructor or values that
// ParseNumber has passed, and neither holds markup characters; a new display name with an
// ampersand or an angle bracket would break the descriptor.
std::string Leaves(const Setting &s, const std::string &indent)
{
    return indent + "<command>" + s.command + "</command>\n" + indent + "<displayname>" + s.displayName +
           "</displayname>\n" + indent + "<current>" + s.current + "</current>\n" + indent + "<min>" + s.min +
           "</min>\n" + indent + "<max>" + s.max + "</max>\n";
}

// An empty file counts as success with an empty text; only a file that cannot be opened gives
// false.
bool ReadFile(const std::string &path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// The number must reach the end of the text, so "5000us" fails. The finite test also refuses
// "nan", "inf" and numbers too large for a double, which keeps the range check in Command
// meaningful.
bool ParseNumber(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Writes an 8-bit grey BMP from tightly packed rows, top row first. The order of the put calls is
// the file layout, and the numbers go out in host byte order, so the host must be little-endian as
// BMP is.
bool WriteBmp(const std::string &path, const unsigned char *pixels, int width, int height)
{
    // BMP rows are padded to a multiple of four bytes: a width of 642 gives a stride of 644.
    const int stride = (width + 3) / 4 * 4;
    // File header, info header and a palette of 256 four-byte entries come before the pixels, 1078
    // bytes in all.
    const std::uint32_t dataOffset = 14 + 40 + 256 * 4;
    const std::uint32_t fileSize = dataOffset + static_cast<std::uint32_t>(stride) * height;
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    out.write("BM", 2);
    put32(fileSize);
    put32(0);
    put32(dataOffset);
    put32(40);
    put32(static_cast<std::uint32_t>(width));
    put32(static_cast<std::uint32_t>(height)); // bottom-up rows
    put16(1);
    put16(8);
    put32(0);
    put32(static_cast<std::uint32_t>(stride) * height);
    put32(2835);
    put32(2835);
    put32(256);
    put32(0);
    // An 8-bit BMP looks its colours up in the palette; equal blue, green and red make entry i the
    // grey value i.
    for (int i = 0; i < 256; ++i)
        put32(static_cast<std::uint32_t>(i | i << 8 | i << 16));
    // Only the first width bytes are overwritten for each row, so the padding stays zero.
    std::vector<char> row(stride, 0);
    for (int y = height - 1; y >= 0; --y) {
        std::memcpy(row.data(), pixels + static_cast<std::size_t>(y) * width, width);
        out.write(row.data(), stride);
    }
    // A stream that has failed ignores further writes, so one test at the end covers the ones
    // before it.
    return static_cast<bool>(out);
}
} // namespace

// The keys of singles become XML element names in UserDescriptor, while the command texts are what
// clients send. Later code changes only the current values and never the size of the containers,
// so the pointers from FindSetting stay good.
SimulatedSensor::SimulatedSensor(const SimOptions &o) : options(o)
{
    singles = {
        {"exposuretime", Make("SetExposureTime", "Exposure time [us]", "5000", "100", "100000")},
        {"gain", Make("SetGain", "Gain", "0", "0", "10")},
        {"ledpower", Make("SetLedPower", "LED power [%]", "100", "0", "100")},
        {"stackacquisitionmode", Make("SetStackAcquisitionMode", "Stack acquisition mode", "1", "1", "3")},
    };
    // The filter number becomes part of the command, as in SetStackFilter3Property1. Only filter 3
    // starts switched on.
    for (int f = 1; f <= 3; ++f) {
        const std::string n = std::to_string(f);
        Filter filter{Make(("SetStackFilter" + n).c_str(), ("Stack filter " + n).c_str(), f == 3 ? "1" : "0", "0", "1"),
                      {Make(("SetStackFilter" + n + "Property1").c_str(), ("Stack filter " + n + " threshold").c_str(),
                            "0.07", "0", "1")}};
        stackFilters.push_back(filter);
    }
    // Says how many entries of each defaults row are used, so the two tables must be changed
    // together. Filter 4, for example, takes all four of its row, filter 2 only the first.
    const int propertyCounts[4] = {3, 1, 3, 4};
    const char *defaults[4][4] = {
        {"5", "0.02", "1", ""}, {"5", "", "", ""}, {"9", "3", "1", ""}, {"9", "8", "0", "10.0"}};
    for (int f = 1; f <= 4; ++f) {
        const std::string n = std::to_string(f);
        Filter filter{Make(("SetPointCloudFilter" + n).c_str(), ("Point cloud filter " + n).c_str(), f == 1 ? "1" : "0",
                           "0", "1"),
                      {}};
        for (int p = 1; p <= propertyCounts[f - 1]; ++p) {
            const std::string m = std::to_string(p);
            filter.properties.push_back(Make(("SetPointCloudFilter" + n + "Property" + m).c_str(),
                                             ("Point cloud filter " + n + " property " + m).c_str(),
                                             defaults[f - 1][p - 1], "0", "100"));
        }
        cloudFilters.push_back(filter);
    }
    // Any other word starts without a database; "missing" then also picks the error code for a
    // plain SetLoadSdb.
    databaseLoaded = options.database == "loaded";
    BuildScene();
}

// Builds the XML from the current settings, so a changed value shows up in the next descriptor. It
// takes no lock itself; Query and SaveServiceData call it while holding the lock.
std::string SimulatedSensor::UserDescriptor()
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device>\n  <general>\n"
        << "    <name>SL3D simulated sensor</name>\n"
        << "    <pixel_x_max>" << options.width << "</pixel_x_max>\n"
        << "    <pixel_y_max>" << options.height << "</pixel_y_max>\n"
        << "    <workingrange_z_start>" << WorkingRangeStart << "</workingrange_z_start>\n"
        << "    <measuringrange_z>" << MeasuringRange << "</measuringrange_z>\n  </general>\n  <settings>\n";
    for (const auto &[name, s] : singles)
        out << "    <" << name << ">\n" << Leaves(s, "      ") << "    </" << name << ">\n";
    // Filters and properties are numbered from 1 in the element names, matching the numbers in
    // their commands.
    auto group = [&](const char *name, const std::vector<Filter> &filters) {
        out << "    <" << name << ">\n      <filters>\n";
        for (std::size_t f = 0; f < filters.size(); ++f) {
            out << "        <filter" << f + 1 << ">\n" << Leaves(filters[f].self, "          ");
            for (std::size_t p = 0; p < filters[f].properties.size(); ++p)
                out << "          <filterproperty" << p + 1 << ">\n"
                    << Leaves(filters[f].properties[p], "            ") << "          </filterproperty" << p + 1
                    << ">\n";
            out << "        </filter" << f + 1 << ">\n";
        }
        out << "      </filters>\n    </" << name << ">\n";
    };
    group("stackfilter", stackFilters);
    group("pointcloudfilter", cloudFilters);
    out << "  </settings>\n</device>\n";
    return out.str();
}

// Uses constants only. The three modes match the range 1 to 3 of SetStackAcquisitionMode and the
// maximum that Query reports; mode 1 pairs the longest exposure limit, 20000, with the most
// images, 24.
std::string SimulatedSensor::FactoryDescriptor()
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device>\n  <factory>\n    <serial>SL3D-SIM-0001</serial>\n"
        << "    <stackacquisitionmode>\n";
    const int exposures[3] = {20000, 12000, 6000};
    const int images[3] = {24, 16, 8};
    for (int m = 0; m < 3; ++m)
        out << "      <mode" << m + 1 << ">\n        <maxexposuretime>" << exposures[m]
            << "</maxexposuretime>\n        <stackimages>" << images[m] << "</stackimages>\n      </mode" << m + 1
            << ">\n";
    out << "    </stackacquisitionmode>\n  </factory>\n</device>\n";
    return out.str();
}

// Looks for an exact match of the command without its value and returns null when there is none.
// The pointer leads into the live settings, so the caller must hold the lock while using it.
Setting *SimulatedSensor::FindSetting(const std::string &command)
{
    for (auto &[name, s] : singles)
        if (s.command == command)
            return &s;
    for (auto *group : {&stackFilters, &cloudFilters})
        for (auto &filter : *group) {
            if (filter.self.command == command)
                return &filter.self;
            for (auto &p : filter.properties)
                if (p.command == command)
                    return &p;
        }
    return nullptr;
}

// Results are gathered in a local answer under the lock; the size check afterwards needs no shared
// state.
Answer SimulatedSensor::Query(const std::string &query, std::uint32_t capacity)
{
    Answer a;
    {
        std::lock_guard guard(lock);
        if (query == "GetXmlDescriptor") {
            // A file named in the options replaces the generated descriptor and is read again for
            // each query, so it can be edited while the simulator runs.
            if (options.descriptorFile.empty())
                a.text = UserDescriptor();
            else if (!ReadFile(options.descriptorFile, a.text))
                a.code = PL3D_ERR_NO_DATA;
        } else if (query == "GetXmlDescriptorExpert") {
            if (options.factoryFile.empty())
                a.text = FactoryDescriptor();
            else if (!ReadFile(options.factoryFile, a.text))
                a.code = PL3D_ERR_NO_DATA;
        } else if (query == "GetSdbDownloadProgress") {
            // Can be answered during a download because Download waits without holding the lock.
            a.text = std::to_string(downloadPercent.load());
        } else if (query == "GetStackAcquisitionModeMax") {
            a.text = "3";
        } else if (query == "GetSerialNumber") {
            a.text = "SL3D-SIM-0001";
        } else if (query == "GetFirmwareVersion") {
            a.text = "1.4.2";
        } else if (query == "GetScanCounter") {
            a.text = std::to_string(scanCount);
        } else {
            a.code = PL3D_ERR_UNKNOWN_COMMAND;
        }
    }
    // The text and its NUL must fit the client's buffer.
    if (a.code == 0 && a.text.size() >= capacity) {
        a.code = PL3D_ERR_BUFFER_TOO_SMALL;
        a.text.clear();
    }
    return a;
}

// Checks the refusal option first, then passes on the commands that do their own locking, and
// handles the rest as a chain of state changes under the lock. peerGone and fd are only used to
// end a download early.
Answer SimulatedSensor::Command(const std::string &command, const std::atomic<bool> &stopping, bool (*peerGone)(int),
                                int fd)
{
    Answer a;
    // Matches by prefix: a refuse text of "SetGain" also stops "SetGain=3".
    if (!options.refuse.empty() && command.rfind(options.refuse, 0) == 0) {
        a.code = PL3D_ERR_REFUSED;
        return a;
    }
    // This and the file commands below must stay above the guard. Under it, a download would hold
    // the lock for its whole length and block status and progress queries.
    if (command == "SetLoadSdbFromSensor")
        return Download(stopping, peerGone, fd);
    // Splits at the first equals sign, so a file path may contain further ones. Without a sign the
    // whole command is the name.
    const std::size_t eq = command.find('=');
    const std::string name = command.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : command.substr(eq + 1);
    if (name == "SetLoadSdb" && eq != std::string::npos)
        return LoadDatabaseFile(value);
    if (name == "SaveCameraImage")
        return SaveCameraImage(value);
    if (name == "SetSaveServiceData")
        return SaveServiceData(value);

    std::lock_guard guard(lock);
    // Without a path nothing is loaded; the command only reports whether a database is there and,
    // if not, why.
    if (command == "SetLoadSdb") {
        if (!databaseLoaded)
            a.code = options.database == "missing" ? PL3D_ERR_DATABASE_NOT_FOUND : PL3D_ERR_DATABASE_INVALID;
    } else if (command == "SetSettingsDefault") {
        // Restores the settings only. Camera mode, acquisition and database stay as they are.
        for (auto &[n, s] : singles)
            s.current = s.factory;
        for (auto *group : {&stackFilters, &cloudFilters})
            for (auto &filter : *group) {
                filter.self.current = filter.self.factory;
                for (auto &p : filter.properties)
                    p.current = p.factory;
            }
    } else if (name == "SetCameraMode" && (value == "0" || value == "1")) {
        // A value other than 0 or 1 misses this branch and ends as an unknown command, not as out
        // of range.
        cameraMode = value == "1" ? 1 : 0;
    } else if (name == "SetAcquisitionStart" && (value == "0" || value == "1")) {
        acquisitionStarted = value == "1";
    } else if (command == "SetTriggerSoftware") {
        // The database is checked first, so a client missing both conditions hears about the
        // database.
        if (!databaseLoaded)
            a.code = PL3D_ERR_DATABASE_NOT_LOADED;
        else if (!acquisitionStarted || cameraMode != 1)
            a.code = PL3D_ERR_WRONG_STATE;
        else {
            // Stopping the acquisition later does not clear this flag, so PointCloud goes on
            // serving the scan.
            triggered = true;
            ++scanCount;
        }
    } else if (Setting *s = FindSetting(name); s != nullptr && eq != std::string::npos) {
        double v = 0, lo = 0, hi = 0;
        // Both limits are allowed values: for the gain "10" is accepted and "10.5" is not. The
        // accepted text is stored as sent, so "5e3" appears that way in the descriptor.
        if (!ParseNumber(value, v) || !ParseNumber(s->min, lo) || !ParseNumber(s->max, hi) || v < lo || v > hi)
            a.code = PL3D_ERR_OUT_OF_RANGE;
        else
            s->current = value;
    } else {
        a.code = PL3D_ERR_UNKNOWN_COMMAND;
    }
    return a;
}

// Opens and reads the file before taking the lock. A file that is refused leaves an already loaded
// database in place.
Answer SimulatedSensor::LoadDatabaseFile(const std::string &path)
{
    Answer a;
    std::ifstream in(path, std::ios::binary);
    // Directories are tested apart because opening one as a stream can succeed on Linux.
    if (path.empty() || !in || std::filesystem::is_directory(path)) {
        a.code = PL3D_ERR_DATABASE_NOT_FOUND;
        return a;
    }
    char head[sizeof(DatabaseMagic)] = {};
    in.read(head, sizeof(head));
    std::lock_guard guard(lock);
    // The byte count catches files shorter than the magic, whose remaining bytes in head would
    // still be zero.
    if (in.gcount() == sizeof(head) && std::memcmp(head, DatabaseMagic, sizeof(head)) == 0)
        databaseLoaded = true;
    else
        a.code = PL3D_ERR_DATABASE_INVALID;
    return a;
}

// Simulates the transfer by elapsed time and keeps the caller waiting until it ends. The lock is
// taken only for the result, so other threads can follow downloadPercent in the meantime.
Answer SimulatedSensor::Download(const std::atomic<bool> &stopping, bool (*peerGone)(int), int fd)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    // Reset at once, so a client that polls does not see the 100 of an earlier download.
    downloadPercent = 0;
    Answer a;
    for (;;) {
        // Checked every round, about 20 ms apart. With a stall below 100 percent this is the only
        // way out of the loop.
        if (stopping.load() || peerGone(fd)) {
            a.code = PL3D_ERR_REFUSED;
            return a;
        }
        const auto elapsed = duration_cast<milliseconds>(steady_clock::now() - start).count();
        // For downloadMs = 2000, 500 ms elapsed give 25 percent. A length of zero finishes in the
        // first round and also avoids the division.
        int percent = options.downloadMs > 0 ? static_cast<int>(elapsed * 100 / options.downloadMs) : 100;
        if (options.downloadStallAt >= 0 && percent >= options.downloadStallAt)
            percent = options.downloadStallAt;
        // The last round can overshoot, for example 2030 of 2000 ms gives 101, so the published
        // value is capped.
        downloadPercent = percent > 100 ? 100 : percent;
        if (percent >= 100)
            break;
        std::this_thread::sleep_for(milliseconds(20));
    }
    std::lock_guard guard(lock);
    if (options.downloadResult == "loaded")
        databaseLoaded = true;
    else if (options.downloadResult == "missing")
        a.code = PL3D_ERR_DATABASE_NOT_FOUND;
    else if (options.downloadResult == "invalid")
        a.code = PL3D_ERR_DATABASE_INVALID;
    return a; // "unloaded": accepted, but the status shows no database
}

std::int32_t SimulatedSensor::StatusWord()
{
    std::lock_guard guard(lock);
    return PL3D_STATUS_CONNECTED | (databaseLoaded ? PL3D_STATUS_DATABASE_LOADED : 0) |
           (acquisitionStarted ? PL3D_STATUS_ACQUISITION_STARTED : 0);
}

// The client must ask for exactly width times height points, 307200 for 640 x 480. The answer
// points into the cloud instead of copying it, so this object must outlive the use of the answer.
Answer SimulatedSensor::PointCloud(std::uint32_t count)
{
    Answer a;
    std::lock_guard guard(lock);
    if (!triggered)
        a.code = PL3D_ERR_NO_DATA;
    else if (static_cast<std::uint64_t>(count) != static_cast<std::uint64_t>(options.width) * options.height)
        a.code = PL3D_ERR_OUT_OF_RANGE;
    else {
        a.data = cloud.data(); // built once, never changed
        a.size = cloud.size();
    }
    return a;
}

// Delivers raw grey bytes in the text field. Needs a started acquisition in camera mode 0, whereas
// the trigger needs mode 1.
Answer SimulatedSensor::CameraImage(std::uint32_t capacity)
{
    Answer a;
    std::vector<unsigned char> image;
    unsigned frame = 0;
    {
        std::lock_guard guard(lock);
        if (!acquisitionStarted || cameraMode != 0) {
            a.code = PL3D_ERR_WRONG_STATE;
            return a;
        }
        // One byte per pixel and no closing NUL, so an exact fit is enough here, unlike in Query.
        // The cast makes the product 64 bits wide.
        if (static_cast<std::uint64_t>(options.width) * options.height > capacity) {
            a.code = PL3D_ERR_BUFFER_TOO_SMALL;
            return a;
        }
        // Counts accepted requests only. Taking the number under the lock gives parallel clients
        // different frames, while the drawing happens after the lock is released.
        frame = ++frameCount;
    }
    RenderCameraImage(image, frame);
    a.text.assign(reinterpret_cast<const char *>(image.data()), image.size());
    return a;
}

// Depends only on the options and the frame number, so it needs no lock and the same number always
// gives the same picture.
void SimulatedSensor::RenderCameraImage(std::vector<unsigned char> &image, unsigned frame) const
{
    const int w = options.width, h = options.height;
    image.resize(static_cast<std::size_t>(w) * h);
    // Stripes are 16 pixels wide and move by 8 per frame, so the pattern repeats after four
    // frames.
    const unsigned shift = frame * 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool stripe = ((x + shift) / 16) % 2 == 0;
            const bool object = x > w / 5 && x < 2 * w / 5 && y > 3 * h / 10 && y < 7 * h / 10;
            // The sum stays between 70 - 39 = 31 and 180 + 60 = 240, so it fits a byte without
            // wrapping.
            image[static_cast<std::size_t>(y) * w + x] =
                static_cast<unsigned char>((stripe ? 180 : 70) + (object ? 60 : 0) - (y * 40 / h));
        }
}

// Draws the frame number last handed out by CameraImage without advancing it, so the saved picture
// matches what the client last received; before any request it is frame 0. No acquisition has to
// be running.
Answer SimulatedSensor::SaveCameraImage(const std::string &path)
{
    Answer a;
    std::vector<unsigned char> image;
    unsigned frame = 0;
    {
        std::lock_guard guard(lock);
        frame = frameCount;
    }
    RenderCameraImage(image, frame);
    std::string ext = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char first.
    for (auto &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool ok = false;
    if (ext == ".bmp") {
        ok = WriteBmp(path, image.data(), options.width, options.height);
    } else if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
        // The fourth argument gives the bytes per row; without it QImage expects rows aligned to
        // four bytes. It uses the buffer without copying, so image must live until the save is
        // done.
        const QImage picture(image.data(), options.width, options.height, options.width, QImage::Format_Grayscale8);
        ok = picture.save(QString::fromLocal8Bit(path.c_str()), ext == ".png" ? "PNG" : "JPEG");
    }
    // An extension outside the list leaves ok false and ends here too, as does an empty path.
    if (!ok)
        a.code = PL3D_ERR_FILE_WRITE;
    return a;
}

// Copies everything that can change under one lock, so the descriptors and the status describe the
// same moment, and writes the files afterwards.
Answer SimulatedSensor::SaveServiceData(const std::string &folder)
{
    Answer a;
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
        a.code = PL3D_ERR_FILE_WRITE;
        return a;
    }
    std::string user, factory, status;
    unsigned number = 0, frame = 0;
    {
        std::lock_guard guard(lock);
        frame = frameCount;
        user = UserDescriptor();
        factory = FactoryDescriptor();
        status = "database_loaded=" + std::to_string(databaseLoaded) + "\nscans=" + std::to_string(scanCount) +
                 "\ngrid=" + std::to_string(options.width) + "x" + std::to_string(options.height) + "\n";
        // Numbers start at 1 with each run of the simulator. A folder that already exists is no
        // error for create_directories, and its files are then overwritten.
        number = ++servicePackages;
    }
    const std::filesystem::path target = std::filesystem::path(folder) / ("SL3D_ServiceData_" + std::to_string(number));
    std::filesystem::create_directories(target, error);
    bool ok = !error;
    // Collects failures in ok instead of stopping, so the remaining files are still tried when one
    // cannot be written.
    auto write = [&](const char *name, const char *data, std::size_t size) {
        std::ofstream out(target / name, std::ios::binary);
        out.write(data, static_cast<std::streamsize>(size));
        ok = ok && static_cast<bool>(out);
    };
    if (ok) {
        write("user_descriptor.xml", user.data(), user.size());
        write("factory_descriptor.xml", factory.data(), factory.size());
        write("status.txt", status.data(), status.size());
        // Read without the lock, which works because the cloud does not change after the
        // constructor.
        write("pointcloud.bin", cloud.data(), cloud.size());
        std::vector<unsigned char> image;
        RenderCameraImage(image, frame);
        ok = ok && WriteBmp((target / "camera.bmp").string(), image.data(), options.width, options.height);
    }
    if (!ok)
        a.code = PL3D_ERR_FILE_WRITE;
    return a;
}

// A plane with a box and a half sphere on it; each object casts a shadow (no points) to its right,
// and the outer columns are outside the projector's field.
void SimulatedSensor::BuildScene()
{
    const int w = options.width, h = options.height;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    // The buffer holds all coordinates first, three doubles or 24 bytes per point, followed by one
    // 16-bit intensity per point.
    cloud.assign(n * PL3D_BYTES_PER_POINT, 0);
    auto *points = reinterpret_cast<double *>(cloud.data());
    auto *intensities = reinterpret_cast<std::uint16_t *>(cloud.data() + n * 24);
    // The field is 192 units wide at any resolution; with 640 columns neighbouring points are 0.3
    // apart.
    const double pitch = 192.0 / w;
    const double plane = WorkingRangeStart + MeasuringRange * 0.8;
    // The same fractions place the object in RenderCameraImage, so the camera picture and the
    // cloud show it in the same area.
    const int boxX0 = w / 5, boxX1 = 2 * w / 5, boxY0 = 3 * h / 10, boxY1 = 7 * h / 10;
    const int shadow = w / 20 + 1;
    const double cx = 0.65 * w, cy = 0.5 * h, radius = 0.12 * w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            // The plane leans by 5 percent along y: with 480 rows and a pitch of 0.3 the first row
            // lies 3.6 nearer than the middle.
            double z = plane + (y - h / 2) * pitch * 0.05;
            double brightness = 30000;
            const bool inBox = x >= boxX0 && x < boxX1 && y >= boxY0 && y < boxY1;
            const double dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
            if (inBox) {
                // Smaller z is nearer to the sensor: the top of the box is level at 420, in front
                // of the plane at 460.
                z = plane - 40.0;
                brightness = 52000;
            } else if (d2 < radius * radius) {
                // The radius is in pixels, so the height is scaled by the pitch; the centre rises
                // 0.12 * 192 = 23.04 above the plane at any width.
                z = plane - std::sqrt(radius * radius - d2) * pitch;
                // Brightness grows from 40000 in the centre towards 60000 at the rim.
                brightness = 40000 + 20000 * std::sqrt(d2) / radius;
            } else if ((x >= boxX1 && x < boxX1 + shadow && y >= boxY0 && y < boxY1) ||
                       (dx > 0 && dx < radius + shadow && std::abs(dy) < radius * 0.7) || x < 2 || x >= w - 2) {
                // A negative z with zero intensity marks a missing point; x and y are still filled
                // in. The sphere is tested before its shadow because the shadow condition also
                // covers its right half.
                z = -1.0;
                brightness = 0;
            }
            points[i * 3 + 0] = (x - w / 2) * pitch;
            points[i * 3 + 1] = (y - h / 2) * pitch;
            points[i * 3 + 2] = z;
            // Adds a fine texture of up to 999 to real points only. The largest sum is below 61000
            // and fits 16 bits.
            intensities[i] = static_cast<std::uint16_t>(brightness + (z > 0 ? (x * 7 + y * 3) % 1000 : 0));
        }
}

} // namespace sl3dsim
