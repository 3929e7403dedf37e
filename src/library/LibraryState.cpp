// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/LibraryState.h"

#include "library/BankCommit.h"
#include "library/BankPaths.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

// The device stays 0 when the root is empty or stat fails, so two unreadable roots with the same
// path compare equal. stat follows a link at the root.
CVolumeId VolumeIdOf(const QString& root)
{
    CVolumeId id{root, 0};
    struct stat info {};
    if (!root.isEmpty() && ::stat(QFile::encodeName(root).constData(), &info) == 0)
        id.device = info.st_dev;
    return id;
}

namespace {
// Keeps the one row a read writes.
class COneRow : public IBankRowSink {
public:
    // The bank number is dropped, since one read fills one bank, and the problem is cleared.
    void SetBankRow(int, const QString& name, const QString& duration) override { row = {name, duration, {}}; }
    CBankRow row;
};
}  // namespace

// A failed read gives a row with only its problem set. A successful read of a bank without a loop
// leaves the default empty row.
CBankRow ReadBankRow(const QString& root, int bank, CDurationMap& durations)
{
    COneRow read;
    if (const CResult entry = ReadBankEntry(root, bank, durations, read); entry.Failed())
        return {{}, {}, entry.Cause()};
    return read.row;
}

QString CLibraryState::DriveRoot() const
{
    return Read(m_strDriveRoot);
}

void CLibraryState::SetDriveRoot(const QString& root)
{
    Write(m_strDriveRoot, root);
}

QString CLibraryState::FirmwareVersion() const
{
    return Read(m_strFirmwareVersion);
}

void CLibraryState::SetFirmwareVersion(const QString& version)
{
    Write(m_strFirmwareVersion, version);
}

CBankRow CLibraryState::Row(int bank) const
{
    return IsValidBank(bank) ? Read(m_aRows[bank]) : CBankRow{};
}

void CLibraryState::SetRow(int bank, const CBankRow& row)
{
    if (IsValidBank(bank))
        Write(m_aRows[bank], row);
}

// Increments under the mutex and returns the new value. With the generation at 3, a scan gets 4; a
// later ResetRows makes it 5, so the scan's rows are then refused.
int CLibraryState::StartRowsGeneration()
{
    std::lock_guard lock(m_mutex);
    return ++m_nRowsGeneration;
}

void CLibraryState::ResetRows()
{
    std::lock_guard lock(m_mutex);
    ++m_nRowsGeneration;
    m_aRows.fill(CBankRow{});
}

int CLibraryState::RowsGeneration() const
{
    return Read(m_nRowsGeneration);
}

bool CLibraryState::SetRowOfGeneration(int generation, int bank, const CBankRow& row)
{
    if (!IsValidBank(bank))
        return false;
    // The check and the store share one lock, so no reset or new scan can come between them.
    std::lock_guard lock(m_mutex);
    if (generation != m_nRowsGeneration)
        return false;
    m_aRows[bank] = row;
    return true;
}
