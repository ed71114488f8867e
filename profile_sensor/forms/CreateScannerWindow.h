#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;
class TDlgBroadCast;
struct ProfileSensorSettings;

// "Select profile sensor": the operator names the profile sensor by its IPv4 address, typed into four
// fields or picked from a search. exec() returns ModalResultOk or ModalResultCancel; the caller then
// reads the address with GetIPAdress(). With AutoConfirm set the dialog confirms itself when painted.
// Owner: the UI thread.
class TDlgDefineScanner : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ModalResultOk = 1;
    static constexpr int ModalResultCancel = 2;

    TDlgDefineScanner(QWidget *parent, ProfileSensorSettings &settings);

    // The search dialog "Search..." opens; it is created after this form, so it is looked up on use.
    // Unset or returning null: "Search..." does nothing.
    std::function<TDlgBroadCast *()> BroadCastDialog;

    // The four fields' texts joined with ".", as typed.
    std::string GetIPAdress() const;
    // The four fields := the stored sensor address.
    void LoadSettings();

    bool DialogShown = false;
    bool AutoConfirm = false; // set or cleared by the main window before showing

    QGroupBox *GroupBox1; // "IP Address"
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QLineEdit *Edit3;
    QLineEdit *Edit4;
    QPushButton *Button1; // "Ok"
    QPushButton *Button2; // "Cancel"
    QPushButton *ButtonSearchForDevices;

    void Button1Click();
    void ButtonSearchForDevicesClick();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Installed on the application while the dialog is shown: Escape anywhere closes it, and the
    // arrow keys move between the address fields.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void EditChanged(QLineEdit *edit, const QString &text);
    bool MoveFocusByArrow(QObject *edit, int key);

    ProfileSensorSettings &settings;
    bool autoConfirmPending = false;
};
