#pragma once
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/settings/FacetorSettings.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// "Facetor control": the 3D sensor's settings list with edit, parameter files, raw commands and help.
// Owns the settings model (Settings). UI thread only.
class TDlgFacetorSettings : public QDialog
{
    Q_OBJECT
public:
    TDlgFacetorSettings(QWidget *parent, sensor3d::FacetorDevice &facetor, Sensor3DSettings &sensorSettings);

    static constexpr const char *ParameterFileFilter = "Facetor parameters|*.par";

    sensor3d::settings::FacetorSettings Settings;
    // Saves the program settings ("Ok"); the program installs its settings save here.
    std::function<void()> OnSaveProgramSettings;

    QTreeWidget *ListViewSettings = nullptr;
    QLineEdit *EditFacetorUserSettingFileName = nullptr;
    QLineEdit *EditCommandToWrite = nullptr;
    QLineEdit *EditValueToWrite = nullptr;
    QLineEdit *EditCommandToRead = nullptr;
    QPlainTextEdit *MemoReaded = nullptr;
    QLabel *LinkLabel1 = nullptr;
    // The SDK documentation's window, once the link was followed.
    QDialog *SdkDocumentationWindow = nullptr;

    void ShowSettingsInLeastView();
    void UpdateSettingsFromListView();
    void ListViewSettingsClick(QTreeWidgetItem *item);
    void Button1Click();
    void ButtonSaveSettings0Click();
    void ButtonLoadClick();
    void ButtonWriteClick();
    void ButtonReadClick();
    void ShowSdkDocumentation();

protected:
    void showEvent(QShowEvent *event) override;

private:
    sensor3d::FacetorDevice &device;
    Sensor3DSettings &programSettings;
};
