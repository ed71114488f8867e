#pragma once
#include <QDialog>

class AdminPassword;
class QLineEdit;
class QPushButton;

// "Please enter password": unlocks the advanced 3D-sensor settings. UI thread only.
class TDlgPassword : public QDialog {
    Q_OBJECT
public:
    TDlgPassword(QWidget* parent, const AdminPassword& password);

    QLineEdit* EditPassword;
    QPushButton* Button1;
    QPushButton* Button2;

    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const AdminPassword& adminPassword;
};
