// SPDX-License-Identifier: GPL-3.0-or-later
// Backups of a pedal volume: the manifest, the hashing copy and the backup job.
#include "library/BackupHashing.h"
#include "library/BackupJob.h"
#include "library/BackupManifest.h"
#include "library/BankPaths.h"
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
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray Sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

TEST(BackupManifest, BankFilePathsAreTheOnlyOnesAccepted)
{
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
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(BankOfFilePath(QString::fromUtf8(path)).has_value());
    }
}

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
    ASSERT_TRUE(parsed) << parsed.Cause().toStdString();
    EXPECT_EQ(read.created, manifest.created);
    EXPECT_EQ(read.pedalKind, 1);
    EXPECT_EQ(read.firmware, "1.0.7");
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].size, 5000000000LL);
    EXPECT_EQ(read.files[1].path, "BANK10/10.htn");
    EXPECT_EQ(read.files[1].bank, 10);
    EXPECT_EQ(read.Banks(), (std::vector<int>{0, 10}));

    // A pedal that did not answer leaves the kind and version out.
    manifest.pedalKind.reset();
    manifest.firmware.clear();
    const QJsonObject pedal = QJsonDocument::fromJson(ManifestJson(manifest)).object()["pedal"].toObject();
    EXPECT_TRUE(pedal.isEmpty());
    ASSERT_TRUE(ParseManifest(ManifestJson(manifest), read));
    EXPECT_FALSE(read.pedalKind.has_value());
}

TEST(BackupManifest, UntrustedManifestsAreRefusedWithTheReason)
{
    const QString sha(64, 'b');
    const auto withFiles = [&](const QString& files) {
        return QStringLiteral(R"({"format": 1, "created": "x", "pedal": {}, "files": [%1]})").arg(files).toUtf8();
    };
    const auto entry = [&](const QString& path, const QString& size, const QString& hash) {
        return QStringLiteral(R"({"path": "%1", "size": %2, "sha256": "%3"})").arg(path, size, hash);
    };
    struct Case {
        QByteArray json;
        const char* reason;   // part of the failure's cause
    };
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
        EXPECT_EQ(manifest.created, "kept");   // a refused manifest fills nothing
    }
    CBackupManifest manifest;
    EXPECT_TRUE(ParseManifest(withFiles(entry("BANK3/Looper.wav", "0", sha)), manifest));
}

TEST(HashingCopier, CopiesAndHashesFilesOfEverySize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CHashingCopier copier;   // one copier for every file, as a backup uses it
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
        const CResult result = copier.Copy(source, "in", out, [&](qint64 n) { reported += n; return true; }, copied);
        ASSERT_TRUE(result) << result.Cause().toStdString();
        EXPECT_EQ(out.data(), bytes);
        EXPECT_EQ(copied.size, size);
        EXPECT_EQ(reported, size);
        EXPECT_EQ(copied.sha256, Sha256Hex(bytes));
        QByteArray hashed;
        qint64 hashedSize = -1;
        ASSERT_TRUE(HashFile(source, "in", hashed, hashedSize));
        EXPECT_EQ(hashed, Sha256Hex(bytes));
        EXPECT_EQ(hashedSize, size);
    }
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

    CResult result = copier.Copy(dir.filePath("missing"), "BANK2/Wav.inf", out, always, copied);
    EXPECT_EQ(result.Step(), "BANK2/Wav.inf");
    EXPECT_TRUE(result.Reason().contains("No such file")) << result.Reason().toStdString();

    ASSERT_TRUE(WriteBytes(dir.filePath("in"), QByteArray(3 << 20, 'x')));
    int blocks = 0;
    result = copier.Copy(dir.filePath("in"), "BANK2/Looper.wav", out, [&](qint64) { return ++blocks < 2; }, copied);
    EXPECT_EQ(result.Cause(), "BANK2/Looper.wav: stopped");
    EXPECT_EQ(blocks, 2);

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    result = copier.Copy(dir.filePath("in"), "BANK2/Looper.wav", readOnly, always, copied);
    EXPECT_EQ(result.Step(), "BANK2/Looper.wav");
    EXPECT_TRUE(result.Reason().startsWith("write")) << result.Reason().toStdString();

    // The copier still works after each failure.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    ASSERT_TRUE(copier.Copy(dir.filePath("in"), "in", again, always, copied));
    EXPECT_EQ(copied.sha256, Sha256Hex(QByteArray(3 << 20, 'x')));
}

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
        m_when = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    }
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
    ASSERT_TRUE(WriteBytes(BankFolderPath(m_strRoot, 2) + "/notes.txt", "not a bank file"));
    const CBackupOutcome outcome = Backup();
    ASSERT_TRUE(outcome.result) << outcome.result.Cause().toStdString();
    EXPECT_EQ(outcome.folder, m_strTarget + "/Trellan backup 2026-03-04 05-06-07");
    EXPECT_EQ(outcome.banks, 11);
    EXPECT_EQ(outcome.files, 32);   // bank 7 has no name file

    // The backup holds the bank files as on the pedal, and nothing else.
    CFolderSnapshot pedal = SnapshotFolder(m_strRoot);
    pedal.erase("BANK2/notes.txt");
    CFolderSnapshot backup = SnapshotFolder(outcome.folder);
    ASSERT_EQ(backup.erase("manifest.json"), 1u);
    EXPECT_EQ(backup, pedal);
    EXPECT_EQ(QDir(m_strTarget).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Trellan backup 2026-03-04 05-06-07"});

    CBackupManifest manifest;
    ASSERT_TRUE(ParseManifest(ReadBytes(outcome.folder + "/manifest.json"), manifest));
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
    ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, 5)));   // an empty bank
    const CBackupOutcome first = Backup();
    ASSERT_TRUE(first.result) << first.result.Cause().toStdString();
    EXPECT_EQ(first.banks, 2);
    const CBackupOutcome second = Backup();
    ASSERT_TRUE(second.result) << second.result.Cause().toStdString();
    EXPECT_EQ(second.folder, first.folder + " (2)");
    for (const QString& folder : {first.folder, second.folder}) {
        CFolderSnapshot backup = SnapshotFolder(folder);
        backup.erase("manifest.json");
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
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        c.prepare(*this);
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
    EXPECT_TRUE(QDir(m_strTarget).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// A backup killed before its folder got its name leaves a hidden folder; the
// next backup into the same folder removes it, and only such folders.
TEST_F(BackupJob, HiddenFoldersOfKilledBackupsGoAtTheNextBackup)
{
    ASSERT_TRUE(MakeFullPedal(m_strRoot));
    const qint64 ended = EndedProcessId();
    ASSERT_GT(ended, 1);
    const QString self = QString::number(QCoreApplication::applicationPid());
    struct Case {
        QString name;
        bool removed;
    };
    const Case cases[] = {
        {QStringLiteral(".Trellan backup 2026-01-01 00-00-00.%1-a1b2c3").arg(ended), true},
        {".Trellan backup 2026-01-01 00-00-00.q9w8e7", true},                 // the older form
        {".Trellan backup 2026-01-01 00-00-00.1-a1b2c3", false},              // pid 1 runs
        {".Trellan backup 2026-01-01 00-00-00." + self + "-a1b2c3", false},   // this process
        {QStringLiteral(".Other 2026-01-01.%1-a1b2c3").arg(ended), false},    // not a backup's
        {"Trellan backup 2026-01-01 00-00-00", false},                        // a complete backup
    };
    for (const Case& c : cases)
        ASSERT_TRUE(WriteBytes(m_strTarget + '/' + c.name + "/BANK0/Looper.wav", "partial"));
    const QString link = m_strTarget + QStringLiteral("/.Trellan backup 2026-01-01 00-00-00.%1-linked").arg(ended);
    ASSERT_TRUE(QFile::link(m_strRoot, link));   // a link is never followed nor removed

    const CBackupOutcome outcome = Backup();
    ASSERT_TRUE(outcome.result) << outcome.result.Cause().toStdString();
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(m_strTarget + '/' + c.name), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(LoopWavPath(m_strRoot, 0)));
}

}  // namespace
