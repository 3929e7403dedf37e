// SPDX-License-Identifier: GPL-3.0-or-later
// Backups of a pedal volume: the manifest, the hashing copy and the backup job.
#include "library/BackupFiles.h"
#include "library/BackupHashing.h"
#include "library/BackupJob.h"
#include "library/BackupManifest.h"
#include "library/BankCommit.h"
#include "library/BankPaths.h"
#include "library/RestoreJob.h"
#include "library/VolumeLock.h"
#include "support/BackupFixtures.h"
#include "support/StoppedProcess.h"
#include "support/WavFixtures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <memory>
#include <sys/statfs.h>
#include <thread>

namespace {

// Lowercase hexadecimal SHA-256, the form that manifests store and that the copier reports as its
// digest when no other digest is given.
QByteArray Sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Only the three bank files are accepted: "BANKn/Looper.wav", "BANKn/Wav.inf" and "BANKn/n.htn",
// where n runs from 0 to 10 and the name file carries its own bank's number. Any variation is
// refused: leading zeros, signs, case, dot segments, doubled or trailing slashes, subfolders, and
// absolute paths.
TEST(BackupManifest, BankFilePathsAreTheOnlyOnesAccepted)
{
    // "BANK10/10.htn" is accepted while "BANK3/4.htn" below is refused: the name file's number
    // must equal the bank's.
    const std::pair<const char*, int> accepted[] = {
        {"BANK0/Looper.wav", 0}, {"BANK3/Wav.inf", 3}, {"BANK10/10.htn", 10}, {"BANK7/7.htn", 7}};
    for (const auto& [path, bank] : accepted) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(BankOfFilePath(path).has_value());
        EXPECT_EQ(*BankOfFilePath(path), bank);
    }
    const char* refused[] = {"BANK11/Looper.wav", "BANK03/Looper.wav", "BANK+3/Looper.wav", "BANK3/4.htn",
                             "BANK3/looper.wav", "bank3/Looper.wav", "BANK3/../BANK4/Looper.wav",
                             "../BANK3/Looper.wav", "/BANK3/Looper.wav", "BANK3//Looper.wav",
                             "./BANK3/Looper.wav", "BANK3/Looper.wav/", "BANK3/sub/Looper.wav",
                             "BANK3/other.txt", "BANK3", "manifest.json", "", "BANK-1/Looper.wav"};
    // A refused path yields no bank at all rather than a wrong one, so callers cannot place a file
    // outside the bank folders.
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(BankOfFilePath(QString::fromUtf8(path)).has_value());
    }
}

// The first file's size, 5000000000, does not fit in 32 bits, so the round trip also checks that
// sizes keep their full 64-bit value through JSON.
TEST(BackupManifest, JsonRoundTrip)
{
    CBackupManifest manifest;
    manifest.created = "2026-05-01T10:20:30+02:00";
    manifest.pedalKind = 1;
    manifest.firmware = "1.0.7";
    manifest.files = {{"BANK0/Looper.wav", 5000000000LL, QByteArray(64, 'a'), 0},
                      {"BANK10/10.htn", 32, QByteArray(64, '0'), 10}};
    CBackupManifest read;
    const CResult parsed = ParseManifest(ManifestJson(manifest), read);
    ASSERT_TRUE(parsed.Succeeded()) << parsed.Cause().toStdString();
    EXPECT_EQ(read.created, manifest.created);
    EXPECT_EQ(read.pedalKind, 1);
    EXPECT_EQ(read.firmware, "1.0.7");
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].size, 5000000000LL);
    EXPECT_EQ(read.files[1].path, "BANK10/10.htn");
    EXPECT_EQ(read.files[1].bank, 10);
    // Banks gives the bank of each listed file, here 0 and 10, in ascending order.
    EXPECT_EQ(read.Banks(), (std::vector<int>{0, 10}));

    // A pedal that did not answer leaves the kind and version out.
    manifest.pedalKind.reset();
    // With no kind and an empty firmware string, the writer leaves the "pedal" object empty, and
    // the reader then keeps pedalKind unset instead of inventing a value.
    manifest.firmware.clear();
    const QJsonObject pedal = QJsonDocument::fromJson(ManifestJson(manifest)).object()["pedal"].toObject();
    EXPECT_TRUE(pedal.isEmpty());
    ASSERT_TRUE(ParseManifest(ManifestJson(manifest), read).Succeeded());
    EXPECT_FALSE(read.pedalKind.has_value());
}

TEST(BackupManifest, UntrustedManifestsAreRefusedWithTheReason)
{
    const QString sha(64, 'b');
    // Wraps the given entries in an otherwise valid format-1 document, so each case fails only
    // because of what it puts in "files".
    const auto withFiles = [&](const QString& files) {
        return QStringLiteral(R"({"format": 1, "created": "x", "pedal": {}, "files": [%1]})").arg(files).toUtf8();
    };
    // The size is inserted raw, so a case can make it a negative number, a fraction, a quoted
    // string or an exponent.
    const auto entry = [&](const QString& path, const QString& size, const QString& hash) {
        return QStringLiteral(R"({"path": "%1", "size": %2, "sha256": "%3"})").arg(path, size, hash);
    };
    struct Case {
        QByteArray json;
        const char* reason;   // part of the failure's cause
    };
    // Each case must fail, and its cause must contain the listed text. The format must be the
    // number 1, not the string "1". A size must be a non-negative JSON number with no fraction.
    // 1e300 is a number but too large to be a whole size. A hash must be exactly 64 lowercase
    // hexadecimal digits. The same path listed twice is refused even when the sizes differ.
    const Case cases[] = {
        {"not json", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {R"({"format": 2, "files": []})", "format is not 1"},
        {R"({"format": "1", "files": []})", "format is not 1"},
        {R"({"format": 1})", "no list of files"},
        {withFiles("7"), "not an object"},
        {withFiles(entry("../outside/Looper.wav", "1", sha)), "../outside/Looper.wav is not a bank file"},
        {withFiles(entry("/etc/passwd", "1", sha)), "is not a bank file"},
        {withFiles(entry("BANK2/../BANK3/Looper.wav", "1", sha)), "is not a bank file"},
        {withFiles(entry("BANK3/Looper.wav", "-1", sha)), "not a whole number"},
        {withFiles(entry("BANK3/Looper.wav", "1.5", sha)), "not a whole number"},
        {withFiles(entry("BANK3/Looper.wav", "\"12\"", sha)), "not a whole number"},
        {withFiles(entry("BANK3/Looper.wav", "1e300", sha)), "not a whole number"},
        {withFiles(entry("BANK3/Looper.wav", "1", sha.left(63))), "not 64 hexadecimal digits"},
        {withFiles(entry("BANK3/Looper.wav", "1", sha.toUpper())), "not 64 hexadecimal digits"},
        {withFiles(entry("BANK3/Looper.wav", "1", QString(64, 'g'))), "not 64 hexadecimal digits"},
        {withFiles(entry("BANK3/Looper.wav", "1", sha) + ',' + entry("BANK3/Looper.wav", "2", sha)),
         "listed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        CBackupManifest manifest;
        manifest.created = "kept";
        const CResult result = ParseManifest(c.json, manifest);
        ASSERT_TRUE(result.Failed());
        EXPECT_TRUE(result.Cause().contains(QString::fromUtf8(c.reason))) << result.Cause().toStdString();
        // The output is written only once the whole document is accepted, so a failure leaves the
        // caller's manifest as it was.
        EXPECT_EQ(manifest.created, "kept");   // a refused manifest fills nothing
    }
    CBackupManifest manifest;
    // A size of zero is still a valid whole number, so an empty bank file can be listed.
    EXPECT_TRUE(ParseManifest(withFiles(entry("BANK3/Looper.wav", "0", sha)), manifest).Succeeded());
}

TEST(HashingCopier, CopiesAndHashesFilesOfEverySize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One copier is reused across all sizes, which checks that nothing from one file's copy
    // carries into the next.
    CHashingCopier copier;   // one copier for every file, as a backup uses it
    // The sizes are: empty, one byte, exactly one mebibyte, one byte past it, and several
    // mebibytes plus an odd remainder.
    for (const int size : {0, 1, 1 << 20, (1 << 20) + 1, 5 * (1 << 20) + 77}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(QRandomGenerator::global()->generate());
        const QString source = dir.filePath(QString("in-%1").arg(size));
        ASSERT_TRUE(WriteBytes(source, bytes));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        qint64 reported = 0;
        CHashingCopier::CCopied copied;
        // The progress callback receives the byte count of each step, and returning true lets the
        // copy go on; the counts must add up to the file's size.
        const CResult result = copier.Copy(source, "in", out, [&](qint64 n) { reported += n; return true; }, copied);
        ASSERT_TRUE(result.Succeeded()) << result.Cause().toStdString();
        EXPECT_EQ(out.data(), bytes);
        EXPECT_EQ(copied.size, size);
        EXPECT_EQ(reported, size);
        EXPECT_EQ(copied.digest, Sha256Hex(bytes));
        QByteArray hashed;
        qint64 hashedSize = -1;
        // HashFile reads the file again on its own and must give the same digest and size as the
        // copy.
        ASSERT_TRUE(HashFile(source, "in", hashed, hashedSize).Succeeded());
        EXPECT_EQ(hashed, Sha256Hex(bytes));
        EXPECT_EQ(hashedSize, size);
    }
}

// A fingerprint tells two streams apart by any one changed bit, a stream cut
// into other blocks is the same stream, and each starts over after Take;
// another key gives other fingerprints.
TEST(Fingerprint, SameBytesAloneMatch)
{
    // A key made with the default constructor; the last check below shows that a second
    // default-made key gives different fingerprints.
    const CFingerprintKey key;
    CFingerprint fingerprint(key);
    QByteArray bytes(3 << 20, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(QRandomGenerator::global()->generate());
    // Feeds the data in `blocks` pieces of the rounded-up size. For example, 3 MiB = 3145728 bytes
    // in 7 blocks gives a step of 449390, with 449388 bytes left for the last piece. Take then
    // returns the fingerprint and starts the digest over.
    const auto take = [](CFingerprint& digest, const QByteArray& data, qsizetype blocks) {
        const qsizetype step = (data.size() + blocks - 1) / blocks;
        for (qsizetype at = 0; at < data.size(); at += step)
            digest.Add(data.constData() + at, static_cast<std::size_t>(std::min(step, data.size() - at)));
        return digest.Take();
    };
    const QByteArray whole = take(fingerprint, bytes, 1);
    // A fingerprint is 16 bytes, whereas the SHA-256 hex form is 64 characters.
    EXPECT_EQ(whole.size(), 16);
    EXPECT_EQ(take(fingerprint, bytes, 7), whole);
    // One flipped bit at the start, the middle or the end must each give a different fingerprint,
    // whatever the block split.
    for (const qsizetype at : {qsizetype(0), bytes.size() / 2, bytes.size() - 1}) {
        QByteArray changed = bytes;
        changed[at] = char(changed[at] ^ 1);
        EXPECT_NE(take(fingerprint, changed, 3), whole) << at;
    }
    // Dropping the last byte changes the fingerprint, so length counts as well as content.
    EXPECT_NE(take(fingerprint, bytes.left(bytes.size() - 1), 1), whole);
    CFingerprint other(CFingerprintKey{});
    EXPECT_NE(take(other, bytes, 1), whole);
}

// The check's read gives its bytes to a second digest: a copy fingerprinted
// under the same key matches it.
TEST(HashingCopier, CopyMatchesTheFingerprintOfTheCheck)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes(5 * (1 << 20) + 77, 'q');
    const QString source = dir.filePath("in");
    ASSERT_TRUE(WriteBytes(source, bytes));
    const CFingerprintKey key;
    CFingerprint checked(key);
    QByteArray sha;
    qint64 size = 0;
    // The optional last argument receives the bytes HashFile reads, so one read gives both the
    // SHA-256 and the fingerprint.
    ASSERT_TRUE(HashFile(source, "in", sha, size, &checked).Succeeded());
    EXPECT_EQ(sha, Sha256Hex(bytes));
    // Given a fingerprint digest, the copier reports that fingerprint as copied.digest instead of
    // the SHA-256 hex string.
    CHashingCopier copier(std::make_unique<CFingerprint>(key));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CHashingCopier::CCopied copied;
    ASSERT_TRUE(copier.Copy(source, "in", out, [](qint64) { return true; }, copied).Succeeded());
    EXPECT_EQ(copied.digest, checked.Take());
    EXPECT_EQ(out.data(), bytes);
}

TEST(HashingCopier, FailuresNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CHashingCopier copier;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    CHashingCopier::CCopied copied;
    const auto always = [](qint64) { return true; };

    // The second argument is the name used in failures: Step is that name, and Reason carries the
    // system's message.
    CResult result = copier.Copy(dir.filePath("missing"), "BANK2/Wav.inf", out, always, copied);
    EXPECT_EQ(result.Step(), "BANK2/Wav.inf");
    EXPECT_TRUE(result.Reason().contains("No such file")) << result.Reason().toStdString();

    ASSERT_TRUE(WriteBytes(dir.filePath("in"), QByteArray(3 << 20, 'x')));
    int blocks = 0;
    // The callback allows the first step and refuses the second. The copier stops at the first
    // refusal, so it asked exactly twice, and the cause reads "<name>: stopped".
    result = copier.Copy(dir.filePath("in"), "BANK2/Looper.wav", out, [&](qint64) { return ++blocks < 2; }, copied);
    EXPECT_EQ(result.Cause(), "BANK2/Looper.wav: stopped");
    EXPECT_EQ(blocks, 2);

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    // A buffer opened for reading only cannot be written, so the copy fails with a reason that
    // starts with "write".
    result = copier.Copy(dir.filePath("in"), "BANK2/Looper.wav", readOnly, always, copied);
    EXPECT_EQ(result.Step(), "BANK2/Looper.wav");
    EXPECT_TRUE(result.Reason().startsWith("write")) << result.Reason().toStdString();

    // The copier still works after each failure.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    ASSERT_TRUE(copier.Copy(dir.filePath("in"), "in", again, always, copied).Succeeded());
    // The digest of a complete copy after a stopped one shows that the copier reset its hashing
    // state.
    EXPECT_EQ(copied.digest, Sha256Hex(QByteArray(3 << 20, 'x')));
}

// Keeps every progress update in order, so a test can check the last one or any in between.
class CRecordedProgress : public IBackupProgress {
public:
    void SetBackupProgress(const CBackupProgress& progress) override { m_aSeen.push_back(progress); }
    std::vector<CBackupProgress> m_aSeen;
};

class BackupJob : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + "/volume/";
        m_strTarget = m_dir.path() + "/backups";
        // A fixed time makes the backup folder's name predictable: "Trellan backup 2026-03-04
        // 05-06-07".
        m_when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    }
    // With a default stop token no stop is ever requested, so the backup runs to its end.
    CBackupOutcome Backup(std::stop_token stop = {})
    {
        CBackupRequest request;
        request.root = m_strRoot;
        request.targetFolder = m_strTarget;
        request.pedalKind = 1;
        request.firmware = "2.1.0";
        request.when = m_when;
        return CBackupJob(request, m_progress).Run(stop);
    }

public:   // the table of failures prepares them
    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strTarget;
    QDateTime m_when;
    CRecordedProgress m_progress;
};

TEST_F(BackupJob, FullPedalIsCopiedByteForByteWithItsManifest)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    // A file that is not a bank file is left out of the backup; the snapshot comparison below
    // erases it from the pedal's side for that reason.
    ASSERT_TRUE(WriteBytes(BankFolderPath(m_strRoot, 2) + "/notes.txt", "not a bank file"));
    const CBackupOutcome outcome = Backup();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_EQ(outcome.folder, m_strTarget + "/Trellan backup 2026-03-04 05-06-07");
    EXPECT_EQ(outcome.banks, 11);
    EXPECT_EQ(outcome.files, 32);   // bank 7 has no name file

    // The backup holds the bank files as on the pedal, and nothing else.
    CFolderSnapshot pedal = SnapshotFolder(m_strRoot);
    pedal.erase("BANK2/notes.txt");
    CFolderSnapshot backup = SnapshotFolder(outcome.folder);
    // erase returns 1, so the backup holds exactly one manifest, and apart from it the backup
    // equals the pedal.
    ASSERT_EQ(backup.erase("manifest.json"), 1u);
    EXPECT_EQ(backup, pedal);
    // The target ends up holding only the named backup, with no hidden working folder left beside
    // it.
    EXPECT_EQ(QDir(m_strTarget).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Trellan backup 2026-03-04 05-06-07"});

    CBackupManifest manifest;
    ASSERT_TRUE(ParseManifest(ReadBytes(outcome.folder + "/manifest.json"), manifest).Succeeded());
    EXPECT_EQ(manifest.pedalKind, 1);
    EXPECT_EQ(manifest.firmware, "2.1.0");
    EXPECT_EQ(QDateTime::fromString(manifest.created, Qt::ISODate), m_when);
    ASSERT_EQ(manifest.files.size(), 32u);
    qint64 bytes = 0;
    for (const CBackupFileEntry& file : manifest.files) {
        SCOPED_TRACE(file.path.toStdString());
        const QByteArray content = ReadBytes(m_strRoot + file.path);
        EXPECT_EQ(file.size, content.size());
        EXPECT_EQ(file.sha256, Sha256Hex(content));
        bytes += file.size;
    }
    // Files are listed bank by bank. Within bank 0, the loop comes first and the name file third.
    EXPECT_EQ(manifest.files[0].path, "BANK0/Looper.wav");
    EXPECT_EQ(manifest.files[2].path, "BANK0/0.htn");
    EXPECT_EQ(outcome.bytes, bytes);

    // Progress ends at every file and byte.
    ASSERT_FALSE(m_progress.m_aSeen.empty());
    const CBackupProgress& last = m_progress.m_aSeen.back();
    EXPECT_EQ(last.filesDone, 32);
    EXPECT_EQ(last.filesTotal, 32);
    EXPECT_EQ(last.bytesDone, bytes);
    EXPECT_EQ(last.bytesTotal, bytes);
}

TEST_F(BackupJob, OnlyBanksWithFilesAndASecondBackupInTheSameSecond)
{
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), "3"));
    ASSERT_TRUE(WriteBytes(LoopNamePath(m_strRoot, 10), "ten"));
    // An existing but empty bank folder counts as no bank: only banks 3 and 10 hold files, so the
    // backup counts 2.
    ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 5)));   // an empty bank
    const CBackupOutcome first = Backup();
    ASSERT_TRUE(first.result.Succeeded()) << first.result.Cause().toStdString();
    EXPECT_EQ(first.banks, 2);
    const CBackupOutcome second = Backup();
    ASSERT_TRUE(second.result.Succeeded()) << second.result.Cause().toStdString();
    // A second backup in the same second cannot reuse the name, so it gets " (2)" appended.
    EXPECT_EQ(second.folder, first.folder + " (2)");
    for (const QString& folder : {first.folder, second.folder}) {
        CFolderSnapshot backup = SnapshotFolder(folder);
        backup.erase("manifest.json");
        // A snapshot lists folders as "BANKn/" with empty content, so the bank folders are
        // compared too.
        EXPECT_EQ(backup, (CFolderSnapshot{{"BANK3/", {}}, {"BANK3/Looper.wav", "3"},
                                           {"BANK10/", {}}, {"BANK10/10.htn", "ten"}}));
    }
}

TEST_F(BackupJob, FailuresLeaveNoFolder)
{
    struct Case {
        const char* name;
        std::function<void(BackupJob&)> prepare;
        const char* cause;   // part of the failure's cause
    };
    const Case cases[] = {
        {"empty pedal", [](BackupJob& t) { QDir().mkpath(BankFolderPath(t.m_strRoot, 0)); },
         "no bank of the pedal holds files"},
        {"target is a file",
         [](BackupJob& t) {
             MakeFullPedal(t.m_strRoot);
             WriteBytes(t.m_strTarget, "file");
         },
         "create the backup folder"},
        {"no volume", [](BackupJob& t) { t.m_strRoot = t.m_dir.path() + "/nowhere/"; },
         "no bank of the pedal holds files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty temporary folder, so nothing from the previous case is
        // left behind.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        c.prepare(*this);
        // Taken after prepare, so the comparison shows that the failed backup created and removed
        // nothing.
        const CFolderSnapshot before = SnapshotFolder(m_dir.path());
        const CBackupOutcome outcome = Backup();
        ASSERT_TRUE(outcome.result.Failed());
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_TRUE(outcome.folder.isEmpty());
        EXPECT_TRUE(outcome.result.Cause().contains(QString::fromUtf8(c.cause))) << outcome.result.Cause().toStdString();
        EXPECT_EQ(SnapshotFolder(m_dir.path()), before);
    }
}

TEST_F(BackupJob, StoppedBackupLeavesNoFolder)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    std::stop_source stop;
    // Stop once the big loop of bank 9 is under way.
    struct CStopInBank9 : IBackupProgress {
        std::stop_source& stop;
        explicit CStopInBank9(std::stop_source& s) : stop(s) {}
        void SetBackupProgress(const CBackupProgress& progress) override
        {
            // 26 is the number of files in banks 0 to 8: nine banks of three, less bank 7's name
            // file. The stop is therefore requested just as bank 9's loop begins.
            if (progress.filesDone >= 26)
                stop.request_stop();
        }
    } progress(stop);
    CBackupRequest request;
    request.root = m_strRoot;
    request.targetFolder = m_strTarget;
    const CBackupOutcome outcome = CBackupJob(request, progress).Run(stop.get_token());
    EXPECT_TRUE(outcome.result.Failed());
    EXPECT_TRUE(outcome.cancelled);
    // Being stopped counts as a failure marked cancelled, and the target holds nothing afterwards.
    EXPECT_TRUE(QDir(m_strTarget).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A backup killed before its folder got its name leaves a hidden folder; the
// next backup into the same folder removes it, and only such folders: made
// on this computer by a process that is gone, holding only a backup's files.
TEST_F(BackupJob, HiddenFoldersOfKilledBackupsGoAtTheNextBackup)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    // A process id that belonged to a process that has already exited, as a killed backup's would.
    const qint64 ended = EndedProcessId();
    ASSERT_GT(ended, 1);
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QString host = ThisHostTag();
    ASSERT_EQ(host.size(), 12);
    // Any 12-character tag different from this computer's tag stands for another computer.
    const QString otherHost = host == "0123456789ab" ? "ba9876543210" : "0123456789ab";
    // Working folders are named "." followed by the backup's name, then ".<host>-<pid>-<suffix>";
    // only this host and an ended pid make a folder removable.
    const QString killed = QStringLiteral(".Trellan backup 2026-01-01 00-00-00.%1-%2-a1b2c3").arg(host).arg(ended);
    struct Case {
        QString name;
        QString file;   // what the folder holds
        bool removed;
    };
    const Case cases[] = {
        {killed, "BANK0/Looper.wav", true},
        {QStringLiteral(".Trellan backup 2026-01-02 00-00-00.%1-%2-zz9").arg(host).arg(ended), "manifest.json", true},
        // Another computer's backup on a shared folder, whatever its process id.
        {QStringLiteral(".Trellan backup 2026-01-01 00-00-00.%1-%2-a1b2c3").arg(otherHost).arg(ended),
         "BANK0/Looper.wav", false},
        // Names this program does not give: the older form, a user's folders.
        {".Trellan backup 2026-01-01 00-00-00.q9w8e7", "BANK0/Looper.wav", false},
        {QStringLiteral(".Trellan backup 2026-01-01 00-00-00.%1-a1b2c3").arg(ended), "BANK0/Looper.wav", false},
        {".Trellan backup my notes.v2", "BANK0/Looper.wav", false},
        {QStringLiteral(".Trellan backup my notes.%1-%2-a1b2c3").arg(host).arg(ended), "BANK0/Looper.wav", false},
        {QStringLiteral(".Other 2026-01-01.%1-%2-a1b2c3").arg(host).arg(ended), "BANK0/Looper.wav", false},
        {"Trellan backup 2026-01-01 00-00-00", "BANK0/Looper.wav", false},   // a complete backup
        // Running processes, and a folder holding what a backup does not write.
        {QStringLiteral(".Trellan backup 2026-01-01 00-00-00.%1-1-a1b2c3").arg(host), "BANK0/Looper.wav", false},
        {QStringLiteral(".Trellan backup 2026-01-01 00-00-00.%1-%2-a1b2c3").arg(host, self), "BANK0/Looper.wav", false},
        {QStringLiteral(".Trellan backup 2026-01-03 00-00-00.%1-%2-a1b2c3").arg(host).arg(ended), "BANK0/notes.txt", false},
        {QStringLiteral(".Trellan backup 2026-01-04 00-00-00.%1-%2-a1b2c3").arg(host).arg(ended), "letter.txt", false},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(WriteBytes(m_strTarget + '/' + c.name + '/' + c.file, "partial"));
    const QString link = m_strTarget + QStringLiteral("/.Trellan backup 2026-01-05 00-00-00.%1-%2-linked").arg(host).arg(ended);
    // The link points at the pedal's own volume, so following it during removal would delete the
    // pedal's files, which the checks below rule out.
    ASSERT_TRUE(QFile::link(m_strRoot, link));   // a link is never followed nor removed
    // A folder that a backup of another process namespace still writes holds its lock.
    const QString locked = m_strTarget + QStringLiteral("/.Trellan backup 2026-01-06 00-00-00.%1-%2-a1b2c3").arg(host).arg(ended);
    ASSERT_TRUE(WriteBytes(locked + "/BANK0/Looper.wav", "partial"));
    {
        // Held as if by a backup in another process namespace, where the pid alone cannot tell it
        // is alive; the lock keeps the folder from being removed.
        const CBankFolderLock held(locked, false);
        const CBackupOutcome outcome = Backup();
        ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    }
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(m_strTarget + '/' + c.name), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(LoopWavPath(m_strRoot, 0)));
    EXPECT_TRUE(QFileInfo::exists(locked + "/BANK0/Looper.wav"));
    // Unlocked, it goes at the next backup.
    ASSERT_TRUE(Backup().result.Succeeded());
    EXPECT_FALSE(QFileInfo::exists(locked));
}

// The folder's name while it is written says which computer and process
// write it, and the folder is locked until it has its final name.
TEST_F(BackupJob, HiddenFolderNamesTheHostAndTheProcessAndIsLocked)
{
    ASSERT_TRUE(QDir().mkpath(m_strTarget));
    // The expected working name is "." plus a backup name, then this host's tag, this process's
    // pid, and a lowercase alphanumeric suffix.
    const QRegularExpression pattern(
        QStringLiteral("^\\.(?:%1)\\.%2-%3-[0-9a-z]+$")
            .arg(BackupFolderNamePattern(), ThisHostTag(), QString::number(QCoreApplication::applicationPid())));
    {
        CHiddenFolder folder;
        ASSERT_TRUE(folder.Make(m_strTarget, BackupFolderName(m_when)).Succeeded());
        EXPECT_TRUE(pattern.match(QFileInfo(folder.Path()).fileName()).hasMatch()) << folder.Path().toStdString();
        // The folder is locked for as long as its owner holds it. Release drops the lock, and the
        // path remains valid afterwards.
        EXPECT_TRUE(CBankFolderLock(folder.Path(), false).Busy());
        folder.Release();
        EXPECT_FALSE(CBankFolderLock(folder.Path(), false).Busy());
    }
    // The name pattern matches the names the program generates but not a name a user might type.
    EXPECT_TRUE(QRegularExpression("^(?:" + BackupFolderNamePattern() + ")$").match(BackupFolderName(m_when)).hasMatch());
    EXPECT_FALSE(QRegularExpression("^(?:" + BackupFolderNamePattern() + ")$").match("Trellan backup my notes").hasMatch());
}

// One backup or restore at a time on a volume: the second is refused.
TEST_F(BackupJob, ASecondBackupOrRestoreIsRefused)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    const CBackupOutcome first = Backup();
    ASSERT_TRUE(first.result.Succeeded()) << first.result.Cause().toStdString();
    const CFolderSnapshot target = SnapshotFolder(m_strTarget);
    const CFolderSnapshot volume = SnapshotFolder(m_strRoot);
    {
        // Holding this lock on the root is enough to stand in for a running job; both the backup
        // and the restore below must fail and change nothing.
        const CVolumeLock running(m_strRoot);   // what a running backup or restore holds
        ASSERT_TRUE(running.Result().Succeeded()) << running.Result().Cause().toStdString();
        const CBackupOutcome backup = Backup();
        EXPECT_EQ(backup.result.Cause(), "another program is writing to the pedal");
        struct CNoView : IRestoreView {
            void SetBackupProgress(const CBackupProgress&) override {}
            void SetBankRow(int, const QString&, const QString&) override {}
        } view;
        CRestoreJob restore({first.folder, m_strRoot, std::nullopt, std::nullopt}, view);
        const CRestoreOutcome restored = restore.Run();
        EXPECT_EQ(restored.result.Cause(), "another program is writing to the pedal");
        EXPECT_TRUE(restored.restored.empty());
        EXPECT_EQ(SnapshotFolder(m_strTarget), target);
        EXPECT_EQ(SnapshotFolder(m_strRoot), volume);
    }
    // The lock ends with its scope, and a backup then succeeds again.
    EXPECT_TRUE(Backup().result.Succeeded());   // the lock went with its holder
}

// A bank an import left half-committed (killed amid its renames) is brought
// back to its old loop before it is read, on the pedal and in the backup.
TEST_F(BackupJob, AHalfCommittedBankIsRecoveredBeforeItIsRead)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    const QString folder = BankFolderPath(m_strRoot, 5);
    const QByteArray oldLoop = ReadBytes(LoopWavPath(m_strRoot, 5));
    const QByteArray oldInfo = ReadBytes(WavInfoPath(m_strRoot, 5));
    // The new Looper.wav is in, Wav.inf not yet: no ".commit-done".
    ASSERT_TRUE(QFile::rename(LoopWavPath(m_strRoot, 5), folder + '/' + AsideName("Looper.wav")));
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 5), "the new loop, half committed"));
    ASSERT_TRUE(QFile::rename(WavInfoPath(m_strRoot, 5), folder + '/' + AsideName("Wav.inf")));

    const CBackupOutcome outcome = Backup();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_EQ(ReadBytes(outcome.folder + "/BANK5/Looper.wav"), oldLoop);
    EXPECT_EQ(ReadBytes(outcome.folder + "/BANK5/Wav.inf"), oldInfo);
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 5)), oldLoop);
    // Recovery puts the aside files back, so no dot-named file is left in the bank folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")), QStringList());
}

// Whether a line in /proc/locks shows process `pid` waiting for a lock.
bool WaitsForALock(qint64 pid)
{
    // Without a readable /proc/locks this reports no waiting, and the polling loop then ends only
    // when the backup finishes or the time bound passes.
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // A waiting lock's line shows "->" after its number, followed by type, kind, access mode and
    // then the pid.
    const QRegularExpression waiting(QStringLiteral("^\\d+: -> \\S+\\s+\\S+\\s+\\S+\\s+%1 ").arg(pid));
    for (const QByteArray& line : locks.readAll().split('\n')) {
        if (waiting.match(QString::fromLatin1(line)).hasMatch())
            return true;
    }
    return false;
}

// A commit in progress (another process, stopped amid its renames): the
// backup waits for it and records the bank wholly new, never the mix.
TEST_F(BackupJob, ABackupWaitsForACommitInProgress)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    const QString folder = BankFolderPath(m_strRoot, 5);
    const QString source = m_dir.path() + "/new";
    // Bank 9's loop serves as the new loop because its bytes differ from bank 5's old loop, so the
    // backup shows which one it read.
    const QByteArray newLoop = ReadBytes(LoopWavPath(m_strRoot, 9));
    ASSERT_TRUE(WriteBytes(source + "/Looper.wav", newLoop));
    ASSERT_TRUE(WriteBytes(source + "/Wav.inf", QByteArray(304, 'n')));
    ASSERT_TRUE(WriteBytes(source + "/5.htn", QByteArray(32, 'N')));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child stops itself once the new loop is in place, before its side files are moved in.
    env.insert("TRELLAN_FAULT_POINT", "commit.loop:stop");   // the new loop is in, its side files not
    child.setProcessEnvironment(env);
    child.setReadChannel(QProcess::StandardError);
    child.start(QStringLiteral(BANK_COMMIT_CHILD), {folder, source, "Looper.wav", "Wav.inf", "5.htn"});
    // Resumes the child if the test ends early, so a failed assertion does not leave it stopped
    // and holding the bank.
    const std::unique_ptr<QProcess, void (*)(QProcess*)> resume(&child, [](QProcess* process) {
        if (process->state() != QProcess::NotRunning)
            SignalProcess(*process, SIGCONT);
    });
    QByteArray said;
    // Reads the child's error output until it reports reaching the fault point; after that, the
    // child must also be seen stopped.
    while (!said.contains("fault point commit.loop") && child.waitForReadyRead(30000))
        said += child.readAllStandardError();
    ASSERT_TRUE(said.contains("fault point commit.loop")) << said.toStdString();
    ASSERT_TRUE(WaitUntilStopped(child.processId()));

    std::promise<CBackupOutcome> done;
    std::future<CBackupOutcome> backup = done.get_future();
    // Backup blocks while the commit holds the bank, so it runs on its own thread while this one
    // watches.
    std::thread runner([&] { done.set_value(Backup()); });
    // Until the backup has either ended or is seen waiting for the bank's lock.
    // (A bound against a hang only: a backup still running then has waited too.)
    const qint64 self = QCoreApplication::applicationPid();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (backup.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready && !WaitsForALock(self) &&
           std::chrono::steady_clock::now() < bound) {
    }
    // Still running at this point means the backup was waiting; the child is resumed only after
    // that is recorded.
    const bool waited = backup.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    SignalProcess(child, SIGCONT);
    ASSERT_TRUE(child.waitForFinished(30000));
    runner.join();
    const CBackupOutcome outcome = backup.get();
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_TRUE(waited) << "the backup did not wait for the commit";
    // All three files are the new ones, so the backup read the bank only after the commit had
    // finished.
    EXPECT_EQ(ReadBytes(outcome.folder + "/BANK5/Looper.wav"), newLoop);
    EXPECT_EQ(ReadBytes(outcome.folder + "/BANK5/Wav.inf"), QByteArray(304, 'n'));
    EXPECT_EQ(ReadBytes(outcome.folder + "/BANK5/5.htn"), QByteArray(32, 'N'));
}

// The check after the copy reads what the disk holds: on a disk it says so,
// on a file system that keeps its files in memory it says that instead.
TEST_F(BackupJob, TheReadBackSaysWhereItReadFrom)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    CBackupOutcome outcome = Backup();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    struct statfs info {};
    ASSERT_EQ(::statfs(QFile::encodeName(m_strTarget).constData(), &info), 0);
    // The read-back counts as reading from disk unless the target is on tmpfs.
    EXPECT_EQ(outcome.readBackFromDisk, info.f_type != TMPFS_MAGIC);
    // /dev/shm is used as a folder on a file system that keeps its files in memory; the test is
    // skipped where it does not exist.
    QTemporaryDir memory(QStringLiteral("/dev/shm/trellan-backup-XXXXXX"));
    if (!memory.isValid())
        GTEST_SKIP() << "no /dev/shm";
    m_strTarget = memory.path();
    outcome = Backup();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_FALSE(outcome.readBackFromDisk);
}

// Bank files that are links, and a bank folder that is one, are refused.
TEST_F(BackupJob, LinksOnThePedalAreRefused)
{
    const QString outside = m_dir.path() + "/outside";
    ASSERT_TRUE(WriteBytes(outside + "/secret", "not a loop"));
    struct Case {
        const char* name;
        std::function<bool(const QString& root)> make;
        const char* cause;
    };
    const Case cases[] = {
        {"loop is a link", [&](const QString& root) {
             // The loop file is replaced by a link to a file outside the pedal; the backup must
             // refuse it without reading through it.
             return QFile::remove(LoopWavPath(root, 3)) && QFile::link(outside + "/secret", LoopWavPath(root, 3));
         }, "BANK3/Looper.wav: cannot open: a link, not a file"},
        {"bank folder is a link", [&](const QString& root) {
             return QDir(BankFolderPath(root, 6)).removeRecursively() && QFile::link(outside, BankFolderPath(root, 6));
         }, "BANK6: not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pedal and the target are rebuilt for each case, so one case's link cannot affect the
        // next.
        QDir(m_strRoot).removeRecursively();
        QDir(m_strTarget).removeRecursively();
        ASSERT_TRUE(MakeFullPedal(m_strRoot));
        ASSERT_TRUE(c.make(m_strRoot));
        const CBackupOutcome outcome = Backup();
        EXPECT_EQ(outcome.result.Cause(), QString::fromUtf8(c.cause));
        // Refusing a link fails the whole backup, and the target keeps no partial folder.
        EXPECT_TRUE(QDir(m_strTarget).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
}

}  // namespace
