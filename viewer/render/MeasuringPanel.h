#pragma once
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class DeviationLegend;
class MeasuringSession;

// The "Measure" page beside the 3D view's tools: reference plane, deviation colours, volume,
// cross-section, the results table and the report. Typed values are read when editing ends; one that
// is not a positive number is named in the status line and the old value stays.
// Owner: the UI thread.
class MeasuringPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MeasuringPanel(MeasuringSession &session, QWidget *parent = nullptr);

    QPushButton *ButtonPlaneRectangle = nullptr;
    QPushButton *ButtonPlanePicks = nullptr;
    QPushButton *ButtonClearPlane = nullptr;
    QCheckBox *CheckBoxLeaveOutOutliers = nullptr;
    QCheckBox *CheckBoxDeviation = nullptr;
    QLineEdit *EditDeviationRange = nullptr;
    DeviationLegend *Legend = nullptr;
    QLineEdit *EditCellSize = nullptr;
    QPushButton *ButtonVolumeRectangle = nullptr;
    QLineEdit *EditBand = nullptr;
    QLineEdit *EditCircleLimit = nullptr;
    QPushButton *ButtonSectionLine = nullptr;
    // Not inside the panel: the window places it.
    QTableWidget *TableResults = nullptr;
    QPushButton *ButtonExport = nullptr;
    QLabel *LabelStatus = nullptr;

    // Where "Export measurements..." writes; asks with a file dialog unless set (tests).
    std::function<QString()> AskReportPath;

    // Shows the session's results and armed tool.
    void ShowSession();
    void ExportMeasurementsClick();

private:
    void ReadPositive(QLineEdit *edit, const QString &what, const std::function<void(double)> &apply,
                      bool zeroMeansAutomatic = false);

    MeasuringSession &session;
    QString shownError;
};
