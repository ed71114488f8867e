// The command-line parser of lumetra-cli on its own.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cli/CliArguments.h"

using namespace cli;

TEST(CliArguments, RecordTakesEveryOption)
{
    const ParseResult r =
        ParseArguments({"lumetra-cli", "record", "--source",  "stream", "--address",        "10.0.0.5",
                        "--port",      "63333",  "--out",     "c.ply",  "--intensity",      "--sensor-coordinates",
                        "--stepping",  "rotary", "--step-mm", "0.25",   "--encoder-factor", "-1e-3",
                        "--seconds",   "2.5",    "--timeout", "3",      "--settings",       "P.ini"});
    // Stops the test with the parser's own message, since the checks below mean nothing after a
    // failed parse.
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
    // The flag tells a step given on the command line from one that merely has its default value.
    EXPECT_TRUE(a.StepMmGiven);
    EXPECT_DOUBLE_EQ(a.StepMm, 0.25);
    // The value starts with a dash and is still read as the option's number, not as another
    // option.
    EXPECT_DOUBLE_EQ(a.EncoderFactor, -1e-3);
    // The duration of the recording and the timeout are separate: --seconds chooses the kind of
    // limit, while --timeout fills its own field.
    EXPECT_EQ(a.LimitKind, Limit::Seconds);
    EXPECT_DOUBLE_EQ(a.LimitSeconds, 2.5);
    EXPECT_DOUBLE_EQ(a.TimeoutSeconds, 3.0);
    EXPECT_EQ(a.SettingsFile, "P.ini");
}

// The three Given flags let a caller tell an option that was typed from one left out, whose value
// should then come from the recording. Both directions are checked, first with the options and
// then without them.
TEST(CliArguments, ReplayLeavesWhatIsNotGivenToTheRecording)
{
    ParseResult r =
        ParseArguments({"lumetra-cli", "replay", "--stepping", "time", "run.ldzrec", "--out", "c.ply", "--step-mm",
                        "0.2", "--encoder-factor", "2e-3", "--no-surface", "--points", "1000"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Args.Command, CommandKind::Replay);
    // The file name may stand between options; here it follows the value of --stepping and is not
    // mistaken for one.
    EXPECT_EQ(r.Args.In, "run.ldzrec");
    EXPECT_EQ(r.Args.Out, "c.ply");
    EXPECT_TRUE(r.Args.SteppingGiven && r.Args.StepMmGiven && r.Args.EncoderFactorGiven);
    EXPECT_EQ(r.Args.Step, Stepping::Time);
    EXPECT_DOUBLE_EQ(r.Args.EncoderFactor, 2e-3);
    EXPECT_EQ(r.Args.Surface, 0);
    EXPECT_EQ(r.Args.LimitKind, Limit::Points);
    EXPECT_EQ(r.Args.LimitCount, 1000);

    r = ParseArguments({"lumetra-cli", "replay", "run.ldzrec", "--out", "c.ply", "--surface"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_FALSE(r.Args.SteppingGiven || r.Args.StepMmGiven || r.Args.EncoderFactorGiven);
    EXPECT_EQ(r.Args.Surface, 1);
    // Without --points or --seconds there is no limit, and that is a kind of its own instead of a
    // count of 0.
    EXPECT_EQ(r.Args.LimitKind, Limit::None);

    // A raw recording alone is enough for record: the parse succeeds although --out is missing,
    // and Out stays empty.
    r = ParseArguments(
        {"lumetra-cli", "record", "--source", "profile", "--address", "a", "--port", "1", "--raw", "run.ldzrec"});
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Args.Raw, "run.ldzrec");
    EXPECT_TRUE(r.Args.Out.empty());
}

// The text must be one finite decimal number from its first to its last character. That rules out
// the tail in 12x, the blank in " 5" and the hexadecimal 0x10, as well as nan, inf and 1e999,
// which is too large for a double.
TEST(CliArguments, NumbersAreCheckedWhole)
{
    for (const char *bad : {"12x", "", " 5", "nan", "inf", "1e999", "0x10"}) {
        const ParseResult r = ParseArguments({"lumetra-cli", "record", "--step-mm", bad});
        EXPECT_FALSE(r.Ok) << bad;
    }
    // The limit of 72000000 points is inclusive: one more is refused, the number itself is
    // accepted. The stored PointBudget is capped at the same value.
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
    // Options belong to commands: --ply-ascii is accepted by convert and refused by info.
    EXPECT_FALSE(ParseArguments({"lumetra-cli", "info", "a.ply", "--ply-ascii"}).Ok);
    EXPECT_TRUE(ParseArguments({"lumetra-cli", "info", "--delimited", "a.txt"}).Args.Delimited);
    r = ParseArguments({"lumetra-cli", "record", "--source", "bogus-but-help-wins", "--help"});
    EXPECT_FALSE(r.Ok); // the bad value is met first
    // Arguments are handled from left to right. Here --help comes first and ends the matter, so
    // the bogus source after it does no harm; in the other order the bad value has already failed
    // the parse.
    r = ParseArguments({"lumetra-cli", "record", "--help", "--source", "bogus"});
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Args.Command, CommandKind::Help);
    // Command turns into Help, so the command that was asked about is kept in HelpFor.
    EXPECT_EQ(r.Args.HelpFor, CommandKind::Record);
}

TEST(CliArguments, MeasureTakesEveryOption)
{
    // Each list is a single argument with commas between its numbers, and each number may have a
    // sign, a fraction or an exponent: 1e2 arrives as 100.
    const ParseResult r =
        ParseArguments({"lumetra-cli", "measure",    "--plane-box", "10,-2.5,1e2,40", "cloud.csv", "--volume-box",
                        "1,2,3,4",     "--cell",     "0.25",        "--section",      "0,0,30,40", "--band",
                        "2",           "--cursors",  "50,0",        "--out",          "r.csv",     "--section-out",
                        "s.csv",       "--delimited"});
    ASSERT_TRUE(r.Ok) << r.Error;
    const Arguments &a = r.Args;
    EXPECT_EQ(a.Command, CommandKind::Measure);
    EXPECT_EQ(a.In, "cloud.csv");
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ(a.PlaneBox, (std::array<double, 4>{10, -2.5, 100, 40}));
    EXPECT_TRUE(a.VolumeBoxGiven);
    EXPECT_EQ(a.VolumeBox, (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(a.CellMm, 0.25);
    EXPECT_TRUE(a.SectionGiven);
    EXPECT_EQ(a.SectionLine, (std::array<double, 4>{0, 0, 30, 40}));
    EXPECT_DOUBLE_EQ(a.BandMm, 2);
    EXPECT_TRUE(a.CursorsGiven);
    // The line from 0,0 to 30,40 is 50 long, since 900 + 1600 = 2500, so a cursor at 50 sits
    // exactly on its end. The cursors keep the order they were given in and are not sorted.
    EXPECT_EQ(a.Cursors, (std::array<double, 2>{50, 0})) << "both ends of the line are on it";
    EXPECT_EQ(a.Out, "r.csv");
    EXPECT_EQ(a.SectionOut, "s.csv");
    EXPECT_TRUE(a.Delimited);

    // The smallest accepted call has a file and a plane box. Everything else stays off or takes
    // its default: 1 for the cell and the band, 0.05 for the circle limit.
    const ParseResult least = ParseArguments({"lumetra-cli", "measure", "c.txt", "--plane-box", "0,0,1,1"});
    ASSERT_TRUE(least.Ok) << least.Error;
    EXPECT_FALSE(least.Args.VolumeBoxGiven);
    EXPECT_FALSE(least.Args.SectionGiven);
    EXPECT_DOUBLE_EQ(least.Args.CellMm, 1);
    EXPECT_DOUBLE_EQ(least.Args.BandMm, 1);
    EXPECT_DOUBLE_EQ(least.Args.CircleLimitMm, 0.05);
    const ParseResult limit = ParseArguments(
        {"lumetra-cli", "measure", "c.txt", "--plane-box", "0,0,1,1", "--section", "0,0,9,9", "--circle-limit", "0.2"});
    ASSERT_TRUE(limit.Ok) << limit.Error;
    EXPECT_DOUBLE_EQ(limit.Args.CircleLimitMm, 0.2);
    EXPECT_TRUE(least.Args.Out.empty());
    EXPECT_EQ(ParseArguments({"lumetra-cli", "help", "measure"}).Args.HelpFor, CommandKind::Measure);
}

TEST(CliArguments, MeasureListsHoldExactlyTheirFiniteNumbers)
{
    // Covers empty text, too few and too many numbers, empty places at the start, middle and end,
    // a blank, values that are not finite, hexadecimal and the wrong separator.
    for (const char *bad : {"", ",", "1,2,3", "1,2,3,4,5", "1,2,3,4,", ",1,2,3,4", "1,2,,4", "1 ,2,3,4", "1,2,3,nan",
                            "1,2,3,1e999", "0x1,2,3,4", "1;2;3;4"}) {
        const ParseResult r = ParseArguments({"lumetra-cli", "measure", "c.txt", "--plane-box", bad});
        EXPECT_FALSE(r.Ok) << bad;
        // The whole message is compared: it quotes the argument as typed, so an empty one appears
        // as a pair of quotes with nothing between them.
        EXPECT_EQ(r.Error, "--plane-box needs four numbers X0,Y0,X1,Y1, not \"" + std::string(bad) + "\"");
    }
    // Cursors take exactly two numbers, so both one and three are refused. The plane box and the
    // section are valid here, which leaves the cursors as the only cause of the failure.
    for (const char *bad : {"1", "1,2,3", "a,b"}) {
        const ParseResult r = ParseArguments(
            {"lumetra-cli", "measure", "c.txt", "--plane-box", "0,0,1,1", "--section", "0,0,9,9", "--cursors", bad});
        EXPECT_FALSE(r.Ok) << bad;
    }
}
