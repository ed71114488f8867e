/*
 * Creates, feeds and stops the acquisition window's three worker threads: the render thread, the
 * 2D drawing thread and the save-waiting thread. It is also the path by which sources deliver
 * profiles, into the point cloud through the Append methods and into the 2D chart through the
 * slots. The thread pointers live in the window and the program context, and a null pointer means
 * that the thread does not exist. Creating a thread twice or deleting a missing one does nothing.
 * The render lock keeps creation, deletion, appending and clearing of the 3D side apart. The
 * save-waiting thread takes the 2D thread's pointer when it is made, so the 2D thread has to be
 * created before it and deleted after it.
 */
#include "app/acquisition/ScannerWindowParts.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/acquisition/ProgramContext.h"
#include "app/profile2d/ScannerDrawingThread2D.h"
#include "app/profile2d/WaitingFor2ScannsThread.h"
#include "app/profile2d/forms/Chart2D.h"
#include "platform/Thread.h"
#include "platform/ui/UserDialogs.h"
#include "profile_sensor/DaxGLScanner.h"
#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"
#include "viewer/render/ColorLegend.h"
#include "viewer/render/MeasuringSession.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/RenderWindow.h"
#include "viewer/render/RenderWindowWiring.h"
#include "viewer/render/Viewer3DTools.h"
#include <QMenu>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <vector>

#include <QTimer>

namespace acquisition
{

bool ScannerWindowParts::ProfileSensorConnected()
{
    return program.ProfileSensor.GetScannerStatus() != 0;
}
bool ScannerWindowParts::SensorTrapezoid(double &height, double &width)
{
    // On false, height and width are left untouched, so the caller must not read them.
    if (!window.Layout().SensorInfo || !ProfileSensorConnected())
        return false;
    const structScannerRanges ranges = program.ProfileSensor.GetRanges();
    // The imaginary part is the height and the real part the width. With NearLeft at (-20, 60),
    // FarLeft at (-50, 260) and FarRight at (50, 260), the height is 200 and the width 100. The
    // absolute values make the direction of the axes irrelevant.
    height = std::abs(ranges.NearLeft.imag() - ranges.FarLeft.imag());
    width = std::abs(ranges.FarLeft.real() - ranges.FarRight.real());
    return true;
}

// ---- Render thread ----
void ScannerWindowParts::CreateOpenGLThread(QWidget *panel)
{
    // Held until the thread has started, so an append from a source's thread cannot meet a
    // half-configured mapping.
    const std::lock_guard guard(renderLock);
    if (program.OpenGLThread != nullptr)
        return;
    TProgramSettings &settings = program.Settings;
    program.Cloud.RestartMapping();
    auto *thread = new TOpenGLThread(panel, settings, program.Cloud);
    // DeleteOpenGLThread deletes the object itself; a thread that also freed itself would be
    // deleted twice.
    thread->FreeOnTerminate = false;
    thread->Priority = platform::ThreadPriority::Lowest; // its colour workers inherit it
    // Posted, not waited for: the appending thread may hold the render lock that the UI thread wants.
    TDlgNewScannerWindow *owner = &window;
    thread->OnStopGetting = [owner] {
        platform::PostToUiThread([owner] { owner->CallStopGettingDataButtonFromOpenGLThread(); });
    };
    thread->OnAfterLoad = [owner] { owner->EnableDisableSurface(); };
    // From here on the mapping is loaded from the window's controls and the settings. The setters
    // further down drop their value while no render thread exists, so changes made in that time
    // take effect here.
    program.Cloud.Appender.SetTypeOfDrawing(window.RadioButtonTimeBases->isChecked() ? 1 : 0);
    viewer::ProfileAppender &mapping = program.Cloud.Appender;
    // Id 1 is the rotary encoder. Any other id, including the -1 QButtonGroup gives for no
    // selection, counts as not rotary.
    const bool rotary = window.EncoderTypeItems->checkedId() == 1;
    mapping.SetRotary(rotary);
    double offset = 0.0;
    // Text that is not a number sets no offset, rather than forcing 0.
    if (platform::TextToFloat(window.EdtRadiusOffset->text(), offset))
        mapping.SetRadiusOffset(offset);
    mapping.SetTiltAngle(settings.Angle3D);
    mapping.SetRangeXEnd(settings.GetRange().XEnd);
    window.GroupBoxAngleSettings->setVisible(rotary);
    window.GroupBoxRaduisSettings->setVisible(rotary);
    thread->SetGradient(window.Panel3dTools->Legend->WindowTable());
    WireRenderWindow(
        *thread, *window.Navigator, [owner] { return owner->Panel3dTools->NavigateMode(); },
        [owner](QPoint globalPosition) { owner->PopupMenuPicking->popup(globalPosition); }, window.Measuring);
    // The thread starts paused and draws once SetRenderPaused(false) is called, which the window
    // decides by its active tab.
    thread->SetPaused(true);
    program.OpenGLThread = thread;
    // Profiles build the cloud while the 3D view exists.
    program.Cloud.SetViewOpen(true);
    window.Measuring->ViewReplaced();
    thread->Start();
}

void ScannerWindowParts::DeleteOpenGLThread()
{
    const std::lock_guard guard(renderLock);
    TOpenGLThread *thread = program.OpenGLThread;
    if (thread == nullptr)
        return;
    // The view is closed first, so TakesProfiles turns false before the thread goes. The lock lets
    // a running append finish beforehand, and one that waits meanwhile continues after the slot is
    // null. The slot is cleared before the delete so that it never holds a freed pointer.
    program.Cloud.SetViewOpen(false);
    thread->Stop();
    program.OpenGLThread = nullptr;
    delete thread;
}

bool ScannerWindowParts::RenderExists()
{
    return program.OpenGLThread != nullptr;
}

bool ScannerWindowParts::IsRenderWindow(const QObject *target)
{
    // Both null checks matter: without them a null target would match a thread whose window is
    // null.
    return program.OpenGLThread != nullptr && target != nullptr && target == program.OpenGLThread->Window();
}

void ScannerWindowParts::SetRenderPaused(bool paused)
{
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->SetPaused(paused);
}

void ScannerWindowParts::RenderResize()
{
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->MakeResize();
}

void ScannerWindowParts::SetSteppingKind(int kind)
{
    if (program.OpenGLThread != nullptr)
        program.Cloud.Appender.SetTypeOfDrawing(kind);
}

void ScannerWindowParts::SetRotary(bool rotary)
{
    if (program.OpenGLThread != nullptr)
        program.Cloud.Appender.SetRotary(rotary);
}

void ScannerWindowParts::SetRadiusOffset(double offset)
{
    if (program.OpenGLThread != nullptr)
        program.Cloud.Appender.SetRadiusOffset(offset);
}

void ScannerWindowParts::SetAngle(double angle)
{
    if (program.OpenGLThread != nullptr)
        program.Cloud.Appender.SetTiltAngle(angle);
}

int ScannerWindowParts::RenderFps()
{
    // The rate is cut, not rounded: 59.9 shows as 59. Without a render thread it is 0.
    return program.OpenGLThread != nullptr ? static_cast<int>(program.OpenGLThread->Fps) : 0;
}

bool ScannerWindowParts::TakesProfiles()
{
    return program.Cloud.ViewOpen();
}

void ScannerWindowParts::SetHeightRange(double zEnd)
{
    // Passed on even without a render thread, unlike the setters above: CreateOpenGLThread does
    // not set this range itself, so a value given before the view exists would otherwise be
    // dropped.
    program.Cloud.Appender.SetHeightRange(zEnd);
}

// The render lock keeps the render thread (the appender's stop callback) alive during an append.
void ScannerWindowParts::AppendAtDistance(const std::complex<double> *xz, const std::uint8_t *intensity,
                                          double distance)
{
    const std::lock_guard guard(renderLock);
    program.Cloud.Append(xz, intensity, distance);
}

void ScannerWindowParts::AppendAtEncoderCount(const std::complex<double> *xz, const std::uint8_t *intensity,
                                              int encoderCount)
{
    // Takes the same lock as AppendAtDistance, but hands over the encoder count itself instead of
    // a distance.
    const std::lock_guard guard(renderLock);
    program.Cloud.AppendRotary(xz, intensity, encoderCount);
}

void ScannerWindowParts::ClearCloud()
{
    // Keeps the cloud from being emptied in the middle of an append. Without a render thread the
    // cloud is left as it is.
    const std::lock_guard guard(renderLock);
    if (program.OpenGLThread != nullptr)
        program.Cloud.Appender.Delete3DObject();
}

// ---- 2D drawing thread ----
void ScannerWindowParts::CreateScannerDrawingThread2D()
{
    if (window.DrawingThread2D != nullptr)
        return;
    auto *thread = new TScannerDrawingThread2D(true);
    thread->Chart = window.Chart2D;
    thread->FreeOnTerminate = false;
    thread->Priority = platform::ThreadPriority::Lowest;
    thread->Paused = false;
    // Stored before the start, so the window's pointer is already valid when the thread begins to
    // run.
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
    TScannerDrawingThread2D *thread = window.DrawingThread2D;
    if (thread == nullptr)
        return;
    // Terminate asks the thread to end and WaitFor blocks until it has; deleting before that would
    // free an object still in use.
    thread->Terminate();
    thread->WaitFor();
    delete thread;
    window.DrawingThread2D = nullptr;
}

// ---- Save-waiting thread ----
void ScannerWindowParts::CreateSaveWaitThread()
{
    if (window.SaveWaitThread != nullptr)
        return;
    profile2d::SaveWaitContext context;
    // The acquisition thread is replaced only while this thread does not exist (the window is closed
    // first), so the event stays valid while it is waited on.
    context.ProfileEvent = [this]() -> platform::AutoResetEvent * {
        IWindowSource *source = window.SourceInUse();
        return source != nullptr ? source->NextProfileEvent() : nullptr;
    };
    // The sensor's state and ranges are read through calls, so the thread gets the values of the
    // moment it asks, not those from its creation. The calls use this object, which must therefore
    // outlive the thread.
    context.SensorConnected = [this] { return ProfileSensorConnected(); };
    context.SensorZStart = [this] { return program.ProfileSensor.ZStart; };
    context.SensorZRange = [this] { return program.ProfileSensor.ZRange; };
    context.CopyProfile = [this](std::complex<double> *xz, std::uint8_t *intensity) {
        return window.State.Published.CopyTo(xz, intensity);
    };
    // A copy of the pointer: replacing the 2D thread later does not reach this context, so this
    // thread must be recreated with it.
    context.DrawingThread2D = window.DrawingThread2D;
    auto *thread = new CWaitingFor2ScannsThread(true, std::move(context));
    thread->StopRequested = false;
    thread->FreeOnTerminate = false;
    window.SaveWaitThread = thread;
    thread->Start();
}

void ScannerWindowParts::DeleteSaveWaitThread()
{
    CWaitingFor2ScannsThread *thread = window.SaveWaitThread;
    if (thread == nullptr)
        return;
    // Both stop signals are given before WaitFor. Setting StopRequested afterwards could leave the
    // UI thread waiting for a thread that was never told to leave its wait.
    thread->Terminate();
    thread->StopRequested = true;
    thread->WaitFor();
    delete thread;
    window.SaveWaitThread = nullptr;
}

// ---- The stream's 2D slots ----
void ScannerWindowParts::PutInto2DSlot(const std::complex<double> *xz, int slot)
{
    // Without a 2D thread the points are dropped. RawPoints is set before the vector is handed
    // over, and nothing in this class sets it back.
    if (TScannerDrawingThread2D *thread = window.DrawingThread2D) {
        thread->RawPoints = true;
        thread->SetComplexVector(xz, slot);
    }
}

void ScannerWindowParts::Set2DSlotCount(int count)
{
    // The count is not remembered here: given while no 2D thread exists, it is lost and has to be
    // set again after the thread is created.
    if (TScannerDrawingThread2D *thread = window.DrawingThread2D)
        thread->SetSlotCount(count);
}

} // namespace acquisition
