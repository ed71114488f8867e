#pragma once
#include "SimProcess.h"
#include "platform/ui/UserDialogs.h"
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/InitFacetorThread.h"
#include "settings/ProgramSettings.h"

#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{

inline std::string TestData(const std::string &name)
{
    return std::string(LUMETRA_TEST_DATA "/sensor3d/") + name;
}

// A simulated sensor, the device object bound to our library, and scripted dialog answers.
struct SensorRig {
    explicit SensorRig(std::vector<std::string> simOptions) : sim(std::move(simOptions))
    {
        device.InitSDK();
        device.SetIPAndPort("127.0.0.1", sim.Port());
        device.OnOpenProgress = [this](int percent) {
            std::lock_guard guard(progressLock);
            progress.push_back(percent);
        };
    }
    ~SensorRig() { device.CloseDevice(); }

    // Runs the whole opening sequence and waits for its end.
    bool Open()
    {
        device.CreateInitFacetorThread();
        device.InitThread->WaitFor();
        return device.IsDeviceOpened();
    }
    std::vector<int> Progress()
    {
        std::lock_guard guard(progressLock);
        return progress;
    }

    SimProcess sim;
    platform::ScopedScriptedDialogs dialogs;
    TProgramSettings settings;
    sensor3d::FacetorDevice device{settings};
    std::mutex progressLock;
    std::vector<int> progress;
};

} // namespace testsupport
