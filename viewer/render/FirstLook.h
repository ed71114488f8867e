#pragma once
#include <array>

#include "viewer/render/NavigationMath.h"

struct PointRecord;

namespace viewnav
{

// Everything of the camera the operator moves: translation (3), rotation (2), wheel counter (1),
// extra translation (3) and pivot (3). Automatic rotation is not part of it.
using CameraPose = std::array<double, 12>;

// The ball the first look puts in view.
struct CloudSphere {
    Vec3d Centre;
    double Radius = 0.0;
};

// The first look at a new cloud: frames the cloud once when its first data arrives, and again each
// time the still growing cloud has outgrown the framed ball by OutgrowFactor, until the operator
// moves the view; then it leaves the camera alone until the next cloud begins. A cloud begins when
// the store's content generation changes or its count drops (erase, restart, load, scan).
// Owner: the render thread alone.
class FirstLook
{
public:
    static constexpr double OutgrowFactor = 1.5;
    // Smallest radius framed: a single point is shown from a few units away, not from inside.
    static constexpr double MinimumRadius = 1.0;
    // Records scanned for the bounds in one step at most; a larger jump is sampled evenly.
    static constexpr int MaxSamplesPerStep = 1 << 20;

    // One frame's look, with the store locked: whether the camera is to frame Target() now.
    // camera: the pose the frame was drawn with.
    bool Step(const PointRecord *points, int count, unsigned generation, const CameraPose &camera);
    const CloudSphere &Target() const { return target; }
    // The pose the caller set when it framed Target().
    void Framed(const CameraPose &camera);

private:
    enum class State { Waiting, Framed, LeftToOperator };

    void BeginCloud(unsigned generation);
    void ExtendBounds(const PointRecord *points, int count);
    bool Outgrown() const;
    CloudSphere BoundingSphere() const;

    State state = State::Waiting;
    unsigned seenGeneration = 0;
    int seenCount = 0;
    int scannedUpTo = 0;
    bool anyPoint = false;
    Vec3d low, high;
    CloudSphere target;
    CameraPose framedPose{};
};

// Distance from the camera to a ball's centre at which the ball fills the narrower side of the 45
// degree view of a panel with this width / height, with a small margin.
double FramingDistance(double radius, double aspect);

} // namespace viewnav
