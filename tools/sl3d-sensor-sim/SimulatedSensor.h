#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sl3dsim
{

struct SimOptions {
    std::string address = "127.0.0.2";
    int port = 32001;
    std::string database = "loaded";         // loaded | missing | invalid
    int downloadMs = 3000;                   // duration of SetLoadSdbFromSensor
    std::string downloadResult = "loaded";   // loaded | missing | invalid | unloaded
    int downloadStallAt = -1;                // progress stops here and the download never ends
    int width = 1280, height = 1024;         // grid of the point cloud and camera image
    std::string descriptorFile, factoryFile; // served verbatim instead of the generated descriptors
    std::string refuse;                      // commands starting with this text are refused
    int slowMs = 0;                          // delay before answering
    std::string slowMatch;                   // only requests starting with this text are slow ("" = all)
    std::string malformed;                   // magic | length | truncate | code: corrupt query answers
    long dropAfter = -1;                     // after this many requests the sensor vanishes
    std::string logFile;                     // one line per request received
};

// One answer: a code and a payload (owned text, or a view of long-lived data).
struct Answer {
    std::int32_t code = 0;
    std::string text;
    const char *data = nullptr;
    std::size_t size = 0;
    const char *Data() const { return data != nullptr ? data : text.data(); }
    std::size_t Size() const { return data != nullptr ? size : text.size(); }
};

struct Setting {
    std::string command, displayName, current, min, max, factory;
};
struct Filter {
    Setting self;
    std::vector<Setting> properties;
};

// The sensor's state. Each connection thread calls Query/Command/...; one lock guards the state,
// long operations (the database download) run outside it.
class SimulatedSensor
{
public:
    explicit SimulatedSensor(const SimOptions &options);

    Answer Query(const std::string &query, std::uint32_t capacity);
    // peerGone tells a long command that its client stopped waiting.
    Answer Command(const std::string &command, const std::atomic<bool> &stopping, bool (*peerGone)(int), int fd);
    std::int32_t StatusWord();
    Answer PointCloud(std::uint32_t count);
    Answer CameraImage(std::uint32_t capacity);

    const SimOptions &Options() const { return options; }

private:
    std::string UserDescriptor();
    std::string FactoryDescriptor();
    Setting *FindSetting(const std::string &command);
    Answer LoadDatabaseFile(const std::string &path);
    Answer Download(const std::atomic<bool> &stopping, bool (*peerGone)(int), int fd);
    Answer SaveCameraImage(const std::string &path);
    Answer SaveServiceData(const std::string &folder);
    void BuildScene();
    void RenderCameraImage(std::vector<unsigned char> &image, unsigned frame) const;

    SimOptions options;
    std::mutex lock;
    std::vector<std::pair<std::string, Setting>> singles;
    std::vector<Filter> stackFilters, cloudFilters;
    bool databaseLoaded = false;
    std::atomic<int> downloadPercent{0};
    int cameraMode = 1;
    bool acquisitionStarted = false;
    bool triggered = false;
    unsigned scanCount = 0;
    unsigned frameCount = 0;
    unsigned servicePackages = 0;
    std::vector<char> cloud; // points (3 doubles each), then 16-bit intensities
};

} // namespace sl3dsim
