#pragma once
#include <vector>

// Chooses which stored points the render thread draws in each frame, so a frame stays short
// whatever the cloud size. The store is cut into chunks of ChunkRecords consecutive records, and
// the chunks are drawn in a fixed order that covers the whole index range evenly at every prefix
// (bit-reversed chunk numbers: first every 2^k-th chunk, then the ones halfway between, ...).
// While the scene changes (camera, data, colours) every frame starts over with at most the
// budget; once it has been still for StillMs, each frame adds up to the refinement budget of new
// chunks on top of what is already drawn, until every chunk is drawn once (full detail).
// The draw lists are in vertex numbers of a stream that takes every DrawingStep-th record
// (vertex v is record v * step), so the step thins the cloud on top of the budget.
// Owner: the render thread (plain class, no locking).
class PointBudget
{
public:
    static constexpr int ChunkRecords = 4096;
    static constexpr double StillMs = 200.0;
    // Frame-time goals the adaptive budgets aim at: short while moving, longer while refining
    // (still responsive to the next mouse move).
    static constexpr double MovingFrameMs = 40.0;
    static constexpr double RefineFrameMs = 100.0;
    static constexpr long long MinimumFramePoints = 100000;

    // Vertex ranges for glMultiDrawArrays; Points is the sum of Count.
    struct DrawList {
        std::vector<int> First;
        std::vector<int> Count;
        long long Points = 0;
        void Clear();
    };

    PointBudget();

    // Starts a frame. records: drawable records; step: DrawingStep (values < 1 count as 1);
    // sceneChanged: anything that changes the picture since the last frame; maxPoints: the
    // budget setting, the most points a frame draws while the scene changes.
    void BeginFrame(int records, int step, bool sceneChanged, double nowMs, long long maxPoints);

    // Reports how long the frame took, including the points it drew, so the budgets adapt.
    void EndFrame(double frameMs);

    // The frame must start from an empty picture (and draws NewRanges() into it).
    bool Restart() const { return restart; }
    // Chunks first drawn in this frame, to be drawn over the previous frames' picture.
    const DrawList &NewRanges() const { return newRanges; }
    // Every chunk drawn since the last restart, this frame's included (for a renderer that cannot
    // keep the previous picture).
    const DrawList &DrawnRanges();
    // Every chunk has been drawn since the last restart.
    bool FullDetail() const { return drawnChunks >= chunkCount; }
    bool Moving() const { return moving; }
    int ChunkCount() const { return chunkCount; }
    int DrawnChunks() const { return drawnChunks; }
    // Points a frame draws while the scene changes (budget setting, lowered to hold MovingFrameMs).
    long long MovingPoints(long long maxPoints) const;
    // Points a refining frame adds: what fits RefineFrameMs, and never less than the frame's fixed
    // cost is worth, so a slow frame overhead cannot stretch the refinement without end.
    long long RefinePoints(long long maxPoints) const;

    // Chunk k of the drawing order for a store of chunkCount chunks (tests).
    static void BuildOrder(int chunkCount, std::vector<int> &order);

private:
    void AppendChunks(int from, int to, DrawList &list);
    int ChunksFor(long long points) const;

    std::vector<int> order;
    std::vector<int> scratch;
    DrawList newRanges, drawnRanges;
    bool drawnRangesValid = false;
    int records = 0, step = 1, chunkCount = 0, drawnChunks = 0;
    bool restart = true, moving = true, refinedThisFrame = false;
    bool started = false;
    double lastChangeMs = 0;
    // Frame time model: a fixed cost per frame (measured on frames that draw few points) plus a
    // cost per point; both 0 until measured.
    double overheadMs = 0;
    bool overheadKnown = false;
    double msPerPoint = 0;
    long long framePoints = 0;
};
