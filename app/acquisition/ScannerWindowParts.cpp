#include "app/acquisition/ScannerWindowParts.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/Globals.h"

#include <QTimer>

// Each operation reaches the piece that owns it through the program's globals. Operations whose
// piece is not part of this build answer "none" and do nothing.

namespace acquisition {

int ScannerWindowParts::SelectedSource() { return SourceProfileSensor; }

bool ScannerWindowParts::ProfileSensorConnected(int) { return false; }
bool ScannerWindowParts::ReadSensorInfoText(std::string&) { return false; }

// ---- Render thread ----
void ScannerWindowParts::CreateOpenGLThread(QWidget*) {}
void ScannerWindowParts::DeleteOpenGLThread()
{
    const std::lock_guard guard(renderLock);
}
bool ScannerWindowParts::RenderExists() { return false; }
void ScannerWindowParts::SetRenderPaused(bool) {}
void ScannerWindowParts::RenderResize() {}
void ScannerWindowParts::SetSteppingKind(int) {}
void ScannerWindowParts::SetRotary(bool) {}
void ScannerWindowParts::SetRadiusOffset(double) {}
void ScannerWindowParts::SetAngle(double) {}
void ScannerWindowParts::SetRenderView(double, double, double, double, double) {}
bool ScannerWindowParts::GetRenderScale(double[3]) { return false; }
void ScannerWindowParts::SetRenderScale(const double[3]) {}
void ScannerWindowParts::SetZoomStep(double) {}
double ScannerWindowParts::EyeDistance() { return 0.0; }
double ScannerWindowParts::ZoomValue() { return 0.0; }
void ScannerWindowParts::ClearMiddleButtonNavigation() {}
int ScannerWindowParts::RenderFps() { return 0; }

bool ScannerWindowParts::Exists()
{
    const std::lock_guard guard(renderLock);
    return RenderExists();
}
void ScannerWindowParts::SetHeightRange(double)
{
    const std::lock_guard guard(renderLock);
}
void ScannerWindowParts::AppendByDistance(const std::complex<double>*, const unsigned char*, double)
{
    const std::lock_guard guard(renderLock);
}
void ScannerWindowParts::AppendRotary(const std::complex<double>*, const unsigned char*, int)
{
    const std::lock_guard guard(renderLock);
}
void ScannerWindowParts::Delete3DObject()
{
    const std::lock_guard guard(renderLock);
}

// ---- 2D drawing thread and chart ----
void ScannerWindowParts::CreateScannerDrawingThread2D() {}
void ScannerWindowParts::Set2DPaused(bool) {}
void ScannerWindowParts::DeleteScannerDrawingThread2D() {}
void ScannerWindowParts::SetChartAxesAutomatic() {}
void ScannerWindowParts::SetChartSensorRangeAxes() {}
void ScannerWindowParts::SetChartAutomaticWithOffsets() {}

// ---- Save-waiting thread ----
void ScannerWindowParts::CreateSaveWaitThread() {}
void ScannerWindowParts::DeleteSaveWaitThread() {}

// ---- Point-stream client ----
void ScannerWindowParts::InitStreamClient() {}
bool ScannerWindowParts::StreamConnected() { return false; }
std::atomic<unsigned>* ScannerWindowParts::StreamProfileCounter() { return nullptr; }

// ---- 3D sensor ----
bool ScannerWindowParts::Sensor3DOpen() { return false; }
bool ScannerWindowParts::Sensor3DStatusGood() { return false; }
void ScannerWindowParts::FillSensor3DControls() {}
bool ScannerWindowParts::CameraWindowShowing() { return false; }
void ScannerWindowParts::StartReconnectNotice() { window.TimerReconnect->stop(); }

// ---- Profile-sensor settings dialog ----
void ScannerWindowParts::SyncExposureBars() {}
ILiveProfileSink* ScannerWindowParts::LiveProfileSink() { return nullptr; }

// ---- 3D page ----
void ScannerWindowParts::BuildColourGradient() {}
void ScannerWindowParts::StoreGradientPositions() {}
void ScannerWindowParts::ResetPivot() {}

}  // namespace acquisition
