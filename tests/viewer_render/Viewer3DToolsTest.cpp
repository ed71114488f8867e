/*
 * Drives the 3D tools panel through its own widgets and checks that the settings, the shown text
 * and the related controls agree afterwards. Typed values follow one pattern: set the text, call
 * the exit handler, then compare what is shown with what is stored. Scripted dialogs stand in for
 * message boxes where bad text is expected, so complaints can be counted without a user. The
 * remaining tests cover the colour check boxes and the two bars of the legend.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>

#include "platform/ui/UserDialogs.h"
#include "settings/ProgramSettings.h"
#include "viewer/Data3D.h"
#include "viewer/render/ColorLegend.h"
#include "viewer/render/OpenGLThread.h"
#include "viewer/render/ViewNavigator.h"
#include "viewer/render/Viewer3DTools.h"

namespace
{

// The tools and the navigator both get the thread through a callback that reads the pointer when
// called. The thread is declared before them and so outlives them.
struct ToolsFixture : ::testing::Test {
    QWidget host;
    TProgramSettings settings;
    CData3D store{1000};
    viewer::CloudSession cloud{store, settings};
    std::unique_ptr<TOpenGLThread> thread = std::make_unique<TOpenGLThread>(&host, settings, cloud);
    ViewNavigator navigator{settings, [this] { return thread.get(); }};
    Viewer3DTools tools{settings, navigator, [this] { return thread.get(); }};
};

struct PointSizeCase {
    const char *text;
    const char *shown;
    int size;
};
class PointSizeEditTest : public ToolsFixture, public ::testing::WithParamInterface<PointSizeCase>
{
};

// setText does not emit Qt's editingFinished, so the test calls the exit handler itself. The size
// is held within 1 to 100: "250" is shown and stored as 100, and the up-down control must follow.
TEST_P(PointSizeEditTest, EditTextIsClampedAndStored)
{
    tools.Edit3DPointSize->setText(GetParam().text);
    tools.Edit3DPointSizeExit();
    EXPECT_EQ(tools.Edit3DPointSize->text().toStdString(), GetParam().shown);
    EXPECT_EQ(settings.PointSize, GetParam().size);
    EXPECT_EQ(tools.UpDown3DPointSizePosition(), GetParam().size);
}
INSTANTIATE_TEST_SUITE_P(Values, PointSizeEditTest,
                         ::testing::Values(PointSizeCase{"0", "1", 1}, PointSizeCase{"250", "100", 100},
                                           PointSizeCase{"-3", "1", 1}, PointSizeCase{"7", "7", 7}));

// Text that is no number is reported once and the stored 4 survives. The up-down click then counts
// on from that 4, not from the bad text, and gives 5.
TEST_F(ToolsFixture, PointSizeTextThatIsNoNumberComplainsAndKeepsTheSize)
{
    platform::ScopedScriptedDialogs dialogs;
    settings.PointSize = 4;
    tools.UpdatePointSize();
    tools.Edit3DPointSize->setText("abc");
    tools.Edit3DPointSizeExit();
    EXPECT_EQ(settings.PointSize, 4);
    EXPECT_EQ(dialogs.dialogs.messages.size(), 1u);
    tools.UpDown3DPointSizeClick(1);
    EXPECT_EQ(settings.PointSize, 5);
    EXPECT_EQ(tools.Edit3DPointSize->text(), "5");
}

// complaints is the number of message boxes expected for the text; a clamped value raises none.
struct BudgetEditCase {
    const char *text;
    const char *shown;
    int budget;
    size_t complaints;
};
class PointBudgetEditTest : public ToolsFixture, public ::testing::WithParamInterface<BudgetEditCase>
{
};

TEST_P(PointBudgetEditTest, TypedBudgetIsCheckedClampedAndStored)
{
    platform::ScopedScriptedDialogs dialogs;
    settings.PointBudget = 3000000;
    tools.LoadFromSettings();
    EXPECT_EQ(tools.EditPointBudget->text(), "3000000");
    tools.EditPointBudget->setText(GetParam().text);
    tools.EditPointBudgetExit();
    EXPECT_EQ(tools.EditPointBudget->text().toStdString(), GetParam().shown);
    EXPECT_EQ(settings.PointBudget, GetParam().budget);
    EXPECT_EQ(dialogs.dialogs.messages.size(), GetParam().complaints);
}
// Whole numbers are clamped silently to 100000 to 72000000, and blanks around them are accepted.
// "2e6", empty text and a number too large for an int bring one message and restore the 3000000
// set before.
INSTANTIATE_TEST_SUITE_P(
    Values, PointBudgetEditTest,
    ::testing::Values(BudgetEditCase{"500000", "500000", 500000, 0}, BudgetEditCase{" 800000 ", "800000", 800000, 0},
                      BudgetEditCase{"0", "100000", 100000, 0}, BudgetEditCase{"-1", "100000", 100000, 0},
                      BudgetEditCase{"99999999", "72000000", 72000000, 0}, BudgetEditCase{"2e6", "3000000", 3000000, 1},
                      BudgetEditCase{"", "3000000", 3000000, 1},
                      BudgetEditCase{"99999999999999", "3000000", 3000000, 1}));

TEST_F(ToolsFixture, ColourModesExcludeEachOtherAndHideTheLegend)
{
    tools.LoadFromSettings();
    // Qt reports a child as visible only when its parents are shown, so the legend checks need the
    // panel on screen.
    tools.show();
    tools.CheckBoxUseIntensityAsColor->click();
    EXPECT_TRUE(settings.UseIntensityAsColor);
    EXPECT_FALSE(tools.PanelGradientParent->isVisible());
    // Choosing autoscale must clear the intensity mode in the settings as well as its check box.
    // Clicking autoscale again leaves neither mode on, which brings the legend back.
    tools.CheckBoxAutoscaleColor->click();
    EXPECT_TRUE(settings.AutoscaleColor);
    EXPECT_FALSE(settings.UseIntensityAsColor);
    EXPECT_FALSE(tools.CheckBoxUseIntensityAsColor->isChecked());
    tools.CheckBoxAutoscaleColor->click();
    EXPECT_TRUE(tools.PanelGradientParent->isVisible());
}

// What the legend hands on shows in FormsOnARunningView.ColourModesAndLegendRecolourTheCloud.
TEST_F(ToolsFixture, LegendBarsKeepTenApart)
{
    ColorLegend &legend = *tools.Legend;
    EXPECT_EQ(legend.WindowTable().R[0], 255); // the rainbow: magenta at 0
    EXPECT_EQ(legend.WindowTable().B[4095], 0);
    legend.ScrollBoxEndGradient3D->setValue(2000);
    legend.ScrollBoxStartGradient3D->setValue(1000); // too close to the end bar: pushed back
    EXPECT_EQ(legend.StartPosition(), 2010);
    // The start bar stands at 2010, so 2005 would leave a gap of 5; the end bar is set back to
    // 2010 - 10 = 2000.
    legend.ScrollBoxEndGradient3D->setValue(2005);
    EXPECT_EQ(legend.EndPosition(), 2000);
}

} // namespace
