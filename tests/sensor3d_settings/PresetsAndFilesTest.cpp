/*
 * Checks how values enter and leave the settings model through presets, preset lines and parameter
 * files. The model tests start from FullModel, filled from the descriptor fixtures, apply one
 * source and read back values by ID together with the Changed marks. Tests that write files do so
 * in a TempDir, and they load the result into a second model, so that a value found there must
 * have come through the file.
 */
#include "Fixtures.h"
#include "platform/IniFile.h"
#include "sensor3d/settings/FacetorSettings.h"
#include "sensor3d/settings/Presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace sensor3d::settings;

namespace
{
FacetorSettings FullModel()
{
    FacetorSettings model;
    // The parsed descriptors are destroyed at the end of this statement, so the model must have
    // copied what it needs by then.
    model.FillInTheSettingVector(*LoadDescriptors("user_descriptor.xml"));
    return model;
}
// The marks show what the last source applied really altered, so a test can tell a value that was
// set from one that was merely repeated.
int ChangedCount(const FacetorSettings &model)
{
    int count = 0;
    for (const auto &s : model.Settings)
        count += s.Changed;
    return count;
}

// A directory that lives as long as the object. Process ID and test name keep parallel runs apart.
// It must be created inside a running test, because current_test_info returns null elsewhere.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        path = std::filesystem::temp_directory_path() / ("sensor3d_settings_" + std::to_string(::getpid()) + "_" +
                                                         testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const std::string &name) const { return (path / name).string(); }
};
} // namespace

struct PresetCase {
    const char *preset;
    const char *id;
    const char *value;
};
class PresetContents : public testing::TestWithParam<PresetCase>
{
};

TEST_P(PresetContents, SetsTheTableValue)
{
    FacetorSettings model = FullModel();
    ASSERT_TRUE(model.LoadSettingsFromResource(GetParam().preset));
    EXPECT_EQ(model.GetFacetorValueByID(GetParam().id), GetParam().value);
}
// Several IDs appear under two presets with different values, such as PCLOUD_FILTER3 with 1 and 0,
// so a mix-up of presets would show.
INSTANTIATE_TEST_SUITE_P(Table, PresetContents,
                         testing::Values(PresetCase{"RES_FACETOR_0", "STACK_FILTER3_PROPERTY1", "0.15"},
                                         PresetCase{"RES_FACETOR_1", "STACK_FILTER3_PROPERTY1", "0.07"},
                                         PresetCase{"RES_FACETOR_0", "PCLOUD_FILTER3", "1"},
                                         PresetCase{"RES_FACETOR_1", "PCLOUD_FILTER3", "0"},
                                         PresetCase{"RES_FACETOR_2", "PCLOUD_FILTER2", "1"},
                                         PresetCase{"RES_FACETOR_3", "PCLOUD_FILTER1", "0"},
                                         PresetCase{"RES_FACETOR_3", "STACK_ACQ_MODE", "2"},
                                         PresetCase{"RES_FACETOR_2", "STACK_ACQ_MODE", "1"},
                                         PresetCase{"RES_FACETOR_3", "PCLOUD_FILTER4_PROPERTY4", "10.0"},
                                         PresetCase{"RES_FACETOR_0", "EXPOSURE_TIME", "5000"},
                                         // Not in the presets: left as the descriptor gave it.
                                         PresetCase{"RES_FACETOR_0", "LED_POWER", "80"},
                                         PresetCase{"RES_FACETOR_3", "STACK_FILTER1", "0"}));

TEST(Presets, EveryPresetHasTwentyLinesOfIdAndValue)
{
    for (const char *name : {"RES_FACETOR_0", "RES_FACETOR_1", "RES_FACETOR_2", "RES_FACETOR_3"}) {
        const auto text = PresetText(name);
        ASSERT_TRUE(text) << name;
        int lines = 0;
        // Counts line ends, so the last line needs one too.
        for (char c : *text)
            lines += c == '\n';
        EXPECT_EQ(lines, 20) << name;
    }
    EXPECT_FALSE(PresetText("RES_FACETOR_4"));
    FacetorSettings model = FullModel();
    EXPECT_FALSE(model.LoadSettingsFromResource("RES_FACETOR_4"));
    // An unknown name must leave the model without a single mark.
    EXPECT_EQ(ChangedCount(model), 0);
}

TEST(Presets, AppliedTwiceMarksNothingTheSecondTime)
{
    FacetorSettings model = FullModel();
    ASSERT_TRUE(model.LoadSettingsFromResource("RES_FACETOR_0"));
    EXPECT_GT(ChangedCount(model), 0);
    ASSERT_TRUE(model.LoadSettingsFromResource("RES_FACETOR_0"));
    // All values already match, so the second pass must also clear the marks set by the first.
    EXPECT_EQ(ChangedCount(model), 0);
}

struct SplitCase {
    const char *line;
    std::vector<std::string> parts;
};
class PresetLineSplitting : public testing::TestWithParam<SplitCase>
{
};

TEST_P(PresetLineSplitting, SplitsAtEqualsAndBlanks)
{
    EXPECT_EQ(SplitPresetLine(GetParam().line), GetParam().parts);
}
// An equals sign and the blanks around it form one separator, and a carriage return counts as a
// blank. A second equals sign adds a part, so "GAIN = = 3" has an empty one in the middle. Quotes
// keep blanks inside a part, and a doubled quote within them stands for one quote.
INSTANTIATE_TEST_SUITE_P(Table, PresetLineSplitting,
                         testing::Values(SplitCase{"GAIN=3", {"GAIN", "3"}}, SplitCase{"  GAIN = 3\r", {"GAIN", "3"}},
                                         SplitCase{"GAIN 3", {"GAIN", "3"}}, SplitCase{"GAIN=3=4", {"GAIN", "3", "4"}},
                                         SplitCase{"GAIN=", {"GAIN", ""}}, SplitCase{"GAIN = = 3", {"GAIN", "", "3"}},
                                         SplitCase{"", {}}, SplitCase{"   ", {}}, SplitCase{"GAIN", {"GAIN"}},
                                         SplitCase{"\"A B\"=\"x\"\"y\"", {"A B", "x\"y"}}));

TEST(Presets, LinesThatDoNotSplitInTwoAreIgnored)
{
    FacetorSettings model = FullModel();
    // GAIN=7=8 splits into three parts and LED_POWER into one, so both settings keep their values.
    // A blank as separator, a carriage return and a last line without a line end are all accepted.
    model.ApplyPresetText("GAIN=7=8\nLED_POWER\n\nEXPOSURE_TIME 123\r\nSTACK_FILTER1=1");
    EXPECT_EQ(model.GetFacetorValueByID("GAIN"), "1");
    EXPECT_EQ(model.GetFacetorValueByID("LED_POWER"), "80");
    EXPECT_EQ(model.GetFacetorValueByID("EXPOSURE_TIME"), "123");
    EXPECT_EQ(model.GetFacetorValueByID("STACK_FILTER1"), "1");
}

TEST(ParameterFile, SaveAndLoadRoundTripKeepsOtherSections)
{
    TempDir dir;
    const std::string file = dir.File("user.par");
    {
        // The inner block closes the stream, so the text is in the file before the model saves to
        // it.
        std::ofstream out(file);
        out << "[OTHER]\nKEEP=me\n";
    }
    FacetorSettings saved = FullModel();
    saved.ChangeFacetorSettingByID("GAIN", "5");
    saved.ChangeFacetorSettingByID("PCLOUD_FILTER4_PROPERTY4", "12.5");
    ASSERT_TRUE(saved.SaveCurrentSettingsToFile(file).ok);

    platform::IniFile ini;
    ASSERT_TRUE(ini.Load(file));
    EXPECT_EQ(ini.ReadString("OTHER", "KEEP", ""), "me");
    // Every setting is written, not just the two changed ones; loading treats a missing key as
    // zero, so a partial file would reset the rest.
    EXPECT_EQ(ini.Keys(ParameterFileSection).size(), saved.Settings.size());

    FacetorSettings loaded = FullModel();
    ASSERT_TRUE(loaded.LoadFacetorSettingsFromFile(file).ok);
    EXPECT_EQ(loaded.GetFacetorValueByID("GAIN"), "5");
    EXPECT_EQ(loaded.GetFacetorValueByID("PCLOUD_FILTER4_PROPERTY4"), "12.5");
    EXPECT_EQ(ChangedCount(loaded), 2); // only the two values that differ are marked
}

TEST(ParameterFile, AKeyMissingFromTheFileSetsZero)
{
    FacetorSettings model = FullModel();
    ASSERT_TRUE(model.LoadFacetorSettingsFromFile(FixturePath("without_gain.par")).ok);
    // GAIN was 1 in the model, so a missing key overwrites the old value and does not keep it.
    EXPECT_EQ(model.GetFacetorValueByID("GAIN"), "0");
    EXPECT_TRUE(model.Settings[1].Changed);
    EXPECT_EQ(model.GetFacetorValueByID("EXPOSURE_TIME"), "7000");
    EXPECT_EQ(model.GetFacetorValueByID("STACK_FILTER1_PROPERTY1"), "0");
}

TEST(ParameterFile, GarbageLinesAreIgnoredAndOnlyTheSettingsSectionCounts)
{
    FacetorSettings model = FullModel();
    ASSERT_TRUE(model.LoadFacetorSettingsFromFile(FixturePath("garbage.par")).ok);
    // The load succeeds although it finds no usable key in its section, and every setting then
    // falls to zero under the missing-key rule.
    for (const auto &s : model.Settings)
        EXPECT_EQ(s.Current, "0") << s.SettingID; // GAIN=9 sits in another section
}

TEST(ParameterFile, MissingUnreadableOrOversizedFilesChangeNothing)
{
    TempDir dir;
    const std::string oversized = dir.File("big.par");
    {
        std::ofstream out(oversized);
        // The filler alone is as long as the limit, so the lines before it push the file over.
        // GAIN=9 would show up in the model if the file were read after all.
        out << "[FACETOR_SETTINGS]\nGAIN=9\n" << std::string(platform::IniFile::MaxFileSize, ';');
    }
    // In turn: a missing file, a directory, a file over the size limit and an empty path.
    for (const std::string &path : {FixturePath("no_such.par"), dir.path.string(), oversized, std::string()}) {
        FacetorSettings model = FullModel();
        const FileResult result = model.LoadFacetorSettingsFromFile(path);
        EXPECT_FALSE(result.ok) << path;
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(model.GetFacetorValueByID("GAIN"), "1");
        EXPECT_EQ(ChangedCount(model), 0);
    }
    // A file that cannot be read is not overwritten either.
    FacetorSettings model = FullModel();
    EXPECT_FALSE(model.SaveCurrentSettingsToFile(oversized).ok);
    // Still over the limit, so the failed save did not replace the contents.
    EXPECT_GT(std::filesystem::file_size(oversized), platform::IniFile::MaxFileSize);
}

TEST(ParameterFile, ValuesWithLineBreaksStayOneLine)
{
    TempDir dir;
    const std::string file = dir.File("x.par");
    FacetorSettings model = FullModel();
    // Written as it stands, the line break would start a second entry that sets EXPOSURE_TIME to
    // 1.
    model.ChangeFacetorSettingByID("GAIN", "3\r\nEXPOSURE_TIME=1");
    ASSERT_TRUE(model.SaveCurrentSettingsToFile(file).ok);
    FacetorSettings loaded = FullModel();
    ASSERT_TRUE(loaded.LoadFacetorSettingsFromFile(file).ok);
    EXPECT_EQ(loaded.GetFacetorValueByID("EXPOSURE_TIME"), "10000");
    // The carriage return and the line feed each became a blank, hence the two blanks in the
    // value.
    EXPECT_EQ(loaded.GetFacetorValueByID("GAIN"), "3  EXPOSURE_TIME=1");
}
