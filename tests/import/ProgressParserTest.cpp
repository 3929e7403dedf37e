// SPDX-License-Identifier: GPL-3.0-or-later
// The transcoder's progress text: total, position, percentage and bar value.
#include "import/ProgressParser.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Reads the two characters at offset as atoi would: a leading space or sign is allowed and reading
// stops at the first non-digit, so "1:" gives 1 and "x9" gives 0. At offset 2, "12345" gives 34,
// "127" only 7, and an offset at or past the end gives 0.
TEST(ProgressField, ReadsTwoCharactersTheWayAtoiDoes)
{
    struct Case {
        const char* text;
        std::size_t offset;
        int value;
    };
    const Case cases[] = {
        {"03", 0, 3}, {" 5", 0, 5}, {"+4", 0, 4}, {"-7", 0, -7}, {"ab", 0, 0}, {"1:", 0, 1},
        {"x9", 0, 0}, {"12345", 2, 34}, {"127", 2, 7}, {"12", 2, 0}, {"12", 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressField(c.text, c.offset), c.value) << c.text << " at " << c.offset;
}

TEST(ProgressParser, FollowsTheTranscodersText)
{
    struct Step {
        const char* read;
        int total;             // -1: not found in this pass
        int position;          // -1: none
        double percent;
        int bar;
    };
    const std::vector<Step> steps = {
        {"Input #0, mp3, from 'a.mp3':\n  Duration: 00:03:25.47, start: 0.0", 20547, -1, 0, 0},
        {"size=  1kB time=00:00:10.00 bitrate=\rsize=  2kB time=00:01:02.50 bitrate=", -1, 6250, 30.4181, 30},
        // The key's fields are split across two reads: the last complete key counts.
        {"size= 3kB time=00:01:", -1, 6250, 30.4181, 30},
        {"40.00 bitrate=", -1, 10000, 48.6689, 48},
        {"size= 9kB time=00:03:25.00 bitrate=", -1, 20500, 99.7713, 100},
    };
    CProgressParser parser;
    for (const Step& step : steps) {
        const CProgressParser::Pass pass = parser.Feed(step.read);
        SCOPED_TRACE(step.read);
        EXPECT_EQ(pass.total.value_or(-1), step.total);
        EXPECT_EQ(pass.position.value_or(-1), step.position);
        if (pass.position) {
            EXPECT_NEAR(pass.percent, step.percent, 0.00005);
            EXPECT_EQ(ProgressBarValue(pass.percent), step.bar);
        }
    }
    EXPECT_TRUE(parser.TotalKnown());
    EXPECT_EQ(parser.Total(), 20547);
    // After 20500 of 20547, an empty read still reports a percent that counts as complete.
    EXPECT_TRUE(ProgressComplete(parser.Feed("").percent));
}

// A duration split over three reads is taken once it is whole: 00:00:05.20 gives 520.
TEST(ProgressParser, DurationSplitAcrossReadsIsTakenOnceWhole)
{
    CProgressParser parser;
    EXPECT_FALSE(parser.Feed("  Dura").total);
    EXPECT_FALSE(parser.Feed("tion: 00:00:0").total);
    EXPECT_EQ(parser.Feed("5.20, start").total, 520);
    // Found once: a later "Duration" does not change it.
    EXPECT_FALSE(parser.Feed(" Duration: 01:00:00.00, ").total);
    EXPECT_EQ(parser.Total(), 520);
}

// Positions at or below zero give 0, even over a zero total, and a positive position over a zero
// total gives positive infinity. The rows also fix small results: 3 of 100000 gives 0.003, while 1
// and 2 give 0.
TEST(ProgressPercent, EdgesOfTheDivision)
{
    struct Case {
        int position;
        int total;
        double percent;   // infinity where the design divides by zero
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {6250, 20547, 30.41806}, {1, 100000, 0}, {2, 100000, 0}, {3, 100000, 0.003},
        {-360000, 20547, 0},     {500, 0, inf},  {0, 0, 0},      {-5, 0, 0},
    };
    for (const Case& c : cases) {
        const double percent = ProgressPercent(c.position, c.total);
        if (std::isinf(c.percent))
            EXPECT_TRUE(std::isinf(percent) && percent > 0);
        else
            EXPECT_NEAR(percent, c.percent, 0.00001) << c.position << "/" << c.total;
    }
    // The bar floors the percent, except that anything above 99, infinity included, shows 100.
    EXPECT_EQ(ProgressBarValue(inf), 100);
    EXPECT_EQ(ProgressBarValue(99.0), 99);
    EXPECT_EQ(ProgressBarValue(99.0001), 100);
    EXPECT_EQ(ProgressBarValue(30.9999), 30);
}

// A time read before any duration is measured against a total of 0 and so counts as complete; a
// time of -1:00:00.00 is -3600 s, kept as -360000, while its percent is held at 0.
TEST(ProgressParser, TimeBeforeDurationAndNegativePositions)
{
    CProgressParser early;
    CProgressParser::Pass pass = early.Feed("time=00:00:01.00 ");
    ASSERT_TRUE(pass.position);
    EXPECT_TRUE(ProgressComplete(pass.percent));   // against a total of 0

    CProgressParser negative;
    negative.Feed("Duration: 00:00:10.00, ");
    pass = negative.Feed("time=-1:00:00.00 ");
    ASSERT_TRUE(pass.position);
    EXPECT_EQ(*pass.position, -360000);
    EXPECT_EQ(pass.percent, 0);
    EXPECT_EQ(ProgressBarValue(pass.percent), 0);
}

}  // namespace

namespace {

// Keeps the last line that explains a failure: progress lines are skipped, the closing "Conversion
// failed!" gives way to an earlier reason but stays when alone, surrounding spaces and line ends
// are trimmed, an unfinished last line still counts, and no input gives an empty line.
TEST(TranscoderErrorLine, KeepsTheLastLineThatExplainsAFailure)
{
    struct Case {
        const char* label;
        std::vector<std::string> reads;
        const char* line;
    };
    const Case cases[] = {
        {"error at the end", {"Input #0, mp3\n", "/m/x.mp3: Invalid data found when processing input\n"},
         "/m/x.mp3: Invalid data found when processing input"},
        {"progress lines are skipped",
         {"Error while decoding stream #0:0\n", "size=     256kB time=00:00:01.48 bitrate=1411kbits/s\r"},
         "Error while decoding stream #0:0"},
        {"the closing line gives way to its reason",
         {"av_interleaved_write_frame(): No space left on device\n", "Conversion failed!\n"},
         "av_interleaved_write_frame(): No space left on device"},
        {"the closing line alone stays", {"Conversion failed!\n"}, "Conversion failed!"},
        {"a line split across reads, unfinished at the end", {"  Could not open ", "file  "},
         "Could not open file"},
        {"blank lines and carriage returns", {"first\r\n\n  \r"}, "first"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        CTranscoderErrorLine tail;
        for (const std::string& read : c.reads)
            tail.Feed(read);
        EXPECT_EQ(tail.Line(), QString::fromUtf8(c.line)) << c.label;
    }
}

TEST(TranscoderErrorLine, KeepsALongLineToItsLimit)
{
    CTranscoderErrorLine tail;
    // A 100000-character line is cut to 512 characters.
    tail.Feed(std::string(100000, 'e') + "\n");
    EXPECT_EQ(tail.Line(), QString(512, u'e'));
}

}  // namespace
