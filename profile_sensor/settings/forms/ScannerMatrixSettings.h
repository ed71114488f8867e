#pragma once
#include <QDialog>
#include <QWidget>

class QTabWidget;
class QPushButton;

// Explanatory drawing of the matrix window of one sensor kind: the sensor matrix with "Offset Z" and
// "Height Z" marked on it.
class MatrixWindowPicture : public QWidget
{
public:
    MatrixWindowPicture(int matrixColumns, int matrixRows, const QString &connectedSensorName,
                        QWidget *parent = nullptr);
    QSize sizeHint() const override { return {420, 300}; }
    void SetMatrix(int columns, int rows);
    QString Caption() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int columns, rows;
    QString sensorName;
};

// "Matrix settings": how the matrix window is set for the connected sensor kind. UI thread only.
class TDlgScannerMatrixSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TDlgScannerMatrixSettings(QWidget *parent = nullptr);

    QTabWidget *PageControl1;
    MatrixWindowPicture *TabSheetKQ;
    MatrixWindowPicture *TabSheetPZ;
    QPushButton *Button1;

    // Hides the pages when not connected; else shows only the page of the sensor (PZ for 1280 columns),
    // drawn with the sensor's matrix size when it is known (not 0).
    void LoadPicture(bool connected, int sensorColumns, int sensorRows = 0);
};
