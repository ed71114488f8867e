#pragma once
#include <algorithm>

constexpr int DefaultPointBudget = 2000000;
constexpr int MinimumPointBudget = 100000;
constexpr int MaximumPointBudget = 72000000; // the 3D store's capacity
// Budget value within its limits.
inline int ClampPointBudget(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, MinimumPointBudget, MaximumPointBudget));
}

namespace viewer
{

// The 3D view's and the cloud building's part of the program settings: view position, colours, tools,
// stepping and the point budget.
// Owner: the UI thread writes it. The acquisition and render threads read single members; the
// acquisition thread writes CurrentEncoderValue. Every member is one int, double or bool, read and
// written whole.
struct ViewSettings {
    double EncoderFactor = 1.0;
    double CurrentEncoderValue = 0.0;
    double RadiusOffset = 0.0;
    double Angle3D = 0.0;
    bool UseIntensityAsColor = false;
    double MmStepTime = 1.0;
    int DrawingStep = 1; // not stored
    bool AutoscaleColor = false;
    bool DrawAxisInOpenGL = false;
    double AdditionalX = 0.0, AdditionalY = 0.0, AdditionalZ = 0.0;
    double RotateX = 0.0, RotateY = -4.0;
    double TranslateX = 0.0, TranslateY = 0.0, TranslateZ = 300.0;
    int ScrollBoxStartGradient3D = 4095;
    int ScrollBoxEndGradient3D = 0;
    int MouseOldXCoordRotation = 0, MouseOldYCoordRotation = 0;
    int MouseOldXCoordMovement = 0, MouseOldYCoordMovement = 0, MouseOldZCoordMovement = 0;
    int AutoRotAxis = 0;
    bool AutoRotation = false;
    double AutoRotationSpeed = 0.0;
    bool GridRotation = true;
    bool PointPicking = false;
    int MaxAmountOfProfiles = 5000;
    bool StopOnCollect = false;
    int PointSize = 3; // not stored
    // Most points the 3D view draws per frame while the view moves or data arrives; stored last,
    // so files without it still load. Kept within MinimumPointBudget..MaximumPointBudget.
    int PointBudget = DefaultPointBudget;

    double GetEncoderFactor() const { return EncoderFactor; }
    void SetEncoderFactor(double value) { EncoderFactor = value; }
    double GetCurrentEncoderValue() const { return CurrentEncoderValue; }
    void SetCurrentEncoderValue(double value) { CurrentEncoderValue = value; }
};

} // namespace viewer
