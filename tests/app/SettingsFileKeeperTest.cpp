// A settings file the program cannot read is kept aside before the first save writes a new one, and a
// read-only one is never written: what the operator had is never lost without a word.
#include "settings/SettingsFileKeeper.h"
#include "profile_sensor/DaxGLScanner.h"
#include "settings/ProgramSettings.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace
{

namespace fs = std::filesystem;

// Binary mode keeps line ends and zero bytes as they are, which the byte-for-byte comparisons rely
// on.
std::string ReadBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the program does with its settings file from start to exit, with one setting changed meanwhile.
struct StartAndExit {
    std::string notice;
    bool saved = false;
};
// The order matters: KeepSettingsFile needs the result of the load, and it has to act before
// SaveIni, which writes to the same path and would replace an unreadable file.
StartAndExit RunOnce(const std::string &path)
{
    CDaxGLScanner driver;
    TProgramSettings settings;
    StartAndExit run;
    run.notice = KeepSettingsFile(path, settings.LoadIni(path, driver));
    // Differs from the default of 5000, so finding 4321 in a file proves that this run wrote it.
    settings.MaxAmountOfProfiles = 4321;
    run.saved = settings.SaveIni(path, driver);
    return run;
}

// The files beside path that keep an unreadable settings file.
std::vector<fs::path> KeptFiles(const fs::path &path)
{
    std::vector<fs::path> kept;
    // Searching with rfind at position 0 tests for a prefix, so the settings file itself is not
    // counted, only names that go on with ".unreadable-". The path needs a parent folder for the
    // listing.
    for (const fs::directory_entry &entry : fs::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().rfind(path.filename().string() + ".unreadable-", 0) == 0)
            kept.push_back(entry.path());
    return kept;
}

std::string Oversized()
{
    // A section of the operator's own after the program's, beyond the 4 MiB a settings file may have.
    std::string text = "[PROGRAM_SETTINGS]\r\nPort=32005\r\n[OPERATOR_NOTES]\r\n";
    // Stops with the first line that takes the text past the limit. A text of exactly MaxFileSize
    // still gets one more line, so the result is always too large.
    for (int i = 0; text.size() <= platform::IniFile::MaxFileSize; ++i)
        text += "Note" + std::to_string(i) + "=" + std::string(200, 'n') + "\r\n";
    return text;
}

// The bytes are a std::string because some cases contain zeros. The reason is the wording expected
// between the brackets of the notice.
struct UnreadableCase {
    const char *name;
    std::string bytes;
    const char *reason;
};
// gtest finds this overload through the namespace of the type and prints the name with it, instead
// of a dump of several megabytes.
void PrintTo(const UnreadableCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnreadableSettingsFile : public testing::TestWithParam<UnreadableCase>
{
};

TEST_P(UnreadableSettingsFile, IsKeptAsideOnceAndANewFileIsWritten)
{
    const UnreadableCase &c = GetParam();
    const fs::path folder = fs::path(testing::TempDir()) / ("unreadable-settings-" + std::string(c.name));
    // Files kept by an earlier, aborted run would spoil the count of exactly one below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "ProgramSettings.ini";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program's run begins.
    std::ofstream(path, std::ios::binary) << c.bytes;

    const StartAndExit first = RunOnce(path);
    EXPECT_NE(first.notice.find(path.string() + " cannot be read (" + c.reason + ")"), std::string::npos)
        << first.notice;
    const std::vector<fs::path> kept = KeptFiles(path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(first.notice.find("The file is kept as " + kept[0].string() + "."), std::string::npos) << first.notice;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents on a failure, over 4
    // MiB each in the oversized case.
    EXPECT_TRUE(ReadBytes(kept[0]) == c.bytes) << "the kept file differs from the one that could not be read";
    EXPECT_TRUE(first.saved);

    // The new file reads: the next start has nothing to tell and keeps nothing more.
    const StartAndExit second = RunOnce(path);
    EXPECT_EQ(second.notice, "");
    EXPECT_TRUE(second.saved);
    EXPECT_EQ(KeptFiles(path).size(), 1u);
    platform::IniFile written;
    ASSERT_TRUE(written.Load(path));
    EXPECT_EQ(written.ReadInteger(TProgramSettings::Section, "MaxAmountOfProfiles", 0), 4321);
    fs::remove_all(folder);
}

// The binary case gives its length of 27, because a plain literal would end at the first zero,
// after 8 bytes. Its readable "Port=1" line does not save it from being rejected.
INSTANTIATE_TEST_SUITE_P(
    ProgramSettings, UnreadableSettingsFile,
    testing::Values(UnreadableCase{"Oversized", Oversized(), "it is larger than 4 MiB"},
                    UnreadableCase{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0Port=1\n", 27),
                                   "it holds binary data"},
                    UnreadableCase{"Garbage", "\x89PNG junk that is no settings text at all\n%%%\n",
                                   "it holds no section of settings"}),
    [](const testing::TestParamInfo<UnreadableCase> &paramInfo) { return std::string(paramInfo.param.name); });

// The notice is the whole text after the path, compared exactly and not just searched for.
struct ReadOnlyCase {
    const char *name;
    std::string bytes;
    const char *notice;
};
class ReadOnlySettingsFile : public testing::TestWithParam<ReadOnlyCase>
{
};

TEST_P(ReadOnlySettingsFile, IsReadButNeverWritten)
{
    const ReadOnlyCase &c = GetParam();
    const fs::path folder = fs::path(testing::TempDir()) / ("read-only-settings-" + std::string(c.name));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path path = folder / "ProgramSettings.ini";
    std::ofstream(path, std::ios::binary) << c.bytes;
    // Takes write permission from everyone but leaves the file readable, so loading still works.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    const StartAndExit run = RunOnce(path);
    EXPECT_EQ(run.notice, "The settings file " + path.string() + c.notice);
    EXPECT_FALSE(run.saved);
    EXPECT_TRUE(ReadBytes(path) == c.bytes);
    struct stat info {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions. A save that swapped in a new
    // file could show here as a changed mode even if the bytes matched.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    // A read-only file stays where it is even when it is unreadable, so nothing is put aside.
    EXPECT_TRUE(KeptFiles(path).empty());
    fs::remove_all(folder);
}

// The length of 4 is needed here as well: without it the string would be empty instead of four
// zero bytes.
INSTANTIATE_TEST_SUITE_P(
    ProgramSettings, ReadOnlySettingsFile,
    testing::Values(ReadOnlyCase{"Readable", "[PROGRAM_SETTINGS]\r\nPort=32005\r\n",
                                 " is read-only: the settings are not saved."},
                    ReadOnlyCase{"Unreadable", std::string("\0\0\0\0", 4),
                                 " cannot be read (it holds binary data) and is read-only: the program starts with the "
                                 "default settings, which are not saved."}),
    [](const testing::TestParamInfo<ReadOnlyCase> &paramInfo) { return std::string(paramInfo.param.name); });

} // namespace
