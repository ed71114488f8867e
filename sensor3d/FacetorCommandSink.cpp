/*
 * Replaces the device's queued setting commands with a new batch and has the device send them.
 */
#include "sensor3d/FacetorCommandSink.h"

namespace sensor3d
{

void FacetorCommandSink::SendSettingCommands(const std::vector<settings::SettingCommand> &commands)
{
    {
        std::lock_guard guard(device.CommandLock);
        device.PendingCommands.clear();
        for (const auto &command : commands)
            device.PendingCommands.emplace_back(command.Command, command.Value);
    }
    // SendCommands takes CommandLock itself and std::mutex is not recursive, so the lock is
    // released first.
    device.SendCommands();
}

} // namespace sensor3d
