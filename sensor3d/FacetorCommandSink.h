#pragma once
#include "sensor3d/FacetorDevice.h"
#include "sensor3d/settings/FacetorSettings.h"

namespace sensor3d
{

// The settings model's way to the sensor: the device object's command channel.
// Same threads as the device's command channel (the UI thread, in practice).
class FacetorCommandSink : public settings::ICommandSink
{
public:
    explicit FacetorCommandSink(FacetorDevice &facetor) : device(facetor) {}

    bool IsDeviceOpened() const override { return device.IsDeviceOpened(); }
    void SendSettingCommands(const std::vector<settings::SettingCommand> &commands) override;
    bool SendCommand(const std::string &text) override { return device.SendCommand(text); }

private:
    FacetorDevice &device;
};

} // namespace sensor3d
