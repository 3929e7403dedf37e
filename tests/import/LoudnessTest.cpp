// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness matching: the meter's summary, the gain decision, and imports with
// the real ffmpeg whose bank file is measured again by ffmpeg's own meter.
#include "import/Loudness.h"

#include "import/DiagnosticLog.h"
#include "import/ImportJob.h"
#include "common/DeviceKind.h"
#include "library/BankPaths.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Silence is measured as minus infinity, both as integrated loudness and as true peak, so the
// tables below write it as -kInf.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a meter transcript: a progress line, then the summary block with the two arguments pasted
// in unchecked, so malformed values and cut texts can be made from it. The block holds no true
// peak, so every parsed case below expects 0 there.
std::string Summary(const char* integrated, const char* range)
{
    return std::string("size=N/A time=00:00:03.00 bitrate=N/A speed= 150x\n"
                       "[Parsed_ebur128_2 @ 0x55] Summary:\n\n  Integrated loudness:\n    I:         ") +
           integrated + " LUFS\n    Threshold: -40.1 LUFS\n\n  Loudness range:\n    LRA:         " + range +
           " LU\n    Threshold: -50.0 LUFS\n    LRA low:   -33.0 LUFS\n    LRA high:  -28.0 LUFS\n";
}

TEST(LoudnessSummary, ReadsTheMetersValues)
{
    struct Case {
        std::string text;
        std::optional<LoudnessMeasure> expected;
    };
    // Each row pairs a transcript with the measure it should yield, or with none. An integrated
    // -70.0 is read as silence. Cutting the text at 120 characters ends it in the padding after
    // the I: label, before any number, so that summary counts as cut.
    const Case cases[] = {
        {Summary("-30.2", "4.5"), LoudnessMeasure{-30.2, 0, 4.5}},
        {Summary("-9.6", "1.0"), LoudnessMeasure{-9.6, 0, 1.0}},
        // Digital silence: the meter prints its gate.
        {Summary("-70.0", "0.0"), LoudnessMeasure{-kInf, 0, 0}},
        // A pass that failed before its summary, or whose summary was cut.
        {"Conversion failed!\n", std::nullopt},
        {Summary("-30.2", "4.5").substr(0, 120), std::nullopt},
        {Summary("abc", "4.5"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<LoudnessMeasure> got = ParseLoudnessSummary(c.text);
        // Presence must match before the fields are compared, or c.expected could be dereferenced
        // while empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->integrated, c.expected->integrated);
            EXPECT_EQ(got->truePeak, c.expected->truePeak);
            EXPECT_EQ(got->range, c.expected->range);
        }
    }
    // Only the last summary counts (a line of the source's own tags may say "Summary:").
    EXPECT_EQ(ParseLoudnessSummary(Summary("-20.0", "1.0") + Summary("-12.5", "1.0"))->integrated,
              -12.5);
}

// Checks DecideLoudnessGain together with the note, log text and filter built from its result: the
// note and the log mention the cap exactly when capped, the filter always starts with the gain,
// and it has an alimiter stage only when limited.
TEST(LoudnessGain, LinearUnderTheCeilingElseLimitedAndNoneForSilence)
{
    struct Case {
        LoudnessMeasure measure;
        double target;
        LoudnessGain expected;
        const char* filterEnd;   // how the second pass's filter ends
    };
    // The gain is target minus integrated, and the projected peak, true peak plus gain, picks
    // linear or limited. From -30 to -16 the gain is 14 and -17.6 + 14 = -3.6 dBTP stays linear;
    // -5.5 + 4 = -1.5 is the last linear value, -5.4 + 4 = -1.4 is limited. From -68 the need of
    // 52 dB is capped at 24 and the peak stays at -26. From -60 the need of 44 is capped and -20 +
    // 24 = +4 calls the limiter. Rows with three flags leave capped false.
    const Case cases[] = {
        {{-30, -17.6, 3}, -16, {14, false, false}, "volume=14.00dB"},
        {{-8, -0.2, 3}, -16, {-8, false, false}, "volume=-8.00dB"},
        {{-20, -5.5, 3}, -16, {4, false, false}, "volume=4.00dB"},   // exactly at the limit
        {{-20, -5.4, 3}, -16, {4, true, false}, "aresample=44100"},
        {{-23.5, -3, 3}, -14.5, {9, true, false}, "aresample=44100"},
        {{-kInf, -kInf, 0}, -16, {0, false, true}, "volume=0.00dB"},
        // far too quiet: the gain stops at +24 dB, the limiter only when the capped gain needs it
        {{-40, -30, 3}, -16, {24, false, false, false}, "volume=24.00dB"},   // exactly the cap
        {{-68, -50, 3}, -16, {24, false, false, true}, "volume=24.00dB"},
        {{-60, -20, 3}, -16, {24, true, false, true}, "aresample=44100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.measure.integrated);
        const LoudnessGain gain = DecideLoudnessGain(c.measure, c.target);
        EXPECT_DOUBLE_EQ(gain.gainDb, c.expected.gainDb);
        EXPECT_EQ(gain.limited, c.expected.limited);
        EXPECT_EQ(gain.silent, c.expected.silent);
        EXPECT_EQ(gain.capped, c.expected.capped);
        EXPECT_EQ(LoudnessNote(gain).contains("capped at +24 dB"), gain.capped);
        EXPECT_EQ(LoudnessLogText(c.measure, gain, c.target).contains("capped"), gain.capped);
        const QString filter = LoudnessApplyFilter(gain);
        EXPECT_TRUE(filter.startsWith("volume=")) << filter.toStdString();
        EXPECT_TRUE(filter.endsWith(c.filterEnd)) << filter.toStdString();
        // A limited filter keeps the volume stage first, adds the limiter and ends by resampling
        // to 44100; a linear one is the volume stage alone, printed with two decimals.
        EXPECT_EQ(filter.contains("alimiter=limit="), gain.limited) << filter.toStdString();
        // The note is empty only for a plain gain: not limited, not silent and not capped.
        EXPECT_EQ(LoudnessNote(gain).isEmpty(), !gain.limited && !gain.silent && !gain.capped);
    }
    // The first pass keeps the mono samples it measured; the second converts
    // them as the plain import would, with the matching filter in place of the gain's.
    EXPECT_EQ(LoudnessIntermediatePath("/w/default-7.wav"), QStringLiteral("/w/default-7-mono.f32"));
    // The measuring pass downmixes to mono, resamples to 44100 and runs the meter with its
    // per-frame log, writing headerless 32-bit float samples to the intermediate file.
    EXPECT_EQ(LoudnessMeasureArguments("/m/a.mp3", "/w/m.f32"),
              (QStringList{"-nostdin", "-y", "-i", "/m/a.mp3", "-af",
                           "aformat=channel_layouts=mono,aresample=44100,ebur128=framelog=verbose", "-f",
                           "f32le", "/w/m.f32"}));
    // Because the intermediate has no header, the second pass must restate its sample format, rate
    // and channel count before -i; the output is 32-bit PCM WAV.
    EXPECT_EQ(LoudnessApplyArguments("/w/m.f32", LoudnessGain{-8, false, false}, "/o.wav"),
              (QStringList{"-nostdin", "-y", "-f", "f32le", "-ar", "44100", "-ac", "1", "-i", "/w/m.f32", "-ac", "1",
                           "-ar", "44100", "-af", "volume=-8.00dB", "-acodec", "pcm_s32le", "/o.wav"}));
}

// Accepted targets lie from -40 to -5 LUFS inclusive, surrounding spaces allowed; -41, -4.9,
// positive values, words, NaN and infinity are refused, and a refused text leaves the output at
// its starting 0.
TEST(LoudnessTarget, TakesNumbersInRange)
{
    struct Case {
        const char* text;
        bool ok;
        double target;
    };
    const Case cases[] = {{"-16", true, -16},  {"-14.5", true, -14.5}, {" -23 ", true, -23}, {"-40", true, -40},
                          {"-5", true, -5},    {"-41", false, 0},      {"-4.9", false, 0},   {"16", false, 0},
                          {"", false, 0},      {"loud", false, 0},     {"nan", false, 0},    {"-inf", false, 0}};
    for (const Case& c : cases) {
        double target = 0;
        EXPECT_EQ(ParseLoudnessTarget(c.text, target), c.ok) << c.text;
        EXPECT_EQ(target, c.target) << c.text;
    }
}

// Generates three 3-second mono signals as raw floats, wraps the same samples in a WAV, and
// compares MeasureTruePeak on the raw file with ffmpeg's own meter on the WAV.
TEST(LoudnessTruePeak, ReadsTheKeptSamplesAsFfmpegsMeterDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString raw = dir.filePath("m.f32");
    for (const char* graph : {"anoisesrc=c=pink:a=0.3:seed=1", "anoisesrc=c=white:a=0.5:seed=2",
                              "sine=f=1000,volume=0.5"}) {
        SCOPED_TRACE(graph);
        ASSERT_TRUE(RunFfmpeg({"-v", "error", "-f", "lavfi", "-i", graph, "-t", "3", "-ar", "44100", "-ac", "1", "-f",
                               "f32le", "-y", raw}));
        ASSERT_TRUE(RunFfmpeg({"-v", "error", "-f", "f32le", "-ar", "44100", "-ac", "1", "-i", raw, "-y",
                               dir.filePath("m.wav")}));
        const std::optional<double> ours = MeasureTruePeak(raw);
        const std::optional<MeasuredLoudness> ffmpeg = MeasureEbur128(dir.filePath("m.wav"));
        ASSERT_TRUE(ours && ffmpeg);
        // Ours may read below ffmpeg by at most the gap between the ceiling and the linear limit,
        // and above it by at most 0.1 dB. A gain that puts our peak at the linear limit therefore
        // leaves ffmpeg's peak at or under the ceiling.
        EXPECT_LE(ffmpeg->truePeak - *ours, kTruePeakCeiling - kLinearPeakLimit);
        EXPECT_GE(ffmpeg->truePeak - *ours, -0.1);
    }
    // A missing file and a stop requested before the call both give no value.
    EXPECT_FALSE(MeasureTruePeak(dir.filePath("missing.f32")).has_value());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(MeasureTruePeak(raw, stop.get_token()).has_value());
}

TEST(LoudnessTarget, TheLastOneSetIsKeptInTheSettings)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Points the settings at an empty temporary folder, so the first read finds nothing and
    // returns the default.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    EXPECT_EQ(LastLoudnessTarget(), kDefaultLoudnessTarget);
    RememberLoudnessTarget(-20.5);
    EXPECT_EQ(LastLoudnessTarget(), -20.5);
    // What someone else wrote there and is no target counts as none.
    for (const char* stored : {"-3", "loud", ""}) {
        QSettings("trellan", "trellan").setValue("import/loudnessTarget", stored);
        EXPECT_EQ(LastLoudnessTarget(), kDefaultLoudnessTarget) << stored;
    }
    // The remembered value lands in a file under the redirected folder, not in the user's own
    // settings.
    EXPECT_TRUE(QFileInfo::exists(config.filePath("trellan/trellan.conf")));
}

// A view that keeps every progress value, message and message text in call order and ignores the
// other calls, for the tests to inspect after the job.
class RecordingView : public IImportView {
public:
    void SetConvertProgress(int percent) override { convert.push_back(percent); }
    void PrepareFormatSteps(int) override {}
    void SetFormatStep(int) override {}
    void ShowImportMessage(ImportMessage message, const CNotice& notice) override
    {
        messages.push_back(message);
        texts.push_back(notice.text);
    }
    void SetBankRow(int, const QString&, const QString&) override {}
    void CloseProgress() override {}

    std::vector<int> convert;
    std::vector<ImportMessage> messages;
    std::vector<QString> texts;
};

class LoudnessImport : public CImportRig {
protected:
    // The rig's request for the source and bank, with the loudness target added.
    ImportRequest Request(const QString& source, int bank, double target) const
    {
        ImportRequest request = CImportRig::Request(source, bank);
        request.loudnessTarget = target;
        return request;
    }
    // The log's lines, decoded.
    QStringList LogLines() const { return LogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }
};

// Imports each generated source into its own bank, then measures the bank's loop file with
// ffmpeg's meter. Silence must stay silent; other sources must peak at or under the ceiling and,
// when neither capped nor limited, land within 1 LU of the target with no note. The very quiet
// source, about -61 LUFS, is raised by only 24 dB, so it ends near -61 + 24 = -37, which is the
// target minus 21.
TEST_F(LoudnessImport, EndsAtTheTargetUnderTheCeiling)
{
    struct Case {
        const char* name;
        QString graph;
        double target;
        bool silent;
        bool limited;
        bool capped = false;
    };
    const Case cases[] = {
        {"quiet", "anoisesrc=c=pink:a=0.17:seed=1", -16, false, false},   // about -30 LUFS
        {"loud", "anoisesrc=c=pink:a=1:seed=1,volume=12dB,alimiter=limit=0.9:level=false", -16, false, false},
        {"quiet to -23", "anoisesrc=c=pink:a=0.17:seed=1", -23, false, false},
        // Stereo, one side 20 dB under the other: what counts is the mono loop.
        {"stereo", "anoisesrc=c=pink:a=0.3:seed=2[a];anoisesrc=c=pink:a=0.03:seed=3[b];[a][b]amerge", -16, false,
         false},
        {"silent", "anullsrc=r=48000:cl=stereo", -16, true, false},
        // Loud clicks over quiet noise: the gain would put the clicks past the ceiling.
        {"peaks", "anoisesrc=c=pink:a=0.05:seed=4[n];"
                  "aevalsrc='if(lt(mod(t,0.5),0.004),0.9*sin(2*PI*2000*t),0)':s=48000[c];"
                  "[n][c]amix=inputs=2:normalize=0",
         -16, false, true},
        // About -61 LUFS: +45 dB would raise mostly noise; the gain stops at +24 dB and says so.
        {"very quiet", "anoisesrc=c=pink:a=0.005:seed=1", -16, false, false, true},
    };
    // The bank number follows the case, so each import writes its own source file and bank.
    int bank = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = m_dir.filePath(QStringLiteral("%1.wav").arg(bank));
        ASSERT_TRUE(MakeGraphWav(source, c.graph, 3));
        RecordingView view;
        CImportJob job(Request(source, bank, c.target), view, m_log, m_durations);
        ASSERT_EQ(job.Run(), ImportOutcome::Done);
        EXPECT_EQ(view.messages, std::vector<ImportMessage>{ImportMessage::Done});
        // The note, when there is one, is told below "Done!".
        EXPECT_EQ(view.texts, std::vector<QString>{job.Note().isEmpty() ? "Done!" : "Done!\n" + job.Note()});
        const std::optional<MeasuredLoudness> measured = MeasureEbur128(LoopWavPath(m_strRoot, bank));
        ASSERT_TRUE(measured.has_value());
        if (c.silent) {
            EXPECT_LE(measured->integrated, -70.0);
            EXPECT_EQ(measured->truePeak, -kInf);
            EXPECT_TRUE(job.Note().contains("silent")) << job.Note().toStdString();
        } else {
            EXPECT_LE(measured->truePeak, kTruePeakCeiling);
            if (c.capped) {
                EXPECT_TRUE(job.Note().contains("capped at +24 dB")) << job.Note().toStdString();
                EXPECT_NEAR(measured->integrated, c.target - 21, 3.0);
            } else if (c.limited) {
                EXPECT_TRUE(job.Note().contains("limited")) << job.Note().toStdString();
            } else {
                EXPECT_NEAR(measured->integrated, c.target, 1.0);
                EXPECT_TRUE(job.Note().isEmpty()) << job.Note().toStdString();
            }
        }
        // The intermediate raw file must be gone from the work folder once the job is done.
        EXPECT_TRUE(QDir(m_dir.filePath("work")).isEmpty());
        // The measuring pass fills the first half of the bar, the conversion the second.
        ASSERT_FALSE(view.convert.empty());
        EXPECT_EQ(view.convert.front(), 0);
        EXPECT_EQ(view.convert.back(), 100);
        EXPECT_TRUE(std::is_sorted(view.convert.begin(), view.convert.end()));
        // kMeasuringPassPercent itself must be reported, marking the hand-over between the two
        // passes.
        EXPECT_NE(std::find(view.convert.begin(), view.convert.end(), kMeasuringPassPercent), view.convert.end());
        ++bank;
    }
}

// Checks the log of a quiet import: exactly two command lines, the first being the measuring
// command for the intermediate beside work/default.wav, one line of measured values, and a second
// command that applies the logged gain.
TEST_F(LoudnessImport, LogsBothCommandsAndTheMeasuredValues)
{
    const QString source = m_dir.filePath("quiet.wav");
    ASSERT_TRUE(MakeGraphWav(source, "anoisesrc=c=pink:a=0.17:seed=1", 2));
    RecordingView view;
    ASSERT_EQ(CImportJob(Request(source, 3, -16), view, m_log, m_durations).Run(), ImportOutcome::Done);
    QStringList commands;
    QStringList measured;
    for (const QString& line : LogLines()) {
        // Command lines are recognised by the log's fixed marker text.
        if (line.contains(QString::fromUtf8("执行命令")))
            commands << line;
        if (line.contains("loudness I"))
            measured << line;
    }
    ASSERT_EQ(commands.size(), 2);
    const QString intermediate = LoudnessIntermediatePath(m_dir.filePath("work/default.wav"));
    EXPECT_TRUE(
        commands[0].contains(TranscoderCommandText(m_strFfmpeg, LoudnessMeasureArguments(source, intermediate))))
        << commands[0].toStdString();
    ASSERT_EQ(measured.size(), 1);
    // "loudness I -30.1 LUFS, true peak -17.6 dBTP, LRA 1.2 LU; target -16.0 LUFS: gain 14.10 dB, linear"
    const QRegularExpression values(R"(loudness I (-[0-9.]+) LUFS, true peak (-[0-9.]+) dBTP, LRA [0-9.]+ LU; )"
                                    R"(target -16.0 LUFS: gain ([0-9.]+) dB, linear)");
    const QRegularExpressionMatch match = values.match(measured[0]);
    ASSERT_TRUE(match.hasMatch()) << measured[0].toStdString();
    EXPECT_NEAR(match.captured(1).toDouble(), -30, 1.5);
    const double gain = match.captured(3).toDouble();
    // For a linear import the gain is the target minus the measured loudness, about -16 - (-30) =
    // 14 dB.
    EXPECT_NEAR(gain, -16 - match.captured(1).toDouble(), 0.01);
    // The second command carries that gain with two decimals, as the filter prints it.
    EXPECT_TRUE(commands[1].contains(QStringLiteral("volume=%1dB").arg(gain, 0, 'f', 2))) << commands[1].toStdString();
    // The measured values are logged before the second command.
    EXPECT_LT(LogLines().indexOf(measured[0]), LogLines().indexOf(commands[1]));
}

// A source ffmpeg cannot read fails while being measured: the job reports a conversion error only,
// no bank folder is created, and the bar never passes the measuring pass's share.
TEST_F(LoudnessImport, AnUnreadableSourceFailsInTheMeasuringPassAndLeavesTheBank)
{
    const QString junk = m_dir.filePath("junk.mp3");
    ASSERT_TRUE(MakeJunkFile(junk));
    RecordingView view;
    EXPECT_EQ(CImportJob(Request(junk, 2, -16), view, m_log, m_durations).Run(), ImportOutcome::Failed);
    EXPECT_EQ(view.messages, std::vector<ImportMessage>{ImportMessage::ConvertError});
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 2)));
    ASSERT_FALSE(view.convert.empty());
    EXPECT_LE(view.convert.back(), kMeasuringPassPercent);
}

}  // namespace
