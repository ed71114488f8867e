#include "platform/IniFile.h"
#include "profile_sensor/DaxGLScanner.h"
#include "settings/ProgramSettings.h"

#include <cstdint>
#include <string>

// Any settings file text loads without a crash and saves back to a file that loads the same way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    platform::IniFile file;
    file.Parse(std::string(reinterpret_cast<const char *>(data), size));
    CDaxGLScanner driver;
    TProgramSettings settings;
    settings.LoadIni(file, driver);
    platform::IniFile saved;
    settings.SaveIni(saved, driver);
    CDaxGLScanner driverBack;
    TProgramSettings back;
    back.LoadIni(saved, driverBack);
    // Line breaks inside a string value cannot survive a line-based file; they are stored as blanks.
    std::string expectedIP = settings.TCPClientIP;
    for (char &c : expectedIP)
        if (c == '\r' || c == '\n')
            c = ' ';
    while (!expectedIP.empty() && (expectedIP.back() == ' ' || expectedIP.back() == '\t'))
        expectedIP.pop_back();
    while (!expectedIP.empty() && (expectedIP.front() == ' ' || expectedIP.front() == '\t'))
        expectedIP.erase(expectedIP.begin());
    if (back.Port != settings.Port || back.Frequency != settings.Frequency || back.TCPClientIP != expectedIP ||
        driverBack.MaxPossibleShutterTime != driver.MaxPossibleShutterTime)
        __builtin_trap();
    return 0;
}
