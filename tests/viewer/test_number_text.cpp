/*
 * Checks the viewer's number formatting and parsing with the C library as the reference. The
 * formatting tests render one value through both sides and compare the text character for
 * character, first for chosen values and then for random ones. The parsing test goes the other
 * way: it prints random numbers with snprintf and compares what both sides read back. The
 * generators have fixed seeds, so a failing value comes up again on the next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "viewer/FileIO.h"
#include "viewer/PointCloudFile.h"

using namespace viewer;

namespace
{
std::string Printf4(double v)
{
    // The largest double has 309 digits before the point; with sign, point, four decimals and the
    // NUL that makes 316 characters.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%0.4f", v);
    return buf;
}
std::string Ours4(double v)
{
    char buf[400];
    // The end of the text comes from the return value, not from a terminating NUL.
    return std::string(buf, FormatFixed4(buf, v));
}
} // namespace

TEST(NumberText, FixedFourDecimalsMatchesPrintf)
{
    const double special[] = {0.0,
                              -0.0,
                              -0.00001,
                              -0.00004999,
                              0.00005,
                              -0.00005,
                              0.03125,
                              0.00015,
                              1.00005,
                              2.5,
                              -2.5,
                              0.5,
                              1e-320,
                              123456789.123456789,
                              -987654.32105,
                              1e15,
                              1e22,
                              3.4e38,
                              -3.4e38,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::lowest(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double v : special)
        EXPECT_EQ(Ours4(v), Printf4(v)) << v;
    // Pinned as a literal too: a negative value that rounds to zero keeps its minus sign.
    EXPECT_EQ(Ours4(-0.00001), "-0.0000");

    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-8, 12);
    std::uniform_int_distribution<long long> tenThousandths(-100000000, 100000000);
    for (int i = 0; i < 200000; ++i) {
        const double scaled = unit(rng) * std::pow(10.0, exponent(rng));
        ASSERT_EQ(Ours4(scaled), Printf4(scaled)) << scaled;
        // Exact decimal halves at the fifth place and values stored as floats (as the store holds them).
        const double half = (tenThousandths(rng) + 0.5) / 10000.0;
        // A draw of 312 gives 0.03125, which is 1/32 and so an exact tie. A draw of 0 gives
        // 0.00005, which binary cannot hold exactly, so the rounding must follow the stored value
        // and not the decimal one.
        ASSERT_EQ(Ours4(half), Printf4(half)) << half;
        const double asFloat = static_cast<float>(scaled);
        ASSERT_EQ(Ours4(asFloat), Printf4(asFloat)) << asFloat;
    }
}

TEST(NumberText, FloatPathMatchesPrintf)
{
    // Keeps v a float up to the call, where Ours4 would widen it to double first. Printf4 still
    // serves as reference, since widening a float is exact.
    auto ours = [](float v) {
        char buf[400];
        return std::string(buf, FormatFixed4(buf, v));
    };
    // Exact ties go to the even digit: 0.03125 becomes 0.0312, but 0.09375 becomes 0.0938.
    const float special[] = {0.0f,     -0.0f,   -0.00001f, 0.03125f, -0.03125f,    0.09375f,
                             1.00005f, 2.5f,    1e-40f,    -1e-40f,  123456.7890f, 9.99999e13f,
                             1e14f,    3.4e38f, -3.4e38f,  1.5f,     20.25f,       300.0f};
    for (float v : special)
        EXPECT_EQ(ours(v), Printf4(v)) << v;
    std::mt19937 rng(77);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<float> u(-5000, 5000);
    std::uniform_int_distribution<int> ticks(-2000000, 2000000);
    for (int i = 0; i < 300000; ++i) {
        // Random bit patterns reach all exponents, subnormals included, which a uniform
        // distribution over values would hardly touch.
        std::uint32_t b = bits(rng);
        float any;
        std::memcpy(&any, &b, sizeof any);
        // One pattern in 256 has all exponent bits set and is an infinity or a NaN; those are left
        // out.
        if (std::isfinite(any)) {
            ASSERT_EQ(ours(any), Printf4(any)) << any;
        }
        const float plain = u(rng);
        ASSERT_EQ(ours(plain), Printf4(plain)) << plain;
        const float nearHalf = static_cast<float>((ticks(rng) + 0.5) / 10000.0);
        ASSERT_EQ(ours(nearHalf), Printf4(nearHalf)) << nearHalf;
    }
}

TEST(NumberText, PointLineMatchesPrintf)
{
    char ours[256], theirs[256];
    // The returned length includes the newline, and the intensity is padded with zeros to four
    // digits.
    int n = FormatPointLine(ours, 1.5, 300.0, 20.25, 255, true);
    EXPECT_EQ(std::string(ours, n), "1.5000   300.0000   20.2500   0255\n");
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-5000, 5000);
    for (int i = 0; i < 20000; ++i) {
        const double x = u(rng), z = u(rng), h = u(rng);
        const int intensity = i % 256;
        n = FormatPointLine(ours, x, z, h, intensity, true);
        std::snprintf(theirs, sizeof theirs, "%0.4lf   %0.4lf   %0.4lf   %.4d\n", x, z, h, intensity);
        ASSERT_EQ(std::string(ours, n), theirs);
        // Without intensity the line ends right after the third number, with no separator left
        // behind.
        n = FormatPointLine(ours, x, z, h, intensity, false);
        std::snprintf(theirs, sizeof theirs, "%0.4lf   %0.4lf   %0.4lf\n", x, z, h);
        ASSERT_EQ(std::string(ours, n), theirs);
    }
}

TEST(NumberText, ParsingReadsWhatStrtodReads)
{
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    char buf[400];
    for (int i = 0; i < 200000; ++i) {
        const double v = unit(rng) * std::pow(10.0, exponent(rng));
        const char *formats[] = {"%0.4f", "%.17g", "%g", "%e"};
        std::snprintf(buf, sizeof buf, formats[i % 4], v);
        const char *p = buf;
        double ours = 0;
        ASSERT_TRUE(fileio::ParseDouble(p, buf + std::strlen(buf), ours)) << buf;
        // The expected value is read from buf, not taken from v: "%0.4f" and "%g" drop digits, so
        // the text may no longer stand for v.
        ASSERT_EQ(ours, std::strtod(buf, nullptr)) << buf;
        float oursFloat = 0;
        // The parser takes p as its cursor, so it is set back to the start before the second read.
        p = buf;
        ASSERT_TRUE(fileio::ParseFloat(p, buf + std::strlen(buf), oursFloat)) << buf;
        // Compared with strtof rather than a narrowed strtod, because rounding twice can end on a
        // neighbouring float.
        ASSERT_EQ(oursFloat, std::strtof(buf, nullptr)) << buf;
    }
    for (const char *text : {"+1.5", " 7", ".5", "5.", "-0", "1e3"}) {
        const char *p = text;
        double v = 0;
        ASSERT_TRUE(fileio::ParseDouble(p, text + std::strlen(text), v)) << text;
        // -0 and 0 compare equal here, so the sign of a parsed zero is not checked.
        EXPECT_EQ(v, std::strtod(text, nullptr)) << text;
    }
    // Stricter than strtod, which accepts the nan and inf spellings and turns 1e999 into infinity.
    for (const char *text : {"nan", "inf", "-inf", "NaN", "1e999", "abc", "", "-", "+-1"}) {
        const char *p = text;
        double v = 0;
        EXPECT_FALSE(fileio::ParseDouble(p, text + std::strlen(text), v)) << text;
    }
}
