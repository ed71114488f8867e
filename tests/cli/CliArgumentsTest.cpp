// The command-line parser of lumetra-cli on its own.
#include <gtest/gtest.h>

#include "cli/CliArguments.h"

using namespace cli;

TEST(CliArguments, RecordTakesEveryOption)
{
    const ParseResult r =
        ParseArguments({"lumetra-cli", "record", "--source",  "stream", "--address",        "10.0.0.5",
                        "--port",      "63333",  "--out",     "c.ply",  "--intensity",      "--sensor-coordinates",
                        "--stepping",  "rotary", "--step-mm", "0.25",   "--encoder-factor", "-1e-3",
                        "--seconds",   "2.5",    "--timeout", "3",      "--settings",       "P.ini"});
    ASSERT_TRUE(r.Ok) << r.Error;
    const Arguments &a = r.Args;
    EXPECT_EQ(a.Command, CommandKind::Record);
    EXPECT_EQ(a.From, Source::Stream);
    EXPECT_EQ(a.Address, "10.0.0.5");
    EXPECT_EQ(a.Port, 63333u);
    EXPECT_EQ(a.Out, "c.ply");
    EXPECT_TRUE(a.Intensity);
    EXPECT_TRUE(a.SensorCoordinates);
    EXPECT_EQ(a.Step, Stepping::Rotary);
    EXPECT_TRUE(a.StepMmGiven);
    EXPECT_DOUBLE_EQ(a.StepMm, 0.25);
    EXPECT_DOUBLE_EQ(a.EncoderFactor, -1e-3);
    EXPECT_EQ(a.LimitKind, Limit::Seconds);
    EXPECT_DOUBLE_EQ(a.LimitSeconds, 2.5);
    EXPECT_DOUBLE_EQ(a.TimeoutSeconds, 3.0);
    EXPECT_EQ(a.SettingsFile, "P.ini");
}

TEST(CliArguments, NumbersAreCheckedWhole)
{
    for (const char *bad : {"12x", "", " 5", "nan", "inf", "1e999", "0x10"}) {
        const ParseResult r = ParseArguments({"lumetra-cli", "record", "--step-mm", bad});
        EXPECT_FALSE(r.Ok) << bad;
    }
    EXPECT_FALSE(ParseArguments({"lumetra-cli", "record", "--points", "72000001"}).Ok);
    EXPECT_TRUE(ParseArguments({"lumetra-cli", "record", "--source", "profile", "--address", "a", "--port", "1",
                                "--out", "o.txt", "--points", "72000000"})
                    .Ok);
}

TEST(CliArguments, ConvertIntensityChoiceAndHelpAnywhere)
{
    ParseResult r = ParseArguments({"lumetra-cli", "convert", "a.ply", "b.txt", "--no-intensity"});
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Args.In, "a.ply");
    EXPECT_EQ(r.Args.Out, "b.txt");
    EXPECT_EQ(r.Args.TextIntensity, 0);
    EXPECT_FALSE(r.Args.PlyAscii);
    EXPECT_TRUE(ParseArguments({"lumetra-cli", "convert", "a.pcd", "b.ply", "--ply-ascii"}).Args.PlyAscii);
    EXPECT_FALSE(ParseArguments({"lumetra-cli", "info", "a.ply", "--ply-ascii"}).Ok);
    EXPECT_TRUE(ParseArguments({"lumetra-cli", "info", "--delimited", "a.txt"}).Args.Delimited);
    r = ParseArguments({"lumetra-cli", "record", "--source", "bogus-but-help-wins", "--help"});
    EXPECT_FALSE(r.Ok); // the bad value is met first
    r = ParseArguments({"lumetra-cli", "record", "--help", "--source", "bogus"});
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Args.Command, CommandKind::Help);
    EXPECT_EQ(r.Args.HelpFor, CommandKind::Record);
}
