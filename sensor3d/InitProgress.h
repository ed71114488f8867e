#pragma once
#include <string>

namespace sensor3d
{

class FacetorDevice;

enum class ModalResult { None, Ok, Cancel };

// The logic of the opening progress dialog: what its show, timer tick and close do.
// UI thread only; it reads the opening state the opening thread writes.
class InitProgress
{
public:
    static constexpr int TimerIntervalMs = 300;
    static constexpr unsigned DownloadLimitMs = 600000;

    explicit InitProgress(FacetorDevice *facetor = nullptr) : device(facetor) {}
    // The device object may be created after the dialog; it must be set before the dialog is shown.
    void SetDevice(FacetorDevice *value) { device = value; }
    FacetorDevice *Device() const { return device; }

    // FormShow: resets the opening state and starts the opening unless the sensor is open.
    void FormShow();
    // Timer1Timer: updates caption and bar; returns the modal result to set (None: keep showing).
    ModalResult Timer1Timer();
    // FormClose.
    void FormClose();

    int Bar = 0;
    std::string Caption;
    bool TimerEnabled = false;

private:
    FacetorDevice *device;
};

// The acquisition window's disconnection notice: remembers a seen connection and asks for the notice
// once per loss. UI thread only.
class DisconnectionNotice
{
public:
    struct Panel {
        std::string text;
        bool startReconnectTimer;
    };
    static constexpr int ReconnectTimerMs = 1000;
    static constexpr const char *Message = "Error! The sensor is disconnected, please reconnect";

    // Called at each paint of the sensor panel with the result of GetScannerStatus.
    Panel OnPaint(bool connected);
    // TimerReconnectTimer: the notice itself (caption "Error", error icon).
    static void ShowNotice();

private:
    bool seenConnected = false;
};

} // namespace sensor3d
