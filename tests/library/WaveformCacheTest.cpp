// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform cache: a second look reads the kept entry, a changed file is
// read again, a bank's entry goes when the bank changes, and a damaged entry
// counts as none.
#include "library/WaveformCache.h"

#include "common/DataFolders.h"
#include "library/BankPaths.h"
#include "support/ScopedEnv.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

class WaveformCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strRoot = m_dir.filePath("volume/");
        ASSERT_TRUE(MakeSoxLoop(LoopWavPath(m_strRoot, 3), {"synth", "1", "sine", "441", "vol", "0.5"}));
    }
    bool Look(const QString& path, ELookDepth depth, CLoopLook& look)
    {
        bool fromCache = false;
        EXPECT_TRUE(m_cache.Look(path, depth, look, &fromCache).Succeeded()) << path.toStdString();
        return fromCache;
    }
    // Gives the file a modification time of its own (file systems keep
    // coarse times: a rewrite within the same tick keeps the time).
    static void Touch(const QString& path, long seconds)
    {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    CWaveformCache m_cache{m_dir.filePath("cache/")};
};

TEST_F(WaveformCacheTest, SecondLookIsKeptAndAChangedFileIsReadAgain)
{
    const QString loop = LoopWavPath(m_strRoot, 3);
    CLoopLook first;
    EXPECT_FALSE(Look(loop, ELookDepth::Analysis, first));
    ASSERT_TRUE(first.analysis);
    EXPECT_NEAR(first.analysis->samplePeakDb, -6.02, 0.05);
    EXPECT_TRUE(QFileInfo(m_cache.EntryPath(loop)).isFile());
    EXPECT_LE(QFileInfo(m_cache.EntryPath(loop)).size(), qint64(kWaveSummaryMaxBytes + 1024));

    CLoopLook second;
    EXPECT_TRUE(Look(loop, ELookDepth::Analysis, second));
    ASSERT_TRUE(second.analysis);
    EXPECT_EQ(second.summary.nSamples, first.summary.nSamples);
    EXPECT_EQ(second.summary.aLevels.size(), first.summary.aLevels.size());
    EXPECT_EQ(second.summary.aLevels[0].aMax, first.summary.aLevels[0].aMax);
    EXPECT_EQ(second.analysis->seam.verdict, first.analysis->seam.verdict);
    EXPECT_EQ(second.analysis->silence.leading, first.analysis->silence.leading);
    EXPECT_DOUBLE_EQ(second.analysis->truePeakDb, first.analysis->truePeakDb);
    // A look at the waveform alone is kept too.
    EXPECT_TRUE(Look(loop, ELookDepth::Summary, second));

    // The loudness measured later stays with the entry.
    m_cache.KeepLoudness(loop, -16.25);
    EXPECT_TRUE(Look(loop, ELookDepth::Analysis, second));
    EXPECT_EQ(second.analysis->loudness, -16.25);

    // Another loop of the same size under the same path: read again.
    ASSERT_TRUE(MakeSoxLoop(loop, {"synth", "1", "sine", "441", "vol", "0.25"}));
    Touch(loop, 1000000);
    CLoopLook changed;
    EXPECT_FALSE(Look(loop, ELookDepth::Analysis, changed));
    EXPECT_NEAR(changed.analysis->samplePeakDb, -12.04, 0.05);
    EXPECT_FALSE(changed.analysis->loudness);
    EXPECT_TRUE(Look(loop, ELookDepth::Analysis, changed));
}

// Size and time kept while the header changes (a tool that restores the
// time): the header's hash tells.
TEST_F(WaveformCacheTest, IdentityCoversPathSizeTimeAndHeader)
{
    const QString loop = LoopWavPath(m_strRoot, 3);
    Touch(loop, 2000000);
    const std::optional<CLoopFileIdentity> before = IdentifyLoopFile(loop);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->path, QFileInfo(loop).absoluteFilePath());
    EXPECT_EQ(before->size, QFileInfo(loop).size());
    EXPECT_EQ(before->modifiedNs, 2000000LL * 1000000000);
    EXPECT_EQ(before->headerHash.size(), 32);

    CLoopLook look;
    EXPECT_FALSE(Look(loop, ELookDepth::Summary, look));
    QByteArray bytes = ReadBytes(loop);
    bytes[200] = char(bytes[200] ^ 0x40);                 // one sample of the header's 4 KiB changed
    ASSERT_TRUE(WriteBytes(loop, bytes));
    Touch(loop, 2000000);
    const std::optional<CLoopFileIdentity> after = IdentifyLoopFile(loop);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->modifiedNs, before->modifiedNs);
    EXPECT_NE(after->headerHash, before->headerHash);
    EXPECT_FALSE(Look(loop, ELookDepth::Summary, look));
    EXPECT_FALSE(IdentifyLoopFile(m_strRoot + "missing.wav"));
}

TEST_F(WaveformCacheTest, ABanksEntryIsDroppedAndDamagedEntriesCountAsNone)
{
    const QString loop = LoopWavPath(m_strRoot, 3);
    CLoopLook look;
    EXPECT_FALSE(Look(loop, ELookDepth::Analysis, look));
    m_cache.DropBank(m_strRoot, 3);
    EXPECT_FALSE(QFileInfo::exists(m_cache.EntryPath(loop)));
    EXPECT_FALSE(Look(loop, ELookDepth::Analysis, look));

    // Cut short, longer, junk, empty: each read again, never trusted.
    const QByteArray kept = ReadBytes(m_cache.EntryPath(loop));
    ASSERT_GT(kept.size(), 1000);
    const QByteArray damaged[] = {kept.left(kept.size() / 2), kept + "x", QByteArray(64, '\xff'), {}};
    for (const QByteArray& entry : damaged) {
        ASSERT_TRUE(WriteBytes(m_cache.EntryPath(loop), entry));
        EXPECT_FALSE(Look(loop, ELookDepth::Analysis, look)) << entry.size();
        EXPECT_EQ(look.summary.nSamples, 44100);
    }

    // What is not a loop is refused with its cause.
    ASSERT_TRUE(WriteBytes(m_dir.filePath("junk.wav"), QByteArray(100, 'j')));
    const CResult refused = m_cache.Look(m_dir.filePath("junk.wav"), ELookDepth::Summary, look);
    ASSERT_TRUE(refused.Failed());
    EXPECT_TRUE(refused.Cause().contains("not a loop in the pedal's format")) << refused.Cause().toStdString();
}

TEST_F(WaveformCacheTest, KeepsTheNewestEntriesOnly)
{
    const QString loop = LoopWavPath(m_strRoot, 3);
    QString newest;
    for (int i = 0; i < kWaveformCacheEntries + 3; ++i) {
        newest = m_dir.filePath(QStringLiteral("copy-%1.wav").arg(i));
        ASSERT_TRUE(QFile::copy(loop, newest));
        CLoopLook look;
        EXPECT_FALSE(Look(newest, ELookDepth::Summary, look));
    }
    EXPECT_EQ(QDir(m_dir.filePath("cache")).entryList(QDir::Files).size(), kWaveformCacheEntries);
    EXPECT_TRUE(QFileInfo::exists(m_cache.EntryPath(newest)));
}

TEST(WaveformCacheFolder, IsInTheUsersCacheFolder)
{
    const CScopedEnv cacheHome("XDG_CACHE_HOME");
    cacheHome.Set("/xdg/cache");
    EXPECT_EQ(WaveformCacheFolder(), QStringLiteral("/xdg/cache/trellan/waveforms/"));
    cacheHome.Unset();
    EXPECT_EQ(WaveformCacheFolder(), QDir::homePath() + QStringLiteral("/.cache/trellan/waveforms/"));
}

}  // namespace
