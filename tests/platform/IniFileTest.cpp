/*
 * Feeds text to IniFile through Parse or Load and checks what the typed readers, the lists of
 * sections and keys, ToText and Save make of it. A reader returns the caller's default when a
 * value is missing or does not convert. For values that do convert, the tests pass a different
 * default, so a match shows that the text was read.
 */
#include "platform/IniFile.h"
#include "CommaLocale.h"

#include <gtest/gtest.h>

using platform::IniFile;

TEST(IniFile, ReadsTypedValuesAndFallsBackToDefaults)
{
    IniFile ini;
    ini.Parse("[S]\r\nNumber=42\r\nNegative= -7 \r\nReal=0.5\r\nText=hello world\r\nBad=12abc\r\nFlag=2\r\n"
              "Huge=99999999999\r\nNan=nan\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "Number", 0), 42);
    EXPECT_EQ(ini.ReadInteger("S", "Negative", 0), -7);
    EXPECT_EQ(ini.ReadInteger("s", "number", 0), 42) << "names compare without case";
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Real", 1.0), 0.5);
    EXPECT_EQ(ini.ReadString("S", "Text", ""), "hello world");
    // The whole value must convert: 12abc gives the default 5, not 12.
    EXPECT_EQ(ini.ReadInteger("S", "Bad", 5), 5);
    EXPECT_TRUE(ini.ReadBool("S", "Flag", false));
    // 99999999999 does not fit in 32 bits, and the default comes back instead of a wrapped or
    // clipped number.
    EXPECT_EQ(ini.ReadInteger("S", "Huge", 3), 3);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Nan", 2.5), 2.5);
    EXPECT_EQ(ini.ReadInteger("S", "Missing", 9), 9);
    EXPECT_EQ(ini.ReadInteger("Other", "Number", 9), 9);
}

TEST(IniFile, IgnoresGarbageAndKeysOutsideSections)
{
    IniFile ini;
    // None of these lines may leave a trace: a key before the first section, a line without "=", a
    // header without its bracket, a value without a key, and a comment that contains "=".
    ini.Parse("Loose=1\n\x01\x02garbage\n[Broken\n=novalue\n[S]\nKey=1\n\n;comment=2\n");
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
    EXPECT_EQ(ini.Keys("S"), std::vector<std::string>{"Key"});
}

// An editor's UTF-8 byte-order mark in front of the first section does not hide that section.
TEST(IniFile, ByteOrderMarkBeforeTheFirstSection)
{
    IniFile ini;
    ini.Parse("\xEF\xBB\xBF[S]\r\nKey=7\r\n");
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
    EXPECT_EQ(ini.ReadInteger("S", "Key", 0), 7);
}

TEST(IniFile, WritingKeepsPositionsAndAppendsNewKeys)
{
    IniFile ini;
    ini.Parse("[S]\nB=1\nA=2\n");
    ini.WriteInteger("S", "A", 5);
    ini.WriteString("S", "C", "line\nbreak");
    // A keeps its second place and C goes to the end. The line break inside C's value becomes a
    // space; written as it is, it would split the value over two lines.
    EXPECT_EQ(ini.ToText(), "[S]\r\nB=1\r\nA=5\r\nC=line break\r\n");
}

TEST(IniFile, FloatsUseShortestFormWithFifteenDigits)
{
    const auto expectShortest = [] {
        EXPECT_EQ(platform::FormatGeneral15(300.0), "300");
        EXPECT_EQ(platform::FormatGeneral15(-4.0), "-4");
        EXPECT_EQ(platform::FormatGeneral15(0.1), "0.1");
        EXPECT_EQ(platform::FormatGeneral15(1.0 / 3.0), "0.333333333333333");
        EXPECT_EQ(platform::FormatGeneral15(0.0005), "0.0005");
    };
    expectShortest();
    // The same under an operator's decimal-comma locale.
    testsupport::CommaLocale comma;
    // The first round has run by now, so a machine without such a locale misses only the second.
    if (!comma.Active())
        GTEST_SKIP() << "no decimal-comma locale could be made (localedef and the locale sources)";
    expectShortest();
}

TEST(IniFile, SaveIsAtomicAndLoadRejectsOversizedFiles)
{
    const std::string path = testing::TempDir() + "/ini_test.ini";
    IniFile ini;
    ini.WriteInteger("S", "K", 1);
    ASSERT_TRUE(ini.Save(path));
    IniFile back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.ReadInteger("S", "K", 0), 1);
    EXPECT_FALSE(ini.Save("/nonexistent-folder/x.ini"));

    {
        std::FILE *file = std::fopen(path.c_str(), "wb");
        std::string line(IniFile::MaxFileSize + 10, 'x');
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    IniFile huge;
    EXPECT_FALSE(huge.Load(path));
    EXPECT_TRUE(huge.Sections().empty());
}

TEST(IniFile, FloatsWrittenUnderADecimalCommaReadBack)
{
    IniFile ini;
    // A single comma counts as the decimal point. Two commas, or a comma together with a point,
    // make no number, so those two give the default 1.0.
    ini.Parse("[S]\nComma=0,0005\nNegative=-12,5\nTwoCommas=1,2,3\nBoth=1,5.0\nPlus=+2.5\n");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Comma", 1.0), 0.0005);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Negative", 1.0), -12.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "TwoCommas", 1.0), 1.0);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Both", 1.0), 1.0);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "Plus", 1.0), 2.5);
}

TEST(IniFile, ManyKeysKeepTheFirstOccurrenceAndTheirOrder)
{
    std::string text = "[S]\n";
    for (int i = 0; i < 50000; ++i)
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    // Both keys exist already in another case, and [s] continues S. The first occurrence wins, so
    // KEY7 reads 7 and key8 reads 8.
    text += "key7=duplicate\n[s]\nKEY8=other section spelling\n";
    IniFile ini;
    ini.Parse(text);
    EXPECT_EQ(ini.Keys("S").size(), 50000u);
    EXPECT_EQ(ini.Keys("S")[49999], "Key49999");
    EXPECT_EQ(ini.ReadInteger("S", "KEY7", -1), 7);
    EXPECT_EQ(ini.ReadInteger("S", "key8", -1), 8);
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
    // This replaces Key49999 in place; only New adds a key, hence 50001.
    ini.WriteInteger("s", "key49999", 1);
    ini.WriteInteger("S", "New", 2);
    EXPECT_EQ(ini.Keys("S").size(), 50001u);
    EXPECT_EQ(ini.ReadInteger("S", "Key49999", -1), 1);
}
