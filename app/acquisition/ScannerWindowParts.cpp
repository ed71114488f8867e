#include "app/forms/FileRequests.h"
#include "app/acquisition/ScannerWindowParts.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/PasswordDialog.h"
#include "app/forms/Program.h"
#include "app/profile2d/Profile2DFile.h"
#include "app/profile2d/ScannerDrawingThread2D.h"
#include "app/profile2d/WaitingFor2ScannsThread.h"
#include "app/profile2d/forms/Chart2D.h"
#include "platform/Thread.h"
#include "platform/ui/UserDialogs.h"
#include "pointstream/PointStreamSource.h"
#include "profile_sensor/acquisition/InfoText.h"
#include "profile_sensor/settings/forms/ScannerSettings.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgFacetorSettings.h"
#include "sensor3d/forms/DlgShape3DCameraPicture.h"
#include "settings/ProgramSettings.h"
#include "viewer/render/ColorLegend.h"
#include "viewer/render/MeasuringSession.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/RenderWindow.h"
#include "viewer/render/RenderWindowWiring.h"
#include "viewer/render/Viewer3DTools.h"
#include <QMenu>
#include <QScrollBar>

#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <vector>

#include <QTimer>

// Each operation reaches the piece that owns it through the program object. Operations whose piece
// is not part of this build answer "none" and do nothing.

namespace acquisition
{

bool ScannerWindowParts::ProfileSensorConnected(int index)
{
    return program.DaxScanner[index].GetScannerStatus() != 0;
}
bool ScannerWindowParts::SensorTrapezoid(double &height, double &width)
{
    if (!window.Layout().SensorInfo || !ProfileSensorConnected(0))
        return false;
    const structScannerRanges ranges = program.DaxScanner[0].GetRanges();
    height = std::abs(ranges.NearLeft.imag() - ranges.FarLeft.imag());
    width = std::abs(ranges.FarLeft.real() - ranges.FarRight.real());
    return true;
}

double ScannerWindowParts::SensorZStart()
{
    return program.DaxScanner[0].ZStart;
}
double ScannerWindowParts::SensorZRange()
{
    return program.DaxScanner[0].ZRange;
}

bool ScannerWindowParts::ReadSensorInfoText(std::string &text)
{
    ProfilinkHandle handle = program.DaxScanner[0].Handle;
    if (handle == nullptr)
        return false;
    char buffer[1024] = {};
    if (Profilink_GetInfo(handle, buffer, sizeof buffer, "TEXT") == 0)
        return false;
    text = TerminatedText(buffer, sizeof buffer);
    return true;
}

// ---- Render thread ----
void ScannerWindowParts::CreateOpenGLThread(QWidget *panel)
{
    const std::lock_guard guard(renderLock);
    if (program.OpenGLThread != nullptr)
        return;
    TProgramSettings &settings = program.Settings;
    program.Cloud.RestartMapping();
    auto *thread = new TOpenGLThread(panel, settings, program.Cloud);
    thread->FreeOnTerminate = false;
    thread->Priority = platform::ThreadPriority::Lowest; // its colour workers inherit it
    // Posted, not waited for: the appending thread may hold the render lock that the UI thread wants.
    TDlgNewScannerWindow *owner = &window;
    thread->OnStopGetting = [owner] {
        platform::PostToUiThread([owner] { owner->CallStopGettingDataButtonFromOpenGLThread(); });
    };
    thread->OnAfterLoad = [owner] { owner->EnableDisableSurface(); };
    thread->SetbTYPE_OF_DRAWING(window.RadioButtonTimeBases->isChecked() ? 1 : 0);
    viewer::ProfileAppender &mapping = thread->Appender();
    const bool rotary = window.EncoderTypeItems->checkedId() == 1;
    mapping.SetRotary(rotary);
    double offset = 0.0;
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
        program.OpenGLThread->SetbTYPE_OF_DRAWING(kind);
}

void ScannerWindowParts::SetRotary(bool rotary)
{
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->Appender().SetRotary(rotary);
}

void ScannerWindowParts::SetRadiusOffset(double offset)
{
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->Appender().SetRadiusOffset(offset);
}

void ScannerWindowParts::SetAngle(double angle)
{
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->Appender().SetTiltAngle(angle);
}

void ScannerWindowParts::SetRenderView(double tx, double ty, double tz, double rx, double ry)
{
    if (program.OpenGLThread == nullptr)
        return;
    program.OpenGLThread->View().SetTranslation(tx, ty, tz);
    program.OpenGLThread->View().SetRotation(rx, ry);
}

bool ScannerWindowParts::GetRenderScale(double scale[3])
{
    if (program.OpenGLThread == nullptr)
        return false;
    const TScaleTriple current = program.OpenGLThread->View().Scale();
    scale[0] = current.x;
    scale[1] = current.y;
    scale[2] = current.z;
    return true;
}

void ScannerWindowParts::SetRenderScale(const double scale[3])
{
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->View().SetScale(scale[0], scale[1], scale[2]);
}

void ScannerWindowParts::SetZoomStep(double step)
{
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->View().SetZoomStep(step);
}

double ScannerWindowParts::EyeDistance()
{
    return program.OpenGLThread != nullptr ? program.OpenGLThread->View().ViewDistance() : 0.0;
}
double ScannerWindowParts::ZoomValue()
{
    return program.OpenGLThread != nullptr ? program.OpenGLThread->View().ViewFacing() : 0.0;
}

int ScannerWindowParts::RenderFps()
{
    return program.OpenGLThread != nullptr ? static_cast<int>(program.OpenGLThread->Fps) : 0;
}

bool ScannerWindowParts::TakesProfiles()
{
    return program.Cloud.ViewOpen();
}

void ScannerWindowParts::SetHeightRange(double zEnd)
{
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
    const std::lock_guard guard(renderLock);
    program.Cloud.AppendRotary(xz, intensity, encoderCount);
}

void ScannerWindowParts::ClearCloud()
{
    const std::lock_guard guard(renderLock);
    if (program.OpenGLThread != nullptr)
        program.OpenGLThread->Delete3DObject();
}

// ---- 2D drawing thread and chart ----
void ScannerWindowParts::CreateScannerDrawingThread2D()
{
    if (window.DrawingThread2D != nullptr)
        return;
    auto *thread = new TScannerDrawingThread2D(true);
    thread->Chart = window.Chart2D;
    thread->FreeOnTerminate = false;
    thread->Priority = platform::ThreadPriority::Lowest;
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
    TScannerDrawingThread2D *thread = window.DrawingThread2D;
    if (thread == nullptr)
        return;
    thread->Terminate();
    thread->WaitFor();
    delete thread;
    window.DrawingThread2D = nullptr;
}

void ScannerWindowParts::SetChartAxesAutomatic()
{
    window.Chart2D->SetAutomaticAxes(0);
}

// The sources without a sensor range: the axes follow the data, 100 pixels inside the plot's edges.
void ScannerWindowParts::SetChartAutomaticWithOffsets()
{
    window.Chart2D->SetAutomaticAxes(100);
}
void ScannerWindowParts::SetChartSensorRangeAxes()
{
    const CDaxGLScanner &driver = program.DaxScanner[0];
    window.Chart2D->SetAxes(profile2d::SensorRangeAxes(driver.XRangeAtEnd, driver.ZRange, driver.ZStart));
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
        CScannerThread *thread = window.SensorThreads[0];
        return thread != nullptr && thread->ProfileEventValid ? &thread->ProfileEvent : nullptr;
    };
    context.SensorConnected = [this] { return ProfileSensorConnected(0); };
    context.SensorZStart = [this] { return SensorZStart(); };
    context.SensorZRange = [this] { return SensorZRange(); };
    context.CopyProfile = [this](std::complex<double> *xz, std::uint8_t *intensity) {
        return window.State.Published.CopyTo(xz, intensity);
    };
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
    thread->Terminate();
    thread->StopRequested = true;
    thread->WaitFor();
    delete thread;
    window.SaveWaitThread = nullptr;
}

// ---- Point-stream client ----
bool ScannerWindowParts::StreamConnected()
{
    return window.StreamSource && window.StreamSource->StreamConnected;
}

const char *ScannerWindowParts::StreamRefusal()
{
    return window.StreamSource ? window.StreamSource->RefusalSinceLastPacket() : nullptr;
}

std::atomic<unsigned> *ScannerWindowParts::StreamProfileCounter()
{
    return window.StreamSource ? &window.StreamSource->Processor.StreamProfileCounter : nullptr;
}

void ScannerWindowParts::SyncStreamStepping()
{
    if (!window.StreamSource)
        return;
    pointstream::StreamStepping &stepping = window.StreamSource->Processor.Stepping;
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

void ScannerWindowParts::SaveStreamProfile2D()
{
    // Taken before the dialog: the file holds the profile shown when the operator chose the command.
    std::vector<std::complex<double>> xz(ProfilePoints);
    std::vector<std::uint8_t> intensity(ProfilePoints);
    if (!window.StreamSource || !window.StreamSource->Processor.Latest.CopyTo(xz.data(), intensity.data())) {
        platform::UserDialogs().MessageBox("There is no profile to save.", "Information",
                                           platform::MsgIcon::Information, platform::ButtonOk);
        return;
    }
    std::string fileName;
    if (window.SaveDialog2D(fileName) && !profile2d::WriteStreamProfile2DFile(fileName, xz.data(), intensity.data()))
        platform::ShowError(QString("Could not write the file \"%1\".").arg(QString::fromLocal8Bit(fileName)));
}

void ScannerWindowParts::PutInto2DSlot(const std::complex<double> *xz, int slot)
{
    if (TScannerDrawingThread2D *thread = window.DrawingThread2D) {
        thread->RawPoints = true;
        thread->SetComplexVector(xz, slot);
    }
}

void ScannerWindowParts::Set2DSlotCount(int count)
{
    if (TScannerDrawingThread2D *thread = window.DrawingThread2D)
        thread->SetSlotCount(count);
}

// ---- 3D sensor ----
bool ScannerWindowParts::Sensor3DOpen()
{
    return program.DlgFacetor != nullptr && program.DlgFacetor->IsDeviceOpened();
}
bool ScannerWindowParts::Sensor3DStatusGood()
{
    return program.DlgFacetor != nullptr && program.DlgFacetor->GetScannerStatus();
}
void ScannerWindowParts::FillSensor3DControls()
{
    window.FacetorControls->FillSensor3DControls();
}
sensor3d::FacetorControlPanel::Links ScannerWindowParts::Sensor3DLinks()
{
    sensor3d::FacetorControlPanel::Links links;
    if (program.DlgFacetor == nullptr || program.DlgFacetorSettings == nullptr)
        return links;
    links.Device = program.DlgFacetor;
    links.Model = &program.DlgFacetorSettings->Settings;
    links.Settings = &program.Settings;
    links.RunAdvancedSettings = [this] { return program.DlgFacetorSettings->exec() == QDialog::Accepted; };
    links.AskPassword = [this] {
        return program.DlgPassword != nullptr && program.DlgPassword->exec() == QDialog::Accepted;
    };
    return links;
}
bool ScannerWindowParts::StopSensor3DScan()
{
    if (program.DlgFacetor == nullptr)
        return false;
    program.DlgFacetor->StopScanThread();
    return true;
}
bool ScannerWindowParts::CameraWindowShowing()
{
    return program.DlgShape3DCameraPicture != nullptr && program.DlgShape3DCameraPicture->isVisible();
}

// ---- Profile-sensor settings dialog ----
void ScannerWindowParts::SyncExposureBars()
{
    if (program.DlgScannerSettings == nullptr)
        return;
    program.DlgScannerSettings->ScrollBarShutter0->setValue(program.DaxScanner[0].ShutterTime);
    program.DlgScannerSettings->ScrollBarShutter2->setValue(program.DaxScanner[0].ShutterTime2);
}

namespace
{
// Hands each profile to the settings dialog while it is open; called on the acquisition thread. The
// dialog is created with the program's forms and lives until they go, after every acquisition thread.
class SettingsDialogLiveSink : public ILiveProfileSink
{
    Program &program;

public:
    explicit SettingsDialogLiveSink(Program &program) : program(program) {}
    bool WantsLiveData() override
    {
        return program.DlgScannerSettings != nullptr && program.DlgScannerSettings->DialogVisible;
    }
    // The driver's second array stays empty; its points in sensor pixels feed the matrix view.
    void TakeLiveData(const unsigned char *intensity, const std::complex<double> *profile,
                      const std::complex<double> * /*secondProfile*/) override
    {
        program.DlgScannerSettings->TakeProfile(profile, intensity, program.DaxScanner[0].MatrixPointBuffer);
    }
};
} // namespace

ILiveProfileSink *ScannerWindowParts::LiveProfileSink()
{
    if (!liveProfileSink)
        liveProfileSink = std::make_unique<SettingsDialogLiveSink>(program);
    return liveProfileSink.get();
}

} // namespace acquisition
