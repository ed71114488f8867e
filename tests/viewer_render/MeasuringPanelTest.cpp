/*
 * Drives a measuring panel and its session without a view, by typing into the panel's line edits
 * and clicking its buttons, then reading back the session's values and the panel's status label.
 * The parameterised tests share one table of typed texts, run against the cell size, the band and
 * the circle limit. The other tests cover the deviation range under a comma locale and the arming
 * of tools. Each test builds its own cloud, then the session on it, then the panel on the session,
 * so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "CommaLocale.h"
#include "settings/ProgramSettings.h"
#include "viewer/CloudSession.h"
#include "viewer/render/MeasuringPanel.h"
#include "viewer/render/MeasuringSession.h"

namespace
{

// The cloud the panel's session measures; these tests have no view.
struct PanelCloudWithoutView {
    TProgramSettings settings;
    CData3D store{1000};
    // Must stay below the store and the settings: members are initialised in declaration order,
    // and this one is built from both.
    viewer::CloudSession cloud{store, settings};
};

struct TypedValueCase {
    const char *text;
    bool accepted;
    // Compared only when the text is accepted; the rejected cases carry 0 as a filler.
    double value;
};

class MeasuringPanelTyping : public ::testing::TestWithParam<TypedValueCase>
{
};

} // namespace

// A typed cell size or band is taken only as a number above 0; anything else is named and changes nothing.
TEST_P(MeasuringPanelTyping, TakesOnlyPositiveNumbers)
{
    const TypedValueCase &c = GetParam();
    PanelCloudWithoutView cloud;
    MeasuringSession session(cloud.cloud, [] { return nullptr; });
    MeasuringPanel panel(session);
    for (QLineEdit *edit : {panel.EditCellSize, panel.EditBand}) {
        edit->setText(c.text);
        // Setting the text from code does not emit this signal, which Qt sends on Return or loss
        // of focus, so the test emits it by hand.
        emit edit->editingFinished();
    }
    if (c.accepted) {
        EXPECT_DOUBLE_EQ(session.CellSize(), c.value);
        EXPECT_DOUBLE_EQ(session.Band(), c.value);
        EXPECT_TRUE(panel.LabelStatus->text().isEmpty());
    } else {
        // The session's starting value, which a rejected text must leave in place.
        EXPECT_DOUBLE_EQ(session.CellSize(), 1.0);
        EXPECT_DOUBLE_EQ(session.Band(), 1.0);
        EXPECT_TRUE(panel.LabelStatus->text().contains(QString("\"") + c.text + "\"")) << c.text;
    }
}

// The circle residual limit of the cross-section group the same way; the session judges radii by it.
TEST_P(MeasuringPanelTyping, TakesOnlyPositiveCircleLimits)
{
    const TypedValueCase &c = GetParam();
    PanelCloudWithoutView cloud;
    MeasuringSession session(cloud.cloud, [] { return nullptr; });
    MeasuringPanel panel(session);
    EXPECT_EQ(panel.EditCircleLimit->text(), "0.05");
    panel.EditCircleLimit->setText(c.text);
    emit panel.EditCircleLimit->editingFinished();
    EXPECT_DOUBLE_EQ(session.CircleLimit(), c.accepted ? c.value : viewer::DefaultCircleResidualLimit);
    // Checks both directions: a rejected text must be quoted in the status, an accepted one must
    // not.
    EXPECT_EQ(panel.LabelStatus->text().contains(QString("\"") + c.text + "\""), !c.accepted) << c.text;
}

// "1e400" is beyond the range of a double (about 1.8e308), and "nan" fails every ordered
// comparison; " 0.25 " shows that surrounding blanks are tolerated.
INSTANTIATE_TEST_SUITE_P(Cases, MeasuringPanelTyping,
                         ::testing::Values(TypedValueCase{"2.5", true, 2.5}, TypedValueCase{" 0.25 ", true, 0.25},
                                           TypedValueCase{"abc", false, 0}, TypedValueCase{"0", false, 0},
                                           TypedValueCase{"-3", false, 0}, TypedValueCase{"nan", false, 0},
                                           TypedValueCase{"1e400", false, 0}, TypedValueCase{"", false, 0}));

TEST(MeasuringPanel, TypedNumbersReadTheSameUnderACommaLocaleAndAnEmptyRangeIsAutomatic)
{
    // Declared first, so it outlives the session and the panel.
    const testsupport::CommaLocale comma;
    PanelCloudWithoutView cloud;
    MeasuringSession session(cloud.cloud, [] { return nullptr; });
    MeasuringPanel panel(session);
    panel.EditDeviationRange->setText("0.5");
    emit panel.EditDeviationRange->editingFinished();
    EXPECT_DOUBLE_EQ(session.DeviationRange(), 0.5);
    panel.EditDeviationRange->clear();
    emit panel.EditDeviationRange->editingFinished();
    // With no plane measured, the automatic range equals the one suggested for a
    // default-constructed fit.
    EXPECT_DOUBLE_EQ(session.DeviationRange(), viewer::SuggestedDeviationRange(viewer::PlaneFit{}));
}

TEST(MeasuringPanel, ToolButtonsArmOneDragAndNothingIsExportedBeforeAResult)
{
    PanelCloudWithoutView cloud;
    MeasuringSession session(cloud.cloud, [] { return nullptr; });
    MeasuringPanel panel(session);
    session.Changed = [&] { panel.ShowSession(); };
    panel.ButtonVolumeRectangle->click();
    EXPECT_EQ(session.Armed(), MeasuringSession::Tool::VolumeRectangle);
    panel.ButtonSectionLine->click();
    EXPECT_EQ(session.Armed(), MeasuringSession::Tool::SectionLine);
    EXPECT_FALSE(panel.ButtonVolumeRectangle->isChecked()) << "one tool at a time";
    // A second click on the armed tool's button disarms it.
    panel.ButtonSectionLine->click();
    EXPECT_EQ(session.Armed(), MeasuringSession::Tool::None);
    EXPECT_FALSE(session.MousePress({10, 10}, Qt::LeftButton)) << "a disarmed view navigates";
    EXPECT_EQ(panel.TableResults->rowCount(), 0);
    EXPECT_FALSE(panel.ButtonExport->isEnabled());
    // A non-empty return is the refusal, as there is no result to write.
    EXPECT_FALSE(session.ExportMeasurements("/tmp/never-written.csv").isEmpty());
    EXPECT_FALSE(session.PlaneFromPicks());
    EXPECT_TRUE(panel.LabelStatus->text().contains("three points"));
}
