#pragma once
#include "platform/Thread.h"

#include <atomic>
#include <complex>
#include <mutex>

namespace profile2d
{

constexpr int SlotCapacity = 16;
constexpr int SlotPoints = 4096;

// The chart the drawing thread puts its points into; called on the UI thread only.
class IProfileChart
{
public:
    virtual ~IProfileChart() = default;
    // Replaces the chart's points by slotCount x 4096 pairs (x[i][j], z[i][j]).
    virtual void ShowProfiles(const double (*x)[SlotPoints], const double (*z)[SlotPoints], int slotCount) = 0;
};

} // namespace profile2d

// Redraws the 2D chart from up to 16 profile slots at a fixed pace (60 ms between passes,
// a 100 ms wake while paused); the chart itself is only touched on the UI thread.
// Owner: the UI thread creates, pauses and deletes it. The save-waiting thread and the stream receive
// thread call SetComplexVector and set ZStart, ZRange, SlotCount and RawPoints; the UI thread sets Paused.
class TScannerDrawingThread2D : public platform::CThread
{
public:
    static constexpr unsigned PassPauseMs = 60;
    static constexpr unsigned PausedWakeMs = 100;

    explicit TScannerDrawingThread2D(bool createSuspended = true);

    // Copies 4096 points into slot `slot`; a slot outside 0..15 is ignored (returns false).
    bool SetComplexVector(const std::complex<double> *points, int slot);
    // Number of slots drawn, kept within 1..16.
    void SetSlotCount(int count);
    int GetSlotCount() const { return SlotCount.load(); }

    // One pass over the slots into PlotX/PlotZ (clamping unless RawPoints); returns the slots drawn.
    int PreparePlot();
    // Runs on the UI thread: puts the plotted points into the chart.
    void SynchronizeDrawingFunction();

    std::complex<double> ProfileSlots[profile2d::SlotCapacity][profile2d::SlotPoints] = {};
    double PlotX[profile2d::SlotCapacity][profile2d::SlotPoints] = {};
    double PlotZ[profile2d::SlotCapacity][profile2d::SlotPoints] = {};
    std::atomic<bool> Paused{false};
    std::atomic<int> SlotCount{1};
    profile2d::IProfileChart *Chart = nullptr; // set before Start()
    std::atomic<double> ZStart{0.0};
    std::atomic<double> ZRange{0.0};
    std::atomic<bool> RawPoints{false};
    std::atomic<unsigned> Passes{0};     // drawing passes handed to the chart so far
    std::atomic<unsigned> SlotWrites{0}; // profiles copied into slots so far

protected:
    void Execute() override;

private:
    std::mutex slotsLock; // one copy into a slot or one pass over the slots at a time
    int plottedSlots = 0;
};
