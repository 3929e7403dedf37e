// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/Catalogue.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <thread>

namespace {

// One second of data at the 32-bit header's byte rate, 44100 x 4, used to turn seconds into data
// lengths.
constexpr std::uint32_t kBytesPerSecond = 176400;

struct Row {
    QString name;
    QString duration;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << '{' << row.name.toStdString() << ", " << row.duration.toStdString() << '}';
}

// Records the rows a scan fills; safe to share between scan threads.
class CRecordedRows : public IBankRowSink {
public:
    // at() throws std::out_of_range for a bank outside the array instead of writing past it. The
    // call count lets tests check that a refused file set no row.
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        std::lock_guard lock(m_mutex);
        m_aRows.at(std::size_t(bank)) = {name, duration};
        ++m_nCalls;
    }
    Row At(int bank) const
    {
        std::lock_guard lock(m_mutex);
        return m_aRows.at(std::size_t(bank));
    }
    int Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_nCalls;
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    std::array<Row, kBankCount> m_aRows;
    int m_nCalls = 0;
};

class Volume {
public:
    // The root ends in '/' because the path helpers append "BANK" to it directly.
    Volume() { m_strRoot = m_dir.path() + '/'; }
    const QString& Root() const { return m_strRoot; }

    // Without a name no .htn file is written, so readers show the default "LOOPER".
    void AddLoop(int bank, std::uint32_t dataLength, std::optional<QString> name = std::nullopt)
    {
        ASSERT_TRUE(WriteSparseLoop(LoopWavPath(m_strRoot, bank), dataLength));
        if (name) {
            ASSERT_TRUE(WriteLoopName(m_strRoot, bank, *name).Succeeded());
        }
    }
    void AddFile(const QString& relative, const QByteArray& bytes)
    {
        ASSERT_TRUE(WriteBytes(m_strRoot + relative, bytes));
    }

private:
    QTemporaryDir m_dir;
    QString m_strRoot;
};

TEST(FormatDuration, HoursMinutesSeconds)
{
    // Hours are not cut at 24, so 360000 s shows as 100 hours; negative seconds show as zero.
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {60, "00:01:00"}, {3725, "01:02:05"},
        {86399, "23:59:59"}, {360000, "100:00:00"}, {-5, "00:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(FormatDuration(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(DurationMap, InsertKeepsTheFirstReplaceAndRenameMove)
{
    CDurationMap map;
    map.InsertIfAbsent("LOOPER", 10);
    // A second insert under the same key is ignored, so the first value stays.
    map.InsertIfAbsent("LOOPER", 20);
    map.InsertIfAbsent("looper", 30);   // case matters
    EXPECT_EQ(map.Lookup("LOOPER"), 10);
    EXPECT_EQ(map.Lookup("looper"), 30);

    map.Replace("LOOPER", 40);
    EXPECT_EQ(map.Lookup("LOOPER"), 40);

    map.Rename("LOOPER", "Solo");
    EXPECT_EQ(map.Lookup("LOOPER"), std::nullopt);
    EXPECT_EQ(map.Lookup("Solo"), 40);

    // Onto an existing name: that name keeps its own value, the old entry goes.
    map.Rename("Solo", "looper");
    EXPECT_EQ(map.Snapshot(), (std::map<QString, int>{{"looper", 30}}));

    // Renaming a name that is not there changes nothing.
    map.Rename("Gone", "New");
    EXPECT_EQ(map.Snapshot(), (std::map<QString, int>{{"looper", 30}}));
}

TEST(LoadBankEntry, AcceptedLoopFillsRowAndMap)
{
    struct Case {
        const char* label;
        std::uint32_t dataLength;
        std::optional<QString> name;
        Row row;
        int seconds;
    };
    // Seconds are the data length divided by 176400, rounded down: 10584000 / 176400 = 60, and one
    // byte short of a second gives 0.
    const Case cases[] = {
        {"one_minute_intro", 10584000, QString("Intro"), {"Intro", "00:01:00"}, 60},
        {"one_byte_short_of_a_second", kBytesPerSecond - 1, QString("Short"), {"Short", "00:00:00"}, 0},
        {"no_name_file", 2 * kBytesPerSecond, std::nullopt, {"LOOPER", "00:00:02"}, 2},
        {"empty_name_file", 3 * kBytesPerSecond, QString(), {"", "00:00:03"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Volume volume;
        volume.AddLoop(4, c.dataLength, c.name);
        CDurationMap map;
        CRecordedRows rows;
        // An accepted loop returns true, sets its bank's row and adds its name with its seconds to
        // the map.
        EXPECT_TRUE(LoadBankEntry(LoopWavPath(volume.Root(), 4), 4, volume.Root(), map, rows));
        EXPECT_EQ(rows.At(4), c.row);
        EXPECT_EQ(map.Snapshot(), (std::map<QString, int>{{c.row.name, c.seconds}}));
    }
}

TEST(LoadBankEntry, RefusedFileLeavesRowAndMapAlone)
{
    Volume volume;
    // The catalogue refuses a 16-bit WAV, so nothing is recorded even though a name file is
    // present.
    WavLayout sixteenBit;
    sixteenBit.bits = 16;
    volume.AddFile("BANK1/Looper.wav", BuildWav(sixteenBit));
    volume.AddFile("BANK1/1.htn", "Name");
    CDurationMap map;
    CRecordedRows rows;
    EXPECT_FALSE(LoadBankEntry(LoopWavPath(volume.Root(), 1), 1, volume.Root(), map, rows));
    EXPECT_EQ(rows.Calls(), 0);
    EXPECT_TRUE(map.Snapshot().empty());
}

TEST(ScanBanks, FillsTheRowsOfAcceptedLoopsOnly)
{
    Volume volume;
    // Banks 0 and 2 share the default name with different durations.
    volume.AddLoop(0, 5 * kBytesPerSecond);            // LOOPER, 5 s
    volume.AddLoop(2, 9 * kBytesPerSecond);            // LOOPER again, 9 s
    // 3725 s shows as 01:02:05.
    volume.AddLoop(3, 3725 * kBytesPerSecond, QString("Intro"));
    WavLayout sixteenBit;
    sixteenBit.bits = 16;
    volume.AddFile("BANK5/Looper.wav", BuildWav(sixteenBit));
    ASSERT_TRUE(QDir().mkpath(volume.Root() + "BANK6/Looper.wav"));   // a folder, not a file
    volume.AddFile("BANK7/looper.wav", BuildWav(WavLayout{}));        // wrong case
    volume.AddLoop(10, kBytesPerSecond, QString("Ten"));

    CDurationMap map;
    CRecordedRows rows;
    ScanBanks(volume.Root(), map, rows);

    EXPECT_EQ(rows.At(0), (Row{"LOOPER", "00:00:05"}));
    EXPECT_EQ(rows.At(2), (Row{"LOOPER", "00:00:09"}));
    EXPECT_EQ(rows.At(3), (Row{"Intro", "01:02:05"}));
    EXPECT_EQ(rows.At(10), (Row{"Ten", "00:00:01"}));
    // Only the four accepted loops set rows; the 16-bit file, the folder and the lower-case file
    // set none.
    EXPECT_EQ(rows.Calls(), 4);
    // The lower bank's duration stays under a shared name.
    EXPECT_EQ(map.Snapshot(), (std::map<QString, int>{{"LOOPER", 5}, {"Intro", 3725}, {"Ten", 1}}));
}

TEST(ScanBanks, MissingRootFindsNothing)
{
    CDurationMap map;
    CRecordedRows rows;
    // When the root does not exist the scan ends with no rows and no map entries.
    ScanBanks(QStringLiteral("/nonexistent-trellan-volume/"), map, rows);
    EXPECT_EQ(rows.Calls(), 0);
    EXPECT_TRUE(map.Snapshot().empty());
}

// Two scans of two volumes run while the window thread renames and the
// position thread looks names up; every effect lands and nothing races.
TEST(ScanBanks, ConcurrentScansShareTheMap)
{
    Volume first, second;
    for (int bank = 0; bank < kBankCount; ++bank) {
        // Every name is unique across both volumes and each duration differs, so the expected map
        // can be built entry by entry.
        first.AddLoop(bank, std::uint32_t(bank + 1) * kBytesPerSecond, QString("A%1").arg(bank));
        second.AddLoop(bank, std::uint32_t(bank + 20) * kBytesPerSecond, QString("B%1").arg(bank));
    }
    CDurationMap map;
    // "Old" is in place before the scans so the main thread's rename has an entry to move.
    map.InsertIfAbsent("Old", 99);
    CRecordedRows firstRows, secondRows;

    std::thread scanA([&] { ScanBanks(first.Root(), map, firstRows); });
    std::thread scanB([&] { ScanBanks(second.Root(), map, secondRows); });
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            (void)map.Lookup(QString("A%1").arg(i % kBankCount));
            (void)map.Snapshot();
        }
    });
    // Runs on the main thread while both scans and the reader are running, on keys the scans never
    // write.
    map.Rename("Old", "New");
    map.Replace("Imported", 7);
    scanA.join();
    scanB.join();
    reader.join();

    // The final map must hold every name from both volumes, the renamed entry and the replaced
    // one; a lost update shows up as a missing or wrong entry.
    std::map<QString, int> expected{{"New", 99}, {"Imported", 7}};
    for (int bank = 0; bank < kBankCount; ++bank) {
        expected[QString("A%1").arg(bank)] = bank + 1;
        expected[QString("B%1").arg(bank)] = bank + 20;
        EXPECT_EQ(firstRows.At(bank).name, QString("A%1").arg(bank));
        EXPECT_EQ(secondRows.At(bank).name, QString("B%1").arg(bank));
    }
    EXPECT_EQ(map.Snapshot(), expected);
}

}  // namespace
