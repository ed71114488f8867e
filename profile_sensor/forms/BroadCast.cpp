/*
 * Runs a device search inside a dialog and hands the chosen row back through SelectedIP and
 * SelectedPort. The first paint of an opening queues a click on the search button, and
 * Button1Click() then runs the whole CLIMA search on the UI thread, with callbacks that fill the
 * table and the progress bar. Because the search handles pending events, the clear button, a
 * double click or Escape can act while Button1Click() is still on the stack. SearchStarted limits
 * the automatic search to one per opening and is reset when the dialog is hidden.
 */
#include "profile_sensor/forms/BroadCast.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
// Keeps the window alive during a search: pending messages once (0) or for the given time.
void HandlePendingMessages(unsigned milliseconds)
{
    if (milliseconds == 0) {
        QCoreApplication::processEvents();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // processEvents() returns as soon as nothing is pending, so the short sleep keeps this loop
    // from using a whole processor core.
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}
} // namespace

TDlgBroadCast::TDlgBroadCast(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName("DlgBroadCast");
    setWindowTitle("Search for Varnok hardware");

    ListViewScanners = new QTableWidget(0, 2, this);
    ListViewScanners->setObjectName("ListViewScanners");
    ListViewScanners->setHorizontalHeaderLabels({"IP Address", "Port"});
    ListViewScanners->setColumnWidth(0, 120);
    ListViewScanners->setColumnWidth(1, 70);
    ListViewScanners->horizontalHeader()->setHighlightSections(false);
    ListViewScanners->verticalHeader()->setVisible(false);
    ListViewScanners->verticalHeader()->setDefaultSectionSize(20);
    ListViewScanners->setShowGrid(true);
    ListViewScanners->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewScanners->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewScanners->setSelectionMode(QAbstractItemView::SingleSelection);

    Button1 = new QPushButton("Search", this);
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("Clear list", this);
    Button2->setObjectName("Button2");
    // Buttons in a QDialog are auto-default, so Enter would otherwise start a search or clear the
    // list.
    for (QPushButton *button : {Button1, Button2})
        button->setAutoDefault(false);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListViewScanners);
    layout->addLayout(buttons);
    layout->addWidget(ProgressBar1);
    setFixedSize(240, 320);

    connect(Button1, &QPushButton::clicked, this, &TDlgBroadCast::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TDlgBroadCast::Button2Click);
    connect(ListViewScanners, &QTableWidget::cellDoubleClicked, this, &TDlgBroadCast::ListViewScannersDblClick);

    // Key preview: the form sees the keys of its controls first.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

void TDlgBroadCast::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return; // restored from minimised: not a new opening
    // Subtracting the dialog's own centre gives its top left corner: on a 1920 x 1040 work area at
    // the origin, (959, 519) minus (119, 159) is (840, 360).
    if (QScreen *display = screen())
        move(display->availableGeometry().center() - rect().center());
}

void TDlgBroadCast::hideEvent(QHideEvent *event)
{
    // A spontaneous hide comes from the window system, such as minimising; the flag then stays
    // set, so restoring the window starts no new search.
    if (!event->spontaneous())
        SearchStarted = false;
    QDialog::hideEvent(event);
}

void TDlgBroadCast::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (!SearchStarted) {
        // Set before the click is queued, so further paints until then do not queue another.
        SearchStarted = true;
        // Clicked after the paint has finished: the search handles messages, which must not run inside a paint.
        QTimer::singleShot(0, this, [this] {
            // The dialog may have been closed between the paint and this call.
            if (isVisible())
                Button1->click();
        });
    }
}

// Receives the events of the children that existed when the constructor installed it; a control
// added later needs its own installEventFilter() call. Returning true keeps Escape from the
// control.
bool TDlgBroadCast::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        done(ModalResultCancel);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The window's close button ends here as well. QDialog's own reject() would make exec() return 0
// instead of ModalResultCancel.
void TDlgBroadCast::reject()
{
    done(ModalResultCancel);
}

void TDlgBroadCast::Button1Click()
{
    ListViewScanners->setRowCount(0);
    // The search handles events while it runs, so a second click would start a search inside this
    // one. A disabled button ignores click() from code too.
    Button1->setEnabled(false);
    {
        // The inner block destroys the search, and so closes its sockets, before the button is
        // enabled again; the next search can then bind the same local port.
        CLIMA search(searchOptions);
        search.Progress = [this](int percent) { ProgressBar1->setValue(percent); };
        search.HandleMessages = HandlePendingMessages;
        search.DeviceFound = [this](const structDiscoveredDevice &device) { AddRow(device); };
        // A failed start leaves no sockets and the scan then fails; either way the list shows what came.
        search.StartSocket();
        search.Scan();
    }
    Button1->setEnabled(true);
    ProgressBar1->setValue(0);
}

void TDlgBroadCast::AddRow(const structDiscoveredDevice &device)
{
    const int row = ListViewScanners->rowCount();
    ListViewScanners->insertRow(row);
    // The table takes ownership of the items.
    ListViewScanners->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(device.IP)));
    ListViewScanners->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(device.Port)));
}

void TDlgBroadCast::Button2Click()
{
    ListViewScanners->setRowCount(0);
}

void TDlgBroadCast::ListViewScannersDblClick()
{
    // Selection is by whole rows, so any selected cell gives the row of the device.
    const QList<QTableWidgetItem *> selected = ListViewScanners->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    const QTableWidgetItem *address = ListViewScanners->item(row, 0);
    const QTableWidgetItem *port = ListViewScanners->item(row, 1);
    // Both texts are copied before done(), so they are ready for the caller when exec() returns.
    SelectedIP = address ? address->text().toStdString() : std::string();
    SelectedPort = port ? port->text().toStdString() : std::string();
    done(ModalResultOk);
}
