// The render loop's inbox and the view state, without GL: what other threads post runs on the loop's
// thread in order, a post or a change wakes a sleeping loop, a still loop sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "settings/ProgramSettings.h"
#include "viewer/render/RenderQueue.h"
#include "viewer/render/ViewState.h"

namespace
{
using namespace std::chrono_literals;

TEST(RenderQueue, CommandsFromManyThreadsRunOnTheLoopInTheOrderEachPosted)
{
    constexpr int Posters = 4, PerPoster = 2000;
    RenderQueue queue;
    std::vector<int> lastSeen(Posters, -1);
    std::atomic<int> ran{0};
    bool inOrder = true;
    std::atomic<bool> done{false};
    const std::thread::id loopThread = std::this_thread::get_id();
    bool onLoop = true;
    std::vector<std::thread> posters;
    for (int p = 0; p < Posters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < PerPoster; ++i)
                queue.Post([&, p, i] {
                    inOrder = inOrder && i == lastSeen[p] + 1;
                    lastSeen[p] = i;
                    onLoop = onLoop && std::this_thread::get_id() == loopThread;
                    ++ran;
                });
        });
    std::thread finisher([&] {
        for (auto &t : posters)
            t.join();
        done = true;
        queue.Wake();
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(done && ran == Posters * PerPoster) && std::chrono::steady_clock::now() < deadline) {
        queue.WaitFor(1000ms);
        queue.RunPosted();
    }
    finisher.join();
    EXPECT_EQ(ran, Posters * PerPoster);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(onLoop);
}

TEST(RenderQueue, APostWakesASleepingLoopAndAStillLoopSleepsOnTheTimeOut)
{
    RenderQueue queue;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.WaitFor(50ms)) << "nothing posted: the wait ends by its time-out";
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);

    bool ran = false;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        queue.Post([&] { ran = true; });
    });
    EXPECT_TRUE(queue.WaitFor(60s));
    poster.join();
    queue.RunPosted();
    EXPECT_TRUE(ran);
    // A command may post the next one: it runs at the next turn, not in this one.
    int turns = 0;
    queue.Post([&] {
        ++turns;
        queue.Post([&] { ++turns; });
    });
    queue.RunPosted();
    EXPECT_EQ(turns, 1);
    EXPECT_TRUE(queue.WaitFor(0ms));
    queue.RunPosted();
    EXPECT_EQ(turns, 2);
}

// Every change of the camera moves the revision and wakes the loop; reading it does not.
TEST(ViewState, ChangesMoveTheRevisionAndWakeReadsDoNot)
{
    TProgramSettings settings;
    std::atomic<int> wakes{0};
    ViewState view(settings, [&] { ++wakes; });
    const unsigned long long start = view.Revision();
    view.SetRotation(10, -20);
    view.SetTranslation(1, 2, 3);
    view.SetScale(4, 4, 4);
    view.SetMouse({5, 6});
    view.SettingsChanged();
    EXPECT_EQ(view.Revision(), start + 5);
    EXPECT_EQ(wakes, 5);
    EXPECT_EQ(view.Rotation().x, 10);
    EXPECT_EQ(view.Translation().z, 3);
    EXPECT_EQ(view.Mouse(), (ViewPixel{5, 6}));
    view.Publish({}, 250, 0.5);
    view.SetMouseDown({7, 8});
    EXPECT_EQ(view.Revision(), start + 5) << "what a frame reports and a press are no change of the picture";
    EXPECT_EQ(view.ViewDistance(), 250);
}

// The first look frames the cloud only while the operator has not moved the view since it looked.
TEST(ViewState, PivotToACentreYieldsToAnOperatorsMove)
{
    TProgramSettings settings;
    ViewState view(settings, [] {});
    const viewnav::CameraPose before = view.Pose();
    view.SetRotation(30, 0); // the operator moves meanwhile
    EXPECT_FALSE(view.PivotTo({10, 20, 30}, 500, &before));
    EXPECT_EQ(view.Pivot().x, 0);
    const std::optional<viewnav::CameraPose> framed = view.PivotTo({10, 20, 30}, 500);
    ASSERT_TRUE(framed);
    EXPECT_EQ(*framed, view.Pose());
    EXPECT_EQ(view.Pivot().y, 20);
    EXPECT_EQ(view.Translation().x, 0);
}

} // namespace
