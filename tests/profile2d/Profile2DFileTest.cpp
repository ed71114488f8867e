/*
 * Writes profiles with both file writers into the test temp folder and compares the bytes read
 * back with text built by hand. A line holds x and a second number with four decimals, then the
 * intensity as four digits, and a file has one line per point, zero points included.
 * WriteProfile2DFile turns a height into a distance, ZStart + ZRange - height, but writes a height
 * of exactly 0 as 0; WriteStreamProfile2DFile writes the height as it is.
 */
#include "app/profile2d/Profile2DFile.h"
#include "CommaLocale.h"

#include <algorithm>
#include <complex>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

using profile2d::ProfilePoints;
using profile2d::WriteProfile2DFile;

namespace
{

// Binary mode keeps each "\r\n" as two characters, which the comparisons depend on. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written with "." under the operator's locale too (the file is read by tools that expect it).
class Profile2DFileUnderLocale : public ::testing::TestWithParam<bool>
{
};

TEST_P(Profile2DFileUnderLocale, WritesExactly4096CrLfLinesWithDistancesAndPaddedIntensities)
{
    // Built only for the true parameter, and kept outside the if so that the locale object lives
    // until after the write.
    std::optional<testsupport::CommaLocale> comma;
    if (GetParam()) {
        comma.emplace();
        if (!comma->Active())
            GTEST_SKIP() << "no decimal-comma locale could be made (localedef and the locale sources)";
    }
    // Zeroed because points 3 to 4094 are not set below and are expected as plain zero lines.
    std::complex<double> xz[ProfilePoints] = {};
    std::uint8_t intensity[ProfilePoints] = {};
    const double zStart = 100.0, zRange = 50.0;
    xz[0] = {12.5, 50.0}; // at the start distance: Z = ZStart
    intensity[0] = 255;
    xz[1] = {-3.25, 0.0}; // height exactly 0: Z = 0, not ZStart + ZRange
    intensity[1] = 7;
    // 0.00004 rounds to 0.0000, and 150 - 12.34567 = 137.65433 is written as 137.6543.
    xz[2] = {0.00004, 12.34567}; // rounding of both fields
    intensity[2] = 1;
    xz[4095] = {1e6, -1.0}; // below the far end: ZStart + ZRange + 1
    intensity[4095] = 100;

    const std::string path = ::testing::TempDir() + "profile2d.txt";
    ASSERT_TRUE(WriteProfile2DFile(path, xz, intensity, zStart, zRange));

    std::string expected = "12.5000   100.0000   0255\r\n"
                           "-3.2500   0.0000   0007\r\n"
                           "0.0000   137.6543   0001\r\n";
    for (int i = 3; i < 4095; ++i)
        expected += "0.0000   0.0000   0000\r\n";
    expected += "1000000.0000   151.0000   0100\r\n";
    EXPECT_EQ(ReadAll(path), expected);
}
INSTANTIATE_TEST_SUITE_P(CAndDecimalComma, Profile2DFileUnderLocale, ::testing::Bool());

TEST(Profile2DFile, AStreamProfileKeepsItsHeights)
{
    std::complex<double> xz[ProfilePoints] = {};
    std::uint8_t intensity[ProfilePoints] = {};
    xz[0] = {12.5, 50.0};
    intensity[0] = 255;
    xz[1] = {-3.25, -7.5};
    intensity[1] = 7;
    const std::string path = ::testing::TempDir() + "stream_profile2d.txt";
    ASSERT_TRUE(profile2d::WriteStreamProfile2DFile(path, xz, intensity));
    const std::string text = ReadAll(path);
    // Each of the two lines is 26 characters long with its CR LF, so 52 covers exactly both.
    EXPECT_EQ(text.substr(0, 52), "12.5000   50.0000   0255\r\n-3.2500   -7.5000   0007\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), ProfilePoints);
}

TEST(Profile2DFile, ReplacesAnExistingFileAndRefusesUnwritableNames)
{
    std::complex<double> xz[ProfilePoints] = {};
    std::uint8_t intensity[ProfilePoints] = {};
    const std::string path = ::testing::TempDir() + "profile2d_replace.txt";
    {
        // Longer than the 4096 * 24 = 98304 bytes written next, so a file that was not truncated
        // would show in the size. The block closes the stream before the writer opens the same
        // path.
        std::ofstream old(path);
        old << std::string(300000, 'x');
    }
    ASSERT_TRUE(WriteProfile2DFile(path, xz, intensity, 1.0, 2.0));
    EXPECT_EQ(ReadAll(path).size(), 4096u * std::string("0.0000   0.0000   0000\r\n").size());
    // Any double fits its line, however large.
    xz[0] = {-1.7976931348623157e308, 1e300};
    ASSERT_TRUE(WriteProfile2DFile(path, xz, intensity, 1.0, 2.0));
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.rfind("-17976931348623157", 0), 0u);
    // The line still ends with its separator and intensity after two numbers of about 300 digits
    // each, so nothing was cut off.
    EXPECT_EQ(text.substr(text.find('\n') - 8, 9), "   0000\r\n");
    EXPECT_GT(text.find('\n'), 600u);
    EXPECT_FALSE(WriteProfile2DFile("", xz, intensity, 1.0, 2.0));
    EXPECT_FALSE(WriteProfile2DFile("/nonexistent-folder/profile.txt", xz, intensity, 1.0, 2.0));
}

} // namespace
