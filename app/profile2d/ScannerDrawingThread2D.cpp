/*
 * Converts stored profiles into chart coordinates at a steady pace and passes them to the chart.
 * Other threads copy whole profiles into slots; each pass of Execute converts the slots in use
 * into PlotX and PlotZ, then fills the chart through Synchronize. Copying and converting both hold
 * slotsLock, so a pass does not see a half-copied profile.
 */
#include "app/profile2d/ScannerDrawingThread2D.h"

#include "platform/Tick.h"

#include <algorithm>
#include <cstring>

using namespace profile2d;

TScannerDrawingThread2D::TScannerDrawingThread2D(bool createSuspended) : CThread("draw-2d")
{
    if (!createSuspended)
        Start();
}

bool TScannerDrawingThread2D::SetComplexVector(const std::complex<double> *points, int slot)
{
    if (slot < 0 || slot >= SlotCapacity || points == nullptr)
        return false;
    std::lock_guard guard(slotsLock);
    std::memcpy(static_cast<void *>(ProfileSlots[slot]), points, sizeof ProfileSlots[slot]);
    SlotWrites.fetch_add(1);
    return true;
}

void TScannerDrawingThread2D::SetSlotCount(int count)
{
    SlotCount = std::clamp(count, 1, SlotCapacity);
}

int TScannerDrawingThread2D::PreparePlot()
{
    std::lock_guard guard(slotsLock);
    // Clamped again because SlotCount is public and can be stored without SetSlotCount.
    const int slotsInUse = std::clamp(SlotCount.load(), 1, SlotCapacity);
    const double zStart = ZStart.load();
    const double zRange = ZRange.load();
    const bool raw = RawPoints.load();
    for (int i = 0; i < slotsInUse; ++i) {
        for (int j = 0; j < SlotPoints; ++j) {
            // A reference, so clamping changes the stored slot itself; a later switch to RawPoints
            // does not bring the old heights back.
            std::complex<double> &point = ProfileSlots[i][j];
            if (!raw) {
                if (point.imag() > zRange)
                    point.imag(zRange);
                else if (point.imag() < 0.0)
                    point.imag(0.0);
            }
            PlotX[i][j] = point.real();
            // Turns height into distance from the sensor: with zStart 50 and zRange 60, height 20
            // plots at 90.
            PlotZ[i][j] = zStart + zRange - point.imag();
        }
    }
    plottedSlots = slotsInUse;
    return slotsInUse;
}

void TScannerDrawingThread2D::SynchronizeDrawingFunction()
{
    if (Chart == nullptr)
        return;
    Chart->ShowProfiles(PlotX, PlotZ, plottedSlots);
    Passes.fetch_add(1);
}

// The slots start empty with the object; a profile set before this thread runs is kept.
void TScannerDrawingThread2D::Execute()
{
    while (!Terminated()) {
        if (Paused.load()) {
            platform::SleepMs(PausedWakeMs);
            continue;
        }
        PreparePlot();
        Synchronize([this] { SynchronizeDrawingFunction(); });
        platform::SleepMs(PassPauseMs);
    }
}
