/*
 * Checks the point store and the appender that turns profiles of points into store records. Most
 * tests give a fresh store, settings and appender one or more profiles, then compare the record
 * count, write index, counters and chosen records with worked-out values. The later ones add a
 * second thread: a source that appends while the mapping changes, a reader that takes the store's
 * lock, or a writer that meets a read in progress. The record count ties it all together: records
 * below it are the cloud, and what lies beyond it is no part of the cloud, whatever bytes it
 * holds.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/ProfileAppender.h"

using viewer::AppendResult;
using viewer::ProfileAppender;
using viewer::ProfilePoints;

namespace
{

// One profile in the form the appender takes: positions as complex numbers, x in the real part and
// height in the imaginary part, with a parallel array of intensities. Intensity 0 means no point,
// so a default profile is empty and a test can switch on a single position.
struct Profile {
    std::vector<std::complex<double>> xz = std::vector<std::complex<double>>(ProfilePoints);
    std::vector<unsigned char> intensity = std::vector<unsigned char>(ProfilePoints);

    // The first `points` positions hold points (x = i, height = 100 + i, intensity 1 + i % 255).
    static Profile WithPoints(int points)
    {
        Profile p;
        for (int i = 0; i < ProfilePoints; ++i) {
            // Positions beyond `points` get coordinates as well; only their intensity of 0 keeps
            // them out of the store, so an append that ignored intensity would show up as too high
            // a count.
            p.xz[i] = {double(i), 100.0 + i};
            // The remainder keeps the value within 1 .. 255: i = 254 gives 255 and i = 255 gives 1
            // again. Casting i + 1 directly would give 0 at i = 255 and lose that point.
            p.intensity[i] = i < points ? static_cast<unsigned char>(1 + i % 255) : 0;
        }
        return p;
    }
};

// Compares raw bytes, so every field of a record and any padding counts; n is in bytes, not
// records.
bool AllZero(const void *p, std::size_t n)
{
    auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

} // namespace

TEST(Data3D, ReservesLazilyAndReadsZeroWhereNeverWritten)
{
    CData3D store; // the full 72,000,000 records: address space only
    ASSERT_FALSE(store.must_be_inited());
    EXPECT_EQ(store.capacity(), StoreCapacity);
    EXPECT_EQ(store.get_amount_of_points(), 0);
    EXPECT_FALSE(store.surface_enabled);
    EXPECT_FALSE(store.surface_generated);
    // The last 1000 records are the far end of the reservation, which nothing has written yet.
    EXPECT_TRUE(AllZero(store.points + StoreCapacity - 1000, 1000 * sizeof(PointRecord)));
    // Writing a record does not move the count; the two are set separately here so that the reset
    // has a count to clear and a record to keep.
    store.points[5].intensity = 9;
    store.set_amount_of_points(6);
    store.surface_generated = true;
    store.reset_array();
    EXPECT_EQ(store.get_amount_of_points(), 0);
    EXPECT_FALSE(store.surface_generated);
    EXPECT_EQ(store.points[5].intensity, 9) << "reset keeps the records";

    // Calling init on a store already in use gives it new storage: the intensity 9 left in record
    // 5 must be gone, which the zero check over all 100 records proves.
    store.init(100);
    EXPECT_EQ(store.capacity(), 100);
    EXPECT_TRUE(AllZero(store.points, 100 * sizeof(PointRecord)));
    store.PrepareForWrite(0, 100);
    EXPECT_TRUE(AllZero(store.points, 100 * sizeof(PointRecord))) << "preparing pages changes no byte";
    store.clean_up();
    EXPECT_TRUE(store.must_be_inited());
    EXPECT_EQ(store.capacity(), 0);
}

// One linear/time append scenario.
struct AppendCase {
    const char *name;
    // 1 steps z by MmStepTime for each profile; 0 takes z from the distance passed to Append.
    int typeOfDrawing;
    double mmStepTime;
    int maxAmount;
    // At the limit, true keeps the cloud and calls OnStopGetting, while false empties it and
    // starts again.
    bool stopOnCollect;
    int profiles;
    // Positions with a nonzero intensity, counted from the start of the profile.
    int pointsPerProfile;
    int storeCapacity;
    // expected after the last profile
    int amount;
    double profileCounter;
    float lastZ; // z of record amount-1 (when amount > 0)
    int stopCallbacks;
    AppendResult lastResult;
};

class LinearAppend : public ::testing::TestWithParam<AppendCase>
{
};

// Runs one case from an empty store: the same profile is appended `profiles` times, and the state
// after the last call is checked.
TEST_P(LinearAppend, FollowsTheMappingRules)
{
    const AppendCase &c = GetParam();
    TProgramSettings settings;
    settings.MmStepTime = c.mmStepTime;
    settings.MaxAmountOfProfiles = c.maxAmount;
    settings.StopOnCollect = c.stopOnCollect;
    CData3D store(c.storeCapacity);
    ProfileAppender appender(store, settings);
    appender.TypeOfDrawing = c.typeOfDrawing;
    int stops = 0;
    appender.OnStopGetting = [&] { ++stops; };
    Profile p = Profile::WithPoints(c.pointsPerProfile);
    AppendResult last = AppendResult::Ignored;
    // The distance grows by 1 per profile, so with encoder stepping the z of a record tells which
    // profile it came from: 1001 is the second.
    for (int k = 0; k < c.profiles; ++k)
        last = appender.Append(p.xz.data(), p.intensity.data(), 1000.0 + k);

    EXPECT_EQ(store.get_amount_of_points(), c.amount);
    // Linear appends write straight after the last record, so the write index and the count must
    // agree, also after a stop or a restart.
    EXPECT_EQ(appender.WriteIndex, static_cast<unsigned>(c.amount));
    EXPECT_DOUBLE_EQ(appender.ProfileCounter, c.profileCounter);
    EXPECT_EQ(stops, c.stopCallbacks);
    EXPECT_EQ(last, c.lastResult);
    EXPECT_TRUE(appender.DataChanged.load());
    // The distance is recorded even when a profile stores nothing, stops or restarts the cloud;
    // three profiles end at 1002.
    EXPECT_DOUBLE_EQ(appender.LastDistance, 1000.0 + c.profiles - 1);
    if (c.amount > 0) {
        EXPECT_FLOAT_EQ(store.points[c.amount - 1].z, c.lastZ);
        // Record 0 is the profile's first point (x 0, height 100, intensity 1), which shows that
        // height goes to y.
        const PointRecord &first = store.points[0];
        EXPECT_FLOAT_EQ(first.x, 0.0f);
        EXPECT_FLOAT_EQ(first.y, 100.0f);
        EXPECT_EQ(first.intensity, 1);
    }
}

// In LimitStops the first profile fills 4096 records, the second adds 904 at z 1001 and stops, and
// the third and fourth stop without writing, which makes three callbacks. In
// LimitRestartsThenGrows the second profile reaches 5000 and empties the cloud together with the
// counter, so the third writes 4096 records at z 0 and leaves the counter at 1. In StoreCapacity
// the second profile has room for 1904 points at z 1.0, and the stop sets the counter back to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinearAppend,
    ::testing::Values(
        // All-zero intensities store nothing but still advance the counter in time stepping.
        AppendCase{"TimeEmptyProfiles", 1, 1.0, 72000000, false, 3, 0, 100000, 0, 3.0, 0.0f, 0, AppendResult::Appended},
        // MmStepTime 0 steps 0.2 mm per profile: the third profile lies at 0.4.
        AppendCase{"TimeStepZero", 1, 0.0, 72000000, false, 3, 10, 100000, 30, 3.0, 0.4f, 0, AppendResult::Appended},
        AppendCase{"TimeStepOne", 1, 1.5, 72000000, false, 2, 10, 100000, 20, 2.0, 1.5f, 0, AppendResult::Appended},
        // Encoder stepping: counter stays 0, travel is the distance passed in.
        AppendCase{"Encoder", 0, 1.0, 72000000, false, 3, 10, 100000, 30, 0.0, 1002.0f, 0, AppendResult::Appended},
        // The position that writes the 5000th point restarts the cloud at once.
        AppendCase{"LimitRestarts", 0, 1.0, 5000, false, 2, 4096, 100000, 0, 0.0, 0.0f, 0, AppendResult::Restarted},
        AppendCase{"LimitRestartsThenGrows", 1, 1.0, 5000, false, 3, 4096, 100000, 4096, 1.0, 0.0f, 0,
                   AppendResult::Appended},
        // With stop-on-collect the store keeps 5000 points and every later append stops again.
        AppendCase{"LimitStops", 0, 1.0, 5000, true, 4, 4096, 100000, 5000, 0.0, 1001.0f, 3, AppendResult::Stopped},
        // Writing stops at the store's own capacity when it is below the setting.
        AppendCase{"StoreCapacity", 1, 1.0, 72000000, true, 2, 4096, 6000, 6000, 0.0, 1.0f, 1, AppendResult::Stopped},
        // A limit of 0 stops at the first position.
        AppendCase{"LimitZero", 0, 1.0, 0, true, 1, 10, 1000, 0, 0.0, 0.0f, 1, AppendResult::Stopped}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

struct RotaryCase {
    const char *name;
    bool isRotary;
    int typeOfDrawing;
    double tilt, radiusOffset, rangeXEnd;
    // Encoder count; with the factor of 1 used in the test it equals the angle in degrees.
    int encoder;
    double x, h;
    // False when the append must be ignored; the expected coordinates are then unused.
    bool stored;
    float ex, ey, ez;
};

class RotaryAppend : public ::testing::TestWithParam<RotaryCase>
{
};

// Sends one point through AppendRotary and compares the record it becomes, or checks that an
// ignored call leaves no trace.
TEST_P(RotaryAppend, MapsAngleTiltAndRadius)
{
    const RotaryCase &c = GetParam();
    TProgramSettings settings;
    settings.EncoderFactor = 1.0;
    CData3D store(1000);
    ProfileAppender appender(store, settings);
    appender.IsRotary = c.isRotary;
    appender.TypeOfDrawing = c.typeOfDrawing;
    appender.TiltAngle = c.tilt;
    appender.RadiusOffset = c.radiusOffset;
    appender.RangeXEnd = c.rangeXEnd;
    Profile p;
    // The point sits at position 7 of an otherwise empty profile but must land in record 0, as
    // empty positions take no room.
    p.xz[7] = {c.x, c.h};
    p.intensity[7] = 200;
    AppendResult r = appender.AppendRotary(p.xz.data(), p.intensity.data(), c.encoder);
    if (!c.stored) {
        EXPECT_EQ(r, AppendResult::Ignored);
        EXPECT_EQ(store.get_amount_of_points(), 0);
        // An ignored profile must not raise the flag, since nothing in the store has changed.
        EXPECT_FALSE(appender.DataChanged.load());
        return;
    }
    ASSERT_EQ(store.get_amount_of_points(), 1);
    // The tolerance is needed because the cosine of 90 degrees does not come out as exactly 0 in
    // floating point.
    EXPECT_NEAR(store.points[0].x, c.ex, 1e-4);
    EXPECT_NEAR(store.points[0].y, c.ey, 1e-4);
    EXPECT_NEAR(store.points[0].z, c.ez, 1e-4);
    EXPECT_EQ(store.points[0].intensity, 200);
    EXPECT_DOUBLE_EQ(appender.LastDistance, c.encoder * 1.0);
}

// The rotary mapping uses x as a radius turned by the encoder angle, and height goes to y. Quarter
// turns radius 12 by 90 degrees, so x is 12 * cos 90 = 0 and z is 12 * sin 90 = 12.
// ZeroAngleWithRadius has the radius 12 + 5 + 20 / 2 = 27, which stays on x at angle 0. The last
// two cases show that both conditions are needed: IsRotary set and drawing type 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, RotaryAppend,
    ::testing::Values(RotaryCase{"Quarter", true, 0, 0, 0, 0, 90, 12.0, 34.0, true, 0.0f, 34.0f, 12.0f},
                      RotaryCase{"ZeroAngleWithRadius", true, 0, 0, 5, 20, 0, 12.0, 34.0, true, 27.0f, 34.0f, 0.0f},
                      // Tilt 90: (x, h) rotated by -90 degrees gives xr = h, hr = -x.
                      RotaryCase{"Tilted", true, 0, 90, 0, 0, 0, 12.0, 34.0, true, 34.0f, -12.0f, 0.0f},
                      RotaryCase{"TimeBasedIgnored", true, 1, 0, 0, 0, 90, 1, 1, false, 0, 0, 0},
                      RotaryCase{"NotRotaryIgnored", false, 0, 0, 0, 0, 90, 1, 1, false, 0, 0, 0}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// Twelve points go into ten records: the first ten fill the store, then points 10 and 11 land in
// records 0 and 1. The count falls to 2 with the write index, so the older records 2 to 9 no
// longer belong to the cloud.
TEST(RotaryAppend, WrapsToTheStartAtTheStoreEnd)
{
    TProgramSettings settings;
    CData3D store(10);
    ProfileAppender appender(store, settings);
    appender.IsRotary = true;
    Profile p = Profile::WithPoints(12);
    appender.AppendRotary(p.xz.data(), p.intensity.data(), 0);
    EXPECT_EQ(appender.WriteIndex, 2u);
    EXPECT_EQ(store.get_amount_of_points(), 2);
    EXPECT_FLOAT_EQ(store.points[0].y, 110.0f) << "the 11th point overwrote record 0";
    // A wrap has to be reported as a reset, because a written range alone would not say that the
    // earlier cloud is gone.
    EXPECT_TRUE(appender.TakeChanges().Reset);
}

// Points that are not finite as floats (from a stream packet or a sensor) never enter the store, on
// either path; the finite points of the same profile do.
TEST(ProfileAppender, PointsThatAreNotFiniteFloatsStayOut)
{
    // The last two are finite as doubles but beyond the largest float, about 3.4e38, so a check
    // made before narrowing would let them through as infinities.
    const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e39};
    for (const bool rotary : {false, true}) {
        TProgramSettings settings;
        settings.EncoderFactor = 1.0;
        CData3D store(10000);
        ProfileAppender appender(store, settings);
        appender.IsRotary = rotary;
        Profile p = Profile::WithPoints(20);
        // Each bad value is tried once as x and once as height, which spoils positions 0 to 9 and
        // leaves 10 to 19, hence the ten records expected below.
        for (int k = 0; k < 5; ++k) {
            p.xz[2 * k] = {bad[k], 1.0};
            p.xz[2 * k + 1] = {1.0, bad[k]};
        }
        if (rotary)
            appender.AppendRotary(p.xz.data(), p.intensity.data(), 0);
        else
            appender.Append(p.xz.data(), p.intensity.data(), 5.0);
        ASSERT_EQ(store.get_amount_of_points(), 10) << (rotary ? "rotary" : "linear");
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(std::isfinite(store.points[i].x) && std::isfinite(store.points[i].y) &&
                        std::isfinite(store.points[i].z));
        EXPECT_FLOAT_EQ(store.points[0].y, 110.0f) << "the first finite point is the 11th of the profile";
    }
    // A travel beyond the float range drops the whole profile.
    TProgramSettings settings;
    CData3D store(10000);
    ProfileAppender appender(store, settings);
    Profile p = Profile::WithPoints(20);
    appender.Append(p.xz.data(), p.intensity.data(), 1e300);
    EXPECT_EQ(store.get_amount_of_points(), 0);
}

// The window changes the mapping (stepping kind, rotary, tilt, radius) while a source appends: each
// change lands between two profiles (the thread checkers see no race), and every point stays finite.
TEST(ProfileAppender, MappingChangesWhileASourceAppends)
{
    TProgramSettings settings;
    settings.EncoderFactor = 1.0;
    // The source offers up to 3000 * 2 * 64 = 384,000 points, more than the store holds, so its
    // end can be reached while the mapping changes.
    CData3D store(200000);
    ProfileAppender appender(store, settings);
    std::atomic<bool> done{false};
    std::thread source([&] {
        Profile p = Profile::WithPoints(64);
        for (int n = 0; n < 3000; ++n) {
            appender.Append(p.xz.data(), p.intensity.data(), n * 0.5);
            appender.AppendRotary(p.xz.data(), p.intensity.data(), n);
        }
        done = true;
    });
    // The setters are used here, not the plain fields the single-threaded tests assign, because
    // the source thread reads the mapping at the same time. The different remainders keep changing
    // the combination of values.
    for (int n = 0; !done; ++n) {
        appender.SetRotary(n % 2 == 0);
        appender.SetTypeOfDrawing(n % 3 == 0 ? 1 : 0);
        appender.SetTiltAngle(n % 90);
        appender.SetRadiusOffset(n % 17);
        appender.SetRangeXEnd(n % 50);
    }
    source.join();
    std::lock_guard guard(store.Lock());
    for (int i = 0; i < store.amount_of_points; ++i)
        ASSERT_TRUE(std::isfinite(store.points[i].x) && std::isfinite(store.points[i].z)) << i;
}

// TakeChanges hands over the range written since the previous call, with End exclusive, and clears
// it: first 0 to 100, then 100 to 200, then nothing.
TEST(ProfileAppender, DeleteEmptiesAndChangesTrackTheWrittenRange)
{
    TProgramSettings settings;
    CData3D store(100000);
    ProfileAppender appender(store, settings);
    appender.TypeOfDrawing = 1;
    Profile p = Profile::WithPoints(100);
    appender.Append(p.xz.data(), p.intensity.data(), 0);
    auto changes = appender.TakeChanges();
    EXPECT_TRUE(changes.Any);
    EXPECT_FALSE(changes.Reset);
    EXPECT_EQ(changes.First, 0);
    EXPECT_EQ(changes.End, 100);
    appender.Append(p.xz.data(), p.intensity.data(), 0);
    changes = appender.TakeChanges();
    EXPECT_EQ(changes.First, 100);
    EXPECT_EQ(changes.End, 200);
    EXPECT_FALSE(appender.TakeChanges().Any);

    // Both flags are put in the opposite state first, so the checks below prove that
    // Delete3DObject itself changes them.
    store.surface_generated = true;
    appender.DataChanged = false;
    appender.Delete3DObject();
    EXPECT_EQ(store.get_amount_of_points(), 0);
    EXPECT_EQ(appender.WriteIndex, 0u);
    EXPECT_DOUBLE_EQ(appender.ProfileCounter, 0.0);
    EXPECT_FALSE(store.surface_generated);
    EXPECT_TRUE(appender.DataChanged.load());
    EXPECT_TRUE(appender.TakeChanges().Reset);
}

// Appends at full speed while a reader takes the lock like the render thread: every record below
// the count is complete (never torn, never beyond what was written).
TEST(ProfileAppender, ReaderUnderTheLockNeverSeesTornRecords)
{
    TProgramSettings settings;
    // The cases above need at least 4096 points in a profile, so 200 full profiles pass this limit
    // and the reader also runs across the moment it is reached.
    settings.MaxAmountOfProfiles = 300000;
    CData3D store(400000);
    ProfileAppender appender(store, settings);
    appender.TypeOfDrawing = 1;
    Profile p = Profile::WithPoints(ProfilePoints);
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::thread reader([&] {
        while (!done) {
            // Count and record are read under one lock; with the lock released between them, the
            // count could be out of date by the time the record is read.
            std::lock_guard<std::mutex> guard(store.Lock());
            const int n = store.get_amount_of_points();
            if (n > 0) {
                // The record just below the count is the newest, so it would be the first to show
                // a count raised before its record was complete.
                const PointRecord &r = store.points[n - 1];
                // Every point of the profile has height 100 + x and a nonzero intensity. The
                // comparison can be exact because floats hold whole numbers of this size without
                // rounding.
                if (r.intensity == 0 || r.y != 100.0f + r.x)
                    ++faults;
            }
        }
    });
    for (int k = 0; k < 200; ++k)
        appender.Append(p.xz.data(), p.intensity.data(), 0);
    done = true;
    reader.join();
    EXPECT_EQ(faults.load(), 0);
}

// A read of the store (an in-place draw, a measurement, the colour pass) covers the records up to the
// count it began with. A writer that would change those records, or free them, waits until the read
// ends, and the read sees them unchanged meanwhile; an append past them never waits.
TEST(Data3D, WritersOfReadRecordsWaitForTheRead)
{
    struct Case {
        const char *name;
        // What the writer thread does while the read is still open.
        std::function<void(CData3D &, ProfileAppender &, const Profile &)> write;
        // True when the write touches or frees records the read covers, so it must not finish
        // before the read ends.
        bool waits;
    };
    // The read covers records 0 to 99. The first append writes 100 to 103 and may go ahead; from
    // index 0 it would overwrite 0 to 3, and the rotary one goes from 998 and 999 on to 0 and 1.
    // The appends are called without the store's lock, whereas reset_array and init are called
    // with it held.
    const std::vector<Case> cases = {
        {"append past the read records",
         [](CData3D &, ProfileAppender &a, const Profile &p) { a.Append(p.xz.data(), p.intensity.data(), 0); }, false},
        {"append after the cloud restarted from empty",
         [](CData3D &, ProfileAppender &a, const Profile &p) {
             a.WriteIndex = 0;
             a.Append(p.xz.data(), p.intensity.data(), 0);
         },
         true},
        {"rotary append that wraps to the start",
         [](CData3D &, ProfileAppender &a, const Profile &p) {
             a.IsRotary = true;
             a.WriteIndex = 998;
             a.AppendRotary(p.xz.data(), p.intensity.data(), 0);
         },
         true},
        {"new content in place",
         [](CData3D &s, ProfileAppender &, const Profile &) {
             std::lock_guard guard(s.Lock());
             s.reset_array();
         },
         true},
        {"records freed",
         [](CData3D &s, ProfileAppender &, const Profile &) {
             std::lock_guard guard(s.Lock());
             s.init(10);
         },
         true},
    };
    const Profile profile = Profile::WithPoints(4);
    for (const Case &c : cases) {
        TProgramSettings settings;
        settings.MaxAmountOfProfiles = 1000;
        CData3D store(1000);
        ProfileAppender appender(store, settings);
        // These records have intensity 1, while the profile's points carry 1 to 4, so an overwrite
        // at the start of the store is noticed.
        for (int i = 0; i < 100; ++i)
            SetPointWithoutNormal(store.points[i], static_cast<float>(i), 1.0f, 2.0f, 1);
        // The records were written directly, so the write index and the count must both be moved
        // to 100 by hand before an append can continue from there.
        appender.WriteIndex = 100;
        store.set_amount_of_points(100);
        // Held by pointer so that the read can be ended at a chosen moment, ahead of the end of
        // the scope.
        auto read = std::make_unique<CData3D::ReadGuard>(store);
        ASSERT_EQ(read->Count(), 100) << c.name;
        std::atomic<bool> written{false};
        std::thread writer([&] {
            c.write(store, appender, profile);
            written = true;
        });
        // A write that must wait is watched for 100 ms and has to be unfinished by then. One that
        // must not wait gets up to 5 seconds, so a slow machine does not fail the test, and the
        // loop leaves as soon as it is done.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.waits ? 100 : 5000);
        while (!written && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(written.load(), !c.waits) << c.name;
        int unchanged = 0;
        for (int i = 0; i < read->Count(); ++i)
            unchanged += read->Points()[i].x == static_cast<float>(i) && read->Points()[i].intensity == 1;
        EXPECT_EQ(unchanged, 100) << c.name << ": the records the read covers";
        // The read must end before the join: a waiting writer could not finish otherwise, and the
        // join would hang.
        read.reset();
        writer.join();
        EXPECT_TRUE(written.load()) << c.name;
    }
}
