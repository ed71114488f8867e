/*
 * Builds the controls for measuring on the 3D view and passes what the user does with them to the
 * session, which holds the settings and the results. The constructor creates and wires the
 * widgets, ReadPositive filters typed numbers before they reach the session, and ShowSession
 * copies the session's state back into the widgets. ShowSession has to run after the session
 * changes, or the tool buttons, the table and the status line go stale. The status line is shared
 * by the session's errors and the panel's own notes; shownError tells the two apart.
 */
#include "viewer/render/MeasuringPanel.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/ui/UserDialogs.h"
#include "viewer/MeasurementReport.h"
#include "viewer/render/MeasuringSession.h"
#include "viewer/render/SectionChart.h"

namespace
{
// Checkable, so that the button can stay down for as long as its tool is armed; ShowSession
// releases it once the session disarms the tool.
QPushButton *ToolButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setCheckable(true);
    return button;
}

QString Number(double value)
{
    // Cuts trailing zeros, together with a decimal point that they leave bare: the text 2.50
    // becomes 2.5 and 2.00 becomes 2.
    return QString::fromStdString(viewer::FormatMeasurement(value)).remove(QRegularExpression("\\.?0+$"));
}
} // namespace

MeasuringPanel::MeasuringPanel(MeasuringSession &session_, QWidget *parent) : QWidget(parent), session(session_)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto *planeBox = new QGroupBox("Reference plane", this);
    auto *planeLayout = new QVBoxLayout(planeBox);
    ButtonPlaneRectangle = ToolButton("Plane from rectangle", planeBox);
    ButtonPlanePicks = new QPushButton("Plane from 3 picks", planeBox);
    ButtonClearPlane = new QPushButton("Clear plane", planeBox);
    CheckBoxLeaveOutOutliers = new QCheckBox("Leave out outliers", planeBox);
    CheckBoxLeaveOutOutliers->setToolTip("Fit the plane from a rectangle again without the points far from it; "
                                         "off: the least-squares plane of all its points");
    planeLayout->addWidget(ButtonPlaneRectangle);
    planeLayout->addWidget(CheckBoxLeaveOutOutliers);
    planeLayout->addWidget(ButtonPlanePicks);
    planeLayout->addWidget(ButtonClearPlane);
    layout->addWidget(planeBox);

    auto *deviationBox = new QGroupBox("Deviation colours", this);
    auto *deviationLayout = new QFormLayout(deviationBox);
    CheckBoxDeviation = new QCheckBox("Colour by deviation", deviationBox);
    EditDeviationRange = new QLineEdit(deviationBox);
    // The field starts empty, and empty is a valid entry here: ReadPositive passes it on as 0, for
    // which the session works out a range from the plane.
    EditDeviationRange->setPlaceholderText("automatic");
    Legend = new DeviationLegend(deviationBox);
    deviationLayout->addRow(CheckBoxDeviation);
    deviationLayout->addRow("Range +/- mm", EditDeviationRange);
    deviationLayout->addRow(Legend);
    layout->addWidget(deviationBox);

    auto *volumeBox = new QGroupBox("Volume", this);
    auto *volumeLayout = new QFormLayout(volumeBox);
    // The number fields start from the session's current values, so the panel shows what is in
    // force before anything is typed.
    EditCellSize = new QLineEdit(Number(session.CellSize()), volumeBox);
    ButtonVolumeRectangle = ToolButton("Volume in rectangle", volumeBox);
    volumeLayout->addRow("Cell size mm", EditCellSize);
    volumeLayout->addRow(ButtonVolumeRectangle);
    layout->addWidget(volumeBox);

    auto *sectionBox = new QGroupBox("Cross-section", this);
    auto *sectionLayout = new QFormLayout(sectionBox);
    EditBand = new QLineEdit(Number(session.Band()), sectionBox);
    EditCircleLimit = new QLineEdit(Number(session.CircleLimit()), sectionBox);
    EditCircleLimit->setToolTip("A radius is given only when the points between the cursors lie this close "
                                "(RMS) to their circle");
    ButtonSectionLine = ToolButton("Draw section line", sectionBox);
    sectionLayout->addRow("Band width mm", EditBand);
    sectionLayout->addRow("Circle residual limit mm", EditCircleLimit);
    sectionLayout->addRow(ButtonSectionLine);
    layout->addWidget(sectionBox);

    // The window places the table where it has room (beside the section chart under the view).
    TableResults = new QTableWidget(0, 3, this);
    // The table is a child of the panel but is in none of its layouts; shown now, it would lie
    // over the other controls at the panel's corner.
    TableResults->hide();
    TableResults->setHorizontalHeaderLabels({"Measurement", "Value", "Unit"});
    TableResults->verticalHeader()->hide();
    TableResults->verticalHeader()->setDefaultSectionSize(TableResults->fontMetrics().height() + 6);
    TableResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The values' column is as wide as its widest number (ShowSession sets it): a value in words, why
    // there is no number, wraps onto more lines of its row instead of pushing the numbers out of sight.
    TableResults->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    TableResults->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    TableResults->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    TableResults->setWordWrap(true);
    layout->addStretch(1);
    ButtonExport = new QPushButton("Export measurements...", this);
    layout->addWidget(ButtonExport);
    LabelStatus = new QLabel(this);
    LabelStatus->setWordWrap(true);
    layout->addWidget(LabelStatus);

    const auto arm = [this](MeasuringSession::Tool tool, QPushButton *button) {
        connect(button, &QPushButton::clicked, this, [this, tool](bool checked) {
            // Arm comes before the hint: it calls the session's Changed, and a ShowSession run
            // from there may rewrite the status line, which would wipe out a hint set earlier.
            // Releasing the button disarms the tool and empties the line.
            session.Arm(checked ? tool : MeasuringSession::Tool::None);
            LabelStatus->setText(checked ? "Drag on the 3D view with the left mouse button" : QString());
        });
    };
    arm(MeasuringSession::Tool::PlaneRectangle, ButtonPlaneRectangle);
    arm(MeasuringSession::Tool::VolumeRectangle, ButtonVolumeRectangle);
    arm(MeasuringSession::Tool::SectionLine, ButtonSectionLine);
    // The returned bool is dropped because a failure also lands in the session's LastError, which
    // ShowSession puts on the status line.
    connect(ButtonPlanePicks, &QPushButton::clicked, this, [this] { session.PlaneFromPicks(); });
    connect(ButtonClearPlane, &QPushButton::clicked, this, [this] { session.ClearPlane(); });
    connect(CheckBoxLeaveOutOutliers, &QCheckBox::toggled, this, [this](bool on) { session.SetLeaveOutOutliers(on); });
    connect(CheckBoxDeviation, &QCheckBox::toggled, this, [this](bool on) { session.SetDeviationShown(on); });
    // editingFinished comes on Return and when the field loses focus, so half-typed numbers are
    // not applied.
    connect(EditDeviationRange, &QLineEdit::editingFinished, this, [this] {
        ReadPositive(
            EditDeviationRange, "deviation range", [this](double v) { session.SetDeviationRange(v); }, true);
    });
    connect(EditCellSize, &QLineEdit::editingFinished, this,
            [this] { ReadPositive(EditCellSize, "cell size", [this](double v) { session.SetCellSize(v); }); });
    connect(EditBand, &QLineEdit::editingFinished, this,
            [this] { ReadPositive(EditBand, "band width", [this](double v) { session.SetBand(v); }); });
    connect(EditCircleLimit, &QLineEdit::editingFinished, this, [this] {
        ReadPositive(EditCircleLimit, "circle residual limit", [this](double v) { session.SetCircleLimit(v); });
    });
    connect(ButtonExport, &QPushButton::clicked, this, [this] { ExportMeasurementsClick(); });
    // Has to come last, since it uses the buttons, check boxes, legend, table and label created
    // above.
    ShowSession();
}

// Hands the field's number to apply, or explains in the status line why it can't. A refused text
// stays in the field for correction, while the session keeps its former value.
void MeasuringPanel::ReadPositive(QLineEdit *edit, const QString &what, const std::function<void(double)> &apply,
                                  bool zeroMeansAutomatic)
{
    const QString text = edit->text().trimmed();
    // Only an empty field means automatic. A typed 0 goes on to the check below and is refused
    // like a negative number.
    if (zeroMeansAutomatic && text.isEmpty()) {
        apply(0);
        return;
    }
    double value = 0;
    // Written as !(value > 0) so that NaN, which fails every comparison, is refused along with
    // zero and negative numbers. Infinity passes that test and needs isfinite.
    if (!platform::TextToFloat(text, value) || !(value > 0) || !std::isfinite(value)) {
        LabelStatus->setText("The " + what + " must be a number above 0 mm; \"" + text + "\" is not");
        return;
    }
    // Cleared before apply, so that a message which the session's reaction puts on the line is not
    // erased afterwards.
    LabelStatus->clear();
    apply(value);
}

void MeasuringPanel::ShowSession()
{
    const MeasuringSession::Tool armed = session.Armed();
    // The first entry spells out std::pair because the list's element type is deduced from it; the
    // bare braces after it can't be deduced by themselves.
    for (const auto &[button, tool] : {std::pair{ButtonPlaneRectangle, MeasuringSession::Tool::PlaneRectangle},
                                       {ButtonVolumeRectangle, MeasuringSession::Tool::VolumeRectangle},
                                       {ButtonSectionLine, MeasuringSession::Tool::SectionLine}}) {
        const QSignalBlocker quiet(button);
        button->setChecked(armed == tool);
    }
    for (const auto &[box, on] : {std::pair{CheckBoxDeviation, session.DeviationShown()},
                                  {CheckBoxLeaveOutOutliers, session.LeaveOutOutliers()}}) {
        // setChecked emits toggled when the state changes, and the handlers connected to it write
        // to the session. Unblocked, showing the outlier setting could start another measurement.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    // This is the range in effect, so the legend has numbers even while the range field is empty.
    Legend->SetRange(session.DeviationRange());
    const std::vector<viewer::MeasurementRow> rows = session.Rows();
    // A shorter list drops the surplus rows here. For the rows that remain, setItem deletes the
    // item it replaces, so refilling the table leaks nothing.
    TableResults->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const viewer::MeasurementRow &row = rows[static_cast<std::size_t>(i)];
        TableResults->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(row.Name)));
        auto *value = new QTableWidgetItem(QString::fromStdString(row.Value));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The tooltip repeats the value for reading it whole when the narrow column breaks it up.
        value->setToolTip(value->text());
        TableResults->setItem(i, 1, value);
        TableResults->setItem(i, 2, new QTableWidgetItem(QString::fromStdString(row.Unit)));
    }
    // The column is never narrower than its heading. A value containing a space counts as words
    // and is left out: with 16 pixels of margin, a heading 34 wide and a number 52 wide give 68,
    // however long a sentence in another row is.
    int numberWidth = TableResults->fontMetrics().horizontalAdvance("Value") + 16;
    for (const viewer::MeasurementRow &row : rows)
        if (row.Value.find(' ') == std::string::npos)
            numberWidth = std::max(
                numberWidth, TableResults->fontMetrics().horizontalAdvance(QString::fromStdString(row.Value)) + 16);
    // The width comes before the row heights, because resizeRowsToContents wraps the words to the
    // column width it finds.
    TableResults->horizontalHeader()->resizeSection(1, numberWidth);
    TableResults->resizeRowsToContents();
    ButtonExport->setEnabled(!rows.empty());
    // The session's error stays until a measurement succeeds; the panel's own notes until the next step.
    const QString error = session.LastError();
    // Without an error, the line is cleared only if it still holds the error shown last, or the
    // drag hint once no tool is armed. Another note, such as the path of a written report, stays.
    if (!error.isEmpty())
        LabelStatus->setText(error);
    else if (LabelStatus->text() == shownError ||
             (armed == MeasuringSession::Tool::None && LabelStatus->text().startsWith("Drag on")))
        LabelStatus->clear();
    // Remembered for the comparison in the next call, which could not otherwise tell an outdated
    // error from a note.
    shownError = error;
}

void MeasuringPanel::ExportMeasurementsClick()
{
    QString path = AskReportPath
                       ? AskReportPath()
                       : QFileDialog::getSaveFileName(this, "Export measurements", QString(), "CSV files (*.csv)");
    // An empty path means that the dialog was cancelled, so nothing is written and the status line
    // stays as it is.
    if (path.isEmpty())
        return;
    // The ending is compared without regard to case: "report" becomes "report.csv", while
    // "report.CSV" is kept.
    if (!path.endsWith(".csv", Qt::CaseInsensitive))
        path += ".csv";
    const QString error = session.ExportMeasurements(path);
    // An error does not always mean that nothing was written: the session also returns one when
    // the table was saved but the picture failed.
    if (!error.isEmpty())
        platform::ShowError(error);
    else
        LabelStatus->setText("Written: " + path + " and its .png");
}
