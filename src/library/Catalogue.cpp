// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Catalogue.h"

#include "library/BankCommit.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "audio/PedalFormat.h"
#include "audio/WavReader.h"
#include "common/LogCategories.h"

#include <QFileInfo>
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

bool LoadBankEntry(const QString& wavPath, int bank, const QString& root,
                   CDurationMap& durations, IBankRowSink& rows)
{
    WavInfo info;
    if (ReadWavFile(wavPath, info, false, WavAccept::BankLoop) != WAV_OK)
        return false;
    const int seconds = int(info.dwDataLength / kPedalBytesPerSecond);
    const QString name = ReadLoopName(root, bank);
    durations.InsertIfAbsent(name, seconds);
    rows.SetBankRow(bank, name, FormatDuration(seconds));
    return true;
}

void RecoverBeforeScan(const QString& root, int bank)
{
    if (const CResult recovered = RecoverBankFolder(BankFolderPath(root, bank), false); recovered.Failed())
        qCWarning(lcLibrary).noquote() << recovered.Cause();
}

void ScanBanks(const QString& root, CDurationMap& durations, IBankRowSink& rows)
{
    for (int bank = 0; bank < kBankCount; ++bank) {
        // A write that a kill cut short is made whole before the bank is read.
        RecoverBeforeScan(root, bank);
        const QString path = LoopWavPath(root, bank);
        const QFileInfo entry(path);
        if (entry.exists() && !entry.isDir())
            LoadBankEntry(path, bank, root, durations, rows);
    }
}
