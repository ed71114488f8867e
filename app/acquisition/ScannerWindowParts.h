#pragma once
#include "pointstream/ProfileSink.h"

#include <complex>
#include <cstdint>
#include <mutex>

class QObject;
class QWidget;
class TDlgNewScannerWindow;

namespace acquisition
{
struct ProgramContext;

// The acquisition window's own threads: the render thread, the 2D drawing and save-waiting threads, and
// the profile sink through which every source's profiles reach the cloud and the 2D chart.
// Owner: the UI thread, except the profile-sink operations, which the acquisition and point-stream
// threads call; renderLock keeps an append from running while the render thread (whose stop callback the
// cloud's appender calls) is being deleted.
class ScannerWindowParts : public pointstream::IStreamSink
{
public:
    ScannerWindowParts(TDlgNewScannerWindow &owner, ProgramContext &context) : window(owner), program(context) {}

    // The measuring-range trapezoid (height, width) while the profile sensor is in use and connected.
    bool SensorTrapezoid(double &height, double &width);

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
    int RenderFps();

    // The profile sink of every source, called from the acquisition and point-stream threads (ClearCloud
    // also from the UI thread).
    bool TakesProfiles() override;
    void SetHeightRange(double zEnd) override;
    void AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity, double distance) override;
    void AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity, int encoderCount) override;
    void ClearCloud() override;
    // The stream's 2D slots, called from its receive thread.
    void PutInto2DSlot(const std::complex<double> *xz, int slot) override;
    void Set2DSlotCount(int count) override;

    // 2D drawing thread.
    void CreateScannerDrawingThread2D();
    void Set2DPaused(bool paused);
    void DeleteScannerDrawingThread2D();

    // Save-waiting thread: writes the source's next profile to the file "Save 2D point cloud" names.
    void CreateSaveWaitThread();
    void DeleteSaveWaitThread();

private:
    bool ProfileSensorConnected();

    TDlgNewScannerWindow &window;
    ProgramContext &program;
    std::recursive_mutex renderLock;
};

} // namespace acquisition
