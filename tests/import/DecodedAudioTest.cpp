// SPDX-License-Identifier: GPL-3.0-or-later
// The decoded source an import may take in place of decoding the file again:
// read whole after its work file is gone, and taken only for the file as it
// was when it was decoded.
#include "import/DecodedAudio.h"
#include "support/WavFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

namespace {

class DecodedAudio : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(WriteBytes(Source(), QByteArray(8192, 'a')));
        ASSERT_TRUE(WriteBytes(Work(), QByteArray("RIFF decoded") + QByteArray(3 << 20, 'd')));
        const std::optional<CLoopFileIdentity> identity = IdentifyLoopFile(Source());
        ASSERT_TRUE(identity);
        m_decoded = CDecodedAudio::Open(Work(), *identity);
        ASSERT_NE(m_decoded, nullptr);
        ASSERT_TRUE(QFile::remove(Work()));
    }
    QString Source() const { return m_dir.filePath("song.mp3"); }
    QString Work() const { return m_dir.filePath("preview.wav"); }

    QTemporaryDir m_dir;
    std::shared_ptr<const CDecodedAudio> m_decoded;
};

TEST_F(DecodedAudio, CopiesWhatWasDecodedAfterItsWorkFileIsGone)
{
    const QString output = m_dir.filePath("default.wav");
    ASSERT_TRUE(m_decoded->CopyTo(output, {}).Succeeded());
    QFile copy(output);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("RIFF decoded") + QByteArray(3 << 20, 'd'));

    std::stop_source stop;
    stop.request_stop();
    const CResult stopped = m_decoded->CopyTo(output, stop.get_token());
    EXPECT_TRUE(stopped.Failed());
    EXPECT_EQ(stopped.Reason(), QStringLiteral("stopped"));
    EXPECT_TRUE(m_decoded->CopyTo(m_dir.filePath("no/such/folder/default.wav"), {}).Failed());
}

// Its path, size, modification time and first bytes must all still be the
// ones the decode saw.
TEST_F(DecodedAudio, StandsOnlyForTheFileAsItWasDecoded)
{
    EXPECT_TRUE(m_decoded->IsOf(Source()));
    EXPECT_FALSE(m_decoded->IsOf(m_dir.filePath("other.mp3")));

    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(Source()).constData(), &before), 0);
    const auto setTime = [&](const struct timespec& modified) {
        const struct timespec times[2] = {before.st_atim, modified};
        return ::utimensat(AT_FDCWD, QFile::encodeName(Source()).constData(), times, 0) == 0;
    };
    struct Change {
        const char* name;
        QByteArray bytes;
        long laterSeconds;
    };
    const Change changes[] = {
        {"other first bytes", QByteArray(8192, 'b'), 0},
        {"longer", QByteArray(8193, 'a'), 0},
        {"a later time", QByteArray(8192, 'a'), 1},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(WriteBytes(Source(), change.bytes));
        ASSERT_TRUE(setTime({before.st_mtim.tv_sec + change.laterSeconds, before.st_mtim.tv_nsec}));
        EXPECT_FALSE(m_decoded->IsOf(Source()));
    }
    // As it was again.
    ASSERT_TRUE(WriteBytes(Source(), QByteArray(8192, 'a')));
    ASSERT_TRUE(setTime(before.st_mtim));
    EXPECT_TRUE(m_decoded->IsOf(Source()));
}

}  // namespace
