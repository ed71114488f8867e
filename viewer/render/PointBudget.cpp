#include "viewer/render/PointBudget.h"

#include "viewer/Data3D.h"

#include <algorithm>

namespace
{
int CeilDiv(long long a, long long b)
{
    return static_cast<int>((a + b - 1) / b);
}

unsigned ReverseBits(unsigned value, int bits)
{
    unsigned result = 0;
    for (int i = 0; i < bits; ++i) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}
} // namespace

void PointBudget::DrawList::Clear()
{
    First.clear();
    Count.clear();
    Points = 0;
}

PointBudget::PointBudget()
{
    // Sized once for the largest store, so frames never allocate.
    const int maxChunks = CeilDiv(StoreCapacity, ChunkRecords);
    order.reserve(static_cast<size_t>(maxChunks) * 2);
    scratch.reserve(static_cast<size_t>(maxChunks));
    for (DrawList *list : {&newRanges, &drawnRanges}) {
        list->First.reserve(static_cast<size_t>(maxChunks));
        list->Count.reserve(static_cast<size_t>(maxChunks));
    }
}

void PointBudget::BuildOrder(int chunkCount, std::vector<int> &order)
{
    order.clear();
    int bits = 0;
    while ((1LL << bits) < chunkCount)
        ++bits;
    const unsigned span = 1u << bits;
    for (unsigned i = 0; i < span; ++i) {
        const unsigned chunk = ReverseBits(i, bits);
        if (chunk < static_cast<unsigned>(chunkCount))
            order.push_back(static_cast<int>(chunk));
    }
}

long long PointBudget::MovingPoints(long long maxPoints) const
{
    maxPoints = std::max(maxPoints, 1LL);
    if (msPerPoint <= 0)
        return maxPoints;
    const auto fitting = static_cast<long long>(std::max(MovingFrameMs - overheadMs, 0.0) / msPerPoint);
    return std::min(maxPoints, std::max(fitting, MinimumFramePoints));
}

long long PointBudget::RefinePoints(long long maxPoints) const
{
    if (msPerPoint <= 0)
        return std::max(maxPoints, 1LL);
    const double pointTimeMs = std::max(RefineFrameMs - overheadMs, overheadMs);
    return std::max(static_cast<long long>(pointTimeMs / msPerPoint), MinimumFramePoints);
}

int PointBudget::ChunksFor(long long points) const
{
    // The largest number of points one chunk can give after the step.
    const long long perChunk = CeilDiv(ChunkRecords, step);
    return static_cast<int>(std::clamp<long long>(points / perChunk, 1, chunkCount));
}

void PointBudget::BeginFrame(int records_, int step_, bool sceneChanged, double nowMs, long long maxPoints)
{
    records_ = std::max(records_, 0);
    step_ = std::max(step_, 1);
    const bool changed = sceneChanged || !started || records_ != records || step_ != step;
    started = true;
    records = records_;
    step = step_;
    const int chunks = CeilDiv(records, ChunkRecords);
    if (chunks != chunkCount) {
        chunkCount = chunks;
        BuildOrder(chunkCount, order);
    }
    newRanges.Clear();
    drawnRangesValid = false;
    restart = changed;
    if (changed) {
        lastChangeMs = nowMs;
        drawnChunks = 0;
    }
    moving = nowMs - lastChangeMs < StillMs;
    if (chunkCount == 0) {
        framePoints = 0;
        return;
    }
    int add = 0;
    if (restart)
        add = ChunksFor(MovingPoints(maxPoints));
    else if (!moving && drawnChunks < chunkCount)
        add = ChunksFor(RefinePoints(maxPoints));
    add = std::min(add, chunkCount - drawnChunks);
    AppendChunks(drawnChunks, drawnChunks + add, newRanges);
    drawnChunks += add;
    framePoints = newRanges.Points;
}

void PointBudget::EndFrame(double frameMs)
{
    if (frameMs <= 0)
        return;
    // Frames with few points measure the fixed cost of a frame (axes, background, swap).
    if (framePoints < MinimumFramePoints / 2) {
        overheadMs = overheadKnown ? 0.8 * overheadMs + 0.2 * frameMs : frameMs;
        overheadKnown = true;
        return;
    }
    const double pointsMs = std::max(frameMs - overheadMs, 0.1 * frameMs);
    const double sample = pointsMs / static_cast<double>(framePoints);
    msPerPoint = msPerPoint <= 0 ? sample : 0.5 * msPerPoint + 0.5 * sample;
}

const PointBudget::DrawList &PointBudget::DrawnRanges()
{
    if (!drawnRangesValid) {
        drawnRanges.Clear();
        AppendChunks(0, drawnChunks, drawnRanges);
        drawnRangesValid = true;
    }
    return drawnRanges;
}

void PointBudget::AppendChunks(int from, int to, DrawList &list)
{
    if (from >= to)
        return;
    scratch.assign(order.begin() + from, order.begin() + to);
    std::sort(scratch.begin(), scratch.end());
    const auto emit = [&](int firstChunk, int endChunk) {
        const long long firstRecord = static_cast<long long>(firstChunk) * ChunkRecords;
        const long long endRecord = std::min<long long>(static_cast<long long>(endChunk) * ChunkRecords, records);
        const int firstVertex = CeilDiv(firstRecord, step);
        const int endVertex = CeilDiv(endRecord, step);
        if (endVertex <= firstVertex)
            return;
        list.First.push_back(firstVertex);
        list.Count.push_back(endVertex - firstVertex);
        list.Points += endVertex - firstVertex;
    };
    // Neighbouring chunks become one range.
    int runStart = scratch.front(), runEnd = runStart + 1;
    for (size_t i = 1; i < scratch.size(); ++i) {
        if (scratch[i] == runEnd) {
            ++runEnd;
            continue;
        }
        emit(runStart, runEnd);
        runStart = scratch[i];
        runEnd = runStart + 1;
    }
    emit(runStart, runEnd);
}
