#pragma once
#include <QDialog>
#include <string>

class AdminPassword;
class QLineEdit;
class QPushButton;

// "Please enter password": unlocks the advanced 3D-sensor settings. An administrator who knows the
// current password changes it here ("Change password..."); the new one is stored at storePath.
// UI thread only.
class TDlgPassword : public QDialog
{
    Q_OBJECT
public:
    TDlgPassword(QWidget *parent, AdminPassword &password, std::string passwordStorePath);

    QLineEdit *EditPassword;
    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *ButtonChangePassword;

    void Button1Click();
    void ButtonChangePasswordClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    AdminPassword &adminPassword;
    std::string storePath;
};
