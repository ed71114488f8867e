#pragma once
#include <vector>

// Chooses which stored points the render thread draws in each frame, so a frame stays short
// whatever the cloud size. The cloud is sampled point by point, not profile by profile: with a
// stride of k vertices, phase p is the vertices p, p + k, p + 2k, ... so every phase is spread
// evenly over the whole cloud. While the scene changes (camera, data, colours) every frame starts
// over with one phase (k chosen so it fits the moving budget); once still for StillMs, each frame
// adds further phases, in bit-reversed order so the density grows evenly everywhere, until all k
// are drawn (full detail).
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
    // The sparsest sample: a phase of a cloud holds at least 1 / MaxStride of its points.
    static constexpr int MaxStride = 1 << 16;

    // Phases of one stride: each draws the vertices phase, phase + Stride, ... below the vertex count.
    struct DrawList {
        int Stride = 1;
        std::vector<int> Phases;
        long long Points = 0;
        void Clear(int stride);
    };

    PointBudget();

    // Starts a frame. records: drawable records; step: DrawingStep (values < 1 count as 1);
    // sceneChanged: anything that changes the picture since the last frame; maxPoints: the
    // budget setting, the most points a frame draws while the scene changes.
    void BeginFrame(int records, int step, bool sceneChanged, double nowMs, long long maxPoints);

    // Reports how long the frame took, including the points it drew, so the budgets adapt.
    void EndFrame(double frameMs);

    // The frame must start from an empty picture (and draws NewPhases() into it).
    bool Restart() const { return restart; }
    // Phases first drawn in this frame, to be drawn over the previous frames' picture.
    const DrawList &NewPhases() const { return newPhases; }
    // Everything drawn since the last restart, this frame's phases included (for a renderer that
    // cannot keep the previous picture); at full detail one phase of stride 1.
    const DrawList &DrawnPhases();
    bool FullDetail() const { return drawnPhases >= stride; }
    // The picture still grows: refinement has work left once the view is still.
    bool Refining() const { return !FullDetail(); }
    bool Moving() const { return moving; }
    int Vertices() const { return vertices; }
    int Stride() const { return stride; }
    int DrawnPhaseCount() const { return drawnPhases; }
    // Points a frame draws while the scene changes: the budget setting, lowered to what the
    // renderer draws within MovingFrameMs (never below MinimumFramePoints).
    long long MovingPoints(long long maxPoints) const;
    // Points a refining frame adds: what the renderer draws within RefineFrameMs.
    long long RefinePoints() const;

    // Vertices of one phase of a stride among vertexCount.
    static long long PhaseVertices(int vertexCount, int stride, int phase);
    // The phases 0..count-1 in the order they are drawn (tests).
    static void BuildOrder(int count, std::vector<int> &order);

private:
    void AddPhases(int count);

    std::vector<int> order;
    DrawList newPhases, drawnList;
    bool drawnListValid = false;
    int records = 0, step = 1, vertices = 0, stride = 1, drawnPhases = 0;
    bool restart = true, moving = true, started = false;
    double lastChangeMs = 0;
    // Renderer speed, learnt from the frames: whole frame time per point drawn, apart for moving
    // frames (which clear and draw everything) and refining ones (which draw over the kept picture).
    // Budget = goal / cost converges on frames of the goal's length whatever the frame's fixed cost.
    double movingMsPerPoint = 0, refineMsPerPoint = 0;
    long long framePoints = 0;
    bool frameRefined = false;
};
