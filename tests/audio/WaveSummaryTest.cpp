// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform summary (one pass, several zoom levels, a size that does not
// grow with the loop) and its picture at 1x and 2x.
#include "audio/LoopSamples.h"
#include "audio/LooperWavHeader.h"
#include "audio/WaveSummary.h"
#include "audio/WaveformPicture.h"
#include "support/WavFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sys/resource.h>

namespace {

constexpr std::int64_t kRate = 44100;

// A pedal loop of `samples` samples, silent but for a second of a 440 Hz tone
// at half of full scale at each of `tones` (in samples); the silence is left
// as holes, so that hours of it take no room.
bool WriteSparseToneLoop(const QString& path, std::int64_t samples, std::initializer_list<std::int64_t> tones)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(LooperWavHeader(std::uint32_t(samples * 4), ELoopHeader::Pcm32)) != 44 ||
        !file.resize(44 + samples * 4))
        return false;
    std::vector<std::int32_t> tone(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int32_t(std::lround(0.5 * 2147483647.0 * std::sin(2 * std::numbers::pi * 440 * double(i) / kRate)));
    for (const std::int64_t at : tones) {
        if (!file.seek(44 + at * 4) || file.write(reinterpret_cast<const char*>(tone.data()), qint64(tone.size() * 4)) !=
                                           qint64(tone.size() * 4))
            return false;
    }
    return true;
}

long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class WaveSummaryTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    CWaveSummary Summarise(const QString& path)
    {
        CLoopSamples samples;
        EXPECT_EQ(samples.Open(path), WAV_OK);
        CWaveSummary summary;
        EXPECT_TRUE(SummariseLoop(samples, summary));
        return summary;
    }
    QTemporaryDir m_dir;
};

TEST_F(WaveSummaryTest, LevelsHoldEachColumnsExtremes)
{
    const QString path = m_dir.filePath("tone.wav");
    // 3 s: silence, a second of tone, silence.
    ASSERT_TRUE(WriteSparseToneLoop(path, 3 * kRate, {kRate}));
    const CWaveSummary summary = Summarise(path);
    EXPECT_EQ(summary.nSamples, 3 * kRate);
    EXPECT_NEAR(summary.PeakDb(), -6.02, 0.01);
    ASSERT_EQ(summary.aLevels.size(), std::size(kWaveLevelColumns));
    for (std::size_t l = 0; l < summary.aLevels.size(); ++l) {
        const CWaveLevel& level = summary.aLevels[l];
        SCOPED_TRACE(level.Columns());
        EXPECT_EQ(level.Columns(), kWaveLevelColumns[l]);
        const int third = level.Columns() / 3;
        // Silent thirds are flat; in the middle one the columns of a cycle
        // (100 samples) swing by half of full scale.
        EXPECT_EQ(level.aMin[std::size_t(third / 2)], 0);
        EXPECT_EQ(level.aMax[std::size_t(third / 2)], 0);
        const std::size_t cycle = std::size_t(100 * level.Columns() / (3 * kRate)) + 1;
        const auto from = level.aMax.begin() + third * 3 / 2;
        EXPECT_NEAR(*std::max_element(from, from + long(cycle)), 16384, 200);
        const auto lowFrom = level.aMin.begin() + third * 3 / 2;
        EXPECT_NEAR(*std::min_element(lowFrom, lowFrom + long(cycle)), -16384, 200);
        EXPECT_EQ(level.aMax[std::size_t(level.Columns() - 1)], 0);
    }
    // 300 pixels: a hundred silent, a hundred loud, a hundred silent (a
    // column of the level drawn that straddles two pixels counts for the first).
    const auto pixels = summary.PixelColumns(300, 0, summary.nSamples);
    ASSERT_EQ(pixels.size(), 300u);
    for (const int p : {0, 98, 200, 299})
        EXPECT_EQ(pixels[std::size_t(p)], std::make_pair(0.0f, 0.0f)) << p;
    for (const int p : {101, 150, 198}) {
        EXPECT_NEAR(pixels[std::size_t(p)].second, 0.5, 0.01) << p;
        EXPECT_NEAR(pixels[std::size_t(p)].first, -0.5, 0.01) << p;
    }
    // A zoomed view of the tone's start (two cycles a pixel): silent then loud.
    const auto zoomed = summary.PixelColumns(20, kRate - 2000, kRate + 2000);
    ASSERT_EQ(zoomed.size(), 20u);
    EXPECT_EQ(zoomed[2], std::make_pair(0.0f, 0.0f));
    EXPECT_NEAR(zoomed[15].second, 0.5, 0.01);
    EXPECT_NEAR(zoomed[15].first, -0.5, 0.01);
}

TEST_F(WaveSummaryTest, ShortLoopsHaveAColumnPerSample)
{
    const struct {
        std::int64_t samples;
        std::vector<int> columns;
    } cases[] = {
        {0, {}},
        {1, {1}},
        {3000, {3000, 1024}},
        {20000, {20000, 16384, 4096, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        const QString path = m_dir.filePath(QStringLiteral("short-%1.wav").arg(c.samples));
        ASSERT_TRUE(WriteSparseToneLoop(path, c.samples, {}));
        const CWaveSummary summary = Summarise(path);
        std::vector<int> columns;
        for (const CWaveLevel& level : summary.aLevels)
            columns.push_back(level.Columns());
        EXPECT_EQ(columns, c.columns);
        EXPECT_TRUE(std::isinf(summary.PeakDb()));
        EXPECT_EQ(summary.PixelColumns(50, 0, c.samples).size(), c.samples > 0 ? 50u : 0u);
    }
}

// Two hours read in one streaming pass: the summary is no bigger than a
// minute's, and the process's memory does not grow by the file's 1.3 GB.
TEST_F(WaveSummaryTest, TwoHoursTakeNoMoreMemoryThanAMinute)
{
    const std::int64_t twoHours = 2 * 3600 * kRate;
    const QString longPath = m_dir.filePath("two-hours.wav");
    ASSERT_TRUE(WriteSparseToneLoop(longPath, twoHours, {0, twoHours / 2, twoHours - kRate}));
    const QString shortPath = m_dir.filePath("minute.wav");
    ASSERT_TRUE(WriteSparseToneLoop(shortPath, 60 * kRate, {0}));

    const long residentBefore = PeakResidentKb();
    const CWaveSummary hours = Summarise(longPath);
    const long grownKb = PeakResidentKb() - residentBefore;
    const CWaveSummary minute = Summarise(shortPath);

    EXPECT_EQ(hours.nSamples, twoHours);
    EXPECT_EQ(hours.Bytes(), minute.Bytes());
    EXPECT_LE(hours.Bytes(), kWaveSummaryMaxBytes);
    EXPECT_LT(grownKb, 64 * 1024) << "the samples were held, not streamed";
    // The three tones land in their columns: first, middle, last.
    const CWaveLevel& finest = hours.aLevels.front();
    const std::size_t columns = std::size_t(finest.Columns());
    EXPECT_NEAR(finest.aMax[0], 16384, 200);
    EXPECT_NEAR(finest.aMax[columns / 2], 16384, 200);
    EXPECT_NEAR(finest.aMax[columns - 1], 16384, 200);
    EXPECT_EQ(finest.aMax[columns / 4], 0);
}

// The picture: the window's colours, drawn at the device's pixel ratio.
TEST_F(WaveSummaryTest, PictureAtOneAndTwoTimesWithMarksAndPlayhead)
{
    const QString path = m_dir.filePath("tone.wav");
    ASSERT_TRUE(WriteSparseToneLoop(path, 3 * kRate, {kRate}));
    const CWaveSummary summary = Summarise(path);
    const CWaveformColours colours;
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        CWaveformMarks marks;
        marks.start = kRate / 2;            // 1/6 of the width
        marks.end = 5 * kRate / 2;          // 5/6
        marks.playhead = 3 * kRate / 2;     // 1/2
        const QImage image = RenderWaveform(summary, QSize(300, 60), ratio, marks);
        ASSERT_EQ(image.size(), QSize(int(300 * ratio), int(60 * ratio)));
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        const auto at = [&](double x, double y) { return QColor(image.pixel(int(x * ratio), int(y * ratio))); };
        EXPECT_EQ(at(20, 5), colours.outsideBackground);      // before the start mark
        EXPECT_EQ(at(70, 5), colours.background);             // inside, silent
        EXPECT_EQ(at(70, 30), colours.centreLine);
        EXPECT_EQ(at(130, 20), colours.wave);                 // inside, the tone
        EXPECT_EQ(at(130, 5), colours.background);            // above the half-scale tone
        EXPECT_EQ(at(50, 5), colours.marks);
        EXPECT_EQ(at(150, 5), colours.playhead);
        EXPECT_EQ(at(280, 5), colours.outsideBackground);     // after the end mark
        // Lines are one device-independent pixel wide.
        EXPECT_EQ(at(150 + 1, 5), colours.background);
        if (ratio == 2.0) {
            EXPECT_EQ(QColor(image.pixel(301, 10)), colours.playhead);
        }
    }
}

}  // namespace
