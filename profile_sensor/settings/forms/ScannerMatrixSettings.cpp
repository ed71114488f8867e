/*
 * Draws a schematic of the matrix window and shows it in a dialog with one page per sensor kind.
 * LoadPicture picks the page from the column count and passes the real matrix size to its picture,
 * which repaints with a new caption. The band drawn as the window has fixed proportions and does
 * not follow the operator's settings.
 */
#include "profile_sensor/settings/forms/ScannerMatrixSettings.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

MatrixWindowPicture::MatrixWindowPicture(int matrixColumns, int matrixRows, const QString &connectedSensorName,
                                         QWidget *parent)
    : QWidget(parent), columns(matrixColumns), rows(matrixRows), sensorName(connectedSensorName)
{
    setMinimumSize(420, 300);
}

void MatrixWindowPicture::SetMatrix(int matrixColumns, int matrixRows)
{
    columns = matrixColumns;
    rows = matrixRows;
    update();
}

QString MatrixWindowPicture::Caption() const
{
    return QString("%1: matrix %2 x %3 pixels").arg(sensorName).arg(columns).arg(rows);
}

// The matrix is inset by 60 pixels at the sides and 40 at top and bottom, which leaves room for
// the captions and for the arrows on the right. At 420 x 300 it measures 300 x 220, and the window
// band runs from y = 106 to 183.
void MatrixWindowPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(250, 250, 250));
    const QRectF matrix(60, 40, width() - 120, height() - 80);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(matrix);
    // The window: a band of rows across the whole width.
    const QRectF window(matrix.left(), matrix.top() + matrix.height() * 0.3, matrix.width(), matrix.height() * 0.35);
    p.setPen(QPen(QColor(0, 0, 255), 2));
    p.setBrush(QColor(0, 0, 255, 60));
    p.drawRect(window);
    // A laser line seen by the sensor inside the window.
    p.setPen(QPen(Qt::white, 2));
    QPainterPath line;
    line.moveTo(window.left() + 5, window.center().y() + 10);
    line.cubicTo(window.left() + window.width() * 0.35, window.center().y() - 25, window.left() + window.width() * 0.65,
                 window.center().y() + 25, window.right() - 5, window.center().y() - 5);
    p.drawPath(line);
    // Dimension arrows: Offset Z from the first row to the window, Height Z across the window.
    const auto arrow = [&](double x, double y1, double y2, const QString &text) {
        p.setPen(QPen(Qt::black, 1.5));
        p.drawLine(QPointF(x, y1), QPointF(x, y2));
        p.drawLine(QPointF(x - 4, y1 + 6), QPointF(x, y1));
        p.drawLine(QPointF(x + 4, y1 + 6), QPointF(x, y1));
        p.drawLine(QPointF(x - 4, y2 - 6), QPointF(x, y2));
        p.drawLine(QPointF(x + 4, y2 - 6), QPointF(x, y2));
        p.drawText(QPointF(x + 8, (y1 + y2) / 2 + 4), text);
    };
    arrow(matrix.right() + 12, matrix.top(), window.top(), "Offset Z");
    arrow(matrix.right() + 12, window.top(), window.bottom(), "Height Z");
    p.setPen(Qt::black);
    p.drawText(QRectF(matrix.left(), 8, matrix.width(), 24), Qt::AlignCenter, Caption());
    p.drawText(QRectF(matrix.left(), matrix.bottom() + 6, matrix.width(), 24), Qt::AlignCenter,
               "Row 0 is the far end of the measuring range");
}

TDlgScannerMatrixSettings::TDlgScannerMatrixSettings(QWidget *parent) : QDialog(parent)
{
    setObjectName("DlgScannerMatrixSettings");
    setWindowTitle("Matrix settings");
    auto *layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    // These sizes are what the pictures show until LoadPicture supplies a known one. The pages
    // have no parent here because addTab hands them to the tab widget.
    TabSheetKQ = new MatrixWindowPicture(2048, 2048, "KQ-Scanner");
    TabSheetPZ = new MatrixWindowPicture(1280, 1024, "PZ-Scanner");
    PageControl1->addTab(TabSheetKQ, "KQ-Scanner");
    PageControl1->addTab(TabSheetPZ, "PZ-Scanner");
    layout->addWidget(PageControl1);
    Button1 = new QPushButton("Close", this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::close);
}

void TDlgScannerMatrixSettings::LoadPicture(bool connected, int sensorColumns, int sensorRows)
{
    PageControl1->setVisible(connected);
    if (!connected)
        return;
    const bool pz = sensorColumns == 1280;
    // With an unknown size the picture keeps the one it had, so a missing height never produces a
    // caption with 0 pixels.
    if (sensorColumns > 0 && sensorRows > 0)
        (pz ? TabSheetPZ : TabSheetKQ)->SetMatrix(sensorColumns, sensorRows);
    // The indexes follow the order of the addTab calls in the constructor: 0 is KQ, 1 is PZ.
    // Changing that order means changing these three lines too.
    PageControl1->setTabVisible(0, !pz);
    PageControl1->setTabVisible(1, pz);
    PageControl1->setCurrentIndex(pz ? 1 : 0);
}
