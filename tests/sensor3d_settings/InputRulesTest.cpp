/*
 * Checks the rules that turn typed text and sensor answers into settings: clamping to limits, mode
 * labels and selection, surface choices and raw commands. Mostly these are plain functions driven
 * by tables or direct calls. The stack mode test also reads exposures and image counts from parsed
 * descriptors, then feeds both lists to the label function to show how gaps in them reach the
 * selector.
 */
#include "sensor3d/settings/InputRules.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace sensor3d::settings;

struct ClampCase {
    const char *text;
    const char *min;
    const char *max;
    bool ok;
    const char *value;
};
class ExposureAndGainClamping : public testing::TestWithParam<ClampCase>
{
};

TEST_P(ExposureAndGainClamping, LowersToMaxThenRaisesToMin)
{
    const auto &c = GetParam();
    const EditResult result = ClampEditInteger(c.text, c.min, c.max);
    EXPECT_EQ(result.ok, c.ok);
    if (c.ok) {
        EXPECT_EQ(result.value, c.value);
    } else {
        EXPECT_NE(result.error.find("is not a valid integer value"), std::string::npos);
    }
}
// Text and limits must all be whole numbers: 12.5 fails, and so does 50 with a minimum of 0.5.
// 99999999999 does not fit 32 bits and is an error, whereas 99999 is merely lowered to the
// maximum.
INSTANTIATE_TEST_SUITE_P(
    Table, ExposureAndGainClamping,
    testing::Values(ClampCase{"99999", "100", "20000", true, "20000"}, ClampCase{"10", "100", "20000", true, "100"},
                    ClampCase{"5000", "100", "20000", true, "5000"}, ClampCase{"-7", "0", "10", true, "0"},
                    ClampCase{"5", "10", "0", true, "10"}, // Max first, then Min
                    ClampCase{"12.5", "0", "100", false, ""}, ClampCase{"abc", "0", "100", false, ""},
                    ClampCase{"", "0", "100", false, ""}, ClampCase{"99999999999", "0", "100", false, ""},
                    ClampCase{"50", "0.5", "100", false, ""}));

struct ListEditCase {
    const char *answer;
    const char *min;
    const char *max;
    bool ok;
    // False together with ok means that an empty answer leaves the setting as it is.
    bool changed;
    const char *value;
};
class ListEditRules : public testing::TestWithParam<ListEditCase>
{
};

TEST_P(ListEditRules, ClampsToTheLimitTextsAndTruncatesForIntegerRanges)
{
    const auto &c = GetParam();
    const EditResult result = ApplyListEditRules(c.answer, c.min, c.max);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.changed, c.changed);
    if (c.ok && c.changed) {
        EXPECT_EQ(result.value, c.value);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, ListEditRules,
                         testing::Values(ListEditCase{"12.7", "0", "100", true, true, "12"},
                                         ListEditCase{"12.7", "0.01", "100.0", true, true, "12.7"},
                                         ListEditCase{"12.7", "0.01", "1.0", true, true, "1.0"},
                                         ListEditCase{"0.001", "0.01", "1.0", true, true, "0.01"},
                                         ListEditCase{"500", "0", "100", true, true, "100"},
                                         ListEditCase{"-3.9", "-10", "10", true, true, "-3"},
                                         ListEditCase{"5", "0.5", "10", true, true, "5"},
                                         ListEditCase{"", "0", "100", true, false, ""},
                                         ListEditCase{"ten", "0", "100", false, false, ""},
                                         ListEditCase{"5", "0", "lots", false, false, ""}));

TEST(ModeCombo, ItemsCarryTheDurationWhenBothListsAreComplete)
{
    EXPECT_EQ(ModeComboItems(1, {10000}, {30}), std::vector<std::string>{"Mode 1 (0.35 sec.)"});
    // With the operator's decimal comma, as the selector shows it under a German locale.
    EXPECT_EQ(ModeComboItems(1, {10000}, {30}, ','), std::vector<std::string>{"Mode 1 (0,35 sec.)"});
    EXPECT_EQ(ModeComboItems(2, {10000, 5000}, {30, 12}),
              (std::vector<std::string>{"Mode 1 (0.35 sec.)", "Mode 2 (0.08 sec.)"}));
    // One missing exposure or image count removes the duration from every label, even from mode 1,
    // whose own data is complete.
    EXPECT_EQ(ModeComboItems(2, {10000}, {30, 12}), (std::vector<std::string>{"Mode 1", "Mode 2"}));
    EXPECT_EQ(ModeComboItems(2, {10000, 5000}, {30}), (std::vector<std::string>{"Mode 1", "Mode 2"}));
    EXPECT_TRUE(ModeComboItems(0, {}, {}).empty());
    EXPECT_NEAR(StackModeDurationSeconds(10000, 30), 0.354, 1e-12);
}

TEST(ModeCombo, SelectionFallsBackToTheFirstItem)
{
    EXPECT_EQ(SelectModeIndex(2, 3), 2);
    // Indexes start at zero, so 3 is already past the end of three items. An empty list has no
    // first item and gives -1.
    EXPECT_EQ(SelectModeIndex(3, 3), 0);
    EXPECT_EQ(SelectModeIndex(-1, 3), 0);
    EXPECT_EQ(SelectModeIndex(0, 0), -1);
}

TEST(StackModes, CountFromTheAnswerAndFactoryDataPerMode)
{
    EXPECT_EQ(ParseStackModeCount("3"), 3);
    EXPECT_EQ(ParseStackModeCount("ERROR"), 0);
    EXPECT_EQ(ParseStackModeCount("-2"), 0);
    // Too large for a signed 32-bit integer, yet it is capped like a large count and not treated
    // as an error.
    EXPECT_EQ(ParseStackModeCount("4000000000"), MaxStackModes);

    const auto descriptors = LoadDescriptors("user_descriptor.xml");
    // Both lists start with old values, which must be replaced and not appended to.
    std::vector<double> exposures{1, 2, 3, 4};
    std::vector<int> images{9};
    ReadStackModes(4, *descriptors, exposures, images);
    // Mode 3's exposure is not a number and mode 4 does not exist.
    EXPECT_EQ(exposures, (std::vector<double>{10000, 5000}));
    // Each list is read on its own, so mode 3 still adds its image count although its exposure is
    // unusable.
    EXPECT_EQ(images, (std::vector<int>{30, 12, 8}));
    // The lists are then shorter than the count: no durations.
    EXPECT_EQ(ModeComboItems(3, exposures, images)[0], "Mode 1");
}

TEST(SurfaceChoice, SixChoicesAndTheDefaultOutsideThem)
{
    EXPECT_STREQ(SurfaceChoiceFor(0).Resource, "RES_FACETOR_0");
    EXPECT_STREQ(SurfaceChoiceFor(2).Caption, "High contrast");
    EXPECT_EQ(SurfaceChoiceFor(4).Source, SurfaceSource::UserFile);
    // Choice and resource numbers differ: choice 5 loads RES_FACETOR_3, while choice 3 stands for
    // the sensor defaults.
    EXPECT_STREQ(SurfaceChoiceFor(5).Resource, "RES_FACETOR_3");
    // The last value is the smallest 32-bit integer, written as a subtraction because 2147483648
    // does not fit an int.
    for (int index : {-1, 6, 100, -2147483647 - 1}) {
        EXPECT_EQ(SurfaceChoiceFor(index).Index, 3) << index;
        EXPECT_EQ(SurfaceChoiceFor(index).Source, SurfaceSource::SensorDefaults);
    }
}

TEST(RawCommand, EmptyCommandSendsNothingEmptyValueSendsTheCommandAlone)
{
    std::string text = "unchanged";
    EXPECT_FALSE(RawWriteCommand("", "5", text));
    // A refused command leaves the caller's text untouched.
    EXPECT_EQ(text, "unchanged");
    ASSERT_TRUE(RawWriteCommand("SetSettingsDefault", "", text));
    EXPECT_EQ(text, "SetSettingsDefault");
    ASSERT_TRUE(RawWriteCommand("Gain", "3", text));
    EXPECT_EQ(text, "Gain=3");
}
