#pragma once
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
namespace replay
{
class ReplayPlayer;
}

// The controls of a playing recording, above the view: pause, speed ("x1", "x4", "As fast as possible"),
// the position slider and where the replay stands (or where a damaged file stopped).
// UI thread only; the player belongs to the "Recording" source, which sets and clears it.
class ReplayBar : public QWidget
{
public:
    explicit ReplayBar(QWidget *parent = nullptr);

    // Null: nothing plays (the bar is hidden by the window then).
    void SetPlayer(replay::ReplayPlayer *player, const QString &fileName);
    // Reads the player's position into the slider and the text (also run by the bar's own timer).
    void Refresh();

    QPushButton *ButtonPause = nullptr;
    QComboBox *ComboSpeed = nullptr;
    QSlider *SliderPosition = nullptr;
    QLabel *LabelPosition = nullptr;

private:
    replay::ReplayPlayer *player = nullptr;
    QString fileName;
    QTimer *timer = nullptr;
};
