#include "viewer/render/PointBudget.h"

#include <algorithm>

namespace
{
long long CeilDiv(long long a, long long b)
{
    return (a + b - 1) / b;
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

double Smoothed(double previous, double sample)
{
    return previous <= 0 ? sample : 0.5 * previous + 0.5 * sample;
}
} // namespace

void PointBudget::DrawList::Clear(int stride)
{
    Stride = stride;
    Phases.clear();
    Points = 0;
}

PointBudget::PointBudget()
{
    // Sized once for the sparsest sample, so frames never allocate.
    order.reserve(MaxStride);
    newPhases.Phases.reserve(MaxStride);
    drawnList.Phases.reserve(MaxStride);
}

long long PointBudget::PhaseVertices(int vertexCount, int stride, int phase)
{
    return phase < vertexCount ? CeilDiv(vertexCount - phase, stride) : 0;
}

void PointBudget::BuildOrder(int count, std::vector<int> &order)
{
    order.clear();
    int bits = 0;
    while ((1LL << bits) < count)
        ++bits;
    const unsigned span = 1u << bits;
    for (unsigned i = 0; i < span; ++i) {
        const unsigned phase = ReverseBits(i, bits);
        if (phase < static_cast<unsigned>(count))
            order.push_back(static_cast<int>(phase));
    }
}

long long PointBudget::MovingPoints(long long maxPoints) const
{
    maxPoints = std::max(maxPoints, 1LL);
    if (movingMsPerPoint <= 0)
        return maxPoints;
    const auto fitting = static_cast<long long>(MovingFrameMs / movingMsPerPoint);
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
    vertices = static_cast<int>(CeilDiv(records, step));
    restart = changed;
    frameRefined = false;
    drawnListValid = false;
    if (changed) {
        lastChangeMs = nowMs;
        const long long budget = std::max(MovingPoints(maxPoints), 1LL);
        stride = static_cast<int>(std::clamp<long long>(CeilDiv(vertices, budget), 1, MaxStride));
        BuildOrder(stride, order);
        drawnPhases = 0;
    }
    newPhases.Clear(stride);
    moving = nowMs - lastChangeMs < StillMs;
    if (vertices == 0) {
        drawnPhases = stride;
        framePoints = 0;
        return;
    }
    if (restart) {
        AddPhases(1);
    } else if (!moving && !FullDetail()) {
        const long long perPhase = std::max(PhaseVertices(vertices, stride, 0), 1LL);
        // Rounded: whole phases only, and a frame near its goal rather than always below it.
        const long long phases = (RefinePoints() + perPhase / 2) / perPhase;
        AddPhases(static_cast<int>(std::clamp<long long>(phases, 1, stride - drawnPhases)));
        frameRefined = true;
    }
    framePoints = newPhases.Points;
}

void PointBudget::AddPhases(int count)
{
    for (int i = 0; i < count && drawnPhases < stride; ++i, ++drawnPhases) {
        const int phase = order[static_cast<size_t>(drawnPhases)];
        newPhases.Phases.push_back(phase);
        newPhases.Points += PhaseVertices(vertices, stride, phase);
    }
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

const PointBudget::DrawList &PointBudget::DrawnPhases()
{
    if (drawnListValid)
        return drawnList;
    drawnListValid = true;
    if (FullDetail()) {
        drawnList.Clear(1);
        if (vertices > 0) {
            drawnList.Phases.push_back(0);
            drawnList.Points = vertices;
        }
        return drawnList;
    }
    drawnList.Clear(stride);
    for (int i = 0; i < drawnPhases; ++i) {
        drawnList.Phases.push_back(order[static_cast<size_t>(i)]);
        drawnList.Points += PhaseVertices(vertices, stride, order[static_cast<size_t>(i)]);
    }
    return drawnList;
}
