#pragma once
// The two live pictures of the profile sensor settings dialog, drawn into off-screen images, and the
// paint box that shows such an image.
#include "profile_sensor/DaxGLScanner.h"
#include "profile_sensor/settings/SensorSettingsLogic.h"

#include <QImage>
#include <QWidget>

#include <complex>
#include <cstdint>
#include <functional>

namespace sensorsettings
{

struct LinearViewInput {
    const TLinDat *record = nullptr;
    structScannerRanges ranges;
    const std::complex<double> *points = nullptr; // 4096
    const std::uint8_t *intensities = nullptr;    // 4096
    int typeOfPeak = 0;
};

// Whether the linear view has a range to map (X range at end and Z range both non-zero).
bool LinearViewDrawable(const TLinDat &record);
// Measuring range in silver, matrix window in blue, points and intensity pixels in their signal colours.
void DrawLinearView(QImage &image, const LinearViewInput &input);
// Points in sensor pixels in white and the search ROI in blue with its four white handles.
void DrawMatrixView(QImage &image, MatrixSize size, const std::complex<double> *matrixPoints, const double roi[4]);

// A paint box: shows its image, reports mouse presses, moves and releases.
class PaintBox : public QWidget
{
public:
    explicit PaintBox(QWidget *parent = nullptr);
    QImage Bitmap; // drawn off-screen, then shown by update()
    std::function<void(int x, int y)> OnMouseDown, OnMouseMove, OnMouseUp;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace sensorsettings
