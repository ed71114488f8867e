#include "viewer/ProfileAppender.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>

#include "platform/OwnThread.h"
#include "viewer/ViewSettings.h"

namespace viewer
{

namespace
{
// Records made ready ahead of the write index: 16 MB, renewed when less than half is left
// (at 4000 profiles/s of 4096 points that is about 17 ms of appends in hand).
constexpr unsigned PrepareChunk = (16u << 20) / sizeof(PointRecord);
} // namespace

// Fresh store pages fault in at well under 1 GB/s; this thread backs them before the writer arrives.
// Owner: the ProfileAppender; Request may be called from the writer thread at any time.
class PageAheadHelper
{
public:
    explicit PageAheadHelper(CData3D &store_) : store(store_), worker([this] { loop(); }) {}
    ~PageAheadHelper()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_one();
        worker.join();
    }

    // Latest request wins; never blocks on the work itself.
    void Request(int first, int end)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            requestFirst = first;
            requestEnd = end;
            pending = true;
        }
        wake.notify_one();
    }

private:
    void loop()
    {
        const platform::OwnThread self("page-ahead");
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [this] { return pending || stopping; });
            if (stopping)
                return;
            const int first = requestFirst, end = requestEnd;
            pending = false;
            guard.unlock();
            store.PrepareForWrite(first, end - first);
            guard.lock();
        }
    }

    CData3D &store;
    std::mutex lock;
    std::condition_variable wake;
    int requestFirst = 0, requestEnd = 0;
    bool pending = false;
    bool stopping = false;
    std::thread worker; // last: started once the members above exist
};

ProfileAppender::ProfileAppender(CData3D &store_, const viewer::ViewSettings &settings_)
    : store(store_), settings(settings_), pageAhead(std::make_unique<PageAheadHelper>(store_))
{
}

ProfileAppender::~ProfileAppender() = default;

AppendResult ProfileAppender::Append(const std::complex<double> *profile, const unsigned char *intensity,
                                     double distance)
{
    bool stopped = false;
    bool runStopCallback = false;
    SliceRange prepare;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        LastDistance = distance;
        if (TypeOfDrawing == 0)
            ProfileCounter = 0;
        double step = settings.MmStepTime;
        if (step == 0.0)
            step = 0.2;
        const float travel = static_cast<float>(TypeOfDrawing != 0 ? ProfileCounter * step : distance);
        // A point that is not finite as a float (NaN, infinite, or beyond the float range) never enters
        // the store: nothing could draw it and no file we write could be read back.
        const bool travelFinite = std::isfinite(travel);

        long long limit = std::min<long long>(settings.MaxAmountOfProfiles, StoreCapacity);
        limit = std::clamp<long long>(limit, 0, store.points ? store.capacity() : 0);
        const unsigned limitIndex = static_cast<unsigned>(limit);

        PointRecord *points = store.points;
        const unsigned first = WriteIndex;
        store.BeforeOverwrite(static_cast<int>(first));
        for (int i = 0; i < ProfilePoints; ++i) {
            const float x = static_cast<float>(profile[i].real());
            const float y = static_cast<float>(profile[i].imag());
            if (intensity[i] != 0 && WriteIndex < limitIndex && travelFinite && std::isfinite(x) && std::isfinite(y)) {
                SetPointWithoutNormal(points[WriteIndex], x, y, travel, intensity[i]);
                ++WriteIndex;
            }
            if (WriteIndex >= limitIndex) {
                ProfileCounter = 0;
                stopped = true;
                if (settings.StopOnCollect) {
                    runStopCallback = true;
                } else {
                    WriteIndex = 0; // the cloud restarts from empty
                }
                break;
            }
        }
        if (runStopCallback || !stopped)
            noteWritten(first, WriteIndex);
        else
            noteReset();
        store.amount_of_points = static_cast<int>(WriteIndex);
        // The counter only matters to time stepping; in encoder stepping it stays 0 between profiles.
        if (!stopped && TypeOfDrawing != 0)
            ProfileCounter += 1;
        DataChanged = true;
        prepare = rangeToPrepare();
    }
    NotifyChanged();
    // Outside the lock: the callback hands over to the UI thread, which may take the lock itself.
    if (runStopCallback && OnStopGetting)
        OnStopGetting();
    if (prepare.End > prepare.Start)
        pageAhead->Request(prepare.Start, prepare.End);
    return !stopped ? AppendResult::Appended : (runStopCallback ? AppendResult::Stopped : AppendResult::Restarted);
}

AppendResult ProfileAppender::AppendRotary(const std::complex<double> *profile, const unsigned char *intensity,
                                           int encoderValue)
{
    SliceRange prepare;
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        if (!IsRotary || TypeOfDrawing != 0)
            return AppendResult::Ignored;
        const unsigned capacity = store.points ? static_cast<unsigned>(std::min(store.capacity(), StoreCapacity)) : 0;
        if (capacity == 0)
            return AppendResult::Ignored;
        const double distance = encoderValue * settings.GetEncoderFactor();
        const double a = distance * std::numbers::pi / 180.0;
        const double t = TiltAngle * std::numbers::pi / 180.0;
        const double cosT = std::cos(t), sinT = std::sin(t);
        const double cosA = std::cos(a), sinA = std::sin(a);
        const double radiusShift = RadiusOffset + RangeXEnd / 2.0;

        PointRecord *points = store.points;
        const unsigned first = WriteIndex;
        store.BeforeOverwrite(static_cast<int>(first));
        bool wrapped = false;
        for (int i = 0; i < ProfilePoints; ++i) {
            if (intensity[i] == 0)
                continue;
            const double x = profile[i].real(), h = profile[i].imag();
            const double xr = x * cosT + h * sinT;
            const double hr = -x * sinT + h * cosT;
            const double radius = xr + radiusShift;
            const auto rx = static_cast<float>(radius * cosA);
            const auto ry = static_cast<float>(hr);
            const auto rz = static_cast<float>(radius * sinA);
            if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rz))
                continue;
            SetPointWithoutNormal(points[WriteIndex], rx, ry, rz, intensity[i]);
            if (++WriteIndex > capacity - 1) {
                WriteIndex = 0;
                wrapped = true;
                store.BeforeOverwrite(0);
            }
        }
        if (wrapped)
            noteReset();
        else
            noteWritten(first, WriteIndex);
        LastDistance = distance;
        store.amount_of_points = static_cast<int>(WriteIndex);
        DataChanged = true;
        prepare = rangeToPrepare();
    }
    NotifyChanged();
    if (prepare.End > prepare.Start)
        pageAhead->Request(prepare.Start, prepare.End);
    return AppendResult::Appended;
}

void ProfileAppender::Delete3DObject()
{
    {
        std::lock_guard<std::mutex> guard(store.Lock());
        ProfileCounter = 0;
        WriteIndex = 0;
        store.reset_array();
        noteReset();
        DataChanged = true;
    }
    NotifyChanged();
}

ProfileAppender::Changes ProfileAppender::TakeChanges()
{
    Changes taken = pending;
    pending = Changes{};
    return taken;
}

void ProfileAppender::noteWritten(unsigned first, unsigned end)
{
    if (end <= first)
        return;
    if (!pending.Any) {
        pending.First = static_cast<int>(first);
        pending.End = static_cast<int>(end);
    } else {
        pending.First = std::min(pending.First, static_cast<int>(first));
        pending.End = std::max(pending.End, static_cast<int>(end));
    }
    pending.Any = true;
}

void ProfileAppender::noteReset()
{
    pending.Any = true;
    pending.Reset = true;
    pending.First = 0;
    pending.End = 0;
    preparedUpTo = 0;
}

SliceRange ProfileAppender::rangeToPrepare()
{
    // Backing the next pages in one call is far cheaper than faulting them in record by record.
    const unsigned next = WriteIndex;
    if (preparedUpTo != 0 && next + PrepareChunk / 2 < preparedUpTo)
        return {};
    const unsigned from = std::max(next, preparedUpTo);
    preparedUpTo = next + PrepareChunk;
    return {static_cast<int>(from), static_cast<int>(preparedUpTo)};
}

} // namespace viewer
