// SPDX-License-Identifier: GPL-3.0-or-later
// Restores of a backup onto a pedal volume: checks first, then bank by bank.
#include "library/BackupJob.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "audio/LooperWavHeader.h"
#include "audio/WavReader.h"
#include "library/RestoreJob.h"
#include "link/PedalFamily.h"
#include "support/BackupFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <map>
#include <sys/statfs.h>

namespace {

// The view stores every progress report in order. It keeps only the last row per bank, so
// m_rows.size() counts the distinct banks that got a row.
class CRecordedView : public IRestoreView {
public:
    void SetBackupProgress(const CBackupProgress& progress) override { m_aProgress.push_back(progress); }
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_rows[bank] = name + u'|' + duration;
    }
    std::vector<CBackupProgress> m_aProgress;
    std::map<int, QString> m_rows;
};

// Only this bank's part of a folder snapshot.
CFolderSnapshot BankPart(const CFolderSnapshot& snapshot, int bank)
{
    CFolderSnapshot part;
    // The empty root gives the bank's relative folder. The trailing "/" keeps, for example,
    // "BANK1/" from also matching the files of "BANK10/".
    const QString prefix = BankFolderPath({}, bank) + u'/';
    for (const auto& [path, bytes] : snapshot) {
        if (path.startsWith(prefix))
            part[path] = bytes;
    }
    return part;
}

// SetUp builds pedal 1, snapshots it and backs it up. It then replaces the volume with pedal 2 and
// names bank 7, so every test starts from a changed pedal (m_changed), a good backup and the
// original to compare with (m_original).
class Restore : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.path() + "/volume/";
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 1));
        m_original = SnapshotFolder(m_strRoot);
        CBackupRequest request;
        request.root = m_strRoot;
        request.targetFolder = m_dir.path() + "/backups";
        CRecordedView progress;
        const CBackupOutcome outcome = CBackupJob(request, progress).Run();
        ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
        m_strBackup = outcome.folder;
        // The pedal now holds other loops: every bank's samples and names differ,
        // and bank 7 got a name.
        QDir(m_strRoot).removeRecursively();
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
        ASSERT_TRUE(WriteLoopName(m_strRoot, 7, "Named later").Succeeded());
        m_changed = SnapshotFolder(m_strRoot);
    }
    // Passing nullopt for banks asks for every bank the backup holds.
    CRestoreOutcome RunRestore(std::optional<std::vector<int>> banks = std::nullopt)
    {
        CRestoreJob job({m_strBackup, m_strRoot, std::move(banks)}, m_view);
        return job.Run();
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strBackup;
    CFolderSnapshot m_original;
    CFolderSnapshot m_changed;
    CRecordedView m_view;
};

TEST_F(Restore, FullPedalComesBackByteForByte)
{
    const CRestoreOutcome outcome = RunRestore();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    // All 11 banks, 0 to 10, come back, with 32 files copied.
    EXPECT_EQ(outcome.restored, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(outcome.files, 32);
    // Bank 7's later name went with it: the backup's bank 7 had none.
    EXPECT_EQ(SnapshotFolder(m_strRoot), m_original);
    ASSERT_EQ(m_view.m_rows.size(), 11u);
    EXPECT_EQ(m_view.m_rows[0], FullPedalName(0, 1) + "|00:00:00");
    EXPECT_EQ(m_view.m_rows[4], FullPedalName(4, 1) + "|00:00:00");   // the kind-1 header variant
    EXPECT_EQ(m_view.m_rows[7], "LOOPER|00:00:00");
    // The check of the backup, then the copy, each ends complete.
    ASSERT_FALSE(m_view.m_aProgress.empty());
    // The last report made while checking must cover all 32 files, which shows the whole backup is
    // checked before the copy's reports begin.
    const auto lastCheck = std::find_if(m_view.m_aProgress.rbegin(), m_view.m_aProgress.rend(),
                                        [](const CBackupProgress& p) { return p.checking; });
    ASSERT_NE(lastCheck, m_view.m_aProgress.rend());
    EXPECT_EQ(lastCheck->filesDone, 32);
    const CBackupProgress& last = m_view.m_aProgress.back();
    EXPECT_FALSE(last.checking);
    EXPECT_EQ(last.filesDone, 32);
    EXPECT_EQ(last.bytesDone, last.bytesTotal);
}

TEST_F(Restore, ChosenBanksOnlyAndBanksTheBackupLacks)
{
    // Banks asked for out of order and twice come back sorted and unique: {5, 0, 3, 5} gives {0,
    // 3, 5}.
    CRestoreOutcome outcome = RunRestore(std::vector<int>{5, 0, 3, 5});
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_EQ(outcome.restored, (std::vector<int>{0, 3, 5}));
    const CFolderSnapshot now = SnapshotFolder(m_strRoot);
    for (int bank = 0; bank < kBankCount; ++bank) {
        SCOPED_TRACE(bank);
        const bool chosen = bank == 0 || bank == 3 || bank == 5;
        EXPECT_EQ(BankPart(now, bank), BankPart(chosen ? m_original : m_changed, bank));
    }
    EXPECT_EQ(m_view.m_rows.size(), 3u);

    // A backup of banks 2 and 9 only leaves the other banks alone.
    QDir(m_strRoot).removeRecursively();
    ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
    // Both the bank folders and their manifest entries are removed, so the backup holds banks 2
    // and 9 only and still agrees with its manifest.
    for (int bank : {0, 1, 3, 4, 5, 6, 7, 8, 10})
        ASSERT_TRUE(QDir(m_strBackup + '/' + BankFolderPath({}, bank)).removeRecursively());
    QFile manifestFile(m_strBackup + "/manifest.json");
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    CBackupManifest manifest;
    ASSERT_TRUE(ParseManifest(manifestFile.readAll(), manifest).Succeeded());
    manifestFile.close();
    std::erase_if(manifest.files, [](const CBackupFileEntry& f) { return f.bank != 2 && f.bank != 9; });
    ASSERT_TRUE(WriteBytes(m_strBackup + "/manifest.json", ManifestJson(manifest)));
    const CFolderSnapshot before = SnapshotFolder(m_strRoot);
    outcome = RunRestore();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_EQ(outcome.restored, (std::vector<int>{2, 9}));
    const CFolderSnapshot after = SnapshotFolder(m_strRoot);
    for (int bank = 0; bank < kBankCount; ++bank) {
        SCOPED_TRACE(bank);
        // Every other bank must equal its state before this restore, not the original.
        EXPECT_EQ(BankPart(after, bank), BankPart(bank == 2 || bank == 9 ? m_original : before, bank));
    }
    // Asking for a bank the backup does not hold writes nothing.
    outcome = RunRestore(std::vector<int>{2, 4});
    // One missing bank refuses the whole request, so bank 2 is not written either.
    EXPECT_EQ(outcome.result.Cause(), "bank 4: the backup does not hold it");
    EXPECT_EQ(SnapshotFolder(m_strRoot), after);
}

TEST_F(Restore, DamagedBackupsAreRefusedAndThePedalIsUntouched)
{
    struct Case {
        const char* name;
        std::function<void(const QString& backup)> damage;
        const char* cause;
    };
    // editManifest parses the manifest, applies the edit and writes it back, so each manifest case
    // changes just one field.
    const auto editManifest = [](const QString& backup, const std::function<void(CBackupManifest&)>& edit) {
        QFile file(backup + "/manifest.json");
        CBackupManifest manifest;
        if (!file.open(QIODevice::ReadOnly) || ParseManifest(file.readAll(), manifest).Failed())
            ADD_FAILURE() << "no manifest to edit";
        file.close();
        edit(manifest);
        WriteBytes(backup + "/manifest.json", ManifestJson(manifest));
    };
    // Before each case the backup is rebuilt from the good snapshot. The restore must then fail
    // before writing anything.
    const Case cases[] = {
        {"one byte changed",
         [](const QString& b) {
             QByteArray bytes = ReadBytes(b + "/BANK9/Looper.wav");
             // Only the lowest bit of the middle byte is flipped, so the size stays the same and
             // only the hash can catch the change.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
             WriteBytes(b + "/BANK9/Looper.wav", bytes);
         },
         "BANK9/Looper.wav: damaged: its SHA-256 differs"},
        {"one file missing", [](const QString& b) { QFile::remove(b + "/BANK0/Wav.inf"); }, "BANK0/Wav.inf: missing"},
        {"file cut short",
         [](const QString& b) { QFile(b + "/BANK10/10.htn").resize(31); },
         "BANK10/10.htn: damaged: 31 bytes, not 32"},
        {"manifest size edited",
         [&](const QString& b) { editManifest(b, [](CBackupManifest& m) { m.files[5].size += 1; }); },
         "BANK1/1.htn: damaged: 32 bytes, not 33"},
        {"manifest hash edited",
         [&](const QString& b) { editManifest(b, [](CBackupManifest& m) { m.files[3].sha256[0] = m.files[3].sha256[0] == 'a' ? 'b' : 'a'; }); },
         "BANK1/Looper.wav: damaged: its SHA-256 differs"},
        {"manifest path outside",
         [&](const QString& b) { editManifest(b, [](CBackupManifest& m) { m.files[0].path = "../volume/BANK0/Looper.wav"; }); },
         "is not a bank file"},
        {"manifest not JSON", [](const QString& b) { WriteBytes(b + "/manifest.json", "{\"format\": 1,"); }, "not JSON"},
        {"manifest missing", [](const QString& b) { QFile::remove(b + "/manifest.json"); }, "manifest.json: missing"},
        {"bank folder is a link",
         [](const QString& b) {
             QDir(b + "/BANK3").removeRecursively();
             QFile::link(b + "/BANK2", b + "/BANK3");
         },
         "BANK3: not a folder"},
        {"loop is a link",
         [](const QString& b) {
             QFile::remove(b + "/BANK6/Looper.wav");
             QFile::link(b + "/BANK5/Looper.wav", b + "/BANK6/Looper.wav");
         },
         "BANK6/Looper.wav: missing"},
    };
    const CFolderSnapshot good = SnapshotFolder(m_strBackup);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_strBackup).removeRecursively();
        for (const auto& [path, bytes] : good) {
            // Snapshot keys that end in "/" are folders, and every other key is a file with its
            // bytes.
            if (path.endsWith('/'))
                QDir().mkpath(m_strBackup + '/' + path);
            else
                WriteBytes(m_strBackup + '/' + path, bytes);
        }
        c.damage(m_strBackup);
        const CRestoreOutcome outcome = RunRestore();
        ASSERT_TRUE(outcome.result.Failed());
        EXPECT_TRUE(outcome.restored.empty());
        EXPECT_TRUE(outcome.result.Cause().contains(QString::fromUtf8(c.cause))) << outcome.result.Cause().toStdString();
        EXPECT_EQ(SnapshotFolder(m_strRoot), m_changed);
    }
    // No bank row was set in any case, so no bank was written.
    EXPECT_TRUE(m_view.m_rows.empty());
}

// Chosen banks are checked for themselves: a damaged bank that was not
// chosen refuses nothing and is named with its cause; chosen, or with every
// bank, it refuses the restore.
TEST_F(Restore, ChosenBanksAreNotRefusedForDamagedOthers)
{
    QByteArray loop = ReadBytes(m_strBackup + "/BANK9/Looper.wav");
    loop[loop.size() / 2] = char(loop[loop.size() / 2] ^ 1);
    ASSERT_TRUE(WriteBytes(m_strBackup + "/BANK9/Looper.wav", loop));
    // Bank 9's loop is damaged and bank 6 is gone, and neither is among the banks chosen below.
    ASSERT_TRUE(QDir(m_strBackup + "/BANK6").removeRecursively());

    CRestoreOutcome outcome = RunRestore(std::vector<int>{0, 3});
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_EQ(outcome.restored, (std::vector<int>{0, 3}));
    // Damaged banks that were not chosen are listed in bank order, each with its own cause.
    ASSERT_EQ(outcome.damagedOthers.size(), 2u);
    EXPECT_EQ(outcome.damagedOthers[0].bank, 6);
    EXPECT_EQ(outcome.damagedOthers[0].cause.Cause(), "BANK6: missing");
    EXPECT_EQ(outcome.damagedOthers[1].bank, 9);
    EXPECT_EQ(outcome.damagedOthers[1].cause.Cause(), "BANK9/Looper.wav: damaged: its SHA-256 differs");
    const CFolderSnapshot now = SnapshotFolder(m_strRoot);
    for (int bank = 0; bank < kBankCount; ++bank) {
        SCOPED_TRACE(bank);
        EXPECT_EQ(BankPart(now, bank), BankPart(bank == 0 || bank == 3 ? m_original : m_changed, bank));
    }
    // The check still ran over every file: the progress reached the whole backup.
    const auto lastCheck = std::find_if(m_view.m_aProgress.rbegin(), m_view.m_aProgress.rend(),
                                        [](const CBackupProgress& p) { return p.checking; });
    ASSERT_NE(lastCheck, m_view.m_aProgress.rend());
    // The check still covered every file, not only those of banks 0 and 3.
    EXPECT_EQ(lastCheck->filesDone, lastCheck->filesTotal);

    const struct {
        const char* name;
        std::optional<std::vector<int>> banks;
        const char* cause;
    } refused[] = {
        {"the damaged bank chosen", std::vector<int>{3, 9}, "BANK9/Looper.wav: damaged: its SHA-256 differs"},
        {"every bank", std::nullopt, "BANK6: missing"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        outcome = RunRestore(c.banks);
        EXPECT_FALSE(outcome.verified);
        EXPECT_EQ(outcome.result.Cause(), QString::fromUtf8(c.cause));
        EXPECT_TRUE(outcome.restored.empty());
        EXPECT_EQ(SnapshotFolder(m_strRoot), now);
    }
}

TEST_F(Restore, CountsTheLoopsItReplaces)
{
    // Bank 3's loop is removed from the pedal. Of banks 1, 3 and 8, only two loops are there to be
    // replaced.
    ASSERT_TRUE(QFile::remove(LoopWavPath(m_strRoot, 3)));
    CRestoreJob job({m_strBackup, m_strRoot, std::vector<int>{1, 3, 8}}, m_view);
    ASSERT_TRUE(job.Verify().Succeeded());
    EXPECT_EQ(job.Banks(), (std::vector<int>{1, 3, 8}));
    EXPECT_EQ(job.LoopsToReplace(), 2);
    EXPECT_EQ(SnapshotFolder(m_strRoot).count(LoopWavPath({}, 3)), 0u);   // Verify wrote nothing
}

TEST_F(Restore, ABackupWithoutFilesHoldsNoLoops)
{
    CBackupManifest manifest;
    ASSERT_TRUE(ParseManifest(ReadBytes(m_strBackup + "/manifest.json"), manifest).Succeeded());
    // The manifest keeps its other fields but lists no files.
    manifest.files.clear();
    ASSERT_TRUE(WriteBytes(m_strBackup + "/manifest.json", ManifestJson(manifest)));
    const CRestoreOutcome outcome = RunRestore();
    EXPECT_EQ(outcome.result.Cause(), "the backup holds no loops");
    EXPECT_FALSE(outcome.verified);
    EXPECT_TRUE(outcome.restored.empty());
    EXPECT_EQ(SnapshotFolder(m_strRoot), m_changed);
}

// The volume checked is the volume written: after the check (and the
// question the window asks there) a volume that went away, or another one in
// its place, is not written to, and no folder of it is made again.
TEST_F(Restore, AVolumeGoneAfterTheCheckIsNotWritten)
{
    // The root is a link to the volume's folder, so that the test can put another file system in its place.
    const QString volume = m_dir.path() + "/mounted";
    // The volume's folder is moved, and the root path becomes a link to it, so a case can later
    // repoint or remove that link.
    ASSERT_TRUE(QDir().rename(m_strRoot, volume));
    const QString link = m_dir.path() + "/volume";
    ASSERT_TRUE(QFile::link(volume, link));
    // A folder under /dev/shm is expected to be on another file system. If it cannot be made, the
    // case that needs it is skipped.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/trellan-restore-XXXXXX"));
    struct Case {
        const char* name;
        std::function<bool()> change;   // after the check
        bool otherFileSystem;
    };
    const Case cases[] = {
        {"volume and mount folder gone", [&] { return QFile::remove(link); }, false},
        {"an empty folder on another file system in its place",
         [&] { return QFile::remove(link) && QFile::link(elsewhere.path(), link); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GTEST_SKIP ends the whole test at this point, not just this case.
        if (c.otherFileSystem && !elsewhere.isValid())
            GTEST_SKIP() << "no /dev/shm";
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(volume, link));
        // The fourth field is the loop header. nullopt leaves each loop's header as it is in the
        // backup.
        CRestoreJob job({m_strBackup, m_strRoot, std::nullopt, std::nullopt}, m_view);
        ASSERT_TRUE(job.Verify().Succeeded());
        ASSERT_TRUE(c.change());
        const CRestoreOutcome outcome = job.Run();
        // The failure is met at the first bank, BANK0, so no bank is restored.
        EXPECT_EQ(outcome.result.Cause(), "BANK0: " + CRestoreJob::VolumeGoneText());
        EXPECT_TRUE(outcome.restored.empty());
        // The real volume is unchanged, and the folder put in its place stays empty. When the link
        // is simply gone, the root is not made again.
        EXPECT_EQ(SnapshotFolder(volume), m_changed);
        if (c.otherFileSystem)
            EXPECT_EQ(SnapshotFolder(elsewhere.path()), CFolderSnapshot());
        else
            EXPECT_FALSE(QFileInfo::exists(m_strRoot));
    }
}

// A bank folder's parent is never made: a volume whose root is missing is not made again.
TEST_F(Restore, TheVolumeRootIsNeverMade)
{
    // The whole volume root is removed before the restore.
    ASSERT_TRUE(QDir(m_strRoot).removeRecursively());
    const CRestoreOutcome outcome = RunRestore();
    EXPECT_TRUE(outcome.result.Failed());
    EXPECT_TRUE(outcome.restored.empty());
    EXPECT_FALSE(QFileInfo::exists(m_strRoot));
}

// Loops are written with the header of the pedal's kind (kind 1's differs),
// the samples unchanged, and checked against the backup all the same.
TEST_F(Restore, LoopHeadersAreMadeForThePedalsKind)
{
    struct Case {
        std::optional<int> kind;
        int converted;
    };
    // By the expected counts, kind RAW_HID's header differs from the backup's for ten loops, while
    // the other two kinds differ only at bank 4. With no kind given, nothing is converted.
    const Case cases[] = {{KIND_RAW_HID, 10}, {KIND_CMD_HANDSHAKE, 1}, {KIND_CMD_DIRECT, 1}, {std::nullopt, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.value_or(0));
        QDir(m_strRoot).removeRecursively();
        ASSERT_TRUE(MakeFullPedal(m_strRoot, 2));
        // With no kind, header stays nullopt and each loop is expected to keep its own header:
        // kind 1's variant at bank 4 and Pcm32 elsewhere.
        const std::optional<ELoopHeader> header = c.kind ? std::optional(LoopHeaderOf(*c.kind)) : std::nullopt;
        CRestoreJob job({m_strBackup, m_strRoot, std::nullopt, header}, m_view);
        const CRestoreOutcome outcome = job.Run();
        ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
        EXPECT_EQ(outcome.headersConverted, c.converted);
        const CFolderSnapshot now = SnapshotFolder(m_strRoot);
        for (int bank = 0; bank < kBankCount; ++bank) {
            SCOPED_TRACE(bank);
            const QString loop = LoopWavPath({}, bank);
            const QByteArray original = m_original.at(loop);
            const QByteArray written = now.at(loop);
            ASSERT_EQ(written.size(), original.size());
            const ELoopHeader variant = header.value_or(bank == 4 ? ELoopHeader::Stated24 : ELoopHeader::Pcm32);
            // The data length given to the header is the file size minus the fixed header size.
            const auto length = static_cast<std::uint32_t>(original.size() - kLooperWavHeaderSize);
            EXPECT_EQ(written.left(kLooperWavHeaderSize), LooperWavHeader(length, variant));
            EXPECT_EQ(written.mid(kLooperWavHeaderSize), original.mid(kLooperWavHeaderSize));
            EXPECT_EQ(now.at(WavInfoPath({}, bank)), m_original.at(WavInfoPath({}, bank)));
            WavInfo info;
            // Each written loop must still read as a valid bank loop.
            EXPECT_EQ(ReadWavFile(m_strRoot + loop, info, false, WavAccept::BankLoop), WAV_OK);
        }
    }
}

// A loop whose header is none the program writes is copied as it is.
TEST_F(Restore, OtherLoopHeadersAreLeftAlone)
{
    QByteArray loop = ReadBytes(m_strBackup + "/BANK2/Looper.wav");
    // Byte 20 is the format field of a standard WAV header. The backup's hash is then updated
    // below so the check passes and only the header differs.
    loop[20] = 3;   // format 3 (float): not a header the program writes
    ASSERT_TRUE(WriteBytes(m_strBackup + "/BANK2/Looper.wav", loop));
    CBackupManifest manifest;
    ASSERT_TRUE(ParseManifest(ReadBytes(m_strBackup + "/manifest.json"), manifest).Succeeded());
    for (CBackupFileEntry& file : manifest.files) {
        if (file.path == "BANK2/Looper.wav")
            file.sha256 = QCryptographicHash::hash(loop, QCryptographicHash::Sha256).toHex();
    }
    ASSERT_TRUE(WriteBytes(m_strBackup + "/manifest.json", ManifestJson(manifest)));
    CRestoreJob job({m_strBackup, m_strRoot, std::vector<int>{2}, LoopHeaderOf(KIND_RAW_HID)}, m_view);
    const CRestoreOutcome outcome = job.Run();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    EXPECT_EQ(outcome.headersConverted, 0);
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 2)), loop);
}

TEST_F(Restore, EveryFileIsReadBackFromTheDisk)
{
    const CRestoreOutcome outcome = RunRestore();
    ASSERT_TRUE(outcome.result.Succeeded()) << outcome.result.Cause().toStdString();
    struct statfs info {};
    ASSERT_EQ(::statfs(QFile::encodeName(m_strRoot).constData(), &info), 0);
    // The read back from disk is expected only when the volume is not on tmpfs.
    EXPECT_EQ(outcome.readBackFromDisk, info.f_type != TMPFS_MAGIC);
}

// A backup file changed between the check and the copy is named as such,
// and its bank keeps its files.
TEST_F(Restore, ABackupChangedAfterTheCheckIsRefusedAtItsBank)
{
    CRestoreJob job({m_strBackup, m_strRoot, std::nullopt, std::nullopt}, m_view);
    // Verify runs first, and the backup is changed only afterwards. Banks 0 to 8 are restored,
    // bank 9 is refused for the change, and bank 10, after it, keeps the changed pedal's files.
    ASSERT_TRUE(job.Verify().Succeeded());
    QByteArray loop = ReadBytes(m_strBackup + "/BANK9/Looper.wav");
    loop[loop.size() / 2] = char(loop[loop.size() / 2] ^ 1);
    ASSERT_TRUE(WriteBytes(m_strBackup + "/BANK9/Looper.wav", loop));
    const CRestoreOutcome outcome = job.Run();
    EXPECT_EQ(outcome.result.Cause(), "BANK9/Looper.wav: damaged: changed since it was checked");
    EXPECT_EQ(outcome.restored, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const CFolderSnapshot now = SnapshotFolder(m_strRoot);
    EXPECT_EQ(BankPart(now, 9), BankPart(m_changed, 9));
    EXPECT_EQ(BankPart(now, 10), BankPart(m_changed, 10));
    EXPECT_EQ(BankPart(now, 8), BankPart(m_original, 8));
}

}  // namespace
