#pragma once
#include <atomic>
#include <complex>
#include <functional>
#include <memory>
#include <mutex>

#include "viewer/Data3D.h"
#include "viewer/WorkerPool.h"

namespace viewer
{
struct ViewSettings;
}

namespace viewer
{

// Points in one profile of the profile sensor and the point stream.
constexpr int ProfilePoints = 4096;

// What one append did.
enum class AppendResult {
    Appended,  // the profile was processed (possibly with no point in it)
    Restarted, // the store limit was reached and the cloud restarted from empty
    Stopped,   // the store limit was reached with StopOnCollect: OnStopGetting was run
    Ignored,   // rotary append while not rotary or in time stepping
};

// Turns measured profiles into store records: linear encoder, time and rotary stepping.
// Owner: the render thread creates it; the acquisition and point-stream threads call the Append
// functions, the UI thread calls Delete3DObject. Append/Delete3DObject take the store lock themselves.
// The mapping members (TypeOfDrawing, IsRotary, RadiusOffset, RangeXEnd, TiltAngle) are set directly
// only before appends start; while they run, through the Set functions. HeightRange may be set by any
// thread.
class ProfileAppender
{
public:
    ProfileAppender(CData3D &store, const viewer::ViewSettings &settings);
    ~ProfileAppender();
    ProfileAppender(const ProfileAppender &) = delete;
    ProfileAppender &operator=(const ProfileAppender &) = delete;

    // Linear encoder (TypeOfDrawing 0: travel = distance) or time stepping (TypeOfDrawing != 0:
    // travel = ProfileCounter x MmStepTime, 0.2 when MmStepTime is 0). profile: 4096 points
    // (real x, imaginary height); intensity: 4096 bytes, 0 = no point.
    AppendResult Append(const std::complex<double> *profile, const unsigned char *intensity, double distance);
    // Rotary stepping: encoderValue x EncoderFactor is the angle in degrees. Only when IsRotary and
    // TypeOfDrawing is 0; wraps to index 0 at the store's end.
    AppendResult AppendRotary(const std::complex<double> *profile, const unsigned char *intensity, int encoderValue);
    // Empties the cloud: ProfileCounter 0, WriteIndex 0, store reset, DataChanged.
    void Delete3DObject();

    // Mapping changes while other threads append: under the store lock, so each profile is mapped
    // with one set of values.
    void SetTypeOfDrawing(int type) { SetLocked(TypeOfDrawing, type); }
    void SetRotary(bool rotary) { SetLocked(IsRotary, rotary); }
    void SetRadiusOffset(double offset) { SetLocked(RadiusOffset, offset); }
    void SetTiltAngle(double angle) { SetLocked(TiltAngle, angle); }
    void SetRangeXEnd(double end) { SetLocked(RangeXEnd, end); }

    // Store range written since the last call (for partial upload and colouring), and whether
    // the whole store must be treated as new (after an erase or restart). Clears both.
    struct Changes {
        bool Any = false;
        bool Reset = false;
        int First = 0; // first record index written
        int End = 0;   // one past the last record index written
    };
    // Call with the store lock held.
    Changes TakeChanges();

    // Profile mapping state.
    int TypeOfDrawing = 0;
    bool IsRotary = false;
    double RadiusOffset = 0.0;
    double RangeXEnd = 0.0;
    double TiltAngle = 0.0;
    double LastDistance = 0.0;
    double ProfileCounter = 0.0;
    std::atomic<double> HeightRange{0.0};
    unsigned WriteIndex = 0;

    // Set by every change of the store made here; the render thread clears it.
    std::atomic<bool> DataChanged{false};
    // Set when the height range changed: the fixed colours of the points already stored change with it.
    // The render thread clears it.
    std::atomic<bool> HeightRangeChanged{false};
    void SetHeightRange(double range)
    {
        if (HeightRange.exchange(range) != range) {
            HeightRangeChanged = true;
            NotifyChanged();
        }
    }
    // Whom a change of the cloud wakes (the render loop): called outside the store lock on the
    // changing thread. Any thread may set it; nullptr removes it.
    void SetChangeListener(std::function<void()> listener)
    {
        std::lock_guard guard(listenerLock);
        changeListener = std::move(listener);
    }
    // Run (outside the store lock) when the limit is reached with StopOnCollect; the window sets it
    // to its hand-over onto the UI thread.
    std::function<void()> OnStopGetting;

private:
    template <typename T> void SetLocked(T &member, T value)
    {
        std::lock_guard guard(store.Lock());
        member = value;
    }

    void NotifyChanged()
    {
        std::lock_guard guard(listenerLock);
        if (changeListener)
            changeListener();
    }
    void noteWritten(unsigned first, unsigned end);
    void noteReset();
    // Records to back with pages ahead of the write index (called under the store lock).
    SliceRange rangeToPrepare();

    CData3D &store;
    const viewer::ViewSettings &settings;
    std::mutex listenerLock;
    std::function<void()> changeListener;
    // Backs store pages ahead of the write index on its own thread, so the writer rarely faults.
    std::unique_ptr<class PageAheadHelper> pageAhead;
    // Guarded by the store lock.
    Changes pending;
    unsigned preparedUpTo = 0;
};

} // namespace viewer
