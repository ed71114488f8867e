/*
 * Drives the program from inside its own process by sending clicks and keys to its widgets,
 * grabbing pictures of the screen and starting simulators as child processes. Waiting goes through
 * QTest::qWait, so the event loop, and with it the timer of ModalScript, keeps running while a
 * test waits. Helpers that look up the program's windows do so through App() and need a run in
 * progress. Widget work belongs on the UI thread.
 */
#include "JourneyDriver.h"

#include "app/acquisition/NewScannerWindow.h"
#include "app/acquisition/StatusBarPanels.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/RenderWindow.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>
#include <thread>

extern char **environ;

namespace journey
{

bool ChildProcess::Start(const std::string &tool, const std::vector<std::string> &args)
{
    Stop();
    int out[2];
    if (::pipe(out) != 0)
        return false;
    // The strings in all own the text argv points to, so all must stay unchanged until posix_spawn
    // returns.
    std::vector<std::string> all = {std::string(LUMETRA_BIN_DIR "/") + tool};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed != 0) {
        // pid is unspecified after a failed spawn, and Stop would signal whatever number it held.
        pid = -1;
        ::close(out[0]);
        return false;
    }
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{out[0], POLLIN, 0};
        // A timeout and an error both go back to the deadline test, so a silent child costs about
        // 5 s at most.
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        // Zero is end of file: the child ended or closed its output, and what was read so far is
        // still searched for a port.
        if (got <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]); // the simulators print nothing more that matters; a closed pipe only drops it
    line = line.substr(0, line.find('\n'));
    // Finds the last run of digits: in "port 5021 ready" end steps back over " ready", begin steps
    // back to the 5, and stoi gets "5021". Without a digit both reach 0 and port becomes 0.
    std::size_t end = line.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(line[end - 1])))
        --end;
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(line[begin - 1])))
        --begin;
    port = begin < end ? std::stoi(line.substr(begin, end - begin)) : 0;
    if (port <= 0)
        Stop();
    return port > 0;
}

void ChildProcess::Stop()
{
    // SIGTERM gets about a second (100 tries of 10 ms) before SIGKILL follows, and the child is
    // reaped in both cases.
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // If the loop already reaped the child this returns -1, not 0, so SIGKILL goes only to one
        // still running.
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    pid = -1;
}

bool WaitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    // The wait ends as soon as pred holds, so a generous floor costs nothing on a quiet machine and keeps
    // a loaded one (sanitizer builds beside this run) from failing a journey that is only slow.
    constexpr int MinimumWaitMs = 20000;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, MinimumWaitMs));
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        QTest::qWait(20);
    }
    return pred();
}

void Wait(int ms)
{
    QTest::qWait(ms);
}

ModalScript::ModalScript()
{
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
}

void ModalScript::Expect(QWidget *dialog, std::function<void()> action, int timeoutMs)
{
    // dialog may still be hidden here but must outlive its step. The time stored is provisional:
    // Poll sets it again when the step reaches the front.
    steps.push_back({dialog, std::move(action), timeoutMs, std::chrono::steady_clock::now()});
    timer.start();
}

void ModalScript::Poll()
{
    if (steps.empty()) {
        timer.stop();
        return;
    }
    Step &step = steps.front();
    if (!step.Started) {
        step.Started = true;
        step.Since = std::chrono::steady_clock::now();
    }
    if (QApplication::activeModalWidget() == step.Dialog && step.Dialog->isVisible()) {
        // step refers into the deque and pop_front destroys it, so the action is moved out first.
        // Finished() is thus already true while the last action runs.
        const std::function<void()> action = std::move(step.Action);
        steps.pop_front();
        // Each step starts its clock when the one before it has acted.
        if (!steps.empty())
            steps.front().Started = false;
        if (action)
            action();
        return;
    }
    if (std::chrono::steady_clock::now() - step.Since > std::chrono::milliseconds(step.TimeoutMs)) {
        Failures.push_back("modal window not shown in time: " + step.Dialog->windowTitle().toStdString());
        // This also makes Finished() true, so callers have to look at Failures to tell a timeout
        // from success.
        steps.clear();
        timer.stop();
        if (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            open->reject();
    }
}

Screenshots::Screenshots(const std::string &journeyName)
    : folder(std::filesystem::path(LUMETRA_TEST_OUTPUT) / "journey" / journeyName)
{
    // Wipes the results of an earlier run with this name, so other files for the folder must be
    // written after this object is made.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
}

QImage Screenshots::Take(const std::string &step)
{
    Wait(300); // let the render thread draw a frame with the latest state
    QScreen *screen = QGuiApplication::primaryScreen();
    // Leaves before counter goes up, so this early return takes no number; IsBlank counts the null
    // image as blank.
    if (screen == nullptr || App().DlgMainWindow == nullptr)
        return {};
    const QRect area = App().DlgMainWindow->frameGeometry();
    const QImage image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    char name[16];
    std::snprintf(name, sizeof name, "%02d-", ++counter);
    image.save(QString::fromStdString((folder / (name + step + ".png")).string()));
    return image;
}

QImage Screenshots::TakeWidget(QWidget *widget, const std::string &step)
{
    Wait(200);
    const QImage image = widget->grab().toImage();
    char name[16];
    std::snprintf(name, sizeof name, "%02d-", ++counter);
    image.save(QString::fromStdString((folder / (name + step + ".png")).string()));
    return image;
}

bool Screenshots::IsBlank(const QImage &image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

QImage Screenshots::GrabRenderPanel()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QWindow *panel = RenderPanelWindow();
    if (screen == nullptr || panel == nullptr)
        return {};
    const QPoint topLeft = panel->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, topLeft.x(), topLeft.y(), panel->width(), panel->height()).toImage();
}

void TypeInto(QWidget *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void Click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QWindow *RenderPanelWindow()
{
    return App().OpenGLThread != nullptr ? App().OpenGLThread->Window() : nullptr;
}

void DoubleClickRenderPanel(QPoint at)
{
    QWindow *panel = RenderPanelWindow();
    if (panel == nullptr)
        return;
    QTest::mouseMove(panel, at);
    Wait(100);
    QTest::mouseDClick(panel, Qt::LeftButton, {}, at);
}

int ShownPointCount()
{
    if (App().DlgNewScannerWindow == nullptr)
        return -1;
    // toInt returns 0 for text that is no number, so ok keeps an unreadable label apart from a
    // real count of 0.
    bool ok = false;
    const int count = App().DlgNewScannerWindow->LabelAmountOfPoints->text().toInt(&ok);
    return ok ? count : -1;
}

std::string StatusPanelText(int panel)
{
    // repaint() paints before it returns, while update() would only queue it, so Drawn is read
    // after the painting.
    App().DlgNewScannerWindow->StatusBar1->repaint();
    return App().DlgNewScannerWindow->StatusBar1->Drawn[panel].Text;
}

int StatusPanelImage(int panel)
{
    App().DlgNewScannerWindow->StatusBar1->repaint();
    return App().DlgNewScannerWindow->StatusBar1->Drawn[panel].Image;
}

// A file that can't be opened gives 0, so callers may poll this before the file exists.
long long CountPointLines(const std::filesystem::path &file)
{
    std::ifstream in(file);
    long long count = 0;
    std::string line;
    while (std::getline(in, line))
        count += !line.empty();
    return count;
}

} // namespace journey
