#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;
class QLabel;
class QPushButton;
namespace pointstream
{
struct StreamSettings;
}

// "TCP Server" dialog: address and port of the point-stream server, kept in the settings.
// Owner: the UI thread.
class TDlgTCPClientWindow : public QDialog
{
    Q_OBJECT
public:
    TDlgTCPClientWindow(pointstream::StreamSettings &streamSettings, QWidget *parent = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QLineEdit *EditIP;
    QLineEdit *EditPort;
    QPushButton *Button1; // "Ok"
    QPushButton *Button2; // "Cancel"

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Button1Click();
    pointstream::StreamSettings &settings;
};
