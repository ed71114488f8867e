/*
 * Shows where a playing recording stands and passes the operator's pause, speed and position
 * choices to the player. SetPlayer attaches a player and starts a 200 ms timer; each tick runs
 * Refresh, which reads the player back into the slider, the pause button and the text. The
 * controls act on the player directly, so the bar keeps no replay state of its own beyond the
 * pointer and the file name. With a null player the handlers and Refresh do nothing.
 */
#include "app/acquisition/ReplayBar.h"

#include "replay/ReplayPlayer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace
{
// The speed choices in the order of the combo box.
constexpr double Speeds[] = {1.0, 4.0, replay::ReplayPlayer::Fastest};

// Takes microseconds and keeps one decimal: 12340000 gives "12.3 s".
QString Seconds(std::int64_t us)
{
    return QString::number(static_cast<double>(us) / 1e6, 'f', 1) + " s";
}
} // namespace

ReplayBar::ReplayBar(QWidget *parent) : QWidget(parent)
{
    setObjectName("ReplayBar");
    // Light like the status bar below, so the controls read as the window's own.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0xE4, 0xEA, 0xF0));
    colours.setColor(QPalette::WindowText, QColor(0x1F, 0x2A, 0x36));
    setPalette(colours);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    auto *title = new QLabel("Recording:");
    row->addWidget(title);
    ButtonPause = new QPushButton("Pause");
    ButtonPause->setObjectName("ButtonReplayPause");
    row->addWidget(ButtonPause);
    row->addWidget(new QLabel("Speed"));
    ComboSpeed = new QComboBox;
    ComboSpeed->setObjectName("ComboReplaySpeed");
    ComboSpeed->addItems({"x1", "x4", "As fast as possible"});
    row->addWidget(ComboSpeed);
    SliderPosition = new QSlider(Qt::Horizontal);
    SliderPosition->setObjectName("SliderReplayPosition");
    SliderPosition->setMinimumWidth(200);
    row->addWidget(SliderPosition, 1);
    LabelPosition = new QLabel;
    LabelPosition->setObjectName("LabelReplayPosition");
    LabelPosition->setMinimumWidth(260);
    row->addWidget(LabelPosition);

    connect(ButtonPause, &QPushButton::clicked, this, [this] {
        if (player == nullptr)
            return;
        // The new state comes from the player, not from the button's caption, which may be up to
        // one timer tick old. Refresh then updates the caption at once.
        player->SetPaused(!player->Paused());
        Refresh();
    });
    connect(ComboSpeed, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (player != nullptr && index >= 0 && index < static_cast<int>(std::size(Speeds)))
            player->SetSpeed(Speeds[index]);
    });
    // Only the operator's own moves seek; the timer's updates are blocked from the signal.
    connect(SliderPosition, &QSlider::valueChanged, this, [this](int value) {
        if (player != nullptr)
            player->SeekTo(static_cast<std::uint64_t>(value));
    });
    timer = new QTimer(this);
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, [this] { Refresh(); });
}

void ReplayBar::SetPlayer(replay::ReplayPlayer *playing, const QString &name)
{
    player = playing;
    fileName = name;
    // The pointer is already null here, so a late Refresh or click does nothing. The last text and
    // slider position stay as they were.
    if (player == nullptr) {
        timer->stop();
        return;
    }
    // A new player gets the speed already chosen in the combo box, since no index change will
    // announce it. An index of -1 (no selection) falls back to x1.
    player->SetSpeed(Speeds[std::max(0, ComboSpeed->currentIndex())]);
    timer->start();
    Refresh();
}

void ReplayBar::Refresh()
{
    if (player == nullptr)
        return;
    const std::uint64_t total = player->Total();
    const std::uint64_t position = player->Position();
    // While the operator holds the handle, the slider is left alone, or each tick would pull it
    // back to the replay position. The text below still updates.
    if (!SliderPosition->isSliderDown()) {
        const QSignalBlocker quiet(SliderPosition);
        // Records count from 0, so 500 records give the range 0 to 499. A total of 0 gives 0 to 0
        // and shows as "?" in the text. The range is set before the value because QSlider clamps a
        // value to its current range; a position of 500 then rests at 499.
        SliderPosition->setRange(0, static_cast<int>(std::min<std::uint64_t>(total > 0 ? total - 1 : 0, INT32_MAX)));
        SliderPosition->setValue(static_cast<int>(std::min<std::uint64_t>(position, INT32_MAX)));
    }
    ButtonPause->setText(player->Paused() ? "Continue" : "Pause");
    QString text = fileName + ": record " + QString::number(position) + " of " +
                   (total > 0 ? QString::number(total) : QString("?")) + ", " + Seconds(player->PositionTimeUs());
    if (player->Finished()) {
        const std::string end = player->EndMessage();
        text += end.empty() ? QString(", at the end") : ", " + QString::fromStdString(end);
    }
    LabelPosition->setText(text);
    LabelPosition->setToolTip(text);
}
