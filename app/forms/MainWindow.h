#pragma once
#include <QMainWindow>

class ClickableImage;
class Program;
class QAction;
class QLabel;
class QMenu;
class QTimer;

// The main window: logo panel with the connect picture, the main menu and the connect chain.
// UI thread only.
class TDlgMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit TDlgMainWindow(Program &runningProgram, QWidget *parent = nullptr);
    ~TDlgMainWindow() override;

    QWidget *PanelParentLogo;
    QLabel *ImageLogo;
    ClickableImage *ImageConnectBig;

    QMenu *NewScanner1; // "File"
    QAction *Connect1;
    QAction *Load3Dfile1;
    QAction *Load3Dsurface1;
    QAction *ImportPointCloud1;
    QAction *Save3Dfile1;
    QAction *Save3Dfileoriginal1;
    QAction *ExportPointCloud1;
    QAction *Save2Dfile1;
    QAction *RecordRawData1; // "Record raw data..." / "Stop recording raw data"
    QAction *Savesurface1;
    QAction *Importstlfile1;
    QAction *Exit2;
    QMenu *Edit1;
    QAction *Settings1;
    QAction *Scannersettings1;
    QAction *About1;

    // The product version compiled into the executable ("1.6.0").
    static QString FileVersionAbout();

    void Connect1Click();
    void StartScannerWindow();
    void DoReconnectToFacetor();
    void NewScanner1Click();
    void Edit1Click();
    void Load3Dfile1Click();
    void Load3Dsurface1Click();
    void ImportPointCloud1Click();
    void Save3Dfile1Click();
    void Save3Dfileoriginal1Click();
    void ExportPointCloud1Click();
    void Save2Dfile1Click();
    // Starts recording the source in use to a file the operator names, or stops the recording.
    void RecordRawData1Click();
    // Ends the raw recording (before its source stops); an incomplete file is reported.
    void StopRawRecording();
    void Savesurface1Click();
    void Importstlfile1Click();
    void Settings1Click();
    void Scannersettings1Click();
    void About1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Program &program;
    bool EnsureAcquisitionWindow();
    // Stops the source in use completely (threads joined, links closed); idempotent.
    void StopActiveSource();
    void PlaceLogo();
    void BuildMenu();
    void ShowRecordingInTitle();
    QTimer *recordingTitleTimer = nullptr;
    bool shownOnce = false;
};
