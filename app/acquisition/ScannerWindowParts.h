#pragma once
#include "pointstream/ProfileSink.h"
#include "profile_sensor/acquisition/ScannerThread.h"
#include "sensor3d/forms/FacetorControlPanel.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class QObject;
class QWidget;
class TDlgNewScannerWindow;
class Program;

namespace acquisition
{

// Everything the acquisition window asks of the pieces other subsystems own: the render thread, the
// 2D drawing and save-waiting threads, the point-stream client, the 3D sensor and the profile-sensor
// settings dialog. Each operation does nothing (or answers "none") while its piece is not built in.
// Owner: the UI thread, except the profile-sink operations, which the acquisition and point-stream
// threads call; renderLock keeps an append from running while the render thread (whose stop callback the
// cloud's appender calls) is being deleted.
class ScannerWindowParts : public pointstream::IStreamSink
{
public:
    ScannerWindowParts(TDlgNewScannerWindow &window, Program &program) : window(window), program(program) {}

    // Profile-sensor driver.
    bool ProfileSensorConnected(int index);
    double SensorZStart();
    double SensorZRange();
    // The measuring-range trapezoid (height, width) while the profile sensor is connected.
    bool SensorTrapezoid(double &height, double &width);
    // The sensor's information text ("TEXT"); false when it cannot be read.
    bool ReadSensorInfoText(std::string &text);

    // Render thread (the program's OpenGLThread slot); the 3D view opens the program's cloud session.
    void CreateOpenGLThread(QWidget *panel);
    void DeleteOpenGLThread();
    bool RenderExists();
    // Whether target is the render thread's window, where the 3D panel's mouse and wheel events arrive.
    bool IsRenderWindow(const QObject *target);
    void SetRenderPaused(bool paused);
    void RenderResize();
    void SetSteppingKind(int kind); // 0 encoder, 1 time
    void SetRotary(bool rotary);
    void SetRadiusOffset(double offset);
    void SetAngle(double angle);
    void SetRenderView(double tx, double ty, double tz, double rx, double ry);
    bool GetRenderScale(double scale[3]);
    void SetRenderScale(const double scale[3]);
    void SetZoomStep(double step);
    double EyeDistance();
    double ZoomValue();
    int RenderFps();

    // The profile sink of every source, called from the acquisition and point-stream threads (ClearCloud
    // also from the UI thread).
    bool TakesProfiles() override;
    void SetHeightRange(double zEnd) override;
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double distance) override;
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int encoderCount) override;
    void ClearCloud() override;

    // 2D drawing thread and chart.
    void CreateScannerDrawingThread2D();
    void Set2DPaused(bool paused);
    void DeleteScannerDrawingThread2D();
    void SetChartAxesAutomatic();
    void SetChartSensorRangeAxes();
    void SetChartAutomaticWithOffsets();

    // Save-waiting thread.
    void CreateSaveWaitThread();
    void DeleteSaveWaitThread();

    // Point-stream client.
    bool StreamConnected();
    std::atomic<unsigned> *StreamProfileCounter();
    // Why the stream's latest packets were refused; null when none was or there is no stream.
    const char *StreamRefusal();
    // The stream reads the same stepping controls as the acquisition loop.
    void SyncStreamStepping();
    void AttachStreamSink();
    void DetachStreamSink();
    // Writes the stream's current profile to a file the operator chooses; says so when none has come.
    void SaveStreamProfile2D();

    // The stream's 2D slots, called from its receive thread.
    void PutInto2DSlot(const std::complex<double> *xz, int slot) override;
    void Set2DSlotCount(int count) override;

    // 3D sensor.
    bool Sensor3DOpen();
    bool Sensor3DStatusGood();
    void FillSensor3DControls();
    // The 3D-sensor controls' device, settings model and dialogs (the program's DlgFacetor,
    // DlgFacetorSettings, DlgPassword); a null device while they do not exist.
    sensor3d::FacetorControlPanel::Links Sensor3DLinks();
    // Stops a running 3D scan or live-picture run and waits for it; false when there is no 3D-sensor device.
    bool StopSensor3DScan();
    bool CameraWindowShowing();

    // Profile-sensor settings dialog: its two exposure scroll bars from the driver's exposure times.
    void SyncExposureBars();
    ILiveProfileSink *LiveProfileSink();

private:
    TDlgNewScannerWindow &window;
    Program &program;
    std::unique_ptr<ILiveProfileSink> liveProfileSink;
    std::recursive_mutex renderLock;
};

} // namespace acquisition
