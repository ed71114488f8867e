/*
 * Turns measured frame times into point counts, and point counts into draw lists. BeginFrame
 * either restarts with a strided sample or adds whole chunks; EndFrame feeds the frame's duration
 * into one of two cost averages, which later frames divide their time goal by. The two calls pair
 * up, because EndFrame charges its time to the framePoints and frameRefined left by the latest
 * BeginFrame. DrawnParts rebuilds the accumulated picture from the same sampleStride, drawnChunks
 * and order.
 */
#include "viewer/render/PointBudget.h"

#include <algorithm>
#include <climits>

namespace
{
// Needs a >= 0 and b > 0. In long long, a + b - 1 cannot overflow for int arguments near INT_MAX.
constexpr long long CeilDiv(long long a, long long b)
{
    return (a + b - 1) / b;
}

// Mirrors the lowest bits of value: with bits = 3, 1 (001) becomes 4 (100) and 3 (011) becomes 6
// (110).
unsigned ReverseBits(unsigned value, int bits)
{
    unsigned result = 0;
    for (int i = 0; i < bits; ++i) {
        result = (result << 1) | (value & 1u);
        value >>= 1;
    }
    return result;
}

// A previous value of 0 means nothing was measured yet, so the first sample counts in full; later
// ones weigh half.
double Smoothed(double previous, double sample)
{
    return previous <= 0 ? sample : 0.5 * previous + 0.5 * sample;
}

// Chunks of the largest vertex stream there can be.
constexpr long long MostChunks = CeilDiv(INT_MAX, PointBudget::ChunkVertices);
} // namespace

void PointBudget::DrawList::Clear()
{
    SampleStride = 0;
    SamplePoints = 0;
    First.clear();
    Count.clear();
    Points = 0;
}

PointBudget::PointBudget()
{
    // Sized once for the largest cloud, so frames never allocate.
    order.reserve(static_cast<size_t>(MostChunks) * 2);
    scratch.reserve(static_cast<size_t>(MostChunks));
    for (DrawList *list : {&newParts, &drawnList}) {
        list->First.reserve(static_cast<size_t>(MostChunks));
        list->Count.reserve(static_cast<size_t>(MostChunks));
    }
}

long long PointBudget::SampleVertices(int vertexCount, int stride)
{
    return vertexCount > 0 ? CeilDiv(vertexCount, std::max(stride, 1)) : 0;
}

// Reversal permutes 0..span-1, so each chunk appears exactly once after the numbers beyond count
// are dropped. For count 5 the span is 8, the reversed sequence 0 4 2 6 1 5 3 7, and the order 0 4
// 2 1 3.
void PointBudget::BuildOrder(int count, std::vector<int> &order)
{
    order.clear();
    int bits = 0;
    while ((1LL << bits) < count)
        ++bits;
    const unsigned span = 1u << bits;
    for (unsigned i = 0; i < span; ++i) {
        const unsigned chunk = ReverseBits(i, bits);
        if (chunk < static_cast<unsigned>(count))
            order.push_back(static_cast<int>(chunk));
    }
}

long long PointBudget::MovingPoints(long long maxPoints) const
{
    maxPoints = std::max(maxPoints, 1LL);
    if (movingMsPerPoint <= 0)
        return maxPoints;
    const auto fitting = static_cast<long long>(MovingFrameMs / movingMsPerPoint);
    // The setting wins over the minimum: at 0.001 ms per point about 40000 points fit, the minimum
    // raises that to 100000, and a maxPoints of 50000 still cuts it to 50000.
    return std::min(maxPoints, std::max(fitting, MinimumFramePoints));
}

long long PointBudget::RefinePoints() const
{
    // Until a refining frame was measured: what a moving frame draws, scaled to the longer goal.
    const double msPerPoint = refineMsPerPoint > 0 ? refineMsPerPoint : movingMsPerPoint;
    if (msPerPoint <= 0)
        return MinimumFramePoints * 10;
    return std::max(static_cast<long long>(RefineFrameMs / msPerPoint), MinimumFramePoints);
}

void PointBudget::BeginFrame(int records_, int step_, bool sceneChanged, double nowMs, long long maxPoints)
{
    records_ = std::max(records_, 0);
    step_ = std::max(step_, 1);
    const bool changed = sceneChanged || !started || records_ != records || step_ != step;
    started = true;
    records = records_;
    step = step_;
    // Rounded up because record 0 counts: 10 records at step 3 give the 4 vertices 0, 3, 6 and 9.
    vertices = static_cast<int>(CeilDiv(records, step));
    const int chunks = static_cast<int>(CeilDiv(vertices, ChunkVertices));
    if (chunks != chunkCount) {
        chunkCount = chunks;
        BuildOrder(chunkCount, order);
    }
    restart = changed;
    frameRefined = false;
    drawnListValid = false;
    newParts.Clear();
    if (changed) {
        lastChangeMs = nowMs;
        const long long budget = std::max(MovingPoints(maxPoints), 1LL);
        // 10 million vertices with a budget of 400000 give stride 25.
        sampleStride = static_cast<int>(std::clamp<long long>(CeilDiv(vertices, budget), 1, MaxStride));
        // A sample of every vertex is the whole cloud already.
        drawnChunks = sampleStride == 1 ? chunkCount : 0;
        if (vertices > 0) {
            newParts.SampleStride = sampleStride;
            newParts.SamplePoints = newParts.Points = SampleVertices(vertices, sampleStride);
        }
    }
    moving = nowMs - lastChangeMs < StillMs;
    if (!restart && !moving && !FullDetail()) {
        // Rounded: whole chunks only, and a frame near its goal rather than always below it.
        const long long add = (RefinePoints() + ChunkVertices / 2) / ChunkVertices;
        // FullDetail() was ruled out above, so at least one chunk is left and the clamp's bounds
        // stay in order. 100000 points round to 2 chunks, 1000000 to 15.
        const int to = drawnChunks + static_cast<int>(std::clamp<long long>(add, 1, chunkCount - drawnChunks));
        AppendChunks(drawnChunks, to, newParts);
        drawnChunks = to;
        frameRefined = true;
    }
    // Stays 0 for a frame that adds nothing, which EndFrame then ignores.
    framePoints = newParts.Points;
}

void PointBudget::EndFrame(double frameMs)
{
    // Frames of few points say little about the cost per point (their time is the frame's fixed cost).
    if (frameMs <= 0 || framePoints < MinimumFramePoints / 2)
        return;
    const double sample = frameMs / static_cast<double>(framePoints);
    if (frameRefined)
        refineMsPerPoint = Smoothed(refineMsPerPoint, sample);
    else
        movingMsPerPoint = Smoothed(movingMsPerPoint, sample);
}

const PointBudget::DrawList &PointBudget::DrawnParts()
{
    // Built at most once per frame; BeginFrame invalidates it.
    if (drawnListValid)
        return drawnList;
    drawnListValid = true;
    drawnList.Clear();
    if (vertices == 0)
        return drawnList;
    if (FullDetail()) {
        drawnList.First.push_back(0);
        drawnList.Count.push_back(vertices);
        drawnList.Points = vertices;
        return drawnList;
    }
    drawnList.SampleStride = sampleStride;
    drawnList.SamplePoints = drawnList.Points = SampleVertices(vertices, sampleStride);
    AppendChunks(0, drawnChunks, drawnList);
    return drawnList;
}

void PointBudget::AppendChunks(int from, int to, DrawList &list)
{
    // An empty slice must stop here, since scratch.front() below needs an element.
    if (from >= to)
        return;
    scratch.assign(order.begin() + from, order.begin() + to);
    // Sorting puts neighbours side by side so that they merge: chunks 4, 2, 3 become one range
    // instead of three.
    std::sort(scratch.begin(), scratch.end());
    const auto appendRange = [&](int firstChunk, int endChunk) {
        const long long first = static_cast<long long>(firstChunk) * ChunkVertices;
        // The last chunk may be short: of 100000 vertices, chunk 1 holds 34464. The product is
        // taken in long long because an end chunk of 32768 would reach 2^31.
        const long long end = std::min<long long>(static_cast<long long>(endChunk) * ChunkVertices, vertices);
        if (end <= first)
            return;
        list.First.push_back(static_cast<int>(first));
        list.Count.push_back(static_cast<int>(end - first));
        list.Points += end - first;
    };
    // Neighbouring chunks become one range.
    int runStart = scratch.front(), runEnd = runStart + 1;
    for (size_t i = 1; i < scratch.size(); ++i) {
        if (scratch[i] == runEnd) {
            ++runEnd;
            continue;
        }
        appendRange(runStart, runEnd);
        runStart = scratch[i];
        runEnd = runStart + 1;
    }
    appendRange(runStart, runEnd);
}
