/*
 * Checks how the sensor's information text becomes the rows of the info list. SplitCommaText cuts
 * text into items, SensorInfoRows turns bracketed items into headers and name=value items into
 * indented rows, and TerminatedText takes the text out of a fixed-size buffer. Expected rows are
 * compared whole, so order, indentation and dropped items count as well.
 */
#include "profile_sensor/acquisition/InfoText.h"

#include <gtest/gtest.h>

using acquisition::InfoRow;
using acquisition::SensorInfoRows;
using acquisition::SplitCommaText;
using Items = std::vector<std::string>;

struct SplitCase {
    const char *name;
    std::string text;
    Items items;
};

class CommaText : public testing::TestWithParam<SplitCase>
{
};

TEST_P(CommaText, SplitsLikeTheFormsLibrary)
{
    EXPECT_EQ(SplitCommaText(GetParam().text), GetParam().items);
}

// Blanks separate items just as commas do, but only commas create empty ones. The NUL case passes
// its length of 7, since a string built from the bare literal would end at the NUL and never test
// the cut.
INSTANTIATE_TEST_SUITE_P(Cases, CommaText,
                         testing::ValuesIn(std::vector<SplitCase>{
                             {"Empty", "", {}},
                             {"OnlyBlanks", " \t\r\n", {}},
                             {"Commas", "a,b,c", {"a", "b", "c"}},
                             {"BlanksSeparateToo", "a b\tc", {"a", "b", "c"}},
                             {"BlanksAroundCommas", "  a ,  b  ", {"a", "b"}},
                             {"EmptyItemBetweenCommas", "a,,b", {"a", "", "b"}},
                             {"TrailingCommaAddsEmpty", "a,", {"a", ""}},
                             {"QuotedKeepsCommasAndBlanks", "\"x=1,2 3\",y", {"x=1,2 3", "y"}},
                             {"DoubledQuoteIsOneQuote", "\"say \"\"hi\"\"\",z", {"say \"hi\"", "z"}},
                             {"UnclosedQuoteRunsToEnd", "a,\"open, rest", {"a", "open, rest"}},
                             {"NulEndsText", std::string("a,b\0c,d", 7), {"a", "b"}},
                             {"HighBytesStayInItems", "caf\xc3\xa9=1", {"caf\xc3\xa9=1"}},
                         }),
                         [](const testing::TestParamInfo<SplitCase> &paramInfo) { return paramInfo.param.name; });

TEST(SensorInfoRows, HeadersValuesAndRejectedItems)
{
    // Headers turn to capitals and lose what follows the closing bracket. Items without an equals
    // sign or with two of them, such as loose and a=b=c, give no row; "empty=" keeps its row with
    // an empty value.
    const auto rows = SensorInfoRows("[Sensor], serial=1234, \"name=Line scanner, 2\", a=b=c, loose, "
                                     "x_range_at_end=30.5,[ranges]extra, empty=, ]odd[");
    const std::vector<InfoRow> expected = {
        {"SENSOR", ""},
        {"     -serial", "1234"},
        {"     -name", "Line scanner, 2"},
        {"     -x_range_at_end", "30.5"},
        {"RANGES", ""},
        {"     -empty", ""},
        {"", ""},
    };
    EXPECT_EQ(rows, expected);
}

TEST(SensorInfoRows, ValuesKeepTheirBlanks)
{
    // Here blanks inside a value do not end the item, whereas SplitCommaText would cut
    // "type=Profile Sensor" in two. Blanks around the name and the value are removed.
    const auto rows = SensorInfoRows("[Sensor],type=Profile Sensor, firmware = 1.0 beta ,serial=SIM 1");
    const std::vector<InfoRow> expected = {
        {"SENSOR", ""},
        {"     -type", "Profile Sensor"},
        {"     -firmware", "1.0 beta"},
        {"     -serial", "SIM 1"},
    };
    EXPECT_EQ(rows, expected);
}

TEST(SensorInfoRows, AdditionalRowsFollowInOrder)
{
    const auto rows = acquisition::AdditionalInfoRows();
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], (InfoRow{"ADDITIONAL INFO", ""}));
    EXPECT_EQ(rows[1], (InfoRow{"     -Measurement rate", "0"}));
    EXPECT_EQ(rows[4], (InfoRow{"     -Max encoder freq.", "0"}));
    EXPECT_EQ(rows[5], (InfoRow{"MOUSE POSITION", ""}));
    EXPECT_EQ(rows[7], (InfoRow{"     -Cursor Z", "0"}));
}

TEST(SensorInfoRows, BufferWithoutTerminatorIsReadToItsEnd)
{
    // The array is full and has no closing NUL, so the size must end the reading; once index 5
    // holds a NUL, the text ends before it.
    char buffer[8] = {'a', '=', '1', ',', 'b', '=', '2', '3'};
    EXPECT_EQ(acquisition::TerminatedText(buffer, sizeof buffer), "a=1,b=23");
    buffer[5] = '\0';
    EXPECT_EQ(acquisition::TerminatedText(buffer, sizeof buffer), "a=1,b");
}
