#pragma once
// A decimal-comma locale (de_DE.UTF-8) for the whole process, as an operator in Germany has it. Qt
// takes the C library's locale from the environment at start-up, so number formatting that follows
// the C locale writes "0,5" there. Made at run time with localedef when the system has none.
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport
{

class CommaLocale
{
public:
    CommaLocale()
    {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            MakeOne();
        const std::lconv *numbers = std::localeconv();
        active = numbers != nullptr && std::string(numbers->decimal_point) == ",";
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;

    // False when no comma locale could be had (no localedef or no locale sources).
    bool Active() const { return active; }

private:
    void MakeOne()
    {
        folder = std::filesystem::temp_directory_path() / ("lumetra-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1)
            return;
        ::setenv("LOCPATH", folder.c_str(), 1);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }

    std::filesystem::path folder;
    bool active = false;
};

} // namespace testsupport
