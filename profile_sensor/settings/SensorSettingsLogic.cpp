/*
 * Does the arithmetic behind the sensor settings dialog in free functions that keep no state, so
 * the caller passes in the connection state, matrix size and ROI. One group turns operator input
 * into an exposure, a rate estimate and a matrix window. Another maps the search ROI between
 * sensor and view pixels: MatrixViewGeometry fixes the scale, RoiOnView and HandleCentre go from
 * sensor to view, and DragEdge goes back. ComputeRoiStatistics and PixelsToMatrixPoints shift raw
 * columns to the matrix centre, which is the origin the ROI uses.
 */
#include "profile_sensor/settings/SensorSettingsLogic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace sensorsettings
{

int ExposureLimit(int frequency)
{
    if (frequency <= 0)
        return MaxExposure;
    // 1000 Hz gives 1000 - 40 = 960; 20000 Hz gives 10, which is raised to 35; 179 Hz gives 5546,
    // which is cut to 5000.
    const int limit = 1000000 / frequency - 40;
    return std::clamp(limit, MinExposureLimit, MaxExposure);
}

int ClampExposureEdit(int value, int limit)
{
    value = std::clamp(value, 1, MaxExposure);
    // The limit is applied last and so wins: 6000 with a limit of 960 becomes 5000, then 960.
    return std::min(value, limit);
}

int EstimateProfileRate(std::string_view heightText, int sensorColumns, int shutterTime)
{
    double lines = 0;
    const char *end = heightText.data() + heightText.size();
    // from_chars stops at the first character it can't use, so comparing stop with end rejects
    // text such as "12a". It also accepts "inf" and "nan", which is why the result is tested for
    // being finite.
    const auto [stop, error] = std::from_chars(heightText.data(), end, lines);
    // Zero or negative lines would make the power formula infinite.
    if (heightText.empty() || error != std::errc() || stop != end || !std::isfinite(lines) || lines <= 0)
        return 0;
    const double e = shutterTime > 0 ? 1000000.0 / shutterTime : std::numeric_limits<double>::infinity();
    double r;
    // With 1024 lines the 1280-column formula gives about 203. With 2048 lines the other one gives
    // about 179.
    if (sensorColumns == 1280)
        r = 1000000.0 / ((0.003458273 * sensorColumns + 0.073443424) * lines + 56) * 0.95;
    else
        r = 149359.5 * std::pow(lines, -0.8678007147) - 20;
    // The slower of exposure and readout decides: an exposure of 5000 allows 200, so a readout
    // estimate of 203 becomes 200.
    const double rate = std::min(e, r);
    // The power formula drops below zero for very large line counts because of its - 20.
    if (!(rate > 0))
        return 0;
    // The cap keeps the cast within int: a tiny line count with no exposure limit could otherwise
    // give a rate no int can hold.
    return static_cast<int>(std::min(rate, 1e9));
}

MatrixWindow CorrectMatrixWindow(int startZ, int amountOfLines, bool connected, int matrixHeight)
{
    MatrixWindow window{startZ, std::max(amountOfLines, MinMatrixLines), false};
    const bool heightKnown = connected && matrixHeight > 0; // 0: the sensor's record could not be read
    // Added as long long because two large typed values could overflow int.
    if (heightKnown && static_cast<long long>(window.startZ) + window.amountOfLines > matrixHeight) {
        // Start 1000 with 100 lines on a height of 1024 keeps 24 lines; start 1030 would leave -6
        // and falls back to the whole matrix.
        window.amountOfLines = matrixHeight - window.startZ;
        if (window.amountOfLines < 1) {
            window.wrongInput = true;
            window.startZ = 0;
            window.amountOfLines = matrixHeight;
        }
    }
    return window;
}

SignalColors ColorsOfEntry(int index, int typeOfPeak)
{
    if (typeOfPeak == 1 && index % 2 == 1)
        return {Red, Orange};
    return {White, Yellow};
}

MatrixSize MatrixViewSize(bool connected, int recordWidth, int recordHeight)
{
    MatrixSize size;
    if (connected) {
        size.columns = recordWidth > 0 ? recordWidth : DefaultMatrixSize;
        size.rows = recordHeight > 0 ? recordHeight : DefaultMatrixSize;
    }
    return size;
}

// The scale uses size - 1 so that the last row lands on the last pixel: with 300 pixels and 2048
// rows, row 2048 maps to 299. The matrix size must not be zero, which MatrixViewSize ensures.
MatrixViewGeometry::MatrixViewGeometry(int viewWidth, int viewHeight, MatrixSize size)
    : width(viewWidth), height(viewHeight), kx((viewWidth - 1.0) / size.columns), kz((viewHeight - 1.0) / size.rows)
{
}

RoiRect RoiOnView(const MatrixViewGeometry &view, const double roi[4])
{
    return {view.X(roi[0]), view.Y(roi[1]), view.X(roi[2]), view.Y(roi[3])};
}

void HandleCentre(const RoiRect &r, RoiEdge edge, double &x, double &y)
{
    switch (edge) {
    case RoiEdge::Left:
        x = r.x1, y = (r.y1 + r.y2) / 2;
        break;
    case RoiEdge::Right:
        x = r.x2, y = (r.y1 + r.y2) / 2;
        break;
    case RoiEdge::Top:
        x = (r.x1 + r.x2) / 2, y = r.y1;
        break;
    case RoiEdge::Bottom:
        x = (r.x1 + r.x2) / 2, y = r.y2;
        break;
    case RoiEdge::None:
        x = y = 0;
        break;
    }
}

RoiEdge HitHandle(const MatrixViewGeometry &view, const double roi[4], int x, int y)
{
    const RoiRect rect = RoiOnView(view, roi);
    for (RoiEdge edge : {RoiEdge::Left, RoiEdge::Right, RoiEdge::Top, RoiEdge::Bottom}) {
        double cx, cy;
        HandleCentre(rect, edge, cx, cy);
        // The comparisons are strict, so a handle centred at 150 is hit from 146 to 154. Where
        // handles overlap, the order of the loop decides.
        if (x > cx - HandleHalf && x < cx + HandleHalf && y > cy - HandleHalf && y < cy + HandleHalf)
            return edge;
    }
    return RoiEdge::None;
}

void DragEdge(const MatrixViewGeometry &view, RoiEdge edge, int x, int y, double roi[4])
{
    if (view.kx == 0 || view.kz == 0)
        return; // a view of no size maps nothing
    // Columns count from the middle of the view, so x is shifted before scaling: in a 300 pixel
    // view, x = 150 is column 0.
    const int half = view.width / 2;
    switch (edge) {
    case RoiEdge::Left:
        roi[0] = (x - half) / view.kx;
        break;
    case RoiEdge::Right:
        roi[2] = (x - half) / view.kx;
        break;
    case RoiEdge::Top:
        roi[1] = y / view.kz;
        break;
    case RoiEdge::Bottom:
        roi[3] = y / view.kz;
        break;
    case RoiEdge::None:
        break;
    }
}

void ResetRoi(MatrixSize size, double roi[4])
{
    roi[0] = -size.columns / 2.0;
    roi[1] = 0;
    roi[2] = size.columns / 2.0;
    roi[3] = size.rows;
}

structScannerStatistics ComputeRoiStatistics(int n, const float *pixels, const std::int32_t *intensity,
                                             const std::int32_t *width, int columns, const double roi[4])
{
    structScannerStatistics result;
    // Integer division, as in PixelsToMatrixPoints, so that both place a point in the same column.
    const double centre = (columns > 0 ? columns : DefaultMatrixSize) / 2;
    long long intensitySum = 0, widthSum = 0;
    int good = 0;
    for (int j = 0; j < n; ++j) {
        if (intensity[j] <= 0)
            continue;
        const double column = pixels[2 * j] - centre, row = pixels[2 * j + 1];
        if (column < roi[0] || column > roi[2] || row < roi[1] || row > roi[3])
            continue;
        // Raw 63 becomes 15 and is weak, raw 64 becomes 16 and is good, and raw 1020 or more
        // becomes 255 and is saturated.
        const int value = std::min(intensity[j] / 4, 255);
        ++result.AmountOfPoints;
        intensitySum += value;
        widthSum += width[j];
        good += value >= 16 && value < 255;
    }
    if (result.AmountOfPoints > 0) {
        result.AverageIntensity = static_cast<double>(intensitySum) / result.AmountOfPoints;
        result.AverageWidth = static_cast<double>(widthSum) / result.AmountOfPoints;
        result.PercentGoodPoints = 100.0 * good / result.AmountOfPoints;
    }
    return result;
}

void PixelsToMatrixPoints(int n, const float *pixels, const std::int32_t *intensity, int columns,
                          std::complex<double> *matrixPoints)
{
    const double centre = (columns > 0 ? columns : DefaultMatrixSize) / 2;
    // Entries keep their index, so a point still matches its neighbours in the other per-entry
    // buffers.
    for (int j = 0; j < n; ++j)
        matrixPoints[j] = intensity[j] > 0 ? std::complex<double>(pixels[2 * j] - centre, pixels[2 * j + 1])
                                           : std::complex<double>(0, 0);
}

} // namespace sensorsettings
