#pragma once
// The steps every journey shares once live data has arrived, and the frame that runs the program.
#include "JourneyDriver.h"

#include <map>
#include <string>

class QAction;
class QMenu;

namespace journey
{

// One run of the whole program with its own ProgramSettings.ini (under the journey's output folder),
// scripted file dialogs and screenshots.
class ProgramRun
{
public:
    explicit ProgramRun(const std::string &journeyName);
    // Keys written into ProgramSettings.ini before the program starts (the rest keep their defaults).
    void Seed(const std::map<std::string, std::string> &keys);
    // Runs the program as main() does; script runs inside its message loop. After the script (also
    // after a failed assertion in it) any open modal window is rejected and the main window is
    // closed, which ends the run.
    void Run(const std::function<void()> &script);
    // A key of ProgramSettings.ini as the program left it.
    std::string SavedValue(const std::string &key) const;

    platform::ScopedScriptedDialogs Dialogs;
    Screenshots Shots;
    std::filesystem::path SettingsFile;
    std::filesystem::path Folder;
};

// Takes a screenshot and fails the test when it (or the 3D panel in it) is blank.
void ScreenshotNotBlank(ProgramRun &run, const std::string &step, bool renderPanelShown = true);
// Opens the menu (which runs its enabling rules), checks that the item is enabled and chooses it.
void ChooseMenuItem(QMenu *menu, QAction *item);
// Connect through the round connect picture; script answers the dialogs of the chosen source.
void ConnectWith(ModalScript &script);
enum class SimulatedSource { ProfileSensor, Sensor3D, TcpServer };
// Connect to a simulator on loopback as the operator does, without failing the test: the profile sensor
// at 127.0.0.1 and the 3D sensor at 127.0.0.2 on the "Port" setting, the TCP server at 127.0.0.1:tcpPort.
// True when the chain's dialogs were answered and the acquisition window is open.
bool TryToConnect(SimulatedSource source, int tcpPort = 0);
// Threads of this process (from /proc), 0 when unknown.
int ThreadCount();
// Raises "Max amount of points" so live data accumulates instead of restarting at 5000 points.
void SetMaxAmountOfPoints(const QString &amount);
// "   Time based" and "Stop": nothing more is added to the cloud.
void StopAccumulating();
// Save the point cloud, erase it, load it back (same count), pick two points (two point labels and
// the distance label), switch colour modes, then "     Exit". Screenshots at each step.
void SaveEraseLoadPickColoursExit(ProgramRun &run);

} // namespace journey
