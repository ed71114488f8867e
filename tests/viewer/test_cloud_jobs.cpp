// Measurements run on the cloud session's own thread over a read of the store, never holding its lock
// for the pass: the profiles keep arriving meanwhile, and a writer that replaces the records waits for
// the pass instead of tearing its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cstdio>
#include <thread>
#include <vector>

#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"
#include "viewer/Data3D.h"
#include "viewer/FileIO.h"
#include "viewer/WorkerPool.h"

namespace
{

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
constexpr double LongestAppendMs = 250.0;
#else
constexpr double LongestAppendMs = 50.0;
#endif

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A store holding n records with x = 1 (a cloud the size of a few seconds of profiles).
struct FilledCloud {
    TProgramSettings settings;
    CData3D store;
    viewer::CloudSession session{store, settings};

    FilledCloud(int records, int capacity) : store(capacity)
    {
        settings.MaxAmountOfProfiles = capacity;
        for (int i = 0; i < records; ++i)
            SetPointWithoutNormal(store.points[i], 1.0f, static_cast<float>(i % 100), static_cast<float>(i), 1);
        store.set_amount_of_points(records);
        session.Appender.WriteIndex = static_cast<unsigned>(records);
        session.SetViewOpen(true);
    }
};

// Sum of x over records [0, count) on the workers, as a measurement reads them.
double SumOfX(const PointRecord *points, int count, viewer::WorkerPool &workers)
{
    std::vector<double> sums(workers.size());
    workers.RunSlices(count, [&](viewer::SliceRange slice, int worker) {
        double sum = 0;
        for (int i = slice.Start; i < slice.End; ++i)
            sum += points[i].x;
        sums[worker] = sum;
    });
    double total = 0;
    for (double s : sums)
        total += s;
    return total;
}

bool WaitFor(const std::atomic<bool> &flag, int timeoutMs)
{
    const auto start = Clock::now();
    while (!flag && MsSince(start) < timeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag;
}

} // namespace

TEST(CloudJobs, AppendsDoNotWaitForARunningMeasurement)
{
    constexpr int Stored = 2000000, Profiles = 300;
    FilledCloud cloud(Stored, Stored + (Profiles + 10) * viewer::ProfilePoints);
    std::atomic<bool> measuring{false}, appendsDone{false}, measured{false};
    int passes = 0;
    cloud.session.RunOnCloud([&](const PointRecord *points, int count, viewer::WorkerPool &workers) {
        measuring = true;
        // Reads the whole cloud again and again until the appends are over (at most 30 s).
        const auto start = Clock::now();
        while (!appendsDone && MsSince(start) < 30000) {
            EXPECT_EQ(SumOfX(points, count, workers), Stored);
            ++passes;
        }
        measured = true;
    });
    ASSERT_TRUE(WaitFor(measuring, 10000));

    std::vector<std::complex<double>> xz(viewer::ProfilePoints);
    std::vector<unsigned char> intensity(viewer::ProfilePoints, 1);
    for (int i = 0; i < viewer::ProfilePoints; ++i)
        xz[i] = {i * 0.01, 5.0};
    double longestMs = 0;
    for (int k = 0; k < Profiles; ++k) {
        const auto start = Clock::now();
        EXPECT_EQ(cloud.session.Append(xz.data(), intensity.data(), k), viewer::AppendResult::Appended);
        longestMs = std::max(longestMs, MsSince(start));
        std::this_thread::sleep_for(std::chrono::microseconds(250)); // about 4,000 profiles a second
    }
    const bool stillMeasuring = !measured;
    appendsDone = true;
    ASSERT_TRUE(WaitFor(measured, 30000));
    std::printf("[cloud jobs] longest of %d appends during a measurement of %d records: %.3f ms (%d passes)\n",
                Profiles, Stored, longestMs, passes);
    EXPECT_TRUE(stillMeasuring) << "every append ran while the measurement read the cloud";
    EXPECT_EQ(cloud.store.get_amount_of_points(), Stored + Profiles * viewer::ProfilePoints);
    // A busy machine (or ThreadSanitizer's slower code) may hold the appending thread up now and then;
    // the lock held for the pass would hold the first append until the measurement gave up (30 s).
    EXPECT_LT(longestMs, LongestAppendMs);
}

TEST(CloudJobs, ANewCloudWaitsForTheMeasurementOfTheOldOne)
{
    constexpr int Stored = 500000;
    FilledCloud cloud(Stored, Stored);
    std::vector<PointRecord> replacement(Stored);
    for (PointRecord &r : replacement)
        SetPointWithoutNormal(r, 2.0f, 0.0f, 0.0f, 1);
    std::atomic<bool> measuring{false}, measured{false};
    std::vector<double> sums;
    cloud.session.RunOnCloud([&](const PointRecord *points, int count, viewer::WorkerPool &workers) {
        measuring = true;
        // Long enough for the loader to try its replacement in the middle.
        for (int pass = 0; pass < 20; ++pass) {
            sums.push_back(SumOfX(points, count, workers));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        measured = true;
    });
    ASSERT_TRUE(WaitFor(measuring, 10000));
    // A loaded file replaces the records in place, as the loaders do.
    viewer::fileio::ReplaceStoreWith(cloud.store, replacement.data(), Stored);
    EXPECT_TRUE(measured) << "the replacement went ahead while the measurement read the old cloud";
    ASSERT_EQ(sums.size(), 20u);
    for (double sum : sums)
        EXPECT_EQ(sum, Stored) << "a pass saw records of the new cloud";
    const CData3D::ReadGuard read(cloud.store);
    EXPECT_EQ(read.Count(), Stored);
    EXPECT_EQ(read.Points()[Stored - 1].x, 2.0f);
}

TEST(CloudJobs, JobsPendingWhenTheSessionEndsAreDropped)
{
    std::atomic<bool> running{false}, release{false}, laterRan{false};
    std::thread releaser;
    {
        FilledCloud cloud(1000, 1000);
        cloud.session.RunOnCloud([&](const PointRecord *, int, viewer::WorkerPool &) {
            running = true;
            WaitFor(release, 10000);
        });
        cloud.session.RunOnCloud([&](const PointRecord *, int, viewer::WorkerPool &) { laterRan = true; });
        ASSERT_TRUE(WaitFor(running, 10000));
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release = true;
        });
    }
    releaser.join();
    // The session waited for the running job and never ran the pending one.
    EXPECT_TRUE(release.load());
    EXPECT_FALSE(laterRan.load());
}
