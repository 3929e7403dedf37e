// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program writes its own files: beside it only in a build's bundle.
#include "common/DataFolders.h"
#include "common/ProgramDir.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

class DataFoldersTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_program = m_dir.filePath(QStringLiteral("program/"));
        ASSERT_TRUE(QDir().mkpath(m_program));
        SetProgramDirForTesting(m_program);
        m_cacheHome.Set("/xdg/cache");
        m_stateHome.Set("/xdg/state/");
    }
    void TearDown() override { SetProgramDirForTesting({}); }
    void MarkAsBundle() { ASSERT_TRUE(QFile(m_program + kBundleMarkerFile).open(QIODevice::WriteOnly)); }

    CScopedEnv m_cacheHome{"XDG_CACHE_HOME"};
    CScopedEnv m_stateHome{"XDG_STATE_HOME"};
    CScopedEnv m_home{"HOME"};
    QTemporaryDir m_dir;
    QString m_program;
};

TEST_F(DataFoldersTest, BundleKeepsItsFilesBesideTheProgram)
{
    MarkAsBundle();
    EXPECT_TRUE(ProgramDirIsBundle());
    EXPECT_EQ(ImportWorkFolder(), m_program + QStringLiteral("bin/bak/"));
    EXPECT_EQ(LogFolder(), m_program + QStringLiteral("Log/"));
}

// An installed folder that can be written (as it can by root) is still not
// the program's to write into.
TEST_F(DataFoldersTest, WritableFolderWithoutTheMarkerUsesTheUsersFolders)
{
    ASSERT_TRUE(QFileInfo(m_program).isWritable());
    EXPECT_FALSE(ProgramDirIsBundle());
    EXPECT_EQ(ImportWorkFolder(), QStringLiteral("/xdg/cache/trellan/"));
    EXPECT_EQ(LogFolder(), QStringLiteral("/xdg/state/trellan/Log/"));
}

// A folder of that name is not the marker (nor a marker elsewhere).
TEST_F(DataFoldersTest, OnlyTheMarkerFileInTheProgramFolderCounts)
{
    ASSERT_TRUE(QDir().mkpath(m_program + kBundleMarkerFile));
    EXPECT_FALSE(ProgramDirIsBundle());
    ASSERT_TRUE(QFile(m_dir.filePath(kBundleMarkerFile)).open(QIODevice::WriteOnly));
    EXPECT_FALSE(ProgramDirIsBundle());
}

// Relative XDG values are ignored (the XDG rule): the home's defaults apply.
TEST_F(DataFoldersTest, RelativeXdgFoldersFallBackToTheHome)
{
    m_cacheHome.Set("relative/cache");
    m_stateHome.Unset();
    EXPECT_EQ(ImportWorkFolder(), QDir::homePath() + QStringLiteral("/.cache/trellan/"));
    EXPECT_EQ(LogFolder(), QDir::homePath() + QStringLiteral("/.local/state/trellan/Log/"));
}

// Without a usable HOME the home comes from the password database, never "/":
// settings and folders then land in the user's own home.
TEST_F(DataFoldersTest, AMissingHomeIsTakenFromThePasswordDatabase)
{
    const struct passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString home = QString::fromLocal8Bit(user->pw_dir);
    m_cacheHome.Unset();
    for (const char* given : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(given ? given : "(unset)");
        if (given)
            m_home.Set(given);
        else
            m_home.Unset();
        ASSERT_TRUE(EnsureHomeFolder());
        EXPECT_EQ(qEnvironmentVariable("HOME"), home);
        EXPECT_EQ(ImportWorkFolder(), QDir::cleanPath(home + QStringLiteral("/.cache/trellan")) + u'/');
    }
    // A HOME that is set and absolute is the user's choice and stays.
    m_home.Set("/xdg/home");
    EXPECT_TRUE(EnsureHomeFolder());
    EXPECT_EQ(qEnvironmentVariable("HOME"), QStringLiteral("/xdg/home"));
}

}  // namespace
