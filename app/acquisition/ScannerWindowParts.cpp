#include "app/acquisition/ScannerWindowParts.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/Globals.h"
#include "app/profile2d/ScannerDrawingThread2D.h"
#include "app/profile2d/WaitingFor2ScannsThread.h"
#include "app/profile2d/forms/Chart2D.h"
#include "app/stream/PointStreamSource.h"

#include <QTimer>

// Each operation reaches the piece that owns it through the program's globals. Operations whose
// piece is not part of this build answer "none" and do nothing.

namespace acquisition {

int ScannerWindowParts::SelectedSource() { return SourceProfileSensor; }

bool ScannerWindowParts::ProfileSensorConnected(int) { return false; }
double ScannerWindowParts::SensorZStart() { return 0.0; }
double ScannerWindowParts::SensorZRange() { return 0.0; }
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
void ScannerWindowParts::CreateScannerDrawingThread2D()
{
    if (window.DrawingThread2D != nullptr)
        return;
    auto* thread = new TScannerDrawingThread2D(true);
    thread->Chart = window.Chart2D;
    thread->FreeOnTerminate = false;
    thread->Paused = false;
    window.DrawingThread2D = thread;
    thread->Start();
}

void ScannerWindowParts::Set2DPaused(bool paused)
{
    if (window.DrawingThread2D != nullptr)
        window.DrawingThread2D->Paused = paused;
}

void ScannerWindowParts::DeleteScannerDrawingThread2D()
{
    TScannerDrawingThread2D* thread = window.DrawingThread2D;
    if (thread == nullptr)
        return;
    thread->Terminate();
    thread->WaitFor();
    delete thread;
    window.DrawingThread2D = nullptr;
}

// The chart keeps the axes it has; it has no automatic scaling of its own.
void ScannerWindowParts::SetChartAxesAutomatic() {}
void ScannerWindowParts::SetChartAutomaticWithOffsets() {}
void ScannerWindowParts::SetChartSensorRangeAxes() {}

// ---- Save-waiting thread ----
void ScannerWindowParts::CreateSaveWaitThread()
{
    if (window.SaveWaitThread != nullptr)
        return;
    profile2d::SaveWaitContext context;
    // The acquisition thread is replaced only while this thread does not exist (the window is closed
    // first), so the event stays valid while it is waited on.
    context.ProfileEvent = [this]() -> platform::AutoResetEvent* {
        CScannerThread* thread = window.SensorThreads[0];
        return thread != nullptr && thread->ProfileEventValid ? &thread->ProfileEvent : nullptr;
    };
    context.SensorConnected = [this] { return ProfileSensorConnected(0); };
    context.SensorZStart = [this] { return SensorZStart(); };
    context.SensorZRange = [this] { return SensorZRange(); };
    context.ProfileXZ = window.ProfileXZ;
    context.ProfileIntensity = window.ProfileIntensity;
    context.DrawingThread2D = window.DrawingThread2D;
    auto* thread = new CWaitingFor2ScannsThread(true, std::move(context));
    thread->StopRequested = false;
    thread->FreeOnTerminate = false;
    window.SaveWaitThread = thread;
    thread->Start();
}

void ScannerWindowParts::DeleteSaveWaitThread()
{
    CWaitingFor2ScannsThread* thread = window.SaveWaitThread;
    if (thread == nullptr)
        return;
    thread->Terminate();
    thread->StopRequested = true;
    thread->WaitFor();
    delete thread;
    window.SaveWaitThread = nullptr;
}

// ---- Point-stream client ----
bool ScannerWindowParts::StreamConnected() { return window.StreamSource && window.StreamSource->StreamConnected; }

std::atomic<unsigned>* ScannerWindowParts::StreamProfileCounter()
{
    return window.StreamSource ? &window.StreamSource->Processor.StreamProfileCounter : nullptr;
}

void ScannerWindowParts::SyncStreamStepping()
{
    if (!window.StreamSource)
        return;
    pointstream::StreamStepping& stepping = window.StreamSource->Processor.Stepping;
    stepping.UseEncoder = window.Stepping.UseEncoder.load();
    stepping.Rotary = window.Stepping.Rotary.load();
    stepping.TimePaused = window.Stepping.PauseTag != 0;
}

void ScannerWindowParts::AttachStreamSink()
{
    if (window.StreamSource)
        window.StreamSource->AttachSink(this);
}

void ScannerWindowParts::DetachStreamSink()
{
    if (window.StreamSource)
        window.StreamSource->DetachSink();
}

void ScannerWindowParts::AppendProfileAtDistance(const std::complex<double>* xz, const std::uint8_t* intensity,
                                                 double distance)
{
    AppendByDistance(xz, intensity, distance);
}

void ScannerWindowParts::AppendProfileAtEncoderCount(const std::complex<double>* xz, const std::uint8_t* intensity,
                                                     int encoderCount)
{
    AppendRotary(xz, intensity, encoderCount);
}

void ScannerWindowParts::ClearCloud()
{
    const std::lock_guard guard(renderLock);
}

void ScannerWindowParts::PutInto2DSlot(const std::complex<double>* xz, int slot)
{
    if (TScannerDrawingThread2D* thread = window.DrawingThread2D) {
        thread->RawPoints = true;
        thread->SetComplexVector(xz, slot);
    }
}

void ScannerWindowParts::Set2DSlotCount(int count)
{
    if (TScannerDrawingThread2D* thread = window.DrawingThread2D)
        thread->SetSlotCount(count);
}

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
