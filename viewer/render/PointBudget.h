#pragma once
#include <vector>

// Chooses which stored points the render thread draws in each frame, so a frame stays short
// whatever the cloud size. While the scene changes (camera, data, colours) every frame starts over
// with a sample of single points spread evenly over the whole cloud: every k-th vertex, k chosen so
// the sample fits the moving budget (never whole profiles, so the shape between them stays). Once
// still for StillMs, each frame adds whole chunks of consecutive vertices on top, in bit-reversed
// chunk order (every prefix spreads over the whole cloud), until every chunk is drawn: consecutive
// memory draws at the renderer's full speed, where strided passes would touch every page again.
// The vertices are those of a stream that takes every DrawingStep-th record (vertex v is record
// v * step), so the step thins the cloud on top of the budget.
// Owner: the render thread (plain class, no locking).
class PointBudget
{
public:
    static constexpr double StillMs = 200.0;
    // Frame-time goals the adaptive budgets aim at: 25 frames/s while moving, longer frames while
    // refining (still answering the next mouse move within a tenth of a second).
    static constexpr double MovingFrameMs = 40.0;
    static constexpr double RefineFrameMs = 100.0;
    static constexpr long long MinimumFramePoints = 100000;
    // The sparsest sample holds at least 1 / MaxStride of the cloud's points.
    static constexpr int MaxStride = 1 << 16;
    // Consecutive vertices per refining chunk (about 1.8 MB of records).
    static constexpr int ChunkVertices = 1 << 16;

    // What a frame draws: the sample (vertices 0, SampleStride, 2 * SampleStride, ... when
    // SampleStride > 0) and ranges of consecutive vertices (First[i], Count[i]).
    struct DrawList {
        int SampleStride = 0;
        long long SamplePoints = 0;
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

    // The frame must start from an empty picture (and draws NewParts() into it).
    bool Restart() const { return restart; }
    // What this frame draws first, over the previous frames' picture.
    const DrawList &NewParts() const { return newParts; }
    // Everything drawn since the last restart, this frame's parts included (for a renderer that
    // cannot keep the previous picture); at full detail one range over every vertex.
    const DrawList &DrawnParts();
    bool FullDetail() const { return drawnChunks >= chunkCount; }
    // The picture still grows: refinement has work left once the view is still.
    bool Refining() const { return !FullDetail(); }
    bool Moving() const { return moving; }
    int Vertices() const { return vertices; }
    int ChunkCount() const { return chunkCount; }
    int DrawnChunks() const { return drawnChunks; }
    // Points a frame draws while the scene changes: the budget setting, lowered to what the
    // renderer draws within MovingFrameMs (never below MinimumFramePoints).
    long long MovingPoints(long long maxPoints) const;
    // Points a refining frame adds: what the renderer draws within RefineFrameMs.
    long long RefinePoints() const;

    // Vertices in the sample of one stride among vertexCount.
    static long long SampleVertices(int vertexCount, int stride);
    // The chunks 0..count-1 in the order they are drawn (tests).
    static void BuildOrder(int count, std::vector<int> &order);

private:
    void AppendChunks(int from, int to, DrawList &list);

    std::vector<int> order;
    std::vector<int> scratch;
    DrawList newParts, drawnList;
    bool drawnListValid = false;
    int records = 0, step = 1, vertices = 0, sampleStride = 0, chunkCount = 0, drawnChunks = 0;
    bool restart = true, moving = true, started = false;
    double lastChangeMs = 0;
    // Renderer speed, learnt from the frames: whole frame time per point drawn, apart for moving
    // frames (strided samples, picture cleared) and refining ones (consecutive chunks drawn over the
    // kept picture). Budget = goal / cost converges on frames of the goal's length whatever the
    // frame's fixed cost.
    double movingMsPerPoint = 0, refineMsPerPoint = 0;
    long long framePoints = 0;
    bool frameRefined = false;
};
