/*
 * Checks the settings list built from a device's XML descriptors, from parsing to the commands
 * sent back. DescriptorDocument turns text into dotted-path lookups, and FillInTheSettingVector
 * uses the descriptors to build the ordered Settings vector. Edits by id or by list-view caption
 * then set Current and Changed, and UpdateFacetorSettings passes the changed entries to an
 * ICommandSink. Several tests address Settings by index, so they depend on the order pinned by the
 * first test.
 */
#include "Fixtures.h"
#include "sensor3d/settings/FacetorSettings.h"

#include <gtest/gtest.h>

using namespace sensor3d::settings;

namespace
{
// Keeps list order and duplicates, so comparing the result with an expected vector checks the
// sequence as well as the contents.
std::vector<std::string> Ids(const FacetorSettings &model)
{
    std::vector<std::string> ids;
    for (const auto &s : model.Settings)
        ids.push_back(s.SettingID);
    return ids;
}
} // namespace

TEST(SettingsList, SinglesThenThreeStackAndFourPointCloudFiltersEachFollowedByItsProperties)
{
    const auto descriptors = LoadDescriptors("user_descriptor.xml");
    FacetorSettings model;
    model.FillInTheSettingVector(*descriptors);
    const std::vector<std::string> expected = {
        "EXPOSURE_TIME",
        "GAIN",
        "LED_POWER",
        "STACK_ACQ_MODE",
        "STACK_FILTER1",
        "STACK_FILTER1_PROPERTY1",
        "STACK_FILTER2",
        "STACK_FILTER3",
        "STACK_FILTER3_PROPERTY1",
        "PCLOUD_FILTER1",
        "PCLOUD_FILTER1_PROPERTY1",
        "PCLOUD_FILTER1_PROPERTY2",
        "PCLOUD_FILTER1_PROPERTY3",
        "PCLOUD_FILTER2",
        "PCLOUD_FILTER2_PROPERTY1",
        "PCLOUD_FILTER3",
        "PCLOUD_FILTER3_PROPERTY1",
        "PCLOUD_FILTER3_PROPERTY2",
        "PCLOUD_FILTER3_PROPERTY3",
        "PCLOUD_FILTER4",
        "PCLOUD_FILTER4_PROPERTY1",
        "PCLOUD_FILTER4_PROPERTY2",
        "PCLOUD_FILTER4_PROPERTY3",
        "PCLOUD_FILTER4_PROPERTY4",
    };
    EXPECT_EQ(Ids(model), expected);

    // Values stay as text, exactly as they will be shown and sent; nothing is converted to a
    // number here.
    const auto &exposure = model.Settings[0];
    EXPECT_EQ(exposure.DisplayName, "Exposure time");
    EXPECT_EQ(exposure.Command, "ExposureTime");
    EXPECT_EQ(exposure.Current, "10000");
    EXPECT_EQ(exposure.Min, "100");
    EXPECT_EQ(exposure.Max, "20000");
    EXPECT_FALSE(exposure.Changed);
    const auto &filter = model.Settings[7]; // STACK_FILTER3: on/off, whatever its leaves say
    EXPECT_EQ(filter.Command, "StackFilter3Enable");
    EXPECT_EQ(filter.Min, "0");
    EXPECT_EQ(filter.Max, "1");
    // Unlike the filter's fixed 0 to 1 switch, a property carries its own limits, and "1.0" keeps
    // its decimal.
    const auto &property = model.Settings[8];
    EXPECT_EQ(property.Min, "0.01");
    EXPECT_EQ(property.Max, "1.0");
}

// A gap has two effects. A single setting is left out and the next one still follows, as LED_POWER
// does after the missing GAIN. A numbered group stops at its first gap, but only at that level:
// PCLOUD_FILTER2 is still listed although the properties of filter 1 ended early.
TEST(SettingsList, MissingLeavesSkipASettingAndEndAnEnumeration)
{
    // Gain has an empty max; stack filter 2 is absent (filter 3 is never reached); point-cloud filter 1's
    // second property has no command, so its properties end after the first.
    const auto descriptors = LoadDescriptors("user_descriptor_gaps.xml");
    FacetorSettings model;
    model.FillInTheSettingVector(*descriptors);
    const std::vector<std::string> expected = {
        "EXPOSURE_TIME",           "LED_POWER",      "STACK_ACQ_MODE",           "STACK_FILTER1",
        "STACK_FILTER1_PROPERTY1", "PCLOUD_FILTER1", "PCLOUD_FILTER1_PROPERTY1", "PCLOUD_FILTER2",
        "PCLOUD_FILTER2_PROPERTY1"};
    EXPECT_EQ(Ids(model), expected);
}

TEST(SettingsList, EnumerationEndsAfterTheTimeLimit)
{
    const auto descriptors = LoadDescriptors("user_descriptor.xml");
    FacetorSettings model;
    // The start lies 4096 below the 32-bit wrap, so the sixth reading (4200 later) comes out as
    // 104. Elapsed time must therefore be an unsigned difference; comparing raw ticks would
    // misjudge the limit.
    std::uint32_t now = 0xFFFFF000u; // also across the tick's wrap-around
    // The injected clock advances 700 ms per reading, which makes the time limit testable without
    // waiting.
    model.FillInTheSettingVector(*descriptors, [&] { return now += 700; });
    // Each group gets a few steps before 3000 ms have passed, never the whole list.
    EXPECT_LT(model.Settings.size(), 24u);
    // Five entries are the four singles plus at least the first stack filter; the complete list
    // has 24.
    EXPECT_GE(model.Settings.size(), 5u);
    EXPECT_EQ(model.Settings[4].SettingID, "STACK_FILTER1");
}

TEST(SettingsList, WithoutDescriptorsTheListIsEmpty)
{
    ParsedDescriptors none;
    FacetorSettings model;
    // A leftover entry shows that filling replaces the old list even when there is nothing to put
    // in its place.
    model.Settings.emplace_back("GAIN", "Gain", "Gain", "1", "0", "10", false);
    model.FillInTheSettingVector(none);
    EXPECT_TRUE(model.Settings.empty());
}

TEST(SettingsById, LookupsAndChangesAffectTheFirstSettingWithTheId)
{
    FacetorSettings model;
    model.FillInTheSettingVector(*LoadDescriptors("user_descriptor.xml"));
    EXPECT_EQ(model.GetFacetorValueByID("GAIN"), "1");
    // An unknown id reads as "0", which a caller can't tell from a setting whose value is "0".
    EXPECT_EQ(model.GetFacetorValueByID("NO_SUCH_ID"), "0");

    EXPECT_TRUE(model.ChangeFacetorSettingByID("GAIN", "1")); // same value: exists, not marked
    EXPECT_FALSE(model.Settings[1].Changed);
    EXPECT_TRUE(model.ChangeFacetorSettingByID("GAIN", "4"));
    EXPECT_TRUE(model.Settings[1].Changed);
    EXPECT_FALSE(model.ChangeFacetorSettingByID("NO_SUCH_ID", "4"));

    // The "x" placeholders prove that a successful lookup writes all three outputs. The failed
    // lookup below must leave them alone, so min still holds "100".
    std::string min = "x", max = "x", current = "x";
    EXPECT_TRUE(model.GetMinMaxCurrentValueByID("EXPOSURE_TIME", min, max, current));
    EXPECT_EQ(min + "|" + max + "|" + current, "100|20000|10000");
    EXPECT_FALSE(model.GetMinMaxCurrentValueByID("NO_SUCH_ID", min, max, current));
    EXPECT_EQ(min, "100");
}

namespace
{
// Stands in for the device: it records each batch and command, and opened can be cleared to act as
// a closed connection.
struct RecordingSink : ICommandSink {
    bool opened = true;
    std::vector<std::vector<SettingCommand>> batches;
    std::vector<std::string> commands;
    bool IsDeviceOpened() const override { return opened; }
    void SendSettingCommands(const std::vector<SettingCommand> &c) override { batches.push_back(c); }
    bool SendCommand(const std::string &text) override
    {
        commands.push_back(text);
        return true;
    }
};
} // namespace

TEST(UpdateFacetorSettings, SendsChangedSettingsInListOrderAndClearsTheMarks)
{
    FacetorSettings model;
    model.FillInTheSettingVector(*LoadDescriptors("user_descriptor.xml"));
    // Changed in the reverse of list order, so the expected batch, with exposure first, can only
    // come from walking the list.
    model.ChangeFacetorSettingByID("PCLOUD_FILTER2", "1");
    model.ChangeFacetorSettingByID("EXPOSURE_TIME", "5000");
    RecordingSink sink;
    model.UpdateFacetorSettings(sink);
    ASSERT_EQ(sink.batches.size(), 1u);
    const std::vector<SettingCommand> expected = {{"ExposureTime", "5000"}, {"PointCloudFilter2Enable", "1"}};
    EXPECT_EQ(sink.batches[0], expected);
    model.UpdateFacetorSettings(sink);
    EXPECT_EQ(sink.batches.size(), 1u); // nothing left to send

    // With the device closed the change is dropped, not kept for later: no batch goes out, yet the
    // mark is cleared.
    sink.opened = false;
    model.ChangeFacetorSettingByID("GAIN", "3");
    model.UpdateFacetorSettings(sink);
    EXPECT_EQ(sink.batches.size(), 1u);
    EXPECT_FALSE(model.Settings[1].Changed);

    // The sink is still marked closed here, so restoring the defaults doesn't depend on
    // IsDeviceOpened; the result is what SendCommand returns.
    EXPECT_TRUE(FacetorSettings::ActivateDefaultSettings(sink));
    EXPECT_EQ(sink.commands, std::vector<std::string>{"SetSettingsDefault"});
}

TEST(SettingsListView, RowsAndEditsGoBackByDisplayName)
{
    FacetorSettings model;
    model.Settings.emplace_back("A", "Same name", "CmdA", "1", "0", "9", false);
    model.Settings.emplace_back("B", "Same name", "CmdB", "1", "0", "9", false);
    // With empty limits the row has just the current value as its single column.
    model.Settings.emplace_back("C", "No limits", "CmdC", "x", "", "", false);
    const auto rows = model.ListViewRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Columns, (std::vector<std::string>{"1", "0", "9"}));
    EXPECT_EQ(rows[2].Columns, std::vector<std::string>{"x"});

    // The first column is the new current value. "No limits" comes back unchanged and so stays
    // unmarked, and a caption that matches no setting is ignored.
    model.UpdateSettingsFromListView({{"Same name", {"5", "0", "9"}}, {"No limits", {"x"}}, {"Unknown", {"3"}}});
    EXPECT_EQ(model.Settings[0].Current, "5");
    EXPECT_TRUE(model.Settings[0].Changed);
    EXPECT_EQ(model.Settings[1].Current, "1"); // only the first with that caption
    EXPECT_FALSE(model.Settings[2].Changed);
}

// The index is the mode's number less one, so "3" gives 2. A missing setting reads as "0" and
// gives -1, the same result as text that isn't a number.
TEST(ModeIndex, FromStackAcquisitionModeMinusOne)
{
    FacetorSettings model;
    EXPECT_EQ(model.ModeIndexFromSettings(), -1); // "0" without the setting
    model.Settings.emplace_back("STACK_ACQ_MODE", "Mode", "M", "3", "1", "3", false);
    EXPECT_EQ(model.ModeIndexFromSettings(), 2);
    model.Settings[0].Current = "fast";
    EXPECT_EQ(model.ModeIndexFromSettings(), -1);
}

class MalformedDescriptor : public testing::TestWithParam<std::string>
{
};

// A refused document must leave a reason in Error() and answer no lookups, so filling from it
// yields an empty list instead of a partial one.
TEST_P(MalformedDescriptor, IsRefusedWithAReasonAndGivesNoSettings)
{
    ParsedDescriptors descriptors;
    EXPECT_FALSE(descriptors.User.Parse(ReadFixture(GetParam())));
    EXPECT_FALSE(descriptors.User.Error().empty());
    FacetorSettings model;
    model.FillInTheSettingVector(descriptors);
    EXPECT_TRUE(model.Settings.empty());
    std::string value;
    EXPECT_FALSE(descriptors.GetXMLValue("device.general.pixel_x_max", value));
}
INSTANTIATE_TEST_SUITE_P(Fixtures, MalformedDescriptor,
                         testing::Values("truncated.xml", "mismatched_tags.xml", "deep_nesting.xml", "not_xml.xml",
                                         "no_such_file.xml"));

TEST(DescriptorDocument, RefusesOversizedTextAndStopsAtNul)
{
    DescriptorDocument document;
    // The markup is well formed and only the padding exceeds MaxTextSize, so size is the sole
    // ground for refusal. The early pixel_x_max element must not be readable afterwards.
    std::string big = "<device><general><pixel_x_max>1</pixel_x_max></general>";
    big += std::string(DescriptorDocument::MaxTextSize, ' ') + "</device>";
    EXPECT_FALSE(document.Parse(big));
    EXPECT_EQ(document.Lookup("device.general.pixel_x_max"), "");

    // The NUL is appended as a character because a single literal would be cut off there when
    // converted to std::string. Parsing succeeds only if the malformed tail is ignored.
    const std::string withNul = std::string("<device><a>5</a></device>") + '\0' + "<<garbage";
    EXPECT_TRUE(document.Parse(withNul));
    EXPECT_EQ(document.Lookup("device.a"), "5");
}

TEST(DescriptorDocument, DottedPathLookup)
{
    DescriptorDocument document;
    ASSERT_TRUE(document.Parse(ReadFixture("user_descriptor.xml")));
    EXPECT_EQ(document.Lookup("device.general.pixel_y_max"), "1024");
    EXPECT_EQ(document.Lookup("device.settings.pointcloudfilter.filters.filter4.filterproperty4.max"), "100.0");
    // Covers an unknown element and empty path segments in the middle, alone and at the end; each
    // gives an empty string.
    for (const char *missing : {"device.missing.pixel_y_max", "device..general", "", ".", "device.general."})
        EXPECT_EQ(document.Lookup(missing), "") << missing;
}
