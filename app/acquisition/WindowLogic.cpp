/*
 * Holds the small decisions behind the status bar and the reconnect check, free of widgets, with
 * the clock and the states passed in by the caller.
 */
#include "app/acquisition/WindowLogic.h"

namespace acquisition
{

StatusPanelContent ConnectionPanel(bool connected)
{
    return connected ? StatusPanelContent{0, "Status connected  "} : StatusPanelContent{1, "Status disconnected"};
}

StatusPanelContent MeasuringRatePanel(int measuringRateStatus, std::uint64_t missingProfiles)
{
    if (missingProfiles == 0)
        return {measuringRateStatus, "Measuring rate"};
    return {measuringRateStatus, "Measuring rate, missing profiles: " + std::to_string(missingProfiles)};
}

StatusPanelContent StreamRatePanel(unsigned rate)
{
    return {-1, "FPS: " + std::to_string(rate)};
}

StatusPanelContent StreamRefusedPanel(const char *reason)
{
    return {-1, std::string("FPS: 0, packets refused: ") + reason};
}

unsigned StreamRateMeter::Read(std::uint32_t nowMs, std::atomic<unsigned> &profileCounter)
{
    if (!started) {
        started = true;
        startMs = nowMs;
        // The first reading shows the count so far without resetting it.
        shown = profileCounter.load();
    }
    // Unsigned subtraction survives a wrap of the millisecond clock: from 4294967000 to 800 gives
    // 1096, which is due.
    if (nowMs - startMs > 999) {
        // Reading and zeroing in one atomic step loses no profile counted in between.
        shown = profileCounter.exchange(0);
        startMs = nowMs;
    }
    return shown;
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

} // namespace acquisition
