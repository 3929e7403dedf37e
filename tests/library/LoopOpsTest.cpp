// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankPaths.h"
#include "library/LoopOps.h"
#include "library/PendingFile.h"
#include "support/StoppedProcess.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// File-system rights of the user "nobody" on this thread while `work` runs,
// when the test runs as root (root's rights would let every write through).
class CAsUserNobody {
public:
    template <typename Work>
    auto Run(Work work)
    {
        // Only root switches its file-system uid. Any other user already lacks the rights the test
        // needs, such as writing into a 0555 folder, so work runs with that user's own rights and
        // gives the same failures.
        const bool root = ::geteuid() == 0;
        if (root)
            ::setfsuid(65534);
        // Run calls work exactly once and passes its result through. The uid is switched only
        // around this call, so setup and checks outside it keep the test's own rights.
        auto result = work();
        if (root)
            ::setfsuid(0);
        return result;
    }
};

// A 64 KiB tmpfs at `path` while the object lives; root only.
class CSmallTmpfs {
public:
    // The folder must exist before it can serve as a mount point, so it is made first. If the
    // mount fails, for example when the test is not root, m_bMounted stays false and the object
    // does nothing more.
    explicit CSmallTmpfs(const QString& path) : m_strPath(path)
    {
        QDir().mkpath(path);
        // The 64k size lets a larger copy run out of space. Mode 0777 lets the "nobody" fsuid
        // create the file there, so the failure comes from the full file system rather than from a
        // denied permission.
        m_bMounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=64k,mode=0777") == 0;
    }
    ~CSmallTmpfs()
    {
        // The unmount is a lazy detach and is done only for a mount this object made. It happens
        // while the object is destroyed, before the fixture's temporary folder is removed.
        if (m_bMounted)
            ::umount2(QFile::encodeName(m_strPath).constData(), MNT_DETACH);
    }
    bool IsMounted() const { return m_bMounted; }
    QString Path() const { return m_strPath; }

private:
    QString m_strPath;
    bool m_bMounted = false;
};

// 40 units are cut to 30. Twenty-nine x plus the clef make 31 units: a cut at 30 would split the
// clef's two units, so only the 29 x stay. Twenty-eight x plus the clef plus y also make 31 units,
// and a cut at 30 keeps the clef whole.
TEST(LimitRenameText, KeepsThirtyUnitsWithoutHalfCharacters)
{
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");   // U+1D11E, two UTF-16 units
    EXPECT_EQ(LimitRenameText(QString(40, 'x')), QString(30, 'x'));
    EXPECT_EQ(LimitRenameText("Solo"), "Solo");
    EXPECT_EQ(LimitRenameText(QString(29, 'x') + clef), QString(29, 'x'));
    EXPECT_EQ(LimitRenameText(QString(28, 'x') + clef + "y"), QString(28, 'x') + clef);
}

// Each test gets a volume root that SetUp does not create, and an outside folder with two files.
// Links in the tests point at those files, and ExpectOutsideIntact proves no deletion went through
// a link.
class LoopFolders : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The root is left unmade so that DeleteBankFailsWhenTheFolderCannotBeMade finds no
        // volume. Tests that need it call mkpath themselves or let WriteBytes make the folders.
        m_strRoot = m_dir.path() + "/volume/";
        m_strOutside = m_dir.path() + "/outside/";
        ASSERT_TRUE(WriteBytes(m_strOutside + "keep.txt", "keep"));
        ASSERT_TRUE(WriteBytes(m_strOutside + "sub/deep.txt", "deep"));
    }
    void ExpectOutsideIntact() const
    {
        EXPECT_EQ(ReadBytes(m_strOutside + "keep.txt"), "keep");
        EXPECT_EQ(ReadBytes(m_strOutside + "sub/deep.txt"), "deep");
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strOutside;
};

// The bank holds a hidden file, nested folders, a link to a folder, a link to a file and a
// dangling link. All of them must go, while the files the links point at stay.
TEST_F(LoopFolders, DeleteFolderTreeRemovesEverythingButFollowsNoLink)
{
    const QString bank = BankFolderPath(m_strRoot, 5);
    ASSERT_TRUE(WriteBytes(bank + "/Looper.wav", "audio"));
    ASSERT_TRUE(WriteBytes(bank + "/.hidden", "h"));
    ASSERT_TRUE(WriteBytes(bank + "/a/b/c/file", "nested"));
    ASSERT_TRUE(QFile::link(m_strOutside, bank + "/dirlink"));
    ASSERT_TRUE(QFile::link(m_strOutside + "keep.txt", bank + "/a/filelink"));
    ASSERT_TRUE(QFile::link(m_strOutside + "gone", bank + "/broken"));

    EXPECT_TRUE(DeleteFolderTree(bank));
    EXPECT_FALSE(QFileInfo::exists(bank));
    ExpectOutsideIntact();
}

// Here the bank path itself is a link to the outside folder. Removing it must take away only the
// link, not the tree it points at.
TEST_F(LoopFolders, DeleteFolderTreeOnALinkRemovesOnlyTheLink)
{
    ASSERT_TRUE(QDir().mkpath(m_strRoot));
    const QString bank = BankFolderPath(m_strRoot, 1);
    ASSERT_TRUE(QFile::link(m_strOutside, bank));
    EXPECT_TRUE(DeleteFolderTree(bank));
    EXPECT_FALSE(QFileInfo(bank).isSymLink());
    ExpectOutsideIntact();
}

// A folder that does not exist is reported as a failure, not as a trivial success.
TEST_F(LoopFolders, DeleteFolderTreeOfAMissingFolderFails)
{
    EXPECT_FALSE(DeleteFolderTree(BankFolderPath(m_strRoot, 2)));
}

// Whatever is at the bank path first, whether files, nothing at all or a link, DeleteBank must end
// with a real, empty folder there. Nothing outside the bank may change.
TEST_F(LoopFolders, DeleteBankLeavesAnEmptyFolder)
{
    struct Case {
        const char* label;
        std::function<void(const QString& bank)> prepare;
    };
    const Case cases[] = {
        {"loop_files", [](const QString& bank) {
             ASSERT_TRUE(WriteBytes(bank + "/Looper.wav", "audio"));
             ASSERT_TRUE(WriteBytes(bank + "/5.htn", "name"));
             ASSERT_TRUE(WriteBytes(bank + "/other/x", "x"));
         }},
        {"no_folder_yet", [](const QString&) {}},
        {"folder_is_a_link", [this](const QString& bank) {
             ASSERT_TRUE(QFile::link(m_strOutside, bank));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(QDir().mkpath(m_strRoot));
        const QString bank = BankFolderPath(m_strRoot, 5);
        QDir().rmdir(bank);   // the empty folder the previous case left
        c.prepare(bank);
        EXPECT_TRUE(DeleteBank(m_strRoot, 5).Succeeded());
        EXPECT_TRUE(QFileInfo(bank).isDir());
        EXPECT_FALSE(QFileInfo(bank).isSymLink());
        // Hidden and system entries are counted too, so a leftover dot file or dangling link would
        // make the folder count as not empty.
        EXPECT_TRUE(QDir(bank).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        ExpectOutsideIntact();
    }
}

TEST_F(LoopFolders, DeleteBankFailsWhenTheFolderCannotBeMade)
{
    // No volume root at all.
    EXPECT_TRUE(DeleteBank(m_strRoot, 5).Failed());
}

// The check ignores case and looks only at the last path component: a ".wav" in a folder name does
// not count, a trailing ".bak" hides it, and a file named only ".wav" counts.
TEST(WavExtension, TextAfterTheLastDot)
{
    const std::pair<const char*, bool> cases[] = {
        {"/home/u/take1.wav", true}, {"/home/u/take1.WaV", true}, {"/home/u/take1.mp3", false},
        {"/home/u/take1", false}, {"/home/u.wav/take1", false}, {"/home/u/take1.wav.bak", false},
        {"/home/u/.wav", true},
    };
    for (const auto& [path, wav] : cases)
        EXPECT_EQ(HasWavExtension(QString::fromUtf8(path)), wav) << path;
}

// The name offered for an export is one name in the folder shown: nothing a
// chooser reads as a list or a path, nothing a file system hides or trims.
TEST(ExportFileName, ReplacesWhatAChooserOrFileSystemReadsOtherwise)
{
    struct Case {
        QString loopName;
        int bank;
        QString offered;
    };
    // Slash, colon, quotes, angle brackets, question mark, star, backslash, pipe, tab, newline and
    // DEL each become "_", and so does each multi-byte control or separator character in the bidi
    // case. Leading dots and spaces become "_", so " . lead" gives "___lead", while dots in the
    // middle stay. A name already ending in .wav gets no second one, and an empty name gives "bank
    // N".
    const Case cases[] = {
        {"Song", 3, "Song.wav"},
        {"Song \"A\"", 3, "Song _A_.wav"},
        {"AC/DC: take 2 \"live\" <x>?*", 3, "AC_DC_ take 2 _live_ _x___.wav"},
        {"a\\b|c", 3, "a_b_c.wav"},
        {"tab\there\nnew\x7f" "del", 3, "tab_here_new_del.wav"},
        {QString::fromUtf8("bidi\xE2\x80\xAEtxt line\xE2\x80\xA8sep"), 3, "bidi_txt line_sep.wav"},
        {"..hidden", 3, "__hidden.wav"},
        {" . lead", 3, "___lead.wav"},
        {"mid . dots", 3, "mid . dots.wav"},
        {"take.wav", 3, "take.wav"},
        {"wav", 3, "wav.wav"},
        {QString::fromUtf8("Intro \xC3\xA9t\xC3\xA9 \xE2\x99\xAA"), 3, QString::fromUtf8("Intro \xC3\xA9t\xC3\xA9 \xE2\x99\xAA.wav")},
        {"", 7, "bank 7.wav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFileName(c.loopName, c.bank), c.offered) << c.loopName.toStdString();
}

TEST_F(LoopFolders, ExportCopiesOrSaysWhyNot)
{
    // 15 bytes repeated 1000 times make 15,000 bytes.
    const QByteArray audio = QByteArray("RIFF-loop-bytes").repeated(1000);
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), audio));
    const QString out = m_dir.path() + "/out/";
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(WriteBytes(out + "existing.wav", "old"));

    struct Case {
        int bank;
        QString target;
        ExportResult result;
        QByteArray afterwards;   // target content afterwards, empty: no file
    };
    // An existing target is overwritten and counts as Done. In each failing case the target
    // afterwards holds nothing, which means ReadBytes returns an empty array, except that
    // existing.wav now holds the audio.
    const Case cases[] = {
        {3, out + "take1.wav", ExportResult::Done, audio},
        {3, out + "existing.wav", ExportResult::Done, audio},
        {3, out + "take1.mp3", ExportResult::NotWav, {}},
        {4, out + "empty.wav", ExportResult::SourceMissing, {}},
        {3, out + "missing-folder/take.wav", ExportResult::CopyFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const CExportOutcome outcome = ExportLoop(m_strRoot, c.bank, c.target);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(ReadBytes(c.target), c.afterwards);
        // A copy says where it went.
        EXPECT_EQ(ExportResultText(outcome, c.target) == "Done! The loop was copied to " + c.target,
                  c.result == ExportResult::Done);
    }
    // Only take1.wav and existing.wav may be left in the folder. Any temporary file left by a copy
    // would raise the count above 2.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);   // no temporary files left
}

TEST_F(LoopFolders, FailedExportKeepsTheExistingFile)
{
    // The source is a folder: reading it fails after the target was opened.
    ASSERT_TRUE(QDir().mkpath(m_strRoot + "BANK3"));
    const QString target = m_dir.path() + "/keep.wav";
    ASSERT_TRUE(WriteBytes(target, "old"));
    ASSERT_TRUE(QDir().mkpath(LoopWavPath(m_strRoot, 3)));
    EXPECT_NE(ExportLoop(m_strRoot, 3, target).result, ExportResult::Done);
    // The old bytes survive a failed export, so the copy never writes into the target in place.
    EXPECT_EQ(ReadBytes(target), "old");
}

// A failed copy names the system's reason, in the text and in the cause:
// a folder that is gone, one the user may not write to (checked with the
// file-system rights of "nobody" when the test runs as root), and a full
// file system (a 64 KiB tmpfs, which only root can mount).
TEST_F(LoopFolders, FailedExportNamesTheSystemsReason)
{
    // 15 bytes repeated 20,000 times make 300,000 bytes, well over the 64 KiB tmpfs.
    const QByteArray audio = QByteArray("RIFF-loop-bytes").repeated(20000);   // 300 kB
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), audio));
    const QString readOnly = m_dir.path() + "/read-only";
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // The 0555 folder refuses new files to anyone but root. That is why, when the test runs as
    // root, the copy has to run under "nobody".
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0555), 0);
    // The temporary folder is opened to 0755 so that the "nobody" fsuid can pass through it to
    // reach the target folders.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    CSmallTmpfs full(m_dir.path() + "/full");

    struct Case {
        const char* what;
        QString target;
        const char* reason;
        bool needsRoot;
    };
    const Case cases[] = {
        {"folder gone", m_dir.path() + "/gone/take.wav", "No such file or directory", false},
        {"read-only folder", readOnly + "/take.wav", "Permission denied", false},
        {"full file system", full.Path() + "/take.wav", "No space left on device", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the full-file-system case needs the mount. Without it that case is reported and
        // skipped, and the other cases still run.
        if (c.needsRoot && !full.IsMounted()) {
            std::cout << "skipped (" << c.what << "): a tmpfs cannot be mounted here\n";
            continue;
        }
        const CExportOutcome outcome = CAsUserNobody().Run([&] { return ExportLoop(m_strRoot, 3, c.target); });
        EXPECT_EQ(outcome.result, ExportResult::CopyFailed);
        EXPECT_EQ(outcome.cause.Reason(), QString::fromLatin1(c.reason));
        // The failed step names the target file, so the reason refers to the file that was being
        // written.
        EXPECT_TRUE(outcome.cause.Step().endsWith("take.wav")) << outcome.cause.Step().toStdString();
        EXPECT_EQ(ExportResultText(outcome, c.target),
                  QStringLiteral("Export failed: the loop could not be copied to %1 (%2).").arg(c.target, c.reason));
        EXPECT_FALSE(QFileInfo::exists(c.target));
        // Neither the target nor any temporary file is left in the target's folder.
        EXPECT_TRUE(QDir(QFileInfo(c.target).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A stopped copy leaves neither the target nor its temporary file; the
// progress is told in bytes of the loop's size.
TEST_F(LoopFolders, StoppedExportLeavesNothing)
{
    // The loop is 1 MiB plus 5 bytes, large enough that the copy reports progress at least twice.
    const QByteArray audio = QByteArray(1024 * 1024 + 5, 'x');
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), audio));
    const QString out = m_dir.path() + "/out";
    ASSERT_TRUE(QDir().mkpath(out));
    std::vector<std::pair<qint64, qint64>> told;
    const CExportOutcome outcome = ExportLoop(m_strRoot, 3, out + "/take.wav", [&](qint64 copied, qint64 total) {
        told.emplace_back(copied, total);
        // The first call returns true because one report has been told. The second returns false
        // because two have, and that stops the copy after exactly two reports.
        return told.size() < 2;
    });
    EXPECT_EQ(outcome.result, ExportResult::Stopped);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_GT(told[0].first, 0);
    EXPECT_GT(told[1].first, told[0].first);
    EXPECT_EQ(told[1].second, audio.size());
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());

    told.clear();
    // A callback that always returns true lets the copy finish. Its last report must give copied
    // equal to total, both the loop's size.
    EXPECT_EQ(ExportLoop(m_strRoot, 3, out + "/take.wav", [&](qint64 copied, qint64 total) {
                  told.emplace_back(copied, total);
                  return true;
              }).result,
              ExportResult::Done);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), std::make_pair(qint64(audio.size()), qint64(audio.size())));
}

// Beside the user's own files, an export removes only the temporary copies
// this computer's ended exports left: a user's ".take.wav.backup", another
// computer's copy in progress on a shared folder and a running export's copy
// all stay.
TEST_F(LoopFolders, ExportRemovesOnlyItsOwnLeftovers)
{
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, 3), "loop"));
    const QString out = m_dir.path() + "/out/";
    // The id must be above 1, so it differs from the id 1 used in one kept name.
    const qint64 ended = EndedProcessId();
    ASSERT_GT(ended, 1);
    const QString host = CPendingFile::HostTag();
    // Each kept name lacks some part of the pattern of the removed name, which carries this host's
    // tag and the ended id. One has no host tag, one has this host with id 1, and one has another
    // host's tag with the ended id, so none of them may be removed.
    const QStringList kept{".take.wav.backup", ".take.wav.abc123", QStringLiteral(".take.wav.%1-abc123").arg(ended),
                           QStringLiteral(".take.wav.%1-1-abc123").arg(host),
                           QStringLiteral(".take.wav.other-%1-abc123").arg(ended), ".other.wav.backup"};
    const QString removed = QStringLiteral(".take.wav.%1-%2-abc123").arg(host).arg(ended);
    for (const QString& name : kept + QStringList{removed})
        ASSERT_TRUE(WriteBytes(out + name, "user's"));

    ASSERT_EQ(ExportLoop(m_strRoot, 3, out + "take.wav").result, ExportResult::Done);
    EXPECT_EQ(ReadBytes(out + "take.wav"), "loop");
    for (const QString& name : kept)
        EXPECT_EQ(ReadBytes(out + name), "user's") << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + removed));
}

}  // namespace
