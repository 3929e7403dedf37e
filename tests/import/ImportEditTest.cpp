// SPDX-License-Identifier: GPL-3.0-or-later
// The import job cutting the converted audio before the bank is written:
// silence trimmed, start and end marks, the seam smoothed (real ffmpeg).
#include "import/ImportJob.h"

#include "audio/LoopAnalysis.h"
#include "audio/LoopSamples.h"
#include "audio/LooperWavHeader.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/ImportFixtures.h"
#include "support/WavFixtures.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Keeps only the messages and notices the job shows; progress, steps and bank rows are dropped.
class CNoticeView : public IImportView {
public:
    void SetConvertProgress(int) override {}
    void PrepareFormatSteps(int) override {}
    void SetFormatStep(int) override {}
    void ShowImportMessage(ImportMessage message, const CNotice& notice) override
    {
        messages.push_back(message);
        notices.push_back(notice);
    }
    void SetBankRow(int, const QString&, const QString&) override {}
    void CloseProgress() override {}

    std::vector<ImportMessage> messages;
    std::vector<CNotice> notices;
};

class ImportEdit : public CImportRig {
protected:
    void SetUp() override
    {
        CImportRig::SetUp();
        // 220.25 cycles of 440 Hz (its seam clicks) after 300 ms of silence
        // and before 200 ms.
        ASSERT_TRUE(MakeSoxLoop(Media("padded.wav"), {"synth", "22075s", "sine", "440", "pad", "0.3", "0.2"}));
    }
    // Each run imports padded.wav into the given bank and resets the view, so messages and
    // DoneText refer to that run alone.
    ImportOutcome Run(const CLoopEditOptions& edit, int bank)
    {
        ImportRequest request = Request(Media("padded.wav"), bank);
        request.edit = edit;
        m_view = {};
        return CImportJob(request, m_view, m_log, m_durations).Run();
    }
    // Returns the sample count of the bank's Looper.wav. When seam is given, it is measured over
    // the whole loop, from 0 to Count. The Wav.inf check uses 4 bytes per sample.
    std::int64_t LoopSamples(int bank, std::optional<CSeamMeasure>* seam = nullptr)
    {
        CLoopSamples samples;
        EXPECT_EQ(samples.Open(LoopWavPath(m_strRoot, bank)), WAV_OK);
        if (seam)
            *seam = MeasureSeam(samples, 0, samples.Count());
        // The bank's record agrees with the loop.
        EXPECT_EQ(ReadBytes(WavInfoPath(m_strRoot, bank)), WavInfoRecord(std::uint32_t(samples.Count() * 4)));
        return samples.Count();
    }
    // Gives an empty string when the job showed no notice.
    QString DoneText() const { return m_view.notices.empty() ? QString() : m_view.notices.back().text; }

    CNoticeView m_view;
};

TEST_F(ImportEdit, TrimsAndSmoothsBeforeTheBankIsWritten)
{
    // No edit options: the bank gets the converted audio whole, silence included.
    ASSERT_EQ(Run({}, 0), ImportOutcome::Done);
    const std::int64_t whole = LoopSamples(0);
    EXPECT_EQ(DoneText(), "Done!");

    CLoopEditOptions trim;
    trim.trimDb = kDefaultSilenceDb;
    ASSERT_EQ(Run(trim, 1), ImportOutcome::Done);
    std::optional<CSeamMeasure> seam;
    const std::int64_t trimmed = LoopSamples(1, &seam);
    // 13230 = 0.3 s × 44100 and 8820 = 0.2 s × 44100. Around the 22075 tone samples, that makes
    // 44125.
    EXPECT_EQ(whole, 13230 + 22075 + 8820);
    // Trimming at the default threshold removes exactly the padding, and the notice reports both
    // cuts.
    EXPECT_EQ(trimmed, 22075);
    EXPECT_EQ(DoneText(), "Done!\ncut 0.30 s at the start, 0.20 s at the end");
    ASSERT_TRUE(seam);
    // With the tone cut out exactly, the seam is still measured as clicking, which the smoothing
    // case needs.
    EXPECT_NE(seam->verdict, ESeamVerdict::NoClick);

    CLoopEditOptions smooth = trim;
    smooth.smoothSeamMs = kDefaultSmoothSeamMs;
    ASSERT_EQ(Run(smooth, 2), ImportOutcome::Done);
    // Smoothing the seam leaves the length unchanged and removes the click, with no extra message.
    EXPECT_EQ(LoopSamples(2, &seam), trimmed);
    ASSERT_TRUE(seam);
    EXPECT_EQ(seam->verdict, ESeamVerdict::NoClick);
    EXPECT_EQ(m_view.messages, std::vector<ImportMessage>{ImportMessage::Done});
}

TEST_F(ImportEdit, MarksCutTheLoopAndMarksOutsideTheAudioChangeNothing)
{
    CLoopEditOptions marks;
    // Start at 22050 samples (0.5 s) and end at 44100 samples (1 s), on the untrimmed audio.
    marks.start = 44100 / 2;
    marks.end = 44100;
    ASSERT_EQ(Run(marks, 3), ImportOutcome::Done);
    // The loop should be about 22050 samples long, within 440 samples either way.
    EXPECT_NEAR(double(LoopSamples(3)), 22050, 2 * 220);
    EXPECT_TRUE(DoneText().contains("cut 0.5")) << DoneText().toStdString();

    // A start at 60 s (2646000 samples) lies far past the audio's roughly 1 s. With no end mark,
    // the job fails before writing anything.
    marks.start = 60 * 44100;
    marks.end.reset();
    ASSERT_EQ(Run(marks, 4), ImportOutcome::Failed);
    EXPECT_EQ(m_view.messages, std::vector<ImportMessage>{ImportMessage::MarksOutside});
    ASSERT_EQ(m_view.notices.size(), 1u);
    EXPECT_TRUE(m_view.notices[0].text.startsWith("The loop's start and end do not fit this audio file: the start "
                                                  "(1:00.000) is at or after the end of the audio"))
        << m_view.notices[0].text.toStdString();
    EXPECT_TRUE(m_view.notices[0].cause.startsWith("loop marks: ")) << m_view.notices[0].cause.toStdString();
    // No Looper.wav is written into bank 4.
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 4) + "/Looper.wav"));
}

TEST_F(ImportEdit, AnAllSilentFileIsImportedWholeWithANote)
{
    // 1.5 s of mono digital silence at 44100 Hz.
    ASSERT_TRUE(RunFfmpeg({"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono", "-t", "1.5",
                           "-y", Media("silent.wav")}));
    ImportRequest request = Request(Media("silent.wav"), 5);
    request.edit.trimDb = kDefaultSilenceDb;
    request.edit.smoothSeamMs = kDefaultSmoothSeamMs;
    ASSERT_EQ(CImportJob(request, m_view, m_log, m_durations).Run(), ImportOutcome::Done);
    // 66150 = 1.5 s × 44100. Nothing was trimmed, despite the trim and smooth options.
    EXPECT_EQ(LoopSamples(5), 66150);
    EXPECT_EQ(DoneText(), "Done!\nThe file is silent throughout: it was imported whole.");
}

}  // namespace
