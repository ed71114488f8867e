#pragma once
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;

// "Saving options": which columns a point-cloud save writes. The choice made with "Ok" stays in
// saveIntensity between uses, and the radio group keeps its item. UI thread only.
class TDlgSelectSavingComponents : public QDialog
{
    Q_OBJECT
public:
    explicit TDlgSelectSavingComponents(QWidget *parent = nullptr);

    // 0 "Save X Y Z ", 1 "Save X Y Z I".
    int ItemIndex() const;
    void SetItemIndex(int index);

    void Button1Click();       // "Ok": saveIntensity = item index != 0, modal result OK
    void Button2Click();       // "Cancel": modal result Cancel
    void FormKeyDown(int key); // Escape (27): modal result Cancel

    bool saveIntensity = false;

    QGroupBox *RadioGroupSelectComponents = nullptr;
    QButtonGroup *ComponentItems = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
