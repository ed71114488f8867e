/*
 * Checks how mouse and wheel input become view changes, comparing exact numbers in the settings
 * and in the thread's published view. The tests call the navigator directly, except the last one,
 * which sends Qt mouse events through the wired render window. Publish feeds in the view state
 * that move and zoom steps depend on, so tests of those call it before the input. Settings,
 * navigator and thread share one TProgramSettings object, which is why a drag can be checked
 * either in the settings or through View().
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/ViewNavigator.h"

namespace
{

using Button = ViewNavigator::Button;
using Action = ViewNavigator::Action;

// A render thread that is never started: navigation only sets its values.
struct NavigationFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the navigator goes first and the thread goes
    // before the widget, settings and session that were handed to its constructor. Keep this order
    // when adding members.
    QWidget host;
    TProgramSettings settings;
    CData3D store{1000};
    viewer::CloudSession cloud{store, settings};
    std::unique_ptr<TOpenGLThread> thread = std::make_unique<TOpenGLThread>(&host, settings, cloud);
    ViewNavigator navigator{settings, [this] { return thread.get(); }};
};

// One row of the table: the press that is made and the action it must start. verticalY is read for
// Move rows only.
struct ModeCase {
    int mode;
    Button button;
    bool ctrl;
    Action action;
    bool verticalY; // vertical motion moves TranslateY (else TranslateZ) for move actions
};

class NavigationModeTest : public NavigationFixture, public ::testing::WithParamInterface<ModeCase>
{
};

// Presses at (100, 100) and then moves to (110, 120), so a move action sees 10 pixels right and 20
// down. TranslateX becomes -10, and the 20 is taken either from TranslateY (0 to -20) or from
// TranslateZ (300 to 280), never from both.
TEST_P(NavigationModeTest, ButtonAndModeChooseTheAction)
{
    const ModeCase c = GetParam();
    navigator.MouseDown(c.button, c.ctrl, 100, 100, c.mode);
    EXPECT_EQ(navigator.CurrentAction(), c.action);
    if (c.action != Action::Move)
        return;
    thread->View().Publish({}, 1600, 0); // one unit per pixel
    navigator.MouseMove(110, 120);
    EXPECT_DOUBLE_EQ(settings.TranslateX, -10);
    EXPECT_DOUBLE_EQ(settings.TranslateY, c.verticalY ? -20 : 0);
    EXPECT_DOUBLE_EQ(settings.TranslateZ, c.verticalY ? 300 : 280);
}

// The right button shows the effect of the mode: it moves along Y in mode 0, rotates in mode 1 and
// moves along Z in mode 2. Ctrl turns the left button in mode 0 from moving to rotating.
INSTANTIATE_TEST_SUITE_P(Table, NavigationModeTest,
                         ::testing::Values(ModeCase{0, Button::Middle, false, Action::Rotate, false},
                                           ModeCase{0, Button::Right, false, Action::Move, true},
                                           ModeCase{0, Button::Left, true, Action::Rotate, false},
                                           ModeCase{0, Button::Left, false, Action::Move, false},
                                           ModeCase{1, Button::Right, false, Action::Rotate, false},
                                           ModeCase{2, Button::Right, false, Action::Move, false},
                                           ModeCase{3, Button::Left, false, Action::Move, true}));

// Both angles fall by the pixels moved: x goes from 0 to 0 - 10 = -10, and y from -4 to -4 - (-5)
// = 1. After the release a further move must leave them alone.
TEST_F(NavigationFixture, RotateDragTurnsTheView)
{
    settings.RotateX = 0;
    settings.RotateY = -4;
    navigator.MouseDown(Button::Middle, false, 50, 50, 0);
    navigator.MouseMove(60, 45);
    EXPECT_DOUBLE_EQ(thread->View().Rotation().x, -10);
    EXPECT_DOUBLE_EQ(thread->View().Rotation().y, 1);
    navigator.MouseUp(Button::Middle);
    navigator.MouseMove(90, 90);
    EXPECT_DOUBLE_EQ(settings.RotateX, -10) << "no rotation without a held button";
}

// The second argument is a time, and the gap between notches matters: the notch at 1010 follows
// the one at 1000 closely and steps 60 instead of 15. Scale adds the steps up, 15 + 60 = 75.
TEST_F(NavigationFixture, WheelStepsAndTheFarLimit)
{
    thread->View().Publish({}, 300, 0);
    navigator.Wheel(120, 1000); // the first notch takes the plain step
    EXPECT_DOUBLE_EQ(navigator.LastIncrement(), 15);
    EXPECT_DOUBLE_EQ(thread->View().Scale().x, 15);
    navigator.Wheel(120, 1010);
    EXPECT_DOUBLE_EQ(navigator.LastIncrement(), 60);
    EXPECT_DOUBLE_EQ(thread->View().Scale().x, 75);
    EXPECT_DOUBLE_EQ(thread->View().ZoomStep(), 60);
    EXPECT_FALSE(navigator.Wheel(0, 1020)) << "a sideways scroll is no zoom";
    EXPECT_DOUBLE_EQ(thread->View().Scale().x, 75);

    // At this distance zooming in is refused, but zooming out still works and takes 1000 off: 75 -
    // 1000 = -925.
    thread->View().Publish({}, 25000, -0.5);
    navigator.Wheel(120, 2005);
    EXPECT_DOUBLE_EQ(thread->View().Scale().x, 75) << "looking away far out: no zoom further";
    navigator.Wheel(-120, 3005);
    EXPECT_DOUBLE_EQ(thread->View().Scale().x, -925);

    navigator.CameraPictureOpen = true;
    EXPECT_FALSE(navigator.Wheel(120, 3000));
}

// With false as first argument the view returns to fixed values, including the -4 for the y
// rotation, and the earlier AdditionalZ of -77 is cleared.
TEST_F(NavigationFixture, ResetViewWithoutSensorAndResetPivot)
{
    settings.AdditionalZ = -77;
    navigator.ResetView(false, 0, 0);
    EXPECT_DOUBLE_EQ(settings.TranslateZ, 300);
    EXPECT_DOUBLE_EQ(settings.AdditionalZ, 0);
    EXPECT_DOUBLE_EQ(thread->View().Rotation().y, -4);
    navigator.ResetPivot(); // pivot (0, 0, 0): nothing changes
    EXPECT_DOUBLE_EQ(settings.AdditionalZ, 0);
}

TEST_F(NavigationFixture, RightClickPopupOnlyWithoutMotionAndWithLabels)
{
    navigator.MouseDown(Button::Right, false, 10, 10, 0);
    EXPECT_FALSE(navigator.MouseUp(Button::Right)) << "no picked point";
    navigator.MouseDown(Button::Right, false, 10, 10, 0);
    // A move event at the pressed position comes first; the next one, to (20, 30), is real motion
    // and must rule the popup out. The release then allows it again for the next click.
    navigator.MouseMove(10, 10);
    navigator.MouseMove(20, 30);
    EXPECT_FALSE(navigator.PopupAllowed());
    navigator.MouseUp(Button::Right);
    EXPECT_TRUE(navigator.PopupAllowed());
}

} // namespace

#include <QTest>

#include "viewer/render/RenderWindow.h"
#include "viewer/render/RenderWindowWiring.h"

namespace
{

TEST_F(NavigationFixture, MouseOnTheRenderWindowDrivesNavigation)
{
    host.resize(300, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    int popups = 0;
    // The first callback supplies mode 1, the second counts popup requests. The left drag from x =
    // 50 to 70 must turn RotateX by -20 and ask for no popup.
    WireRenderWindow(
        *thread, navigator, [] { return 1; }, [&](QPoint) { ++popups; });
    RenderWindow *window = thread->Window();
    settings.RotateX = 0;
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(window, QPoint(70, 50));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, QPoint(70, 50));
    EXPECT_DOUBLE_EQ(settings.RotateX, -20);
    EXPECT_EQ(thread->View().Mouse(), (ViewPixel{70, 50}));
    EXPECT_EQ(popups, 0);
}

} // namespace
