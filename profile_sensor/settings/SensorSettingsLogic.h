#pragma once
// Window-free rules of the profile sensor settings dialog: exposure limit, rate estimate, matrix window
// corrections, signal colours, search ROI geometry and the per-profile ROI statistics.
#include "profile_sensor/DaxGLScanner.h"

#include <cstdint>
#include <string_view>

namespace sensorsettings
{

constexpr int MaxExposure = 5000;
constexpr int MinExposureLimit = 35;
constexpr int MinMatrixLines = 35;
constexpr int DefaultMatrixSize = 2048;

// Longest exposure (us) that fits the profile rate: 1000000 / frequency - 40, within 35..5000;
// frequency 0 (or less) gives 5000.
int ExposureLimit(int frequency);

// Value of the exposure edit: above 5000 becomes 5000, below 1 becomes 1, then capped at limit.
int ClampExposureEdit(int value, int limit);

// Estimated profile rate for the "Height Z" text; 0 when the text is empty, not a whole number or
// not positive. An exposure of 0 sets no limit of its own.
int EstimateProfileRate(std::string_view heightText, int sensorColumns, int shutterTime);

// Corrected matrix window of the "Set" button.
struct MatrixWindow {
    int startZ = 0;
    int amountOfLines = 0;
    bool wrongInput = false; // "Wrong input": the window became 0 .. height
};
// lines below 35 become 35; when connected, a window past matrixHeight is cut at it, and a window
// that keeps no row becomes the whole matrix. A height of 0 (the sensor's record was not read) is
// unknown and cuts nothing: a window of 0 lines must never reach the sensor.
MatrixWindow CorrectMatrixWindow(int startZ, int amountOfLines, bool connected, int matrixHeight);

// RGB colours as 0xRRGGBB.
constexpr std::uint32_t White = 0xFFFFFF, Red = 0xFF0000, Yellow = 0xFFFF00, Blue = 0x0000FF, Silver = 0xC0C0C0,
                        Orange = 0xFFC90E, Black = 0x000000;
struct SignalColors {
    std::uint32_t point;
    std::uint32_t intensity;
};
// typeOfPeak 0 ("Signal 1"): every entry is signal 1; 1 ("Signal 1+2"): odd entries are signal 2.
SignalColors ColorsOfEntry(int index, int typeOfPeak);

// Matrix size the matrix view maps: the record's when connected, else 2048; zero becomes 2048.
struct MatrixSize {
    int columns = DefaultMatrixSize;
    int rows = DefaultMatrixSize;
};
MatrixSize MatrixViewSize(bool connected, int recordWidth, int recordHeight);

// Mapping of the matrix view (W x H pixels) and its search ROI handles.
struct MatrixViewGeometry {
    int width = 0, height = 0;
    double kx = 0, kz = 0;

    MatrixViewGeometry(int viewWidth, int viewHeight, MatrixSize size);
    double X(double column) const { return width / 2.0 + column * kx + 0.5; }
    double Y(double row) const { return row * kz; }
};

enum class RoiEdge { None, Left, Right, Top, Bottom };
constexpr int HandleHalf = 5;

struct RoiRect {
    double x1, y1, x2, y2;
};
// roi: left, top, right, bottom in sensor pixels (columns relative to the matrix centre).
RoiRect RoiOnView(const MatrixViewGeometry &view, const double roi[4]);
// Centre of the handle of edge.
void HandleCentre(const RoiRect &rect, RoiEdge edge, double &x, double &y);
// First handle (left, right, top, bottom) whose open square (centre +- 5) contains (x, y).
RoiEdge HitHandle(const MatrixViewGeometry &view, const double roi[4], int x, int y);
// Moves the dragged edge to the mouse; no clamping, no reordering.
void DragEdge(const MatrixViewGeometry &view, RoiEdge edge, int x, int y, double roi[4]);
// "Reset search ROI": the whole matrix.
void ResetRoi(MatrixSize size, double roi[4]);

// Statistics of one profile from the driver's raw buffers. pixels: n pairs (column, row); a point is
// an entry with a raw intensity above 0. In the ROI: left <= column - columns/2 <= right and
// top <= row <= bottom. Intensity is the 8-bit one (raw / 4, at most 255). A good point is an ROI
// point neither weak (8-bit intensity below 16) nor saturated (255).
structScannerStatistics ComputeRoiStatistics(int n, const float *pixels, const std::int32_t *intensity,
                                             const std::int32_t *width, int columns, const double roi[4]);

// Raw pixels to matrix-view points: (column - columns/2, row), (0, 0) for entries without a point.
void PixelsToMatrixPoints(int n, const float *pixels, const std::int32_t *intensity, int columns,
                          std::complex<double> *matrixPoints);

} // namespace sensorsettings
