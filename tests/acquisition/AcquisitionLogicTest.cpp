/*
 * Checks the decisions of the acquisition loop without a sensor or a window: parsing, rates,
 * travel direction, gaps, stepping, panel texts and the hand-over of profiles between threads.
 * Times are passed in as millisecond ticks, so the edges of a time window are tested exactly and
 * without waiting. The rate tests read their results from an AcquisitionState that BeginPass
 * fills; the direction and stepping tests use a DirectionFilter tied to a counter the test owns.
 * The order of calls inside a test matters, since meters, filters and watches carry state from one
 * call to the next.
 */
#include "profile_sensor/acquisition/AcquisitionLogic.h"
#include "app/acquisition/WindowLogic.h"
#include "profile_sensor/acquisition/AcquisitionState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace acquisition;

TEST(MaxAmountOfProfiles, ReadsLeadingDigitsAndCaps)
{
    // Leading blanks and a plus sign are accepted, and reading stops at the first character that
    // is no digit, so "12.5" gives 12 and "0x10" gives 0. Negative or unreadable text gives 0, and
    // larger numbers, even those beyond 64 bits, stop at 72000000.
    const std::pair<const char *, int> cases[] = {
        {"5000", 5000},
        {"5000abc", 5000},
        {"abc", 0},
        {"", 0},
        {"  42", 42},
        {"72000000", 72000000},
        {"72000001", 72000000},
        {"999999999999999999999", 72000000},
        {"+7", 7},
        {"-5", 0},
        {"12.5", 12},
        {"0x10", 0},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ParseMaxAmountOfProfiles(text), expected) << '"' << text << '"';
}

TEST(Encoder, CountsAboveInt32MaxAreNegative)
{
    EXPECT_EQ(EncoderAsSigned(2147483647u), 2147483647.0);
    // The 32-bit count is read as two's complement: 2147483648 - 4294967296 = -2147483648.
    EXPECT_EQ(EncoderAsSigned(2147483648u), -2147483648.0);
    EXPECT_EQ(EncoderAsSigned(0xFFFFFFFFu), -1.0);
}

TEST(RateStatistics, ProfileRateClosesAfterOneSecond)
{
    AcquisitionState state;
    RateStatistics stats(1000);
    for (int i = 0; i < 7; ++i)
        stats.CountProfile(1500);
    // Only 999 ms have passed since the start at 1000, so the window stays open; at 2000 it
    // closes, publishes the 7 profiles and starts counting from 0.
    stats.BeginPass(1999, state);
    EXPECT_EQ(state.ScannerSpeed.load(), 0);
    stats.BeginPass(2000, state);
    EXPECT_EQ(state.ScannerSpeed.load(), 7);
    EXPECT_EQ(stats.ProfileCounter(), 0);
}

// EncoderMoved takes a position, not a step, and the rate is the whole-number difference between
// window ends: 800 - 500 = 300. Unlike the profile window, this one needs more than 1000 ms. The
// first window and the one after a reset show their rate but leave the maximum alone, because
// their starting position says nothing about real travel.
TEST(RateStatistics, FirstEncoderWindowNeverSetsTheMaximum)
{
    AcquisitionState state;
    RateStatistics stats(0);
    stats.EncoderMoved(500);
    stats.BeginPass(1000, state); // not more than 1000 ms yet
    EXPECT_EQ(state.GlobalEncoderFPS.load(), 0);
    stats.BeginPass(1001, state); // first window closes
    EXPECT_EQ(state.GlobalEncoderFPS.load(), 500);
    EXPECT_EQ(state.MaxEncoderRate.load(), 0.0);
    stats.EncoderMoved(800.9); // the fraction is dropped
    stats.BeginPass(2002, state);
    EXPECT_EQ(state.GlobalEncoderFPS.load(), 300);
    EXPECT_EQ(state.MaxEncoderRate.load(), 300.0);

    stats.EncoderReset();
    stats.EncoderMoved(2000.9);
    stats.BeginPass(3003, state); // window after a reset: not counted
    EXPECT_EQ(state.GlobalEncoderFPS.load(), 1200);
    EXPECT_EQ(state.MaxEncoderRate.load(), 300.0);
    // Going from 2000 back to 0 counts by its size, so backward travel can raise the maximum too.
    stats.EncoderMoved(0);
    stats.BeginPass(4004, state);
    EXPECT_EQ(state.MaxEncoderRate.load(), 2000.0);
}

TEST(RateStatistics, EncoderSumSurvivesTickWrap)
{
    AcquisitionState state;
    RateStatistics stats(0xFFFFFF00u);
    stats.CountProfile(0xFFFFFF10u);
    // Unsigned subtraction carries the elapsed time over the wrap: 0x100 ticks before it and 0x2F0
    // after it make 0x3F0, or 1008 ms.
    stats.BeginPass(0x000002F0u, state); // 1008 ms later across the wrap
    EXPECT_EQ(state.ScannerSpeed.load(), 1);
}

// A sensor that stays connected but sends nothing: the measuring-rate picture turns grey after a second
// without a profile (and a profile sets it from the sensor again).
TEST(RateStatistics, NoProfileForASecondShowsNoData)
{
    AcquisitionState state;
    RateStatistics stats(1000);
    state.MeasuringRateStatus = StatusGood;
    stats.BeginPass(1999, state);
    EXPECT_EQ(state.MeasuringRateStatus.load(), StatusGood);
    stats.BeginPass(2000, state);
    EXPECT_EQ(state.MeasuringRateStatus.load(), StatusNoData);

    state.MeasuringRateStatus = StatusGood;
    // The second without data runs from the last profile, not from the last closed window: 3499 is
    // 999 ms after 2500, 3500 is the full second.
    stats.CountProfile(2500);
    stats.BeginPass(3499, state);
    EXPECT_EQ(state.MeasuringRateStatus.load(), StatusGood);
    stats.BeginPass(3500, state);
    EXPECT_EQ(state.MeasuringRateStatus.load(), StatusNoData);
}

// Runs distances through the filter; returns the indices of the steps that cleared the cloud.
static std::vector<int> Clears(DirectionFilter &filter, const std::vector<double> &distances, double previous)
{
    std::vector<int> clears;
    for (std::size_t i = 0; i < distances.size(); ++i) {
        if (filter.Step(distances[i], previous))
            clears.push_back(static_cast<int>(i));
        // Each distance becomes the previous one of the next step, so a list reads as one
        // continuous travel; the previous argument is only the position before it.
        previous = distances[i];
    }
    return clears;
}

TEST(DirectionFilter, SixForwardStepsFromStartClearOnce)
{
    int counter = 0;
    DirectionFilter filter(counter);
    // Index 5 is the sixth step in the same direction. The six forward steps after it must not
    // clear again, as the direction has already been accepted.
    EXPECT_EQ(Clears(filter, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0), std::vector<int>{5});
    EXPECT_EQ(filter.DirectionState(), 0);
}

TEST(DirectionFilter, FiveBackThenForwardDoNotClearSixBackDo)
{
    int counter = 0;
    DirectionFilter filter(counter);
    Clears(filter, {1, 2, 3, 4, 5, 6}, 0);
    // Five steps back are one short of a change of direction, and the forward steps after them set
    // the counter back to 0. The next backward run therefore needs its full six steps, and clears
    // at index 5.
    EXPECT_TRUE(Clears(filter, {5, 4, 3, 2, 1, 2, 3}, 6).empty());
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(Clears(filter, {2, 1, 0, -1, -2, -3, -4}, 3), std::vector<int>{5});
    EXPECT_EQ(filter.DirectionState(), 1);
}

TEST(DirectionFilter, BackwardFromStartNeverClears)
{
    // The counter lives outside the filter, so a value from an earlier run can still be in it; it
    // must neither cause a clear here nor remain afterwards.
    int counter = 3; // left over from an earlier run
    DirectionFilter filter(counter);
    EXPECT_TRUE(Clears(filter, {-1, -2, -3, -4, -5, -6, -7, -8}, 0).empty());
    EXPECT_EQ(counter, 0);
}

struct GapCase {
    const char *name;
    std::vector<std::uint32_t> numbers; // the sensor's profile numbers as they arrive
    std::vector<std::uint32_t> missing; // the gap reported before each
};

class ProfileGaps : public testing::TestWithParam<GapCase>
{
};

TEST_P(ProfileGaps, CountTheNumbersThatNeverArrived)
{
    // One counter takes the whole list, because each gap is measured from the number before: 705
    // after 4 means 705 - 4 - 1 = 700 missing. The first number has nothing before it and reports
    // 0.
    ProfileGapCounter gaps;
    std::vector<std::uint32_t> reported;
    for (const std::uint32_t number : GetParam().numbers)
        reported.push_back(gaps.Take(number));
    EXPECT_EQ(reported, GetParam().missing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileGaps,
    testing::Values(GapCase{"Consecutive", {7, 8, 9, 10}, {0, 0, 0, 0}},
                    GapCase{"OneAndARun", {0, 1, 3, 4, 705}, {0, 0, 1, 0, 700}},
                    // A new connection numbers from 0 again: nothing is missing, counting goes on from there.
                    GapCase{"NumbersStartOver", {500, 501, 0, 1, 3}, {0, 0, 0, 0, 1}},
                    GapCase{"NotNumbered", {0, 0, 0}, {0, 0, 0}},
                    GapCase{"PastTheTopOf32Bits", {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 2}, {0, 0, 0, 1}}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

TEST(ProfileAction, EncoderSteppingActsOnlyOnChangedDistance)
{
    int counter = 0;
    DirectionFilter filter(counter);
    SteppingControls controls;
    EXPECT_EQ(DecideProfileAction(controls, 5.0, 5.0, filter), ProfileAction{});
    // The previous distance -1e11 lies far from real travel, so the first profile counts as moved
    // and is appended. With Rotary set, the third flag takes the place of the second.
    EXPECT_EQ(DecideProfileAction(controls, 5.0, -1e11, filter), (ProfileAction{false, true, false}));
    controls.Rotary = true;
    EXPECT_EQ(DecideProfileAction(controls, 6.0, 5.0, filter), (ProfileAction{false, false, true}));
    controls.PauseTag = 1; // the pause button only acts in time stepping
    EXPECT_EQ(DecideProfileAction(controls, 7.0, 6.0, filter), (ProfileAction{false, false, true}));
}

TEST(ProfileAction, TimeSteppingAppendsUnlessPausedWhateverTheDistance)
{
    int counter = 0;
    DirectionFilter filter(counter);
    SteppingControls controls;
    controls.UseEncoder = false;
    controls.Rotary = true;
    // Equal distances would stop a profile in encoder stepping; here it is appended by distance
    // all the same, and Rotary has no effect.
    EXPECT_EQ(DecideProfileAction(controls, 0.0, 0.0, filter), (ProfileAction{false, true, false}));
    controls.PauseTag = 1;
    EXPECT_EQ(DecideProfileAction(controls, 1.0, 0.0, filter), ProfileAction{});
}

TEST(ProfileAction, EncoderFactorZeroAddsOnlyTheFirstProfile)
{
    int counter = 0;
    DirectionFilter filter(counter);
    SteppingControls controls;
    // With a factor of 0 every distance is 0, which differs from -1e11 once and then equals the
    // previous distance.
    double previous = -1e11;
    int appended = 0;
    for (int encoder = 0; encoder < 10; ++encoder) {
        const double distance = encoder * 0.0;
        appended += DecideProfileAction(controls, distance, previous, filter).AppendByDistance;
        previous = distance;
    }
    EXPECT_EQ(appended, 1);
}

// Rows are found by their full name, leading blanks included. The encoder distance is rounded to
// three decimals, while the maximum rate loses its fraction, so 999.9 shows as 999. A name without
// a live value here returns false.
TEST(LiveInfoValue, FormatsTheRatesAndEncoder)
{
    AcquisitionState state;
    state.ScannerSpeed = 400;
    state.ProfileDistance[0] = 12.34567;
    state.GlobalEncoderFPS = 250;
    state.MaxEncoderRate = 999.9;
    std::string value;
    ASSERT_TRUE(LiveInfoValue("     -Measurement rate", state, value));
    EXPECT_EQ(value, "400 Hz");
    ASSERT_TRUE(LiveInfoValue("     -Encoder", state, value));
    EXPECT_EQ(value, "12.346");
    ASSERT_TRUE(LiveInfoValue("     -Encoder freq.", state, value));
    EXPECT_EQ(value, "250 Hz");
    ASSERT_TRUE(LiveInfoValue("     -Max encoder freq.", state, value));
    EXPECT_EQ(value, "999 Hz");
    EXPECT_FALSE(LiveInfoValue("     -Cursor X", state, value));
}

TEST(StatusPanels, TextsAndImages)
{
    EXPECT_EQ(ConnectionPanel(true), (StatusPanelContent{0, "Status connected  "}));
    EXPECT_EQ(ConnectionPanel(false), (StatusPanelContent{1, "Status disconnected"}));
    // The status passes through as the image index, and the missing count joins the text only when
    // it is not 0.
    EXPECT_EQ(MeasuringRatePanel(2, 0), (StatusPanelContent{2, "Measuring rate"}));
    EXPECT_EQ(MeasuringRatePanel(0, 3071), (StatusPanelContent{0, "Measuring rate, missing profiles: 3071"}));
    EXPECT_EQ(StreamRatePanel(17), (StatusPanelContent{-1, "FPS: 17"}));
    EXPECT_EQ(StreamRefusedPanel("no points per profile"),
              (StatusPanelContent{-1, "FPS: 0, packets refused: no points per profile"}));
}

TEST(StatusPanels, StreamRateIsReadOncePerSecond)
{
    StreamRateMeter meter;
    std::atomic<unsigned> counter{5};
    EXPECT_EQ(meter.Read(100, counter), 5u);
    counter = 40;
    // The counter already holds 40, but only 999 ms have passed, so the earlier reading is
    // repeated. At 1100 the meter takes the 40 and sets the counter to 0 for the next second.
    EXPECT_EQ(meter.Read(1099, counter), 5u);
    EXPECT_EQ(meter.Read(1100, counter), 40u);
    EXPECT_EQ(counter.load(), 0u);
}

TEST(Watches, ReturnAfterLossIsReportedOnce)
{
    // Update is told whether the sensor is away. The first false is no return, since no loss came
    // before it; only the change from true to false reports one.
    ReconnectWatch back;
    EXPECT_FALSE(back.Update(false));
    EXPECT_FALSE(back.Update(true));
    EXPECT_FALSE(back.Update(true));
    EXPECT_TRUE(back.Update(false));
    EXPECT_FALSE(back.Update(false));
}

// The acquisition thread publishes profile after profile while another thread copies: every copy is
// one whole profile, never the front of one and the back of the next.
TEST(PublishedProfile, ACopyIsAlwaysOneWholeProfile)
{
    acquisition::PublishedProfile published;
    std::vector<std::complex<double>> xz(acquisition::ProfilePoints);
    std::vector<unsigned char> intensity(acquisition::ProfilePoints);
    EXPECT_FALSE(published.CopyTo(xz.data(), intensity.data())) << "nothing before the first profile";

    std::atomic<bool> done{false};
    std::thread acquiring([&] {
        std::vector<std::complex<double>> profile(acquisition::ProfilePoints);
        std::vector<unsigned char> levels(acquisition::ProfilePoints);
        for (int n = 1; n <= 20000; ++n) {
            // Every element of a profile carries the same n, and the intensities carry n modulo
            // 256, so a copy mixed from two profiles shows up as unequal values or as an intensity
            // that does not match its points.
            std::fill(profile.begin(), profile.end(), std::complex<double>(n, -n));
            std::fill(levels.begin(), levels.end(), static_cast<unsigned char>(n));
            published.Publish(profile.data(), levels.data());
        }
        done = true;
    });
    int torn = 0, copies = 0;
    while (!done) {
        // Until the first Publish there is nothing to copy; such tries are not counted as copies.
        if (!published.CopyTo(xz.data(), intensity.data()))
            continue;
        ++copies;
        const std::complex<double> first = xz.front();
        if (!std::all_of(xz.begin(), xz.end(), [&](auto v) { return v == first; }) ||
            !std::all_of(intensity.begin(), intensity.end(), [&](unsigned char v) {
                return v == static_cast<unsigned char>(static_cast<int>(first.real()));
            }))
            ++torn;
    }
    acquiring.join();
    EXPECT_GT(copies, 0);
    EXPECT_EQ(torn, 0);
}
