#include "library/BankPaths.h"
#include "library/LoopOps.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(LimitRenameText, KeepsThirtyUnitsWithoutHalfCharacters)
{
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");   // U+1D11E, two UTF-16 units
    EXPECT_EQ(LimitRenameText(QString(40, 'x')), QString(30, 'x'));
    EXPECT_EQ(LimitRenameText("Solo"), "Solo");
    EXPECT_EQ(LimitRenameText(QString(29, 'x') + clef), QString(29, 'x'));
    EXPECT_EQ(LimitRenameText(QString(28, 'x') + clef + "y"), QString(28, 'x') + clef);
}

class LoopFolders : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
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

TEST_F(LoopFolders, DeleteFolderTreeOnALinkRemovesOnlyTheLink)
{
    ASSERT_TRUE(QDir().mkpath(m_strRoot));
    const QString bank = BankFolderPath(m_strRoot, 1);
    ASSERT_TRUE(QFile::link(m_strOutside, bank));
    EXPECT_TRUE(DeleteFolderTree(bank));
    EXPECT_FALSE(QFileInfo(bank).isSymLink());
    ExpectOutsideIntact();
}

TEST_F(LoopFolders, DeleteFolderTreeOfAMissingFolderFails)
{
    EXPECT_FALSE(DeleteFolderTree(BankFolderPath(m_strRoot, 2)));
}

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
        EXPECT_TRUE(DeleteBank(m_strRoot, 5));
        EXPECT_TRUE(QFileInfo(bank).isDir());
        EXPECT_FALSE(QFileInfo(bank).isSymLink());
        EXPECT_TRUE(QDir(bank).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        ExpectOutsideIntact();
    }
}

TEST_F(LoopFolders, DeleteBankFailsWhenTheFolderCannotBeMade)
{
    // No volume root at all.
    EXPECT_FALSE(DeleteBank(m_strRoot, 5));
}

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

TEST_F(LoopFolders, ExportCopiesOrSaysWhyNot)
{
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
    const Case cases[] = {
        {3, out + "take1.wav", ExportResult::Done, audio},
        {3, out + "existing.wav", ExportResult::Done, audio},
        {3, out + "take1.mp3", ExportResult::NotWav, {}},
        {4, out + "empty.wav", ExportResult::SourceMissing, {}},
        {3, out + "missing-folder/take.wav", ExportResult::CopyFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(ExportLoop(m_strRoot, c.bank, c.target), c.result);
        EXPECT_EQ(ReadBytes(c.target), c.afterwards);
        EXPECT_EQ(ExportResultText(c.result, c.target) == "Done!", c.result == ExportResult::Done);
    }
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);   // no temporary files left
}

TEST_F(LoopFolders, FailedExportKeepsTheExistingFile)
{
    // The source is a folder: reading it fails after the target was opened.
    ASSERT_TRUE(QDir().mkpath(m_strRoot + "BANK3"));
    const QString target = m_dir.path() + "/keep.wav";
    ASSERT_TRUE(WriteBytes(target, "old"));
    ASSERT_TRUE(QDir().mkpath(LoopWavPath(m_strRoot, 3)));
    EXPECT_NE(ExportLoop(m_strRoot, 3, target), ExportResult::Done);
    EXPECT_EQ(ReadBytes(target), "old");
}

}  // namespace
