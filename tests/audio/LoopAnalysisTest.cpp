// SPDX-License-Identifier: GPL-3.0-or-later
// Loop analysis on audio made at test time by sox and ffmpeg: the seam's
// verdict, the silence at either end, the loop's cut with its zero crossings
// and the crossfade that smooths the seam.
#include "audio/LoopAnalysis.h"
#include "audio/LoopEdit.h"
#include "audio/LoopSamples.h"
#include "audio/LooperWavHeader.h"
#include "support/WavFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fixture that gives each test its own temporary directory, where sox and ffmpeg write the loops.
// The helpers return a path even when a tool fails: they report the failure as a non-fatal
// expectation, so the test then fails at the Open that follows.
class LoopAnalysisTest : public testing::Test {
protected:
    // Fatal here, so that no helper writes into a directory that could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Writes name.wav by passing the sox effects to MakeSoxLoop. Tests in one fixture may reuse a
    // name, because each test has a fresh directory.
    QString Loop(const char* name, const QStringList& effects)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
        EXPECT_TRUE(MakeSoxLoop(path, effects)) << name;
        return path;
    }
    // A pedal loop decoded by ffmpeg from an MP3 of `graph` (lavfi).
    QString Mp3Loop(const char* name, const QString& graph)
    {
        const QString mp3 = m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".mp3"));
        const QString wav = m_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".wav"));
        // Step one encodes the lavfi graph to an MP3 with libmp3lame. Step two decodes that MP3
        // back to a WAV, so the loop carries the encoder's and decoder's handling of padding.
        EXPECT_TRUE(RunTool(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", graph, "-c:a",
                                                       "libmp3lame", "-y", mp3}));
        // The decode forces mono, 44100 Hz and 32-bit signed PCM. WavReaderTest shows this layout
        // is accepted, and shows stereo, 48 kHz and 16-bit refused.
        EXPECT_TRUE(RunTool(QStringLiteral("ffmpeg"),
                            {"-v", "error", "-i", mp3, "-ac", "1", "-ar", "44100", "-c:a", "pcm_s32le", "-y", wav}));
        return wav;
    }
    // The loop that the cut makes, written as a pedal loop and opened again.
    QString WriteCut(CLoopSamples& source, const CLoopCut& cut, const char* name)
    {
        // The "-cut" suffix keeps the output apart from a source of the same name, for example
        // padded.wav and padded-cut.wav. Reusing a name in one test overwrites the earlier cut,
        // which is fine here because each cut is opened before the next is written.
        const QString path = m_dir.filePath(QString::fromLatin1(name) + QStringLiteral("-cut.wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The header's data length is four bytes per 32-bit mono sample, so a cut of 44100 samples
        // declares 176400 bytes. The header is written before any sample, so CopyLoopCut's bytes
        // follow it directly.
        file.write(LooperWavHeader(std::uint32_t(cut.Length() * 4), ELoopHeader::Pcm32));
        // The callback returns false when a write is short, and the expectation on CopyLoopCut's
        // result catches that.
        EXPECT_TRUE(CopyLoopCut(source, cut, [&file](const char* bytes, std::int64_t count) {
            return file.write(bytes, count) == count;
        }));
        return path;
    }

    QTemporaryDir m_dir;
};

// True when the sample at p is exactly zero, or when it and the sample before it lie on opposite
// sides of zero. For example, -0.1 then 0.2 is true, 0.3 then 0 is true, and 0 then 0.4 is false,
// because zero counts as non-negative. If ReadFloats returns fewer than two values, the answer is
// false.
bool IsZeroCrossing(CLoopSamples& samples, std::int64_t p)
{
    const std::vector<float> v = samples.ReadFloats(p - 1, 2);
    return v.size() == 2 && (v[1] == 0 || (v[0] < 0) != (v[1] < 0));
}

// The cases pin the thresholds at a -6 dBFS step. At 12 dB over the slope it is still no click,
// just above 12 it is slight, and at 24 it is a click. A -45 dBFS step 40 dB over its slope is
// slight, but at -60 it is ignored. With both at minus infinity, as from silence, there is no
// click.
TEST(SeamVerdict, ThresholdsOfStepAndSlope)
{
    const struct {
        double stepDb, overSlopeDb;
        ESeamVerdict verdict;
    } cases[] = {
        {-6, 3, ESeamVerdict::NoClick},       // a step like the loop's own
        {-6, 12, ESeamVerdict::NoClick},
        {-6, 12.1, ESeamVerdict::SlightClick},
        {-6, 23.9, ESeamVerdict::SlightClick},
        {-6, 24, ESeamVerdict::Click},
        {-20, INFINITY, ESeamVerdict::Click}, // a sound after digital silence
        {-45, 40, ESeamVerdict::SlightClick}, // a tick
        {-60, 40, ESeamVerdict::NoClick},     // below the silence threshold
        {-INFINITY, -INFINITY, ESeamVerdict::NoClick},
    };
    for (const auto& c : cases) {
        // Labels each failure with the case's two numbers, since the table has no names.
        SCOPED_TRACE(testing::Message() << c.stepDb << " dBFS, " << c.overSlopeDb << " dB");
        EXPECT_EQ(SeamVerdict(c.stepDb, c.overSlopeDb), c.verdict);
    }
    EXPECT_EQ(SeamVerdictText(ESeamVerdict::NoClick), "no click");
    EXPECT_EQ(SeamVerdictText(ESeamVerdict::SlightClick), "a slight click");
    EXPECT_EQ(SeamVerdictText(ESeamVerdict::Click), "a click");
}

// Each loop is measured over its whole length, so the seam joins the file's last sample to its
// first. At 44100 Hz, 22075 samples of 440 Hz make 22075 × 440 / 44100 = 220.25 cycles, which ends
// a quarter cycle in, at a crest.
TEST_F(LoopAnalysisTest, SeamVerdictsOfRealLoops)
{
    const struct {
        const char* name;
        QStringList effects;
        ESeamVerdict verdict;
    } cases[] = {
        // 441 whole cycles of 100 samples: cut at zero crossings.
        {"zero-crossing", {"synth", "1", "sine", "441"}, ESeamVerdict::NoClick},
        // 220.25 cycles: the loop ends at a crest and starts at zero.
        {"mid-cycle", {"synth", "22075s", "sine", "440"}, ESeamVerdict::Click},
        // 220.05 cycles: it ends at 0.31 of full scale, 17 dB over its slope.
        {"near-crossing", {"synth", "22056s", "sine", "440"}, ESeamVerdict::SlightClick},
        // Uniform noise never steps more than 8 dB over its own slope.
        {"noise", {"synth", "1", "whitenoise"}, ESeamVerdict::NoClick},
        {"silence", {"synth", "1", "sine", "440", "vol", "0"}, ESeamVerdict::NoClick},
        {"one-sample", {"synth", "1s", "sine", "440", "vol", "0.5", "dcshift", "0.3"}, ESeamVerdict::NoClick},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopSamples samples;
        // ASSERT inside the loop stops the whole test at the first file that fails to open; the
        // trace names which file it was.
        ASSERT_EQ(samples.Open(Loop(c.name, c.effects)), WAV_OK);
        const std::optional<CSeamMeasure> seam = MeasureSeam(samples, 0, samples.Count());
        ASSERT_TRUE(seam);
        EXPECT_EQ(seam->verdict, c.verdict) << seam->stepDb << " dBFS, " << seam->stepOverSlopeDb << " dB";
    }
}

// 0.25 s + 1.5 s + 0.1 s = 1.85 s, which is 1.85 × 44100 = 81585 samples. The silence is 0.25 ×
// 44100 = 11025 samples leading and 4410 trailing. Half scale gives 20·log10(0.5) ≈ -6.02 dBFS.
TEST_F(LoopAnalysisTest, AnalysisOfALoop)
{
    // Half of full scale: peaks at -6 dBFS; 1.5 s of sine after 0.25 s of silence, 0.1 s after it.
    CLoopSamples samples;
    ASSERT_EQ(samples.Open(Loop("padded", {"synth", "1.5", "sine", "440", "vol", "0.5", "pad", "0.25", "0.1"})),
              WAV_OK);
    CWaveSummary summary;
    CLoopAnalysis analysis;
    // One call fills both the summary and the analysis, and the last two checks expect them to
    // agree on the length and the peak.
    ASSERT_TRUE(AnalyseLoop(samples, summary, analysis));
    EXPECT_EQ(analysis.nSamples, 81585);
    EXPECT_EQ(analysis.DurationMs(), 1850);
    EXPECT_EQ(FormatLoopDuration(analysis.nSamples), "0:01.850");
    EXPECT_NEAR(analysis.samplePeakDb, -6.02, 0.05);
    EXPECT_GE(analysis.truePeakDb, analysis.samplePeakDb);
    EXPECT_NEAR(analysis.truePeakDb, -6.02, 0.2);
    EXPECT_NEAR(analysis.silence.leading, 11025, 1);   // the sine's first sample is 0
    EXPECT_EQ(analysis.silence.trailing, 4410);
    EXPECT_FALSE(analysis.silence.allSilent);
    EXPECT_EQ(analysis.seam.verdict, ESeamVerdict::NoClick);
    // For this loop the loudness is expected to be left empty.
    EXPECT_FALSE(analysis.loudness);
    EXPECT_EQ(summary.nSamples, analysis.nSamples);
    EXPECT_DOUBLE_EQ(summary.PeakDb(), analysis.samplePeakDb);
}

// Two seconds of zeros count as 88200 leading silent samples, and the peaks are minus infinity.
// The one-sample loop needs dcshift, because the sine's first sample is 0 and would make it silent
// too.
TEST_F(LoopAnalysisTest, SilenceAndOneSample)
{
    CLoopSamples silent;
    ASSERT_EQ(silent.Open(Loop("silent", {"synth", "2", "sine", "440", "vol", "0"})), WAV_OK);
    CWaveSummary summary;
    CLoopAnalysis analysis;
    ASSERT_TRUE(AnalyseLoop(silent, summary, analysis));
    EXPECT_TRUE(analysis.silence.allSilent);
    EXPECT_EQ(analysis.silence.leading, 88200);
    EXPECT_TRUE(std::isinf(analysis.samplePeakDb) && analysis.samplePeakDb < 0);
    EXPECT_TRUE(std::isinf(analysis.truePeakDb) && analysis.truePeakDb < 0);
    EXPECT_EQ(analysis.seam.verdict, ESeamVerdict::NoClick);
    EXPECT_EQ(FormatDb(analysis.samplePeakDb), "-inf");

    CLoopSamples one;
    ASSERT_EQ(one.Open(Loop("one", {"synth", "1s", "sine", "440", "dcshift", "0.5"})), WAV_OK);
    ASSERT_EQ(one.Count(), 1);
    // The summary and analysis from the silent file are reused. The checks below therefore expect
    // this call to replace what the earlier call left, not add to it; for example, exactly one
    // level remains.
    ASSERT_TRUE(AnalyseLoop(one, summary, analysis));
    EXPECT_EQ(FormatLoopDuration(analysis.nSamples), "0:00.000");
    const std::vector<float> sample = one.ReadFloats(0, 1);
    ASSERT_EQ(sample.size(), 1u);
    ASSERT_NE(sample[0], 0.0f);
    // The peak of a single sample is 20·log10 of its magnitude; a sample of 0.5 gives about -6.02
    // dBFS.
    EXPECT_NEAR(analysis.samplePeakDb, 20 * std::log10(std::abs(sample[0])), 0.01);
    EXPECT_FALSE(analysis.silence.allSilent);
    // The single non-silent sample leaves no silence at either end.
    EXPECT_EQ(analysis.silence.leading + analysis.silence.trailing, 0);
    EXPECT_EQ(analysis.seam.verdict, ESeamVerdict::NoClick);
    ASSERT_EQ(summary.aLevels.size(), 1u);
    EXPECT_EQ(summary.aLevels[0].Columns(), 1);
}

// An MP3 of a sine with 300 ms of silence before it and 200 ms after (the
// encoder adds its own padding, which the decoder is to drop).
TEST_F(LoopAnalysisTest, TrimsTheSilenceOfAnMp3AtZeroCrossings)
{
    CLoopSamples source;
    ASSERT_EQ(source.Open(Mp3Loop("padded", "sine=frequency=440:duration=2,adelay=300,apad=pad_dur=0.2")), WAV_OK);
    CLoopEditOptions options;
    options.trimDb = kDefaultSilenceDb;
    CLoopCut cut;
    ASSERT_TRUE(PlanLoopCut(source, options, cut).Succeeded());
    // The cut is measured in seconds, with a tolerance of 10 ms at the start and 30 ms at the end
    // and over the length, since the MP3 round trip moves the edges slightly.
    EXPECT_NEAR(double(cut.start) / 44100, 0.300, 0.010);
    EXPECT_NEAR(double(cut.sourceSamples - cut.end) / 44100, 0.200, 0.030);
    EXPECT_NEAR(double(cut.Length()) / 44100, 2.0, 0.030);
    EXPECT_TRUE(IsZeroCrossing(source, cut.start));
    EXPECT_TRUE(IsZeroCrossing(source, cut.end));
    // No crossfade was asked for, so the cut carries no patch.
    EXPECT_TRUE(cut.patch.empty());
    EXPECT_TRUE(LoopCutNote(cut).startsWith("cut 0.3")) << LoopCutNote(cut).toStdString();
    EXPECT_TRUE(LoopCutNote(cut).contains(" s at the start, 0.2")) << LoopCutNote(cut).toStdString();
    // A stricter threshold finds the same sound.
    options.trimDb = -40;
    CLoopCut strict;
    ASSERT_TRUE(PlanLoopCut(source, options, strict).Succeeded());
    // The stricter threshold may move the start by at most 5 ms, which is 44.1 × 5 = 220.5
    // samples.
    EXPECT_NEAR(double(strict.start - cut.start), 0, 44.1 * 5);
}

// A 441 Hz sine at 44100 Hz has cycles of exactly 100 samples, so one second is whole cycles. The
// 0.3 s pad is 13230 samples, and the end lands at 13230 + 44100 = 57330. Written out, the trimmed
// loop joins without a click.
TEST_F(LoopAnalysisTest, TrimsAWavToTheSampleAndLeavesAnAllSilentFileWhole)
{
    CLoopSamples padded;
    ASSERT_EQ(padded.Open(Loop("padded", {"synth", "1", "sine", "441", "pad", "0.3", "0.2"})), WAV_OK);
    CLoopEditOptions options;
    options.trimDb = kDefaultSilenceDb;
    CLoopCut cut;
    ASSERT_TRUE(PlanLoopCut(padded, options, cut).Succeeded());
    EXPECT_EQ(cut.start, 13230);
    EXPECT_EQ(cut.end, 13230 + 44100);
    EXPECT_EQ(LoopCutNote(cut), "cut 0.30 s at the start, 0.20 s at the end");
    CLoopSamples trimmed;
    ASSERT_EQ(trimmed.Open(WriteCut(padded, cut, "padded")), WAV_OK);
    EXPECT_EQ(MeasureSeam(trimmed, 0, trimmed.Count())->verdict, ESeamVerdict::NoClick);

    CLoopSamples silent;
    ASSERT_EQ(silent.Open(Loop("silent", {"synth", "1", "sine", "440", "vol", "0"})), WAV_OK);
    // `cut` is reused from the padded file; every field checked below is expected to be set
    // afresh.
    ASSERT_TRUE(PlanLoopCut(silent, options, cut).Succeeded());
    EXPECT_TRUE(cut.allSilent);
    EXPECT_EQ(cut.start, 0);
    EXPECT_EQ(cut.end, 44100);
    EXPECT_EQ(LoopCutNote(cut), "The file is silent throughout: it was imported whole.");
}

// At 440 Hz a cycle is 44100 / 440 ≈ 100.2 samples. Snapping to a zero crossing is therefore
// expected to move a mark by at most 51 samples, about half a cycle.
TEST_F(LoopAnalysisTest, MarksSnapToZeroCrossingsAndMustFit)
{
    CLoopSamples source;
    ASSERT_EQ(source.Open(Loop("tone", {"synth", "2", "sine", "440"})), WAV_OK);
    CLoopEditOptions options;
    options.start = 4444;    // inside a cycle of 100.2 samples
    options.end = 60001;
    CLoopCut cut;
    ASSERT_TRUE(PlanLoopCut(source, options, cut).Succeeded());
    EXPECT_LE(std::abs(cut.start - 4444), 51);
    EXPECT_LE(std::abs(cut.end - 60001), 51);
    EXPECT_TRUE(IsZeroCrossing(source, cut.start));
    EXPECT_TRUE(IsZeroCrossing(source, cut.end));

    // An end past the file's end is its end; marks at the file's edges stay.
    options.start = 0;
    // Ten seconds is past the two-second file, and the end is clamped to its 88200 samples. The
    // note is empty because nothing was cut.
    options.end = 10 * 44100;
    ASSERT_TRUE(PlanLoopCut(source, options, cut).Succeeded());
    EXPECT_EQ(cut.start, 0);
    EXPECT_EQ(cut.end, 88200);
    EXPECT_EQ(LoopCutNote(cut), "");

    const struct {
        std::int64_t start, end;
        const char* reason;
    } faults[] = {
        {88200, 88300, "the start (0:02.000) is at or after the end of the audio (0:02.000)"},
        {50000, 40000, "the end (0:00.907) is not after the start (0:01.134)"},
    };
    // Marks are reported as m:ss.mmm. For example, 40000 / 44100 ≈ 0.907 s and 50000 / 44100 ≈
    // 1.134 s. The cause is prefixed with "loop marks: ".
    for (const auto& f : faults) {
        options.start = f.start;
        options.end = f.end;
        const CResult planned = PlanLoopCut(source, options, cut);
        ASSERT_TRUE(planned.Failed());
        EXPECT_EQ(planned.Cause(), QStringLiteral("loop marks: ") + f.reason);
    }
}

// The crossfade keeps the loop's length to the sample and leaves no click,
// with the file's samples before the start as the lead-in or without any.
TEST_F(LoopAnalysisTest, SmoothingTheSeamKeepsTheLengthAndRemovesTheClick)
{
    // 220.25 cycles: a crest meets a zero; the second after 50 ms of silence.
    const QString clicks = Loop("clicks", {"synth", "22075s", "sine", "440"});
    // The 0.05 s pad is 0.05 × 44100 = 2205 samples, so the "lead-in" case starts exactly where
    // the sine begins.
    const QString padded = Loop("padded", {"synth", "22075s", "sine", "440", "pad", "0.05", "0"});
    const struct {
        const char* name;
        QString source;
        std::optional<std::int64_t> start, end;
        int ms;
        bool clicksBefore;
    } cases[] = {
        {"whole", clicks, {}, {}, kDefaultSmoothSeamMs, true},
        {"long", clicks, {}, {}, 50, true},
        {"lead-in", padded, 2205, {}, kDefaultSmoothSeamMs, true},
        {"short", clicks, 1000, 1101, 10, false},   // the fade is at most half the loop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLoopSamples source;
        ASSERT_EQ(source.Open(c.source), WAV_OK);
        CLoopEditOptions options;
        options.start = c.start;
        options.end = c.end;
        CLoopCut plain;
        ASSERT_TRUE(PlanLoopCut(source, options, plain).Succeeded());
        // The unsmoothed cut is checked for a click only in cases marked as clicking.
        if (c.clicksBefore) {
            CLoopSamples unsmoothed;
            ASSERT_EQ(unsmoothed.Open(WriteCut(source, plain, "plain")), WAV_OK);
            EXPECT_EQ(MeasureSeam(unsmoothed, 0, unsmoothed.Count())->verdict, ESeamVerdict::Click);
        }
        options.smoothSeamMs = c.ms;
        CLoopCut smoothed;
        ASSERT_TRUE(PlanLoopCut(source, options, smoothed).Succeeded());
        EXPECT_EQ(smoothed.Length(), plain.Length());
        // ms × 441 / 10 converts milliseconds to samples at 44100 Hz in integer arithmetic; 10 ms
        // gives 441. The fade is capped at (Length − 1) / 2, so a plain loop of 101 samples would
        // get 50 rather than 441.
        EXPECT_EQ(std::int64_t(smoothed.patch.size()), std::min<std::int64_t>(c.ms * 441 / 10, (plain.Length() - 1) / 2));
        CLoopSamples result;
        ASSERT_EQ(result.Open(WriteCut(source, smoothed, c.name)), WAV_OK);
        // The written file must hold exactly as many samples as the plain cut, so the crossfade
        // adds and drops none.
        EXPECT_EQ(result.Count(), plain.Length());
        const std::optional<CSeamMeasure> seam = MeasureSeam(result, 0, result.Count());
        ASSERT_TRUE(seam);
        EXPECT_EQ(seam->verdict, ESeamVerdict::NoClick) << seam->stepDb << " dBFS, " << seam->stepOverSlopeDb << " dB";
        // Before the crossfade the samples are the file's own.
        EXPECT_EQ(result.ReadFloats(0, smoothed.patchAt), source.ReadFloats(smoothed.start, smoothed.patchAt));
    }
}

// The durations show rounding to whole seconds: 90 s plus 100 samples reads 1:30, half a second
// reads 0:01, one sample reads 0:00, and 3723 s gains an hours field. Peaks take one decimal with
// a trailing .0 dropped, so -0.04 reads 0. Loudness is formatted the same way, and the part is
// left out when there is none.
TEST(LoopDescription, SaysWhatTheWaveformShows)
{
    const struct {
        std::int64_t samples;
        double peak;
        std::optional<double> loudness;
        ESeamVerdict seam;
        const char* text;
    } cases[] = {
        {90 * 44100 + 100, -3.21, -16.0, ESeamVerdict::NoClick,
         "Loop of 1:30, peak -3.2 dBFS, loudness -16 LUFS, seam: no click"},
        {44100 / 2, -0.04, -9.96, ESeamVerdict::Click, "Loop of 0:01, peak 0 dBFS, loudness -10 LUFS, seam: a click"},
        {3723LL * 44100, -INFINITY, {}, ESeamVerdict::SlightClick,
         "Loop of 1:02:03, peak -inf dBFS, seam: a slight click"},
        {1, -6.02, -12.34, ESeamVerdict::NoClick, "Loop of 0:00, peak -6 dBFS, loudness -12.3 LUFS, seam: no click"},
    };
    for (const auto& c : cases) {
        CLoopAnalysis analysis;
        analysis.nSamples = c.samples;
        analysis.samplePeakDb = c.peak;
        analysis.loudness = c.loudness;
        analysis.seam.verdict = c.seam;
        EXPECT_EQ(LoopDescription(analysis), QString::fromLatin1(c.text));
    }
}

// 1.5 s is 1.5 × 44100 = 66150 samples, and 1:00:00 is 3600 × 44100 = 158760000. The refused cases
// cover a negative number, four fields, letters, ms after a colon, an empty string, an exponent
// and 100 hours.
TEST(LoopTime, ParsesWhatAUserWrites)
{
    const struct {
        const char* text;
        std::int64_t samples;   // -1: refused
    } cases[] = {
        {"1.5", 66150},     {"0:01.5", 66150}, {"1:00:00", 158760000}, {"250ms", 11025},
        {".5", 22050},      {"2", 88200},      {"0", 0},               {"-1", -1},
        {"1:2:3:4", -1},    {"abc", -1},       {"1:30ms", -1},         {"", -1},
        {"1e3", -1},        {"100:00:00", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // -1 is only a starting value; `samples` is compared only when the text parsed.
        std::int64_t samples = -1;
        const bool parsed = ParseLoopTime(QString::fromLatin1(c.text), samples);
        EXPECT_EQ(parsed, c.samples >= 0);
        if (parsed) {
            EXPECT_EQ(samples, c.samples);
        }
    }
}

}  // namespace
