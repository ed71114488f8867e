#pragma once
// The acquisition thread against the simulated profile sensor, delivering into a store that counts
// what arrives; shared by the soak runs.
#include "SoakSupport.h"
#include "devices/profilink/profilink.h"
#include "platform/UserDialogs.h"
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/SimProcess.h"
#include "profile_sensor/acquisition/ScannerThread.h"
#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"
#include "viewer/Data3D.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

namespace soak
{

using namespace acquisition;

constexpr int EncoderStep = 10; // counts per profile of the simulator

// The store as the render thread offers it, without a window, counting what arrives. With an encoder
// factor of 1 the distance is the encoder count, so a gap in the counts is a profile that was lost.
class CountingTarget : public viewer::IProfileSink
{
public:
    CountingTarget(TProgramSettings &settings, int capacity) : store(capacity), cloud(store, settings) {}

    bool TakesProfiles() override { return true; }
    void SetHeightRange(double zEnd) override { appender.HeightRange = zEnd; }
    void AppendAtDistance(const std::complex<double> *profile, const std::uint8_t *intensity, double distance) override
    {
        const auto began = std::chrono::steady_clock::now();
        const viewer::AppendResult result = appender.Append(profile, intensity, distance);
        const double tookMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        if (pastStart && tookMs > longestAppendMs)
            longestAppendMs = tookMs;
        if (result == viewer::AppendResult::Restarted)
            ++restarts;
        {
            std::lock_guard guard(store.Lock());
            if (store.get_amount_of_points() > limit)
                ++overfills;
        }
        const std::uint32_t now = platform::TickCountMs();
        const std::uint32_t sinceLast = now - lastAppendMs;
        if (lastDistance >= 0) {
            const long step = std::lround((distance - lastDistance) / EncoderStep);
            if (step > 1) {
                lost += step - 1;
                // The library keeps 256 profiles (64 ms at 4000 Hz) for a reader that falls behind;
                // only a reader held up about that long, before this profile or the one before it
                // (taken from the queue before the hold-up), may lose any.
                if (sinceLast < 40 && sinceLastBefore < 40 && pastStart)
                    lostWithoutStall += step - 1;
            } else if (step < 1) {
                ++outOfOrder;
            }
        }
        lastDistance = distance;
        // A link drop shows as a pause: the library waits before it connects again.
        if (appends > 0 && sinceLast >= 80)
            ++pauses;
        sinceLastBefore = sinceLast;
        lastAppendMs = now;
        ++appends;
    }
    void AppendAtEncoderCount(const std::complex<double> *, const std::uint8_t *, int) override { ++outOfOrder; }
    void ClearCloud() override { appender.Delete3DObject(); }

    CData3D store;
    // The cloud a render thread may draw.
    viewer::CloudSession cloud;
    viewer::ProfileAppender &appender = cloud.Appender;
    int limit = 0;
    double lastDistance = -1;
    std::uint32_t lastAppendMs = 0;
    std::uint32_t sinceLastBefore = 0;
    // Set once the driver's start-up is over: until then the sensor's queue may fill while the
    // thread sends the start-up settings.
    std::atomic<bool> pastStart{false};
    // The longest a single append took once past the start (the store's lock and page faults).
    std::atomic<double> longestAppendMs{0};
    std::atomic<long> appends{0}, lost{0}, outOfOrder{0}, restarts{0}, overfills{0}, pauses{0}, lostWithoutStall{0};
};

class AcquisitionSoak : public testing::Test
{
protected:
    void SetUp() override
    {
        settings.EncoderFactor = 1.0;
        settings.Frequency = 4000; // the driver sets the sensor's line time from it at every start
        controls.UseEncoder = true;
    }
    void TearDown() override { StopThread(); }

    void StartThread(int port, int storeCapacity, int limit)
    {
        settings.MaxAmountOfProfiles = limit;
        target = std::make_unique<CountingTarget>(settings, storeCapacity);
        target->limit = limit;
        ScannerThreadLinks links;
        links.Driver = &driver;
        links.RateDriver = &driver;
        links.Settings = &settings;
        links.Stepping = &settings;
        links.State = &state;
        links.Controls = &controls;
        links.Target = target.get();
        links.FilterCounterDirection = &filterCounter;
        links.InfoListInitialised = &infoListShown;
        thread = std::make_unique<CScannerThread>(links);
        thread->SensorAddress = "127.0.0.1";
        thread->SensorPort = port;
        thread->Start();
    }
    void StopThread()
    {
        if (!thread)
            return;
        thread->StopRequested = true;
        thread->Terminate();
        thread->WaitFor();
        thread.reset();
    }

    platform::ScopedScriptedDialogs dialogs;
    TProgramSettings settings;
    CDaxGLScanner driver;
    AcquisitionState state;
    SteppingControls controls;
    int filterCounter = 0;
    bool infoListShown = false;
    std::unique_ptr<CountingTarget> target;
    std::unique_ptr<CScannerThread> thread;
    SimProcess sim;
};

} // namespace soak
