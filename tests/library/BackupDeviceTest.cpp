// SPDX-License-Identifier: GPL-3.0-or-later
// Backups and restores onto a disk that stores a byte wrong (bad_flash_fs, a
// FUSE file system whose page cache holds the bytes as written): only a
// check that reads past the cache finds the fault, and it names the file.
#include "library/BackupJob.h"
#include "library/BankPaths.h"
#include "library/RestoreJob.h"
#include "support/BackupFixtures.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Bank 9's loop of MakeFullPedal is the only bank file this long.
constexpr qint64 kBadOffset = 3 * 4096 + 5;

class CNoView : public IRestoreView {
public:
    void SetBackupProgress(const CBackupProgress&) override {}
    void SetBankRow(int, const QString&, const QString&) override {}
};

class BadFlash : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strBacking = m_dir.path() + "/backing";
        m_strMount = m_dir.path() + "/mount";
        ASSERT_TRUE(QDir().mkpath(m_strBacking));
        ASSERT_TRUE(QDir().mkpath(m_strMount));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BAD_FLASH_NAME", "Looper.wav");
        env.insert("BAD_FLASH_OFFSET", QString::number(kBadOffset));
        m_fs.setProcessEnvironment(env);
        m_fs.setProcessChannelMode(QProcess::ForwardedChannels);
        m_fs.start(QStringLiteral(BAD_FLASH_FS), {m_strBacking, m_strMount});
        ASSERT_TRUE(m_fs.waitForStarted());
        // Mounted once the folder is on another device than its parent.
        struct stat parent {};
        ASSERT_EQ(::stat(QFile::encodeName(m_dir.path()).constData(), &parent), 0);
        for (int tries = 0; tries < 3000 && m_fs.state() == QProcess::Running; ++tries) {
            struct stat mount {};
            if (::stat(QFile::encodeName(m_strMount).constData(), &mount) == 0 && mount.st_dev != parent.st_dev)
                return;
            QThread::msleep(10);
        }
        FAIL() << "bad_flash_fs did not mount (needs /dev/fuse)";
    }
    void TearDown() override
    {
        if (m_fs.state() == QProcess::Running) {
            QProcess::execute("fusermount", {"-u", "-z", m_strMount});
            if (!m_fs.waitForFinished(30000))
                m_fs.kill();
        }
    }

    QTemporaryDir m_dir;
    QString m_strBacking;
    QString m_strMount;
    QProcess m_fs;
};

// The double behaves as the fault it stands for: the cache keeps the bytes
// written, the disk holds one changed.
TEST_F(BadFlash, TheCacheHidesWhatTheDiskHolds)
{
    QByteArray bytes(64 * 1024, 'x');
    ASSERT_TRUE(WriteBytes(m_strMount + "/Looper.wav", bytes));
    EXPECT_EQ(ReadBytes(m_strMount + "/Looper.wav"), bytes);
    QByteArray stored = bytes;
    stored[kBadOffset] = char(stored[kBadOffset] ^ 1);
    EXPECT_EQ(ReadBytes(m_strBacking + "/Looper.wav"), stored);
}

TEST_F(BadFlash, ABackupOntoItFailsWithTheFileNamed)
{
    const QString root = m_dir.path() + "/volume/";
    ASSERT_TRUE(MakeFullPedal(root));
    CBackupRequest request;
    request.root = root;
    request.targetFolder = m_strMount + "/backups";
    CNoView view;
    const CBackupOutcome outcome = CBackupJob(request, view).Run();
    EXPECT_EQ(outcome.result.Cause(), "BANK9/Looper.wav: read back from the disk: the bytes differ from those written");
    EXPECT_TRUE(outcome.folder.isEmpty());
    EXPECT_TRUE(QDir(request.targetFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(BadFlash, ARestoreOntoItKeepsTheBanksOldFiles)
{
    // The backup, from a sound disk; the pedal on the bad one.
    const QString source = m_dir.path() + "/volume/";
    ASSERT_TRUE(MakeFullPedal(source, 1));
    CBackupRequest request;
    request.root = source;
    request.targetFolder = m_dir.path() + "/backups";
    CNoView view;
    const CBackupOutcome backup = CBackupJob(request, view).Run();
    ASSERT_TRUE(backup.result.Succeeded()) << backup.result.Cause().toStdString();
    const QString pedal = m_strMount + "/";
    ASSERT_TRUE(MakeFullPedal(pedal, 2));
    const CFolderSnapshot before = SnapshotFolder(m_strBacking);

    CRestoreJob job({backup.folder, pedal, std::nullopt, std::nullopt}, view);
    const CRestoreOutcome outcome = job.Run();
    EXPECT_EQ(outcome.result.Cause(), "BANK9/Looper.wav: read back from the disk: the bytes differ from those written");
    EXPECT_EQ(outcome.restored, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const CFolderSnapshot after = SnapshotFolder(m_strBacking);
    for (const QString& file : {LoopWavPath({}, 9), WavInfoPath({}, 9), LoopNamePath({}, 9)})
        EXPECT_EQ(after.at(file), before.at(file)) << file.toStdString();
    EXPECT_EQ(after.at(LoopWavPath({}, 0)), ReadBytes(backup.folder + "/BANK0/Looper.wav"));
    EXPECT_EQ(QDir(m_strBacking + "/BANK9").entryList(QDir::Files | QDir::Hidden).size(), 3);   // no pending file left
}

}  // namespace
