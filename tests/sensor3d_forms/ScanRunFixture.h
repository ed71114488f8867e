/*
 * Bundles a simulated sensor, its request log, a point store and recorded callbacks for tests of
 * scan runs. The constructor connects the store and the callbacks but does not open the sensor; a
 * test calls rig.Open() itself. Afterwards it reads what the sensor was asked from the log file,
 * and what the device reported from the locked lists.
 */
#pragma once
// A simulated 3D sensor opened by the device object, a store for its scans, and what the device tells
// the acquisition window (button states, support-package label) recorded for checks.
#include "../sensor3d/SensorFixture.h"
#include "../sensor3d/TempFolder.h"
#include "platform/Tick.h"
#include "sensor3d/scan/ScanRun.h"
#include "viewer/Data3D.h"

#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{

struct ScanRig {
    // Uses log.path while building rig, which works only because log is declared before rig.
    // WithLog is static, so it needs no finished object.
    explicit ScanRig(std::vector<std::string> extra = {}) : rig(WithLog(std::move(extra), log.path / "sim.log"))
    {
        rig.device.Store = &store;
        // The device may call this from the scan thread while the test reads, hence the lock here
        // and in the getters.
        rig.device.OnScanButtonsChanged = [this](const sensor3d::scan::ScanButtons &state) {
            std::lock_guard guard(lock);
            buttons.push_back(state);
        };
        rig.device.OnSupportPackageLabel = [this](const std::string &text) {
            std::lock_guard guard(lock);
            labels.push_back(text);
        };
    }

    static std::vector<std::string> WithLog(std::vector<std::string> options, const std::filesystem::path &file)
    {
        options.insert(options.end(), {"--grid", "64x48", "--log", file.string()});
        return options;
    }

    // Waits (bounded) until the scan thread has ended by itself.
    bool WaitForRunEnd(unsigned timeoutMs = 10000)
    {
        return WaitUntil([this] { return !rig.device.ScanThreadRunning(); }, timeoutMs);
    }
    // Sleeps without processing Qt events, so a condition that depends on queued UI work needs an
    // event-processing wait instead.
    static bool WaitUntil(const std::function<bool()> &done, unsigned timeoutMs)
    {
        const std::uint32_t start = platform::TickCountMs();
        while (!done()) {
            if (platform::TickCountMs() - start > timeoutMs)
                return false;
            platform::SleepMs(5);
        }
        return true;
    }

    // Requests the simulator saw that contain text, in order.
    std::vector<std::string> Requests(const std::string &text) const
    {
        // The log is read afresh on each call, so the result covers the requests written up to
        // that moment.
        std::vector<std::string> found;
        std::ifstream in(log.path / "sim.log");
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    std::string LastRequest() const
    {
        std::string last;
        std::ifstream in(log.path / "sim.log");
        for (std::string line; std::getline(in, line);)
            last = line;
        return last;
    }
    std::vector<sensor3d::scan::ScanButtons> Buttons()
    {
        // Returns a copy, so the caller can use front() and back() without holding the lock.
        std::lock_guard guard(lock);
        return buttons;
    }
    std::vector<std::string> Labels()
    {
        std::lock_guard guard(lock);
        return labels;
    }

    // Must stay the first member: the simulator in rig writes into this folder, and reverse
    // destruction removes the folder last.
    TempFolder log;
    SensorRig rig;
    CData3D store{100000};
    std::mutex lock;
    std::vector<sensor3d::scan::ScanButtons> buttons;
    std::vector<std::string> labels;
};

inline bool SameButtons(const sensor3d::scan::ScanButtons &a, const sensor3d::scan::ScanButtons &b)
{
    auto same = [](const sensor3d::scan::ButtonState &x, const sensor3d::scan::ButtonState &y) {
        return x.Caption == y.Caption && x.Enabled == y.Enabled && x.Tag == y.Tag;
    };
    return same(a.Scan, b.Scan) && same(a.Live, b.Live);
}

} // namespace testsupport
