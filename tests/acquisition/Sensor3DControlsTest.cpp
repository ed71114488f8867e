// The acquisition window's 3D-sensor controls against a real sl3d-sensor-sim process: what each control
// sends to the sensor, the mode selector, the object choices, the administrator lock, and the scan run
// that ends with the window.
#include "../sensor3d/SimProcess.h"
#include "../sensor3d/TempFolder.h"
#include "WindowTestHelpers.h"
#include "app/acquisition/NewScannerWindow.h"
#include "app/forms/Program.h"
#include "platform/ui/AquaLightSlate.h"
#include "platform/ui/UserDialogs.h"
#include "sensor3d/InitFacetorThread.h"
#include "sensor3d/forms/DlgFacetor.h"
#include "sensor3d/forms/DlgFacetorSettings.h"
#include "sensor3d/forms/FacetorControlPanel.h"
#include "settings/ProgramSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

using testsupport::SimProcess;
using testsupport::TempFolder;

namespace
{

// A simulated sensor that logs every request, opened by the program's device form, with the settings
// dialog's model, as the program creates them. Its trigger takes 20 ms, so a scan never lasts "0" ms.
struct Sensor3DRig {
    Sensor3DRig()
        : sim({"--grid", "64x48", "--log", (log.path / "sim.log").string(), "--slow-ms", "20", "--slow-match",
               "SetTriggerSoftware"})
    {
        facetor.InitSDK();
        facetor.SetIPAndPort("127.0.0.1", sim.Port());
        facetor.Store = &App().Data3D;
    }
    ~Sensor3DRig()
    {
        facetor.StopScanThread();
        facetor.CloseDevice();
    }
    bool Open()
    {
        facetor.CreateInitFacetorThread();
        facetor.InitThread->WaitFor();
        return facetor.IsDeviceOpened();
    }
    sensor3d::FacetorControlPanel::Links Links()
    {
        sensor3d::FacetorControlPanel::Links links;
        links.Device = &facetor;
        links.Model = &dialog.Settings;
        links.Settings = &program;
        return links;
    }
    // Requests the simulator received that contain text.
    std::vector<std::string> Requests(const std::string &text) const
    {
        std::vector<std::string> found;
        std::ifstream in(log.path / "sim.log");
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
    std::size_t RequestCount() const { return Requests("").size(); }

    TempFolder log;
    SimProcess sim;
    platform::ScopedScriptedDialogs dialogs;
    TProgramSettings program;
    TDlgFacetor facetor{nullptr, program};
    TDlgFacetorSettings dialog{nullptr, facetor, program};
};

void TypeAndLeave(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

} // namespace

// The sensor's three modes with durations, and the object choice applied again on show: a hand-edited
// choice outside 0..5 restores the sensor's defaults.
TEST(Sensor3DControls, ShowListsTheModesWithDurationsAndAppliesTheLastChoiceFallingBackToDefaults)
{
    Sensor3DRig rig;
    ASSERT_TRUE(rig.Open());
    rig.program.LastIndexOfFacetorModeForComboBox = 7; // not an item: the first mode
    rig.program.LastIndexOfSurfaceSettings = 9;
    sensor3d::FacetorControlPanel panel;
    panel.SetLinks(rig.Links());
    panel.FillSensor3DControls();

    // Factory data of the simulator: (20000 us, 24 images), (12000, 16), (6000, 8).
    ASSERT_EQ(panel.ComboBoxSelectFacetorMode->count(), 3);
    EXPECT_EQ(panel.ComboBoxSelectFacetorMode->itemText(0), "Mode 1 (0.52 sec.)");
    EXPECT_EQ(panel.ComboBoxSelectFacetorMode->itemText(1), "Mode 2 (0.22 sec.)");
    EXPECT_EQ(panel.ComboBoxSelectFacetorMode->itemText(2), "Mode 3 (0.06 sec.)");
    EXPECT_EQ(panel.ComboBoxSelectFacetorMode->currentIndex(), 0);
    EXPECT_EQ(rig.program.LastIndexOfFacetorModeForComboBox, 0);

    EXPECT_EQ(rig.program.LastIndexOfSurfaceSettings, 3);
    EXPECT_TRUE(panel.SurfaceButtons[3]->isChecked());
    EXPECT_EQ(panel.SurfaceButtons[3]->text(), "Default values");
    EXPECT_EQ(rig.Requests("SetSettingsDefault").size(), 1u);
    EXPECT_EQ(panel.EditShutterTime->text(), "5000");
    EXPECT_EQ(panel.EditGain->text(), "0");
    EXPECT_FALSE(panel.GroupBoxFacetorInfo->isHidden());
}

// "User settings" needs the operator's parameter file: without one, or with one that cannot be read,
// the operator is told why and the choice in force stays; a readable file is taken.
TEST(Sensor3DControls, UserSettingsWithoutAUsableFileSayWhyAndKeepTheChoice)
{
    Sensor3DRig rig;
    ASSERT_TRUE(rig.Open());
    rig.program.LastIndexOfSurfaceSettings = 0;
    sensor3d::FacetorControlPanel panel;
    panel.SetLinks(rig.Links());
    panel.FillSensor3DControls();
    constexpr int UserSettings = 4;
    ASSERT_EQ(panel.SurfaceButtons[UserSettings]->text(), "User settings");
    const auto chooseUserSettings = [&] {
        panel.SurfaceButtons[UserSettings]->setChecked(true); // as the click does, before the handler
        panel.SurfaceChoiceMouseDown(UserSettings);
    };
    const std::string usable = (rig.log.path / "user.par").string();
    ASSERT_TRUE(rig.dialog.Settings.SaveCurrentSettingsToFile(usable).ok);
    const std::string unreadable = (rig.log.path / "missing.par").string();
    for (const std::string &file : {std::string(), unreadable}) {
        rig.program.FacetorUserSettingFileName = file;
        const size_t shown = rig.dialogs.dialogs.messages.size();
        chooseUserSettings();
        ASSERT_EQ(rig.dialogs.dialogs.messages.size(), shown + 1) << file;
        const QString text = rig.dialogs.dialogs.messages.back().text;
        EXPECT_TRUE(file.empty() ? text.startsWith("No user parameter file") : text.contains("missing.par"))
            << text.toStdString();
        EXPECT_EQ(rig.program.LastIndexOfSurfaceSettings, 0) << file;
        EXPECT_TRUE(panel.SurfaceButtons[0]->isChecked()) << file;
    }
    rig.program.FacetorUserSettingFileName = usable;
    const size_t shown = rig.dialogs.dialogs.messages.size();
    chooseUserSettings();
    EXPECT_EQ(rig.dialogs.dialogs.messages.size(), shown);
    EXPECT_EQ(rig.program.LastIndexOfSurfaceSettings, UserSettings);
    EXPECT_TRUE(panel.SurfaceButtons[UserSettings]->isChecked());
}

struct ControlCase {
    const char *name;
    std::function<void(sensor3d::FacetorControlPanel &)> act;
    std::vector<std::string> expected; // requests that must reach the sensor (a mode goes as its setting
                                       // and as the mode command, so at least once)
    const char *exposureShown;         // nullptr: not checked
};

class ControlReachesTheSensor : public ::testing::TestWithParam<ControlCase>
{
};

TEST_P(ControlReachesTheSensor, WithTheValueTheRulesGive)
{
    Sensor3DRig rig;
    ASSERT_TRUE(rig.Open());
    rig.program.LastIndexOfSurfaceSettings = 3;
    sensor3d::FacetorControlPanel panel;
    panel.SetLinks(rig.Links());
    panel.FillSensor3DControls();
    panel.InstallSettingsSink();

    GetParam().act(panel);
    for (const std::string &request : GetParam().expected)
        EXPECT_FALSE(rig.Requests(request).empty()) << request;
    if (GetParam().exposureShown != nullptr) {
        EXPECT_EQ(panel.EditShutterTime->text(), GetParam().exposureShown);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlReachesTheSensor,
    ::testing::Values(
        // The simulator's exposure range is 100 to 100000 us, its gain 0 to 10.
        ControlCase{"ExposureAboveMax",
                    [](auto &p) { TypeAndLeave(p.EditShutterTime, "999999"); },
                    {"SetExposureTime=100000"},
                    "100000"},
        ControlCase{
            "ExposureBelowMin", [](auto &p) { TypeAndLeave(p.EditShutterTime, "10"); }, {"SetExposureTime=100"}, "100"},
        ControlCase{"GainAboveMax", [](auto &p) { TypeAndLeave(p.EditGain, "50"); }, {"SetGain=10"}, nullptr},
        ControlCase{"ModeChange",
                    [](auto &p) { p.ComboBoxSelectFacetorModeChange(2); },
                    {"SetStackAcquisitionMode=3"},
                    nullptr},
        // Spherical: stack filter 3 threshold 0.15; fast mode: mode 2.
        ControlCase{
            "SphericalImage", [](auto &p) { p.SurfaceImageClick(0); }, {"SetStackFilter3Property1=0.15"}, "5000"},
        ControlCase{
            "FastModeButton", [](auto &p) { p.SurfaceChoiceMouseDown(5); }, {"SetStackAcquisitionMode=2"}, nullptr},
        // The settings dialog's "Save" calls OnSettingsChanged: the window's refresh sends the change.
        ControlCase{"SettingsDialogChange",
                    [](auto &p) {
                        p.CurrentLinks().Model->ChangeFacetorSettingByID("GAIN", "7");
                        p.CurrentLinks().Model->OnSettingsChanged();
                    },
                    {"SetGain=7"},
                    nullptr}),
    [](const auto &paramInfo) { return std::string(paramInfo.param.name); });

// A refused text sends nothing; the edit then shows the value the sensor keeps, not the refused text.
TEST(Sensor3DControls, ARefusedTextSendsNothingAndTheEditShowsTheValueInForce)
{
    Sensor3DRig rig;
    ASSERT_TRUE(rig.Open());
    sensor3d::FacetorControlPanel panel;
    panel.SetLinks(rig.Links());
    panel.FillSensor3DControls();
    const std::size_t before = rig.Requests("SetExposureTime").size() + rig.Requests("SetGain").size();
    TypeAndLeave(panel.EditShutterTime, "12a");
    TypeAndLeave(panel.EditGain, "");
    EXPECT_EQ(rig.Requests("SetExposureTime").size() + rig.Requests("SetGain").size(), before);
    EXPECT_EQ(panel.EditShutterTime->text(), "5000");
    EXPECT_EQ(panel.EditGain->text(), "0");
    ASSERT_EQ(rig.dialogs.dialogs.messages.size(), 2u);
    EXPECT_EQ(rig.dialogs.dialogs.messages[0].caption, "Error");
    EXPECT_EQ(rig.dialogs.dialogs.messages[1].text, "'' is not a valid integer value");
}

TEST(Sensor3DControls, AdvancedSettingsStayLockedUntilThePasswordIsGiven)
{
    sensor3d::FacetorControlPanel panel;
    bool passwordRight = false;
    int asked = 0;
    TProgramSettings program;
    sensor3d::FacetorControlPanel::Links links;
    links.Settings = &program;
    links.AskPassword = [&] {
        ++asked;
        return passwordRight;
    };
    panel.SetLinks(links);
    EXPECT_FALSE(panel.ButtonAdminSettings->isEnabled());
    EXPECT_EQ(panel.ButtonEnabledAdminSettings->text(), "Enable admin settings...");

    panel.ButtonEnabledAdminSettingsClick(); // wrong password
    EXPECT_FALSE(panel.ButtonAdminSettings->isEnabled());
    EXPECT_EQ(panel.AdminTag, 0);
    passwordRight = true;
    panel.ButtonEnabledAdminSettingsClick();
    EXPECT_TRUE(panel.ButtonAdminSettings->isEnabled());
    EXPECT_EQ(panel.ButtonEnabledAdminSettings->text(), "Disable admin settings");
    panel.ButtonEnabledAdminSettingsClick(); // locking asks nothing
    EXPECT_FALSE(panel.ButtonAdminSettings->isEnabled());
    EXPECT_EQ(panel.ButtonEnabledAdminSettings->text(), "Enable admin settings...");
    EXPECT_EQ(asked, 2);
}

// The titles of the visible group boxes in and under panel, in window coordinates.
std::vector<std::pair<QString, QRect>> GroupTitles(QGroupBox *panel)
{
    QList<QGroupBox *> boxes = panel->findChildren<QGroupBox *>();
    boxes.push_back(panel);
    std::vector<std::pair<QString, QRect>> titles;
    for (QGroupBox *box : boxes) {
        if (!box->isVisible() || box->title().isEmpty())
            continue;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.textAlignment = box->alignment();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        titles.emplace_back(box->title(), QRect(box->mapTo(box->window(), label.topLeft()), label.size()));
    }
    return titles;
}

// The window opened on the 3D sensor: the group is filled and enabled; an endless scan run makes the
// window busy for the about box, and closing the window ends the run before the render thread goes.
TEST(Sensor3DControls, WindowShowsTheGroupAndItsCloseStopsTheScanThread)
{
    Sensor3DRig rig;
    ASSERT_TRUE(rig.Open());
    TProgramSettings &settings = App().Settings;
    settings = TProgramSettings();
    App().DlgFacetor = &rig.facetor;
    App().DlgFacetorSettings = &rig.dialog;
    // The program's own look, whose group boxes draw their titles in the margin above the frame.
    ASSERT_TRUE(platform::ApplyAquaLightSlate(*qApp));
    struct PlainLookAfterwards {
        ~PlainLookAfterwards() { qApp->setStyleSheet(QString()); }
    } plainLookAfterwards;
    {
        TDlgNewScannerWindow window(AcquisitionWindowContext(App()), nullptr);
        App().DlgNewScannerWindow = &window;
        std::vector<std::string> trace;
        window.LifecycleTrace = [&](const char *step) { trace.emplace_back(step); };
        window.ConfigureForSource(App().Sources.Find(1));
        window.ShowInside(nullptr);
        window.SpeedButtonShowHideLeftClick();
        sensor3d::FacetorControlPanel &panel = *window.FacetorControls;

        EXPECT_TRUE(window.GroupBoxFacetorControl->isVisible());
        EXPECT_TRUE(window.GroupBoxFacetorControl->isEnabled());
        EXPECT_EQ(window.GroupBoxFacetorControl->title(), "Facetor control");
        EXPECT_EQ(panel.ComboBoxSelectFacetorMode->count(), 3);
        EXPECT_TRUE(panel.GroupBoxFacetorInfo->isVisible());
        EXPECT_TRUE(window.AcquisitionIdle());
        // Nested group titles are laid out apart, with at least a pixel between them.
        const auto titles = GroupTitles(window.GroupBoxTools);
        for (size_t i = 0; i < titles.size(); ++i)
            for (size_t j = i + 1; j < titles.size(); ++j)
                EXPECT_FALSE(titles[i].second.adjusted(-1, -1, 1, 1).intersects(titles[j].second))
                    << titles[i].first.toStdString() << " and " << titles[j].first.toStdString();

        panel.CheckBoxScanInfinite->setChecked(true);
        panel.EditShape3DTimeOut->setText("50");
        panel.ButtonScanPointCloud->click();
        ASSERT_TRUE(PumpUntil([&] { return panel.ScanTag == 1 && App().Data3D.get_amount_of_points() > 0; }, 10000));
        EXPECT_FALSE(window.AcquisitionIdle());
        EXPECT_EQ(panel.ButtonScanPointCloud->text(), "Stop scanning...");
        // The "Facetor info:" figures follow the run.
        EXPECT_TRUE(PumpUntil([&] { return panel.LabelProcessDuration->text() != "0"; }, 3000));
        if (const char *shot = std::getenv("LUMETRA_SCREENSHOT_3D"))
            SaveScreenshot(shot);

        window.CloseWindow();
        EXPECT_FALSE(rig.facetor.ScanThreadRunning());
        EXPECT_TRUE(window.AcquisitionIdle());
        EXPECT_EQ(panel.ButtonScanPointCloud->text(), "Scan 3D point cloud");
        const auto stopScan = std::find(trace.begin(), trace.end(), "stop 3D scan thread");
        const auto deleteRender = std::find(trace.begin(), trace.end(), "delete render thread");
        ASSERT_NE(stopScan, trace.end());
        EXPECT_LT(stopScan, deleteRender);
        EXPECT_FALSE(rig.Requests("SetAcquisitionStart=0").empty());
        App().DlgNewScannerWindow = nullptr;
    }
    App().DlgFacetor = nullptr;
    App().DlgFacetorSettings = nullptr;
}
