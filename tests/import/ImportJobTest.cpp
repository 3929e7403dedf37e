// SPDX-License-Identifier: GPL-3.0-or-later
// The import job with the real ffmpeg (and shell stand-ins for the failures
// ffmpeg cannot be made to show) into a temporary pedal volume.
#include "import/ImportJob.h"

#include "audio/LooperWavHeader.h"
#include "link/PedalFamily.h"
#include "audio/WavReader.h"
#include "import/DiagnosticLog.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/ImportFixtures.h"
#include "support/StoppedProcess.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

// Records what the job shows.
class CRecordingView : public IImportView {
public:
    // Each progress value is kept in order, and the flag lets another thread see that conversion
    // has begun.
    void SetConvertProgress(int percent) override
    {
        convert.push_back(percent);
        m_bConvertStarted = true;
    }
    void PrepareFormatSteps(int steps) override { formatSteps = steps; }
    void SetFormatStep(int step) override { steps.push_back(step); }
    void ShowImportMessage(ImportMessage message, const CNotice& notice) override
    {
        messages.push_back(message);
        notices.push_back(notice);
    }
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        rows.push_back({bank, name + u'|' + duration});
    }
    void CloseProgress() override { ++closed; }
    // Resets every record between cases, the started flag included.
    void Clear()
    {
        convert.clear();
        formatSteps = 0;
        steps.clear();
        messages.clear();
        notices.clear();
        rows.clear();
        closed = 0;
        m_bConvertStarted = false;
    }
    bool ConvertStarted() const { return m_bConvertStarted; }

    std::vector<int> convert;
    int formatSteps = 0;
    std::vector<int> steps;
    std::vector<ImportMessage> messages;
    std::vector<CNotice> notices;
    std::vector<std::pair<int, QString>> rows;
    int closed = 0;

private:
    std::atomic<bool> m_bConvertStarted{false};   // read by the thread that stops the run
};

class ImportJob : public CImportRig {
protected:
    // Adds the device kind and the gain to the shared request. They default to KIND_CMD_DIRECT and
    // 0 dB.
    ImportRequest Request(const QString& source, int bank, int kind = KIND_CMD_DIRECT, int gain = 0) const
    {
        ImportRequest request = CImportRig::Request(source, bank);
        request.deviceKind = kind;
        request.gainDb = gain;
        return request;
    }
    // A default stop_token never has a stop requested, so the job runs to its end.
    ImportOutcome Run(const ImportRequest& request, std::stop_token stop = {})
    {
        return CImportJob(request, m_view, m_log, m_durations).Run(stop);
    }
    // Files left in the bank folder under hidden names (pending files, marks).
    QStringList Leftovers(int bank) const
    {
        // The ".*" filter with QDir::Hidden lists only dot-named plain files, which are the bank
        // folder's leftovers.
        return QDir(BankFolderPath(m_strRoot, bank)).entryList({".*"}, QDir::Files | QDir::Hidden);
    }

    CRecordingView m_view;
};

TEST(TranscoderArguments, AreTheFixedListWithTheGain)
{
    for (const int gain : {-3, 0, 10}) {
        // Only the volume filter varies with the gain. The output path comes last.
        const QStringList expected{"-nostdin", "-y", "-i", "/m/a b.mp3", "-ac", "1", "-ar", "44100", "-af",
                                   QStringLiteral("volume=%1dB").arg(gain), "-acodec", "pcm_s32le",
                                   "/p/bin/bak/default.wav"};
        EXPECT_EQ(TranscoderArguments("/m/a b.mp3", gain, "/p/bin/bak/default.wav"), expected);
    }
    // The root is given with its trailing slash, and bin/ffmpeg is appended to it.
    EXPECT_EQ(TranscoderPath("/p/"), QStringLiteral("/p/bin/ffmpeg"));
    // The program and both file paths are quoted; options and the filter stay bare.
    EXPECT_EQ(TranscoderCommandText("/p/bin/ffmpeg", TranscoderArguments("/m/a.mp3", -3, "/p/o.wav")),
              QStringLiteral("\"/p/bin/ffmpeg\" -nostdin -y -i \"/m/a.mp3\" -ac 1 -ar 44100 -af volume=-3dB "
                             "-acodec pcm_s32le \"/p/o.wav\""));
}

TEST(ImportLoopName, DropsTheExtensionAndFitsTheNameFile)
{
    const QString cjk11 = QString::fromUtf8("音音音音音音音音音音音");   // 33 bytes of UTF-8
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB8");        // two UTF-16 units, four bytes
    struct Case {
        QString path;
        QString name;
    };
    // Only the last extension is dropped, and a name with no dot or only a leading dot stays
    // whole. Long names are cut at whole characters. 40 'a' become 31. Eleven 3-byte CJK
    // characters (33 bytes) become ten (30 bytes). Seven 'x' and seven 4-byte emoji (35 bytes)
    // become 7 + 6 × 4 = 31 bytes, without splitting a surrogate pair.
    const Case cases[] = {
        {"/music/Song.mp3", "Song"},
        {"/music/abc", "abc"},
        {"/music/Recording", "Recording"},
        {"/music/live.set.flac", "live.set"},
        {"/music/.hidden", ".hidden"},
        {"Typed.wav", "Typed"},
        {"/m/" + QString(40, u'a') + ".mp3", QString(31, u'a')},
        {"/m/" + cjk11 + ".mp3", cjk11.left(10)},
        {"/m/" + QString(7, u'x') + emoji.repeated(7) + ".mp3", QString(7, u'x') + emoji.repeated(6)},
    };
    for (const Case& c : cases) {
        const QString name = ImportLoopName(c.path);
        EXPECT_EQ(name, c.name) << c.path.toStdString();
        EXPECT_LE(name.size(), kMaxLoopNameUnits);
        EXPECT_LE(name.toUtf8().size(), kLoopNameFileSize);
    }
}

TEST_F(ImportJob, ConvertsIntoTheBankAsFfmpegAloneWould)
{
    ASSERT_TRUE(MakeStereoWav(Media("stereo.wav"), 1.5));
    ASSERT_TRUE(MakeMp3(Media("tune.mp3"), 2));
    struct Case {
        const char* file;
        int kind;
        int gain;
        QByteArray format;   // bytes 28..35 of Looper.wav: byte rate, block alignment, bits
    };
    // The two cases differ in device kind, so their headers and format bytes differ. They also use
    // a cut and a boost in gain.
    const Case cases[] = {
        {"stereo.wav", KIND_CMD_DIRECT, -3, QByteArray::fromHex("10b10200" "0400" "2000")},
        {"tune.mp3", KIND_RAW_HID, 6, QByteArray::fromHex("cc040200" "0300" "1800")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_view.Clear();
        // Both cases import into bank 10; the second overwrites the first.
        ASSERT_EQ(Run(Request(Media(c.file), 10, c.kind, c.gain)), ImportOutcome::Done);
        // Converting the file directly with the same arguments gives the reference sample data.
        ASSERT_TRUE(RunFfmpeg({"-v", "error", "-i", Media(c.file), "-ac", "1", "-ar", "44100", "-af",
                               QStringLiteral("volume=%1dB").arg(c.gain), "-acodec", "pcm_s32le", "-y",
                               Media("direct.wav")}));
        const QByteArray expected = WavDataBytes(Media("direct.wav"));
        ASSERT_GT(expected.size(), 0);
        const QByteArray loop = ReadBytes(LoopWavPath(m_strRoot, 10));
        // The header is built for the exact data size and the case's device kind.
        EXPECT_EQ(loop.left(kLooperWavHeaderSize), LooperWavHeader(expected.size(), LoopHeaderOf(c.kind)));
        EXPECT_EQ(loop.mid(28, 8), c.format);
        EXPECT_TRUE(loop.mid(kLooperWavHeaderSize) == expected);
        EXPECT_EQ(ReadBytes(WavInfoPath(m_strRoot, 10)), WavInfoRecord(expected.size()));
        const QString name = ImportLoopName(c.file);
        EXPECT_EQ(ReadLoopName(m_strRoot, 10), name);
        // 32-bit mono at 44100 Hz is 176400 bytes a second. Integer division truncates, so 1.5 s
        // gives 66150 × 4 = 264600 bytes, which is 1 s.
        const int seconds = expected.size() / 176400;
        ASSERT_EQ(m_view.rows.size(), 1u);
        EXPECT_EQ(m_view.rows[0], std::make_pair(10, name + "|" + FormatDuration(seconds)));
        EXPECT_EQ(m_durations.Lookup(name), seconds);
        EXPECT_EQ(m_view.messages, std::vector<ImportMessage>{ImportMessage::Done});
        // The seven format steps are reported once each, in order.
        EXPECT_EQ(m_view.steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(m_view.formatSteps, kFormatSteps);
        ASSERT_FALSE(m_view.convert.empty());
        EXPECT_EQ(m_view.convert.front(), 0);
        EXPECT_EQ(m_view.convert.back(), 100);
        EXPECT_EQ(m_view.closed, 1);
        // The temporary conversion output is gone, and no hidden file is left in the bank.
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("work/default.wav")));
        EXPECT_TRUE(Leftovers(10).isEmpty()) << Leftovers(10).join(' ').toStdString();
    }
    // The catalogue takes both header variants.
    CDurationMap scanned;
    // The sink only counts rows; names and durations are not checked.
    struct Rows : IBankRowSink {
        int count = 0;
        void SetBankRow(int, const QString&, const QString&) override { ++count; }
    } rows;
    // At this point bank 10 holds the second case's file, so the scan should find one bank.
    ScanBanks(m_strRoot, scanned, rows);
    EXPECT_EQ(rows.count, 1);
}

TEST_F(ImportJob, FailuresLeaveTheBanksFilesAsTheyWere)
{
    ASSERT_TRUE(MakeStereoWav(Media("ok.wav"), 0.5));
    ASSERT_TRUE(MakeJunkFile(Media("junk.mp3")));
    ASSERT_TRUE(MakeEmptyWav(Media("empty.wav")));
    // The loop sets out to the last argument, the output path. The script then writes a valid but
    // 16-bit file there.
    ASSERT_TRUE(MakeFakeTranscoder(Media("writes16bit"),
                                   "for a; do out=$a; done\n"
                                   "exec sox -n -r 44100 -c 1 -b 16 \"$out\" synth 0.1 sine 440"));
    // Whole, readable output in the pedal's format, and yet no normal exit 0.
    const QString writeLoop = QStringLiteral("for a; do out=$a; done\n"
                                             "sox -n -r 44100 -c 1 -b 32 -e signed \"$out\" synth 3 sine 440\n");
    // Writes a whole 3 s loop and a progress line, then kills itself with signal 9. The output is
    // complete, but the exit is not normal.
    ASSERT_TRUE(MakeFakeTranscoder(Media("killed"), writeLoop + "echo 'size=  516kB time=00:00:03.00'\nkill -9 $$"));
    // Writes a whole loop and two error lines, then exits with status 1. The first of the two
    // lines is the one expected in the message.
    ASSERT_TRUE(MakeFakeTranscoder(Media("fails"), writeLoop + "echo 'x.mp3: Invalid data found' >&2\n"
                                                                "echo 'Conversion failed!' >&2\nexit 1"));
    // A transcoder path under the temporary folder where no file exists.
    const QString missing = m_dir.filePath("bin/ffmpeg");
    // A spoil replaces a bank file with a folder holding a file, so the job cannot rename its new
    // file into place.
    enum class Spoil { None, LoopIsFolder, InfoIsFolder };
    struct Case {
        const char* name;
        QString source;
        QString transcoder;   // empty: ffmpeg
        Spoil spoil;
        std::vector<ImportMessage> messages;
        QString cause;        // of the last message
        QString textHas;      // part of the last message's text
    };
    const QString convertError = QStringLiteral("Convert Error! Please try again!\n");
    const QString loadError = QStringLiteral("Load Error! Please try again.");
    // Each case gives the expected messages, the cause of the last one, and a part of its text.
    // "no samples" shows two messages.
    const Case cases[] = {
        {"junk input", Media("junk.mp3"), {}, Spoil::None, {ImportMessage::ConvertError},
         "transcoder: exit status 1", convertError + Media("junk.mp3") + ": "},
        {"killed by a signal", Media("ok.wav"), Media("killed"), Spoil::None, {ImportMessage::ConvertError},
         "transcoder: killed by signal 9 (Killed)", convertError + "ffmpeg: killed by signal 9 (Killed)"},
        {"exit 1 with its output", Media("ok.wav"), Media("fails"), Spoil::None, {ImportMessage::ConvertError},
         "transcoder: exit status 1", convertError + "x.mp3: Invalid data found"},
        {"no samples", Media("empty.wav"), {}, Spoil::None, {ImportMessage::NoSampleData, ImportMessage::LoadError},
         "check output: no sample data", loadError},
        {"16-bit output", Media("ok.wav"), Media("writes16bit"), Spoil::None, {ImportMessage::CannotPlay},
         "check output: not mono 44100 Hz 32-bit (1 channels, 44100 Hz, 16 bits)", "correct audio file."},
        {"transcoder missing", Media("ok.wav"), missing, Spoil::None, {ImportMessage::TranscoderMissing},
         "start transcoder: No such file or directory", "ln -s /usr/bin/ffmpeg " + missing},
        {"Looper.wav not writable", Media("ok.wav"), {}, Spoil::LoopIsFolder, {ImportMessage::LoadError},
         "rename Looper.wav: a folder of that name is in the way", loadError},
        {"Wav.inf not writable", Media("ok.wav"), {}, Spoil::InfoIsFolder, {ImportMessage::LoadError},
         "rename Wav.inf: a folder of that name is in the way", loadError},
    };
    // Each case uses its own bank, counting up from 0, so no case sees another's files.
    int bank = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_view.Clear();
        // The loop that was there before.
        WavLayout old;
        old.dataLength = 8;
        old.data = QByteArray(8, 'L');
        const QByteArray oldLoop = BuildWav(old);
        ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, bank), oldLoop));
        ASSERT_TRUE(WriteWavInfo(m_strRoot, 8, bank).Succeeded());
        ASSERT_TRUE(WriteLoopName(m_strRoot, bank, "Old").Succeeded());
        // Removing first lets mkpath make a folder at the loop's path. The file inside keeps it
        // from being an empty folder.
        if (c.spoil == Spoil::LoopIsFolder) {
            ASSERT_TRUE(QFile::remove(LoopWavPath(m_strRoot, bank)));
            ASSERT_TRUE(QDir().mkpath(LoopWavPath(m_strRoot, bank) + "/x"));
        }
        if (c.spoil == Spoil::InfoIsFolder) {
            ASSERT_TRUE(QFile::remove(WavInfoPath(m_strRoot, bank)));
            ASSERT_TRUE(QDir().mkpath(WavInfoPath(m_strRoot, bank) + "/x"));
        }
        ImportRequest request = Request(c.source, bank);
        // An empty transcoder keeps the request's default, the real ffmpeg.
        if (!c.transcoder.isEmpty())
            request.transcoder = c.transcoder;
        CImportJob job(request, m_view, m_log, m_durations);
        EXPECT_EQ(job.Run(), ImportOutcome::Failed);
        EXPECT_EQ(m_view.messages, c.messages);
        // The cause reaches the view, the job's caller and the log.
        ASSERT_FALSE(m_view.notices.empty());
        EXPECT_EQ(m_view.notices.back().cause, c.cause);
        EXPECT_EQ(job.Cause().Cause(), c.cause);
        EXPECT_TRUE(m_view.notices.back().text.contains(c.textHas)) << m_view.notices.back().text.toStdString();
        // The log line is a fixed prefix followed by the cause.
        EXPECT_TRUE(LogText().contains(QStringLiteral("失败原因 ") + c.cause));
        // A spoiled file's path now holds a folder, so only the other file is compared.
        if (c.spoil != Spoil::LoopIsFolder) {
            EXPECT_TRUE(ReadBytes(LoopWavPath(m_strRoot, bank)) == oldLoop);
        }
        if (c.spoil != Spoil::InfoIsFolder) {
            EXPECT_EQ(ReadBytes(WavInfoPath(m_strRoot, bank)), WavInfoRecord(8));
        }
        EXPECT_EQ(ReadLoopName(m_strRoot, bank), QStringLiteral("Old"));
        EXPECT_TRUE(m_view.rows.empty());
        // No duration is recorded under the name the import would have given.
        EXPECT_FALSE(m_durations.Lookup(ImportLoopName(c.source)).has_value());
        EXPECT_EQ(m_view.closed, 1);
        EXPECT_TRUE(Leftovers(bank).isEmpty()) << Leftovers(bank).join(' ').toStdString();
        ++bank;
    }
    // The missing transcoder is named, with how to get it.
    const QString text = ImportMessageFor(ImportMessage::TranscoderMissing, missing).text;
    EXPECT_TRUE(text.contains(missing) && text.contains("ffmpeg")) << text.toStdString();
}

TEST_F(ImportJob, RemovesWhatKilledRunsLeftBehind)
{
    ASSERT_TRUE(MakeStereoWav(Media("ok.wav"), 0.5));
    // The id of a process that has ended. It must be above 1 so it differs from pid 1, which the
    // kept names use as a process still running.
    const qint64 ended = EndedProcessId();
    ASSERT_GT(ended, 1);
    // The work folder sits next to the volume in the temporary directory.
    const QDir work(m_dir.filePath("work"));
    ASSERT_TRUE(work.mkpath("."));
    // This bank path is absolute, and QDir::filePath returns absolute paths unchanged. So the kept
    // and removed entries that start with it are written into bank 3's folder, not into work.
    const QString bank = BankFolderPath(m_strRoot, 3) + '/';
    ASSERT_TRUE(QDir().mkpath(bank));
    const QString endedPending = QStringLiteral(".Looper.wav.%1-abc123").arg(ended);
    // Files of running processes (pid 1 always runs) and of others stay.
    // Loudness matching's kept samples (default-<pid>-mono.f32) go the same way.
    // The import dialog's decodes (preview-<pid>-<n>.wav) as well.
    const QStringList kept{"default-1.wav", "default-1-mono.f32", "keep.wav", "default-x-mono.f32",
                           "my-default-9-mono.f32", "preview-1-4.wav", "preview-x-1.wav", "preview-9.wav",
                           bank + ".Wav.inf.1-abc123", bank + "notes.txt"};
    // Everything keyed by the ended pid goes, along with the two pid-less hidden files in the
    // bank.
    const QStringList removed{QStringLiteral("default-%1.wav").arg(ended), QStringLiteral("default-%1-mono.f32").arg(ended),
                              QStringLiteral("preview-%1-2.wav").arg(ended),
                              bank + endedPending,
                              bank + ".3.htn.Xy12Zq", bank + ".Looper.wav.aside"};
    for (const QString& name : kept + removed)
        ASSERT_TRUE(WriteBytes(work.filePath(name), "left"));
    // Before the run, Looper.wav holds bytes that are not a WAV; the import must replace them.
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), "a cut new loop"));

    ASSERT_EQ(Run(Request(Media("ok.wav"), 3)), ImportOutcome::Done);
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(work.filePath(name))) << name.toStdString();
    for (const QString& name : removed)
        EXPECT_FALSE(QFileInfo::exists(work.filePath(name))) << name.toStdString();
    // Only the pending Wav.inf of pid 1 is left hidden in the bank.
    EXPECT_EQ(Leftovers(3), QStringList{".Wav.inf.1-abc123"});
    WavInfo info;
    EXPECT_EQ(ReadWavFile(LoopWavPath(m_strRoot, 3), info, false), WAV_OK);
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), QStringLiteral("ok"));
}

TEST_F(ImportJob, StopEndsTheTranscoderAndLeavesTheBank)
{
    ASSERT_TRUE(MakeStereoWav(Media("ok.wav"), 0.5));
    // Prints a Duration line, then sleeps 600 s, so only the stop can end the conversion.
    ASSERT_TRUE(MakeFakeTranscoder(Media("hangs"), "echo '  Duration: 00:10:00.00, start'\nexec sleep 600"));
    ImportRequest request = Request(Media("ok.wav"), 4);
    request.transcoder = Media("hangs");
    std::stop_source stop;
    // Stays -1 until the job's thread stores its outcome. The atomic makes that store visible here
    // after join.
    std::atomic<int> outcome{-1};
    std::thread run([&] { outcome = int(Run(request, stop.get_token())); });
    // Waits for the first progress value, so the stop comes while the transcoder is running.
    while (!m_view.ConvertStarted())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.request_stop();
    run.join();
    // A stop is a cancellation, not a failure: no message is shown, no bank folder is made, and
    // the progress closes once.
    EXPECT_EQ(outcome, int(ImportOutcome::Cancelled));
    EXPECT_TRUE(m_view.messages.empty());
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 4)));
    EXPECT_EQ(m_view.closed, 1);
}

}  // namespace
