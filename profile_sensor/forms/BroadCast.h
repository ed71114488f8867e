#pragma once
#include "profile_sensor/discovery/LIMA.h"

#include <QDialog>
#include <string>

class QProgressBar;
class QPushButton;
class QTableWidget;

// "Search for Varnok hardware": searches the local networks for the maker's devices and lets the
// operator pick one (double click). exec() returns ModalResultOk with SelectedIP/SelectedPort set, or
// ModalResultCancel. Every opening starts a search.
// Owner: the UI thread.
class TDlgBroadCast : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ModalResultOk = 1;
    static constexpr int ModalResultCancel = 2;

    explicit TDlgBroadCast(QWidget *parent = nullptr);

    // Where searches look; the product's defaults (every local interface, broadcast) unless a test
    // narrows them.
    void SetSearchOptions(const structDiscoveryOptions &options) { searchOptions = options; }

    std::string SelectedIP;
    std::string SelectedPort;
    bool SearchStarted = false;

    QTableWidget *ListViewScanners;
    QPushButton *Button1; // "Search"
    QPushButton *Button2; // "Clear list"
    QProgressBar *ProgressBar1;

    void Button1Click();
    void Button2Click();
    void ListViewScannersDblClick();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void AddRow(const structDiscoveredDevice &device);

    structDiscoveryOptions searchOptions;
};
