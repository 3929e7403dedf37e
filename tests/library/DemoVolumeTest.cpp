// SPDX-License-Identifier: GPL-3.0-or-later
// The demo volume: its loops are read back by the catalogue scan as the
// window would list them, and the firmware file passes the header check.
#include "audio/PedalFormat.h"
#include "audio/WavReader.h"
#include "library/BankPaths.h"
#include "library/Catalogue.h"
#include "library/DemoVolume.h"
#include "link/FirmwareFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>

namespace {

// Keeps the last row each bank received, in a map, so the comparison covers only banks that were
// set.
struct CRecordedRows : IBankRowSink {
    std::map<int, std::pair<QString, QString>> rows;
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        rows[bank] = {name, duration};
    }
};

class DemoVolumeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString Root() const { return m_dir.path() + u'/'; }
    QTemporaryDir m_dir;
};

TEST_F(DemoVolumeTest, ScanListsEveryDemoLoopByNameAndDuration)
{
    QString error;
    // If the write fails, the error text is printed.
    ASSERT_TRUE(WriteDemoVolume(Root(), ELoopHeader::Pcm32, error)) << error.toStdString();

    CDurationMap durations;
    CRecordedRows recorded;
    ScanBanks(Root(), durations, recorded);
    std::map<int, std::pair<QString, QString>> expected;
    for (const CDemoLoop& loop : DemoLoops()) {
        // The duration is cut to whole seconds before it is formatted.
        expected[loop.nBank] = {loop.strName, FormatDuration(static_cast<int>(loop.dSeconds))};
        WavInfo info;
        ASSERT_EQ(ReadWavFile(LoopWavPath(Root(), loop.nBank), info, false), WAV_OK) << loop.nBank;
        // The data length is the frame count, cut to whole frames, times kPedalBytesPerSample.
        EXPECT_EQ(info.dwDataLength, static_cast<std::uint32_t>(loop.dSeconds * kPedalSampleRate) * kPedalBytesPerSample);
    }
    EXPECT_GE(expected.size(), 3u) << "several banks hold a loop";
    // Banks without a demo loop must get no row, or the two maps differ.
    EXPECT_EQ(recorded.rows, expected);
}

TEST_F(DemoVolumeTest, WritingAgainStartsFromAFreshVolume)
{
    QString error;
    ASSERT_TRUE(WriteDemoVolume(Root(), ELoopHeader::Pcm32, error));
    // The user renamed, deleted and imported during the last demo.
    const int demoBank = DemoLoops().front().nBank;
    ASSERT_TRUE(QDir(BankFolderPath(Root(), demoBank)).removeRecursively());
    // Finds the lowest bank that no demo loop uses and puts an empty Looper.wav there.
    int emptyBank = 0;
    while (std::any_of(DemoLoops().begin(), DemoLoops().end(), [&](const CDemoLoop& l) { return l.nBank == emptyBank; }))
        ++emptyBank;
    QFile stray(LoopWavPath(Root(), emptyBank));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    // Writing the demo again must restore the removed loop, drop the stray file and leave a folder
    // for every bank.
    ASSERT_TRUE(WriteDemoVolume(Root(), ELoopHeader::Pcm32, error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(LoopWavPath(Root(), demoBank)));
    EXPECT_FALSE(QFile::exists(LoopWavPath(Root(), emptyBank)));
    for (int bank = 0; bank < kBankCount; ++bank)
        EXPECT_TRUE(QDir(BankFolderPath(Root(), bank)).exists()) << bank;
}

TEST_F(DemoVolumeTest, UnwritableVolumeIsReported)
{
    // A regular file used as the root makes every folder under it impossible to create.
    QFile blocker(m_dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(WriteDemoVolume(blocker.fileName() + u'/', ELoopHeader::Pcm32, error));
    EXPECT_TRUE(error.contains(blocker.fileName())) << error.toStdString();
}

TEST_F(DemoVolumeTest, FirmwareFileHasTheTagAndAPayload)
{
    const QString path = m_dir.filePath(QStringLiteral("demo-firmware.bin"));
    QString error;
    std::vector<std::uint8_t> image = DemoFirmwareImage();
    ASSERT_EQ(image.size(), std::size_t(kDemoFirmwarePayloadSize));
    // The image names the version the virtual pedal answers once it was
    // given the image: a newer one than the demo's pedal starts with.
    const std::string tag = std::string("firmware-version ") + kDemoFirmwareVersion + '\0';
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), image.begin()));
    EXPECT_STRNE(kDemoFirmwareVersion, "1.0.12");
    const std::vector<std::uint8_t> fileBytes = FirmwareFileBytes(image);
    ASSERT_TRUE(WriteDemoFirmware(path, fileBytes, error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file is a 48-byte header followed by the unchanged image; bytes 16 to 20 of the header
    // hold "SPL-2".
    EXPECT_EQ(bytes.size(), 48 + kDemoFirmwarePayloadSize);
    EXPECT_EQ(bytes.mid(16, 5), QByteArray("SPL-2"));

    EXPECT_EQ(bytes.mid(48), QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())));
    // Missing parent folders are not created, so the write fails and sets a message.
    EXPECT_FALSE(WriteDemoFirmware(m_dir.filePath(QStringLiteral("missing/folder/fw.bin")), fileBytes, error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
