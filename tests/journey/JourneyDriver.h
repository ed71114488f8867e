#pragma once
// Drives the whole program in-process: the test starts RunProgram (the body of main()) and its script
// runs inside the program's message loop, clicking and typing into the real forms, answering modal
// windows as they come up, and taking screenshots of the screen as the operator sees it.
#include "platform/ui/UserDialogs.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class Program;

namespace journey
{

// The program of the running journey (valid inside ProgramRun::Run's script).
Program &App();

// A simulator process beside the program; ended when the object goes.
class ChildProcess
{
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { Stop(); }
    // Starts build/bin/<tool> with args and waits for its first output line, which names the port it
    // listens on (the last number of the line). False when it did not come up within 5 s.
    bool Start(const std::string &tool, const std::vector<std::string> &args);
    int Port() const { return port; }
    void Stop();

private:
    int pid = -1;
    int port = 0;
};

// Runs the event loop until pred holds or timeoutMs has passed.
bool WaitUntil(const std::function<bool()> &pred, int timeoutMs);
void Wait(int ms);

// Answers the modal windows of one user action in order: each step waits for its window to be the
// active modal window, then runs its action (typing, clicking). A window that does not come up in time
// is recorded in Failures and any modal window then open is rejected, so the action returns.
class ModalScript
{
public:
    ModalScript();
    void Expect(QWidget *dialog, std::function<void()> action, int timeoutMs = 15000);
    bool Finished() const { return steps.empty(); }
    std::vector<std::string> Failures;

private:
    struct Step {
        QWidget *Dialog;
        std::function<void()> Action;
        int TimeoutMs;
        std::chrono::steady_clock::time_point Since;
        bool Started = false;
    };
    void Poll();
    std::deque<Step> steps;
    QTimer timer;
};

// Screenshots of one journey, numbered in the order taken, under the build's test-output folder.
class Screenshots
{
public:
    explicit Screenshots(const std::string &journeyName);
    const std::filesystem::path &Folder() const { return folder; }
    // Grabs the main window from the screen (the GL panel included), saves it as NN-step.png and
    // returns it; the image is null when the grab failed. Blank means every pixel the same colour.
    QImage Take(const std::string &step);
    static bool IsBlank(const QImage &image);
    // A dialog on its own (no GL inside), saved like Take.
    QImage TakeWidget(QWidget *widget, const std::string &step);
    // The 3D panel's part of the screen, for checks on what the render thread drew.
    static QImage GrabRenderPanel();

private:
    std::filesystem::path folder;
    int counter = 0;
};

// Typing into an edit as the operator does: select all, type the text.
void TypeInto(QWidget *edit, const QString &text);
// A left click in the middle of a widget.
void Click(QWidget *widget);

// The program's 3D panel window (the render thread's QWindow) and its size in device-independent pixels.
QWindow *RenderPanelWindow();
// Double-click at a point of the 3D panel (picks the point nearest to the ray when picking is on).
void DoubleClickRenderPanel(QPoint at);

// The store's point count as the window shows it ("Points:" label), -1 when unreadable.
int ShownPointCount();
// Text of panel 1 / 2 of the acquisition window's status bar after a repaint.
std::string StatusPanelText(int panel);
int StatusPanelImage(int panel);

// Lines of a text file that hold a point (non-empty).
long long CountPointLines(const std::filesystem::path &file);

} // namespace journey
