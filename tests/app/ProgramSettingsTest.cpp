/*
 * Checks how the settings travel between TProgramSettings, the sensor driver and the single INI
 * section they share. LoadIni fills both the settings and the driver from the file, and SaveIni
 * writes values of both back, so a test has to look at the driver as well. Some tests parse text
 * in memory through LoadFrom, others go through real files in the test folder. Together they fix
 * the defaults, the order of the keys, the correction of values out of range and the precision of
 * numbers stored as text.
 */
#include "settings/ProgramSettings.h"
#include "platform/IniFile.h"
#include "profile_sensor/DaxGLScanner.h"

#include <fstream>
#include <gtest/gtest.h>

namespace
{
const char *Section = TProgramSettings::Section;

// Starts from new settings on each call, so a field differs from its default only through the
// given text. The driver belongs to the caller and shows what the load did to it.
TProgramSettings LoadFrom(const std::string &text, CDaxGLScanner &driver)
{
    platform::IniFile file;
    file.Parse(text);
    TProgramSettings settings;
    settings.LoadIni(file, driver);
    return settings;
}
} // namespace

TEST(ProgramSettings, MissingFileGivesTheDefaults)
{
    CDaxGLScanner driver;
    TProgramSettings settings;
    // Moved away from the default of 3 first, to prove that loading a missing file resets the
    // field instead of leaving it alone.
    settings.PointSize = 9;
    settings.LoadIni(testing::TempDir() + "/no-such-settings.ini", driver);
    EXPECT_EQ(settings.IPAdresses[0].A, 192);
    EXPECT_EQ(settings.IPAdresses[0].B, 168);
    EXPECT_EQ(settings.IPAdresses[0].C, 100);
    EXPECT_EQ(settings.IPAdresses[0].D, 1);
    EXPECT_EQ(settings.Port, 32001);
    EXPECT_EQ(settings.MaxAmountOfProfiles, 5000);
    EXPECT_DOUBLE_EQ(settings.TranslateZ, 300.0);
    EXPECT_DOUBLE_EQ(settings.RotateY, -4.0);
    EXPECT_EQ(settings.PointSize, 3);
    EXPECT_EQ(settings.TCPClientIP, "127.0.0.1");
    EXPECT_EQ(settings.TCPClientPort, "63333");
    EXPECT_TRUE(settings.GridRotation);
    EXPECT_TRUE(settings.InterfaceEnabled);
    EXPECT_EQ(driver.ShutterTime, 150);
    EXPECT_EQ(driver.MaxPossibleShutterTime, 3000);
    EXPECT_DOUBLE_EQ(driver.SearchROI[0], -1024);
    EXPECT_DOUBLE_EQ(driver.SearchROI[3], 2048);
}

TEST(ProgramSettings, FirstSaveWritesAllKeysInOneSectionInOrder)
{
    const std::string path = testing::TempDir() + "/first-save.ini";
    std::remove(path.c_str());
    CDaxGLScanner driver;
    TProgramSettings settings;
    settings.LoadIni(path, driver);
    ASSERT_TRUE(settings.SaveIni(path, driver));

    platform::IniFile file;
    ASSERT_TRUE(file.Load(path));
    EXPECT_EQ(file.Sections(), std::vector<std::string>{"PROGRAM_SETTINGS"});
    const std::vector<std::string> keys = file.Keys(Section);
    // A new key changes this count, and one inserted before the end also shifts the positions
    // checked below. PointBudget stands last, after MaxAmountOfProfiles.
    ASSERT_EQ(keys.size(), 95u);
    EXPECT_EQ(keys.front(), "IPAdresses0A");
    EXPECT_EQ(keys[31], "ScannerModes0");
    EXPECT_EQ(keys[36], "Port");
    EXPECT_EQ(keys[65], "Frequency");
    EXPECT_EQ(keys[70], "DoCalculateWhitness");
    EXPECT_EQ(keys[73], "AnalyseOnlyFirstPeakForHDR");
    EXPECT_EQ(keys[74], "UseAdminMode");
    EXPECT_EQ(keys[75], "TypeOfPeak");
    EXPECT_EQ(keys[93], "MaxAmountOfProfiles");
    EXPECT_EQ(keys.back(), "PointBudget");
    EXPECT_EQ(file.ReadString(Section, "PointBudget", ""), "2000000");
    // Doubles with a whole value are stored without a decimal point, so 300.0 becomes "300"; false
    // is stored as "0".
    EXPECT_EQ(file.ReadString(Section, "TranslateZ", ""), "300");
    EXPECT_EQ(file.ReadString(Section, "RotateY", ""), "-4");
    EXPECT_EQ(file.ReadString(Section, "UseAdminMode", ""), "0");
    EXPECT_EQ(file.ReadString(Section, "TCPClientPort", ""), "63333");
}

// A window is kept when StartZ is not negative, AmountOfLines is above 10 and their sum is at most
// 2048. With 48 + 2000 = 2048 it just fits; with 100 + 2000 = 2100 it goes back to 0 and 2048. A
// rejected window also takes the frequency back to 175, even when the 500 in the file would be
// fine by itself. A frequency of 0 or 4001 becomes 175 too, while 4000 stays.
struct CorrectionCase {
    const char *name;
    const char *file;
    int startZ, amountOfLines, frequency, activeIndex;
};

class LoadCorrections : public testing::TestWithParam<CorrectionCase>
{
};

TEST_P(LoadCorrections, Apply)
{
    const CorrectionCase &c = GetParam();
    CDaxGLScanner driver;
    const TProgramSettings s = LoadFrom(std::string("[PROGRAM_SETTINGS]\n") + c.file, driver);
    EXPECT_EQ(s.StartZ, c.startZ);
    EXPECT_EQ(s.AmountOfLines, c.amountOfLines);
    EXPECT_EQ(s.Frequency, c.frequency);
    EXPECT_EQ(s.ActiveIndexOfFileExtension, c.activeIndex);
}

// The extreme cases guard against adding the two numbers in int. In 32 bits 2147483647 + 11 would
// wrap to -2147483638, and twice -2147483648 would wrap to 0; both results would pass a plain
// comparison with 2048.
INSTANTIATE_TEST_SUITE_P(
    ProgramSettings, LoadCorrections,
    testing::Values(
        CorrectionCase{"WindowPastMatrix", "StartZ=100\nAmountOfLines=2000\nFrequency=500\n", 0, 2048, 175, 0},
        CorrectionCase{"TenLinesIsTooFew", "StartZ=0\nAmountOfLines=10\nFrequency=500\n", 0, 2048, 175, 0},
        CorrectionCase{"ElevenLinesKept", "StartZ=0\nAmountOfLines=11\nFrequency=500\n", 0, 11, 500, 0},
        CorrectionCase{"Frequency4000Kept", "Frequency=4000\n", 0, 2048, 4000, 0},
        CorrectionCase{"Frequency4001", "Frequency=4001\n", 0, 2048, 175, 0},
        CorrectionCase{"FrequencyZero", "Frequency=0\n", 0, 2048, 175, 0},
        CorrectionCase{"FileIndexKeptHere", "ActiveIndexOfFileExtension=3\n", 0, 2048, 175, 3},
        CorrectionCase{"WindowExactlyFills", "StartZ=48\nAmountOfLines=2000\nFrequency=1000\n", 48, 2000, 1000, 0},
        // Values whose sum leaves the int range.
        CorrectionCase{"StartZAtIntMax", "StartZ=2147483647\nAmountOfLines=11\nFrequency=500\n", 0, 2048, 175, 0},
        CorrectionCase{"LinesAtIntMax", "StartZ=1\nAmountOfLines=2147483647\nFrequency=500\n", 0, 2048, 175, 0},
        CorrectionCase{"StartZAtIntMin", "StartZ=-2147483648\nAmountOfLines=-2147483648\nFrequency=500\n", 0, 2048, 175,
                       0},
        // A window that begins before the matrix's first line.
        CorrectionCase{"StartZNegative", "StartZ=-1\nAmountOfLines=2000\nFrequency=500\n", 0, 2048, 175, 0}),
    [](const testing::TestParamInfo<CorrectionCase> &paramInfo) { return std::string(paramInfo.param.name); });

// The shutter limit and the HDR switch are taken from the file when the same file has
// UseAdminMode=1. Without it the driver stays at 3000 and HDR stays off, whatever the file says.
TEST(ProgramSettings, AdminKeysAreReadOnlyInAdminMode)
{
    CDaxGLScanner driver;
    LoadFrom("[PROGRAM_SETTINGS]\nMaxPossibleShutterTime=5000\nActivateHDR=1\n", driver);
    EXPECT_EQ(driver.MaxPossibleShutterTime, 3000);
    EXPECT_FALSE(driver.ActivateHDR);

    // Saving writes the driver's value, not the one that was skipped on loading. A load and save
    // outside admin mode therefore turns a 5000 in the file into 3000.
    platform::IniFile saved;
    TProgramSettings{}.SaveIni(saved, driver);
    EXPECT_EQ(saved.ReadInteger(Section, "MaxPossibleShutterTime", 0), 3000);

    LoadFrom("[PROGRAM_SETTINGS]\nUseAdminMode=1\nMaxPossibleShutterTime=5000\nActivateHDR=1\n", driver);
    EXPECT_EQ(driver.MaxPossibleShutterTime, 5000);
    EXPECT_TRUE(driver.ActivateHDR);
}

// The driver holds fractions but the file gets whole numbers, cut and not rounded: -1023.7 becomes
// -1023, not -1024, and 1023.9 becomes 1023. The fraction is gone after the next load.
TEST(ProgramSettings, SearchRoiIsTruncatedTowardZeroOnSave)
{
    CDaxGLScanner driver;
    TProgramSettings settings;
    driver.SearchROI[0] = -1023.7;
    driver.SearchROI[2] = 1023.9;
    platform::IniFile file;
    settings.SaveIni(file, driver);
    EXPECT_EQ(file.ReadString(Section, "SearchROILeft", ""), "-1023");
    EXPECT_EQ(file.ReadString(Section, "SearchROIRight", ""), "1023");
}

TEST(ProgramSettings, RoundTripKeepsEveryValue)
{
    CDaxGLScanner driver;
    TProgramSettings settings;
    // An empty file puts the defaults into the settings and the driver before single values are
    // changed.
    settings.LoadIni(platform::IniFile{}, driver);
    settings.EncoderFactor = 1.0 / 30000.0;
    settings.TCPClientIP = "10.0.0.7";
    settings.FacetorROI = {1, 2, 3, 4};
    // Needed for the HDR check at the end: without admin mode in the file, the stored ActivateHDR
    // would be skipped on the way back.
    settings.UseAdminMode = true;
    driver.ActivateHDR = true;
    platform::IniFile file;
    settings.SaveIni(file, driver);

    // A new driver and new settings, so the changed values can come from nowhere but the file.
    CDaxGLScanner driverBack;
    TProgramSettings back;
    back.LoadIni(file, driverBack);
    // Fifteen significant digits: the stored factor is exact to the file's precision.
    EXPECT_EQ(file.ReadString(Section, "EncoderFactor", ""), "3.33333333333333e-05");
    // Cutting 1/30000 to fifteen digits loses about 3.3e-20, which lies inside this tolerance.
    EXPECT_NEAR(back.EncoderFactor, 1.0 / 30000.0, 1e-19);
    EXPECT_EQ(back.TCPClientIP, "10.0.0.7");
    EXPECT_EQ(back.FacetorROI.Bottom, 4);
    EXPECT_TRUE(driverBack.ActivateHDR);
}

// One bad value costs only its own key. Neither abc nor 12x is a whole number, so Port falls back
// to 32001. Both 1e999 and the 100000 nines lie beyond the range of a double, so TranslateZ and
// RotateX get their defaults. The good MaxAmountOfProfiles between them is still read as 77.
TEST(ProgramSettings, MalformedFilesLoadDefaultsForWhatCannotBeRead)
{
    const std::string path = testing::TempDir() + "/malformed.ini";
    {
        // The inner block closes the stream, so the bytes are on disk before LoadIni opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "\xff\xfe garbage\n[PROGRAM_SETTINGS\nPort=abc\n[PROGRAM_SETTINGS]\nPort=12x\nTranslateZ=1e999\n"
            << "MaxAmountOfProfiles=77\nRotateX=" << std::string(100000, '9') << "\n";
    }
    CDaxGLScanner driver;
    TProgramSettings settings;
    settings.LoadIni(path, driver);
    EXPECT_EQ(settings.Port, 32001);
    EXPECT_DOUBLE_EQ(settings.TranslateZ, 300.0);
    EXPECT_DOUBLE_EQ(settings.RotateX, 0.0);
    EXPECT_EQ(settings.MaxAmountOfProfiles, 77);
}

// Zero and negative factors are replaced by 1 when they are set, so the getter does not hand them
// on; 2.5 passes unchanged.
TEST(ProgramSettings, AdditionalZoomFactorFallsBackToOne)
{
    TProgramSettings settings;
    settings.SetAdditionalZoomFactor(0.0);
    EXPECT_DOUBLE_EQ(settings.GetAdditionalZoomFactor(), 1.0);
    settings.SetAdditionalZoomFactor(-2.0);
    EXPECT_DOUBLE_EQ(settings.GetAdditionalZoomFactor(), 1.0);
    settings.SetAdditionalZoomFactor(2.5);
    EXPECT_DOUBLE_EQ(settings.GetAdditionalZoomFactor(), 2.5);
}

// A number outside the limits moves to the nearer one: 0 and -5 become 100000, and 2000000000,
// which still fits an int, becomes 72000000. A missing key or text that is no number gives the
// default of 2000000 instead.
struct BudgetCase {
    const char *name;
    const char *file;
    int budget;
};

class PointBudgetKey : public testing::TestWithParam<BudgetCase>
{
};

// Files written before the key existed load with the default; stored values stay within the limits.
TEST_P(PointBudgetKey, LoadsWithinLimits)
{
    CDaxGLScanner driver;
    const TProgramSettings s = LoadFrom(std::string("[PROGRAM_SETTINGS]\nPort=4000\n") + GetParam().file, driver);
    EXPECT_EQ(s.PointBudget, GetParam().budget);
    // The neighbouring key has to load whatever the budget's text looks like.
    EXPECT_EQ(s.Port, 4000);
}

INSTANTIATE_TEST_SUITE_P(ProgramSettings, PointBudgetKey,
                         testing::Values(BudgetCase{"OlderFileWithoutKey", "MaxAmountOfProfiles=77\n", 2000000},
                                         BudgetCase{"Stored", "PointBudget=500000\n", 500000},
                                         BudgetCase{"Zero", "PointBudget=0\n", 100000},
                                         BudgetCase{"Negative", "PointBudget=-5\n", 100000},
                                         BudgetCase{"AboveTheStore", "PointBudget=2000000000\n", 72000000},
                                         BudgetCase{"NotANumber", "PointBudget=lots\n", 2000000}),
                         [](const testing::TestParamInfo<BudgetCase> &paramInfo) {
                             // gtest makes this part of the test's name, so the names must be
                             // unique and consist of letters and digits.
                             return std::string(paramInfo.param.name);
                         });
