// A seeded random operator: the whole program against the simulators, clicked, dragged, scrolled and typed
// at at random across every window and dialog it opens, while the simulators are restarted with their
// fault options switched on and off. Any crash, sanitizer report or a UI thread that does not answer for
// 10 s fails the run; the seed and the last actions are printed so a failure can be replayed.
//   LUMETRA_MONKEY_SECONDS  length of the whole run (default 120)
//   LUMETRA_MONKEY_SEED     seed (default: from the clock)
#include "JourneySteps.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/ClickableImage.h"
#include "app/forms/MainWindow.h"
#include "app/forms/Program.h"
#include "app/forms/SelectSource.h"
#include "pointstream/forms/TCPClient.h"
#include "profile_sensor/forms/CreateScannerWindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace journey;

namespace
{

using Clock = std::chrono::steady_clock;

long EnvironmentNumber(const char *name, long fallback)
{
    const char *text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

// The last actions, for the report of a failure.
class ActionLog
{
public:
    void Add(std::string action)
    {
        std::lock_guard<std::mutex> guard(lock);
        actions.push_back(std::move(action));
        if (actions.size() > 25)
            actions.pop_front();
        ++count;
    }
    std::string Recent() const
    {
        std::lock_guard<std::mutex> guard(lock);
        std::string text;
        for (const std::string &action : actions)
            text += "  " + action + "\n";
        return text;
    }
    long Count() const { return count; }
    // The windows acted in, for the closing report: a run that never left the main window proves little.
    void Visit(const QWidget *window)
    {
        const QString title = window->windowTitle();
        visited.insert(title.isEmpty() ? std::string(window->metaObject()->className()) : title.toStdString());
    }
    std::string Visited() const
    {
        std::string text;
        for (const std::string &window : visited)
            text += (text.empty() ? "" : ", ") + window;
        return text;
    }

private:
    mutable std::mutex lock;
    std::deque<std::string> actions;
    std::set<std::string> visited;
    std::atomic<long> count{0};
};

// Counts a UI thread that has not run a timer for 10 s as a hang: prints what was done last and aborts,
// so the sanitizer runtime and the test runner see the failure.
class Watchdog
{
public:
    Watchdog(const ActionLog &actionLog, unsigned runSeed) : log(actionLog), seed(runSeed)
    {
        heartbeat.setInterval(100);
        QObject::connect(&heartbeat, &QTimer::timeout, [this] { lastBeat = Now(); });
        heartbeat.start();
        lastBeat = Now();
        watcher = std::thread([this] { Watch(); });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        watcher.join();
    }

private:
    static long long Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }
    void Watch()
    {
        std::unique_lock<std::mutex> guard(lock);
        while (!wake.wait_for(guard, std::chrono::milliseconds(500), [this] { return stopping; }))
            if (Now() - lastBeat > 10000) {
                std::fprintf(stderr,
                             "[monkey] HANG: the UI thread did not answer for 10 s (seed %u). Last actions:\n%s", seed,
                             log.Recent().c_str());
                std::fflush(stderr);
                std::abort();
            }
    }

    const ActionLog &log;
    const unsigned seed;
    QTimer heartbeat;
    std::atomic<long long> lastBeat{0};
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::thread watcher;
};

using Source = SimulatedSource;

// One simulator with a random set of its fault options; restarted on the same port with a new set.
class FaultySimulator
{
public:
    FaultySimulator(Source simulatedSource, std::mt19937 &randomEngine) : source(simulatedSource), random(randomEngine)
    {
    }
    bool Restart()
    {
        const int port = process.Port();
        process.Stop();
        std::vector<std::string> args = {"--port", std::to_string(port)};
        switch (source) {
        case Source::ProfileSensor:
            Maybe(args, {"--rate", Pick({"500", "2000", "4000"})});
            Maybe(args, {"--drop-after", Pick({"40", "300"})});
            Maybe(args, {"--stall-after", "100", "--stall-ms", Pick({"800", "3000"})});
            Maybe(args, {"--bad-frames", "7"});
            Maybe(args, {"--garbage-after", "150"});
            Maybe(args, {"--encoder-pattern", Pick({"backward", "backforth", "wrap"})});
            return process.Start("profile-sensor-sim", args);
        case Source::Sensor3D:
            args.insert(args.end(), {"--address", "127.0.0.2", "--grid", "320x240", "--download-ms", "300"});
            Maybe(args, {"--slow-ms", "200"});
            Maybe(args, {"--malformed", Pick({"magic", "length", "truncate", "code"})});
            Maybe(args, {"--drop-after", Pick({"15", "120"})});
            Maybe(args, {"--database", Pick({"missing", "invalid"})});
            return process.Start("sl3d-sensor-sim", args);
        case Source::TcpServer:
            args.insert(args.end(), {"--points", "1024"});
            Maybe(args, {"--close-after", Pick({"30", "400"})});
            Maybe(args, {"--garbage", "100"});
            Maybe(args, {"--random-chunks"});
            Maybe(args, {"--size-change-after", "50"});
            Maybe(args, {"--bad-header-every", "7"});
            Maybe(args, {"--per-packet", Pick({"2", "16"})});
            if (Chance(0.1))
                args.push_back("--silent");
            return process.Start("pointstream-server", args);
        }
        return false;
    }
    int Port() const { return process.Port(); }

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
    std::string Pick(std::initializer_list<const char *> values)
    {
        return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random));
    }
    void Maybe(std::vector<std::string> &args, std::initializer_list<std::string> option)
    {
        if (Chance(0.25))
            args.insert(args.end(), option);
    }

    const Source source;
    std::mt19937 &random;
    ChildProcess process;
};

// Performs one random action at a time from the event loop. The next action is scheduled before the
// current one runs, so an action that opens a modal window is followed by actions inside it.
class Monkey
{
public:
    Monkey(std::mt19937 &randomEngine, ActionLog &actionLog, ProgramRun &programRun)
        : random(randomEngine), log(actionLog), run(programRun)
    {
    }

    void RunUntil(Clock::time_point end)
    {
        deadline = end;
        Schedule();
        WaitUntil([&] { return Clock::now() > deadline || !MainWindowOpen(); }, 24 * 3600 * 1000);
        // Unwind the modal windows the actions left open.
        for (int i = 0; i < 20 && QApplication::activeModalWidget() != nullptr; ++i) {
            if (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                open->reject();
            Wait(100);
        }
    }

private:
    static bool MainWindowOpen() { return App().DlgMainWindow != nullptr && App().DlgMainWindow->isVisible(); }
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

    void Schedule()
    {
        // Bound to the monkey's lifetime: an action still queued when the round ends never runs.
        QTimer::singleShot(Between(10, 120), &lifetime, [this] {
            if (Clock::now() > deadline || !MainWindowOpen()) {
                UnwindOpenWindows();
                return;
            }
            Schedule();
            KeepDialogAnswersReady();
            Act();
        });
    }

    // Past the round's end, closes the popup or modal window on top and comes back for the one under it:
    // the wait of RunUntil lies below all of them and returns only once they are gone. A window that will
    // not close for a minute is a hang, told as the watchdog tells one.
    void UnwindOpenWindows()
    {
        QWidget *popup = QApplication::activePopupWidget(), *modal = QApplication::activeModalWidget();
        if (popup == nullptr && modal == nullptr)
            return;
        if (++unwindTries > UnwindTriesBeforeHang) {
            std::fprintf(stderr, "[monkey] HANG: a window would not close at the round's end. Last actions:\n%s",
                         log.Recent().c_str());
            std::fflush(stderr);
            std::abort();
        }
        if (popup != nullptr)
            popup->close();
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(50, &lifetime, [this] { UnwindOpenWindows(); });
    }

    // File, message and input dialogs go through the scripted double: answer them at random, with names
    // inside the run's folder only.
    void KeepDialogAnswersReady()
    {
        platform::ScriptedUserDialogs &dialogs = run.Dialogs.dialogs;
        const std::filesystem::path folder = run.Folder;
        while (dialogs.fileAnswers.size() < 2) {
            static const char *const names[] = {
                "", "cloud.txt", "cloud-b.txt", "cloud.ply", "garbage.txt", "profile.txt", "surface.sur", "params.par"};
            const std::string name = names[Between(0, 7)];
            dialogs.fileAnswers.push_back(name.empty() ? QString() : QString::fromStdString((folder / name).string()));
        }
        while (dialogs.messageAnswers.size() < 2) {
            static const platform::DialogResult answers[] = {platform::DialogResult::Ok, platform::DialogResult::Cancel,
                                                             platform::DialogResult::Yes, platform::DialogResult::No};
            dialogs.messageAnswers.push_back(answers[Between(0, 3)]);
        }
        while (dialogs.inputAnswers.size() < 2)
            dialogs.inputAnswers.push_back(RandomText());
        dialogs.messages.clear();
    }

    QString RandomText()
    {
        static const char alphabet[] = "0123456789.,-+eE xyz";
        QString text;
        const int length = Between(0, 9);
        for (int i = 0; i < length; ++i)
            text += QChar(alphabet[Between(0, static_cast<int>(sizeof alphabet) - 2)]);
        return text;
    }

    QWidget *TargetWindow()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup;
        if (QWidget *modal = QApplication::activeModalWidget())
            return modal;
        std::vector<QWidget *> windows;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->width() > 0)
                windows.push_back(top);
        return windows.empty() ? nullptr : windows[Between(0, static_cast<int>(windows.size()) - 1)];
    }

    // Mostly the controls an operator aims at (buttons, edits, lists, tabs, sliders), now and then any
    // widget at all.
    QWidget *TargetWidget(QWidget *window)
    {
        std::vector<QWidget *> all = {window}, controls;
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (!child->isVisible() || !child->isEnabled() || child->width() <= 0 || child->height() <= 0)
                continue;
            all.push_back(child);
            if (qobject_cast<QAbstractButton *>(child) || qobject_cast<QLineEdit *>(child) ||
                qobject_cast<QComboBox *>(child) || qobject_cast<QTabBar *>(child) ||
                qobject_cast<QAbstractSlider *>(child) || qobject_cast<QAbstractSpinBox *>(child) ||
                qobject_cast<QAbstractItemView *>(child->parentWidget()))
                controls.push_back(child);
        }
        const std::vector<QWidget *> &from = !controls.empty() && Chance(0.7) ? controls : all;
        return from[Between(0, static_cast<int>(from.size()) - 1)];
    }

    // A click on one of the main window's menu titles: its menu opens as a popup for the next actions.
    void OpenMainMenu()
    {
        QMenuBar *bar = App().DlgMainWindow->menuBar();
        const QList<QAction *> titles = bar->actions();
        if (titles.isEmpty())
            return;
        QAction *title = titles[Between(0, static_cast<int>(titles.size()) - 1)];
        log.Add("menu \"" + title->text().toStdString() + "\"");
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    }

    QPoint Somewhere(const QSize &size) { return {Between(0, size.width() - 1), Between(0, size.height() - 1)}; }

    std::string Describe(const QObject *target)
    {
        std::string name = target->metaObject()->className();
        if (!target->objectName().isEmpty())
            name += " " + target->objectName().toStdString();
        if (auto *button = qobject_cast<const QAbstractButton *>(target))
            name += " \"" + button->text().toStdString() + "\"";
        return name;
    }

    void Act()
    {
        QWidget *window = TargetWindow();
        if (window == nullptr)
            return;
        log.Visit(window);
        const bool modalOpen =
            QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr;
        if (!modalOpen && Chance(0.2)) {
            ActOnRenderPanel();
            return;
        }
        if (!modalOpen && Chance(0.15)) {
            OpenMainMenu();
            return;
        }
        if (auto *menu = qobject_cast<QMenu *>(window)) {
            ChooseFromMenu(menu);
            return;
        }
        QPointer<QWidget> target = TargetWidget(window);
        const int kind = Between(0, 99);
        if (kind < 40)
            Click(target, Qt::LeftButton, false);
        else if (kind < 48)
            Click(target, Qt::LeftButton, true);
        else if (kind < 52)
            Click(target, Qt::RightButton, false);
        else if (kind < 60)
            Drag(target);
        else if (kind < 70)
            Wheel(target);
        else if (kind < 88)
            Type(target);
        else
            Key(target, Chance(0.5) ? Qt::Key_Escape : Qt::Key_Return);
    }

    void ChooseFromMenu(QMenu *menu)
    {
        std::vector<QAction *> actions;
        for (QAction *action : menu->actions())
            if (action->isVisible() && !action->isSeparator())
                actions.push_back(action);
        if (actions.empty() || Chance(0.1)) {
            log.Add("Escape on menu");
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        QAction *action = actions[Between(0, static_cast<int>(actions.size()) - 1)];
        // Leaving the program ends the round early; let it happen now and then, not every few minutes.
        if (action->text().contains("Exit") && !Chance(0.1)) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        log.Add("menu item \"" + action->text().toStdString() + "\"");
        QPointer<QMenu> guard(menu);
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mousePress(menu, Qt::LeftButton, {}, at);
        if (guard)
            QTest::mouseRelease(menu, Qt::LeftButton, {}, at);
    }

    void Click(QPointer<QWidget> target, Qt::MouseButton button, bool twice)
    {
        const QPoint at = Somewhere(target->size());
        log.Add(std::string(twice ? "double-click " : "click ") + Describe(target));
        QTest::mousePress(target, button, {}, at);
        if (target)
            QTest::mouseRelease(target, button, {}, at);
        if (twice && target)
            QTest::mouseDClick(target, button, {}, at);
        if (twice && target)
            QTest::mouseRelease(target, button, {}, at);
    }

    void Drag(QPointer<QWidget> target)
    {
        log.Add("drag " + Describe(target));
        QTest::mousePress(target, Qt::LeftButton, {}, Somewhere(target->size()));
        for (int step = 0; step < 4 && target; ++step)
            QTest::mouseMove(target, Somewhere(target->size()));
        if (target)
            QTest::mouseRelease(target, Qt::LeftButton, {}, Somewhere(target->size()));
    }

    QPoint WheelTurn()
    {
        const int notch = Chance(0.5) ? 120 : -120;
        return Chance(0.7) ? QPoint(0, notch * Between(1, 3)) : QPoint(notch, 0);
    }

    void Wheel(QWidget *target)
    {
        log.Add("wheel over " + Describe(target));
        const QPointF at = Somewhere(target->size());
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), WheelTurn(), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }

    void Type(QWidget *target)
    {
        // Typing goes to the widget with the focus, as for the operator; an edit is focused first.
        const QList<QLineEdit *> edits = target->window()->findChildren<QLineEdit *>();
        QPointer<QWidget> receiver = target;
        if (!edits.isEmpty() && Chance(0.7)) {
            QLineEdit *edit = edits[Between(0, static_cast<int>(edits.size()) - 1)];
            if (edit->isVisible() && edit->isEnabled())
                receiver = edit;
        }
        const QString text = RandomText();
        log.Add("type \"" + text.toStdString() + "\" into " + Describe(receiver));
        receiver->setFocus();
        if (Chance(0.5))
            QTest::keyClick(receiver, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text)
            if (receiver)
                QTest::keyClick(receiver, c.toLatin1());
        if (receiver && Chance(0.3))
            QTest::keyClick(receiver, Qt::Key_Tab);
    }

    void Key(QWidget *target, Qt::Key key)
    {
        log.Add(std::string(key == Qt::Key_Escape ? "Escape" : "Return") + " in " + Describe(target));
        QTest::keyClick(target, key);
    }

    void ActOnRenderPanel()
    {
        QPointer<QWindow> panel = RenderPanelWindow();
        if (!panel || !panel->isExposed())
            return;
        const QPoint at = Somewhere(panel->size());
        const int kind = Between(0, 3);
        if (kind == 0) {
            log.Add("double-click 3D panel");
            QTest::mouseDClick(panel, Qt::LeftButton, {}, at);
        } else if (kind == 1) {
            log.Add("wheel over 3D panel");
            QWheelEvent event(at, panel->mapToGlobal(at), QPoint(), WheelTurn(), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(panel, &event);
        } else {
            const Qt::MouseButton button = kind == 2 ? Qt::LeftButton : Qt::RightButton;
            log.Add("drag 3D panel");
            QTest::mousePress(panel, button, {}, at);
            for (int step = 0; step < 5 && panel; ++step)
                QTest::mouseMove(panel, Somewhere(panel->size()));
            if (panel)
                QTest::mouseRelease(panel, button, {}, Somewhere(panel->size()));
        }
    }

    std::mt19937 &random;
    ActionLog &log;
    ProgramRun &run;
    Clock::time_point deadline;
    static constexpr int UnwindTriesBeforeHang = 1200; // a minute at 50 ms
    int unwindTries = 0;
    QObject lifetime;
};

// True when this process sees no network interface but loopback.
bool OnlyLoopback()
{
    ifaddrs *interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;
    bool onlyLoopback = true;
    for (ifaddrs *at = interfaces; at != nullptr; at = at->ifa_next)
        onlyLoopback = onlyLoopback && (at->ifa_flags & IFF_LOOPBACK) != 0;
    ::freeifaddrs(interfaces);
    return onlyLoopback;
}

} // namespace

TEST(Monkey, RandomOperatorAgainstFaultySimulators)
{
    // Random addresses typed into the connect dialogs must reach nobody.
    ASSERT_TRUE(OnlyLoopback()) << "run inside a network namespace with only loopback (as the ctest entry does)";
    const long seconds = EnvironmentNumber("LUMETRA_MONKEY_SECONDS", 120);
    const unsigned seed = static_cast<unsigned>(EnvironmentNumber(
        "LUMETRA_MONKEY_SEED", std::chrono::system_clock::now().time_since_epoch().count() % 1000000));
    std::printf("[monkey] seed %u, %ld s (replay with LUMETRA_MONKEY_SEED=%u)\n", seed, seconds, seed);
    std::fflush(stdout);
    std::mt19937 random(seed);
    ActionLog log;
    Watchdog watchdog(log, seed);

    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    const long roundSeconds = std::min<long>(40, seconds);
    int rounds = 0;
    while (Clock::now() < end) {
        const auto source = static_cast<Source>(rounds < 3 ? rounds : std::uniform_int_distribution<int>(0, 2)(random));
        ++rounds;
        FaultySimulator simulator(source, random);
        ASSERT_TRUE(simulator.Restart());
        ProgramRun run("monkey");
        run.Seed({{"Port", std::to_string(simulator.Port())}, {"MaxAmountOfProfiles", "300000"}});
        {
            std::ofstream garbage(run.Folder / "garbage.txt", std::ios::binary);
            for (int i = 0; i < 4096; ++i)
                garbage.put(static_cast<char>(random()));
        }
        const Clock::time_point roundEnd = std::min(end, Clock::now() + std::chrono::seconds(roundSeconds));
        log.Add("round " + std::to_string(rounds) + " source " + std::to_string(static_cast<int>(source)));
        run.Run([&] {
            TryToConnect(source, simulator.Port());
            Monkey monkey(random, log, run);
            // The simulator comes back with other faults now and then, on the same port.
            QTimer restarts;
            QObject::connect(&restarts, &QTimer::timeout, [&] {
                if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                    log.Add("simulator restarted");
                    simulator.Restart();
                }
            });
            restarts.start(5000);
            monkey.RunUntil(roundEnd);
        });
    }
    std::printf("[monkey] %d rounds, %ld actions, no crash, no hang; windows: %s\n", rounds, log.Count(),
                log.Visited().c_str());
}
