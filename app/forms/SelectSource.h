#pragma once
#include <QDialog>

class ClickableImage;

// "Select source": one picture per data source. SelectedSource: 0 profile sensor, 1 3D sensor,
// 2 TCP point-stream server, 3 a raw recording, -1 none (after a failed 3D-sensor connection).
// UI thread only.
class TDlgSelectSource : public QDialog
{
    Q_OBJECT
public:
    explicit TDlgSelectSource(QWidget *parent = nullptr);

    // The source in use; the connect chain sets it only once the chosen source is connected.
    int SelectedSource = 0;
    // The picture clicked in the last accepted exec().
    int ChosenSource = 0;

    ClickableImage *ImageLaserScanner;
    ClickableImage *ImageFacetor;
    ClickableImage *ImageTCPServer;
    ClickableImage *ImageRecording;

private:
    void Choose(int source);
};
