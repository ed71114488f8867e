/*
 * Runs the save-waiting thread against a fixture that plays the acquisition with an event, two
 * flags and a profile array. A test prepares the flags, the profile and perhaps a save request,
 * then sets the event; the thread copies the profile to slot 0 of the drawing object and, if a
 * save is pending, writes it to a file. The tests follow the thread by polling its counters and
 * the request flag, so inputs have to be in place before the event is set.
 */
#include "app/profile2d/ScannerDrawingThread2D.h"
#include "app/profile2d/WaitingFor2ScannsThread.h"
#include "platform/Tick.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// Polls every 2 ms and returns false once the timeout has passed. The condition is tested before
// the clock, so one that already holds returns without sleeping.
bool WaitUntil(const std::function<bool()> &condition, unsigned timeoutMs = 3000)
{
    const std::uint32_t start = platform::TickCountMs();
    while (!condition()) {
        if (platform::TickCountMs() - start > timeoutMs)
            return false;
        platform::SleepMs(2);
    }
    return true;
}

// The acquisition side as the save-waiting thread sees it: an event, a driver state and a profile.
class SaveWaiting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Height 10 with the range 100 + 50 below gives the distance 140 in the saved files, and x
        // = i * 0.01 makes each line recognisable.
        for (int i = 0; i < 4096; ++i) {
            ProfileXZ[i] = {i * 0.01, 10.0};
            ProfileIntensity[i] = 40;
        }
        profile2d::SaveWaitContext context;
        // The callbacks run on the thread under test, so the flags they read are atomic. A null
        // event tells the thread that there is no acquisition at present.
        context.ProfileEvent = [this] { return HaveAcquisition.load() ? &ProfileEvent : nullptr; };
        context.SensorConnected = [this] { return Connected.load(); };
        context.SensorZStart = [] { return 100.0; };
        context.SensorZRange = [] { return 50.0; };
        // The arrays have no lock: a test changes them only after the previous profile has been
        // counted and before it sets the event again.
        context.CopyProfile = [this](std::complex<double> *xz, std::uint8_t *intensity) {
            std::copy(ProfileXZ, ProfileXZ + 4096, xz);
            std::copy(ProfileIntensity, ProfileIntensity + 4096, intensity);
            return true;
        };
        context.DrawingThread2D = &Drawing;
        Thread = std::make_unique<CWaitingFor2ScannsThread>(true, context);
        // The thread is created with true and started only here, after the context is complete and
        // the stop flag is cleared.
        Thread->StopRequested = false;
        Thread->Start();
    }
    void TearDown() override
    {
        // Both stop signals are given before the event is set, so the woken thread already finds
        // them. WaitFor then keeps the fixture alive until the thread no longer uses it.
        Thread->Terminate();
        Thread->StopRequested = true;
        ProfileEvent.Set(); // ends the profile wait at once
        Thread->WaitFor();
    }
    std::string TempFile(const char *name)
    {
        // Removes what an earlier run may have left, so that a later exists() check speaks of this
        // run only.
        const std::string path = ::testing::TempDir() + name;
        std::filesystem::remove(path);
        return path;
    }

    std::complex<double> ProfileXZ[4096];
    std::uint8_t ProfileIntensity[4096];
    platform::AutoResetEvent ProfileEvent;
    std::atomic<bool> Connected{true};
    std::atomic<bool> HaveAcquisition{true};
    TScannerDrawingThread2D Drawing{true}; // never started: only its slots are used
    // Declared last and therefore destroyed first, before the event, flags and drawing object that
    // the thread uses.
    std::unique_ptr<CWaitingFor2ScannsThread> Thread;
};

TEST_F(SaveWaiting, EachProfileReachesSlotZeroWithTheSensorRange)
{
    ProfileEvent.Set();
    // The write count is the sign that slot and range are complete; they are read only after it
    // has risen.
    ASSERT_TRUE(WaitUntil([&] { return Drawing.SlotWrites.load() == 1; }));
    EXPECT_EQ(Drawing.ProfileSlots[0][5], ProfileXZ[5]);
    EXPECT_DOUBLE_EQ(Drawing.ZStart.load(), 100.0);
    EXPECT_DOUBLE_EQ(Drawing.ZRange.load(), 50.0);

    // A disconnected sensor does not stop the profile from being passed on, but its range is
    // reported as 0 and 0. The changed point shows that the slot really was copied a second time.
    Connected = false;
    ProfileXZ[5] = {7.0, 7.0};
    ProfileEvent.Set();
    ASSERT_TRUE(WaitUntil([&] { return Drawing.SlotWrites.load() == 2; }));
    EXPECT_EQ(Drawing.ProfileSlots[0][5], ProfileXZ[5]);
    EXPECT_DOUBLE_EQ(Drawing.ZStart.load(), 0.0);
    EXPECT_DOUBLE_EQ(Drawing.ZRange.load(), 0.0);
}

TEST_F(SaveWaiting, TwoRequestsBeforeTheNextProfileWriteOneFileUnderTheSecondName)
{
    const std::string first = TempFile("save_first.txt"), second = TempFile("save_second.txt");
    // Both requests come before the event, so a single profile serves them and the later name
    // replaces the earlier one.
    Thread->BeginSave(first);
    Thread->BeginSave(second);
    ProfileEvent.Set();
    ASSERT_TRUE(WaitUntil([&] { return Thread->SavedFiles.load() == 1; }));
    EXPECT_FALSE(std::filesystem::exists(first));
    std::ifstream file(second, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("0.0000   140.0000   0040\r\n0.0100   140.0000   0040\r\n", 0), 0u);
    // The last point is 4095 * 0.01 = 40.95, so the file reaches the end of the profile.
    EXPECT_TRUE(text.ends_with("\r\n40.9500   140.0000   0040\r\n"));
    EXPECT_FALSE(Thread->SaveRequested.load());
}

TEST_F(SaveWaiting, ARequestIsConsumedWithoutWritingWhenTheSensorIsOffOrTheFileCannotBeMade)
{
    Connected = false;
    const std::string path = TempFile("save_disconnected.txt");
    Thread->BeginSave(path);
    ProfileEvent.Set();
    // No file will be counted here, so the cleared request flag is the only sign that the thread
    // has dealt with the profile.
    ASSERT_TRUE(WaitUntil([&] { return !Thread->SaveRequested.load(); }));
    EXPECT_FALSE(std::filesystem::exists(path));

    Connected = true;
    Thread->BeginSave("/nonexistent-folder/x.txt");
    ProfileEvent.Set();
    ASSERT_TRUE(WaitUntil([&] { return !Thread->SaveRequested.load(); }));
    // Covers both attempts: neither the disconnected sensor nor the missing folder may count as a
    // saved file.
    EXPECT_EQ(Thread->SavedFiles.load(), 0u);
}

TEST_F(SaveWaiting, WithoutAnAcquisitionThreadARequestWaits)
{
    HaveAcquisition = false;
    const std::string path = TempFile("save_waiting.txt");
    Thread->BeginSave(path);
    // Gives the thread time to drop or serve the request wrongly; without an event it has to stay
    // pending.
    platform::SleepMs(60);
    EXPECT_TRUE(Thread->SaveRequested.load());
    HaveAcquisition = true;
    ProfileEvent.Set();
    ASSERT_TRUE(WaitUntil([&] { return Thread->SavedFiles.load() == 1; }));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SaveWaitingStop, StopsPromptlyWhileWaitingForAProfile)
{
    platform::AutoResetEvent event;
    profile2d::SaveWaitContext context;
    // Only this callback is filled in, since no profile ever arrives. The event is never set, so
    // the thread has to notice the stop request by itself when its wait ends.
    context.ProfileEvent = [&] { return &event; };
    CWaitingFor2ScannsThread thread(false, context);
    platform::SleepMs(20);
    const std::uint32_t start = platform::TickCountMs();
    thread.StopRequested = true;
    thread.Terminate();
    thread.WaitFor();
    EXPECT_LE(platform::TickCountMs() - start, 1100u); // at most one profile wait
}

} // namespace
