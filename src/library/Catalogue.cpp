// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Catalogue.h"

#include "library/BankCommit.h"
#include "library/BankFileOpen.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "audio/PedalFormat.h"
#include "audio/WavReader.h"
#include "common/LogCategories.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <algorithm>

void CDurationMap::InsertIfAbsent(const QString& name, int seconds)
{
    std::lock_guard lock(m_mutex);
    m_map.emplace(name, seconds);
}

void CDurationMap::Replace(const QString& name, int seconds)
{
    std::lock_guard lock(m_mutex);
    m_map.insert_or_assign(name, seconds);
}

void CDurationMap::Rename(const QString& oldName, const QString& newName)
{
    std::lock_guard lock(m_mutex);
    auto node = m_map.extract(oldName);
    if (node.empty())
        return;
    node.key() = newName;
    m_map.insert(std::move(node));   // an existing newName keeps its own value
}

std::optional<int> CDurationMap::Lookup(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_map.find(name);
    if (it == m_map.end())
        return std::nullopt;
    return it->second;
}

std::map<QString, int> CDurationMap::Snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_map;
}

QString FormatDuration(int seconds)
{
    seconds = std::max(seconds, 0);
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

namespace {

// The row of a bank whose Looper.wav is open; true for an accepted loop.
bool LoadOpenBankEntry(QFile& file, int bank, const QString& root, CDurationMap& durations, IBankRowSink& rows)
{
    WavInfo info;
    if (ReadWavFile(file, info, false, WavAccept::BankLoop) != WAV_OK)
        return false;
    const int seconds = int(info.dwDataLength / kPedalBytesPerSecond);
    const QString name = ReadLoopName(root, bank);
    durations.InsertIfAbsent(name, seconds);
    rows.SetBankRow(bank, name, FormatDuration(seconds));
    return true;
}

// No entry of that name, or a folder: the bank holds no loop and nothing is refused.
bool IsAbsentOrFolder(const QString& path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode);
}

}  // namespace

bool LoadBankEntry(const QString& wavPath, int bank, const QString& root,
                   CDurationMap& durations, IBankRowSink& rows)
{
    QFile file;
    return OpenBankFile(wavPath, file).Succeeded() && LoadOpenBankEntry(file, bank, root, durations, rows);
}

CResult ReadBankEntry(const QString& root, int bank, CDurationMap& durations, IBankRowSink& rows)
{
    // A linked bank is neither recovered nor read: it leads off the volume.
    if (const CResult folder = CheckBankFolder(BankFolderPath(root, bank)); folder.Failed())
        return folder;
    // A write that a kill cut short is made whole before the bank is read.
    if (const CResult recovered = RecoverBankFolder(BankFolderPath(root, bank), false); recovered.Failed())
        return CResult::Fail(QStringLiteral("bank %1 could not be made whole").arg(bank), recovered.Cause());
    const QString path = LoopWavPath(root, bank);
    if (IsAbsentOrFolder(path))
        return CResult::Ok();
    QFile file;
    if (const CResult opened = OpenBankFile(path, file); opened.Failed())
        return opened;
    if (!LoadOpenBankEntry(file, bank, root, durations, rows))
        return CResult::Fail(path, QStringLiteral("not a loop in the pedal's format"));
    return CResult::Ok();
}

void ScanBanks(const QString& root, CDurationMap& durations, IBankRowSink& rows, std::vector<CResult>* refused)
{
    for (int bank = 0; bank < kBankCount; ++bank) {
        const CResult read = ReadBankEntry(root, bank, durations, rows);
        if (read.Failed() && refused)
            refused->push_back(read);
    }
}
