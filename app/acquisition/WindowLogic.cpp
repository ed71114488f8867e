#include "app/acquisition/WindowLogic.h"

namespace acquisition {

double WheelZoom::NextIncrement(std::uint32_t nowMs)
{
    if (!started) {
        started = true;
        previousMs = nowMs;
    }
    std::uint32_t elapsed = nowMs - previousMs;
    if (elapsed < 1)
        elapsed = 1;
    previousMs = nowMs;
    const double increment = 100.0 / elapsed;
    return increment > 500.0 ? 500.0 : increment;
}

void WheelZoom::ApplyStep(double scale[3], int wheelDelta, double increment, double eyeDistance, double zoomValue)
{
    if (wheelDelta > 0) {
        if (eyeDistance < 20000 || zoomValue > 0)
            for (int i = 0; i < 3; ++i)
                scale[i] += increment;
    } else if (eyeDistance < 20000 || zoomValue <= 0) {
        // Rounded through single precision. The volatile keeps g++ 12 at -O2 from vectorising this
        // loop, which drops the rounding for two of the three values.
        for (int i = 0; i < 3; ++i) {
            volatile float reduced = static_cast<float>(scale[i] - increment);
            scale[i] = reduced;
        }
    }
}

StatusPanelContent ConnectionPanel(bool connected)
{
    return connected ? StatusPanelContent{0, "Status connected  "} : StatusPanelContent{1, "Status disconnected"};
}

StatusPanelContent Sensor3DPanel(bool good)
{
    return good ? StatusPanelContent{0, "Status connected  "} : StatusPanelContent{1, "Error"};
}

StatusPanelContent MeasuringRatePanel(int measuringRateStatus)
{
    return {measuringRateStatus, "Measuring rate"};
}

StatusPanelContent StreamRatePanel(unsigned rate)
{
    return {-1, "FPS: " + std::to_string(rate)};
}

unsigned StreamRateMeter::Read(std::uint32_t nowMs, std::atomic<unsigned>& profileCounter)
{
    if (!started) {
        started = true;
        startMs = nowMs;
        shown = profileCounter.load();
    }
    if (nowMs - startMs > 999) {
        shown = profileCounter.exchange(0);
        startMs = nowMs;
    }
    return shown;
}

bool ConnectionLossWatch::Update(bool good)
{
    if (good) {
        seenGood = true;
        return false;
    }
    const bool lost = seenGood;
    seenGood = false;
    return lost;
}

bool ReconnectWatch::Update(bool disconnected)
{
    if (disconnected) {
        wasDisconnected = true;
        return false;
    }
    const bool cameBack = wasDisconnected;
    wasDisconnected = false;
    return cameBack;
}

}  // namespace acquisition
