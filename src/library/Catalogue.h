// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

// Loop name -> duration in whole seconds, shared by the scan, import, rename
// and position tracking threads. Keys compare by UTF-16 units, case-sensitive.
class CDurationMap {
public:
    // Inserts unless the name is there already (the first duration stays).
    void InsertIfAbsent(const QString& name, int seconds);
    // Replaces the entry of name (import).
    void Replace(const QString& name, int seconds);
    // Moves the entry of oldName to newName, keeping its value (rename).
    void Rename(const QString& oldName, const QString& newName);
    std::optional<int> Lookup(const QString& name) const;
    std::map<QString, int> Snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::map<QString, int> m_map;
};

// Where the scan writes a bank's row. The window implements it through the
// GUI-thread helper; tests record the calls.
class IBankRowSink {
public:
    virtual ~IBankRowSink() = default;
    virtual void SetBankRow(int bank, const QString& name, const QString& duration) = 0;
};

// "%02d:%02d:%02d" of a duration in seconds (hours may exceed two digits).
QString FormatDuration(int seconds);

// Reads one bank's Looper.wav (header only) and name file, neither through a
// symbolic link nor other than a regular file (library/BankFileOpen.h); on an
// accepted loop records the duration and fills the row, and returns true.
bool LoadBankEntry(const QString& wavPath, int bank, const QString& root,
                   CDurationMap& durations, IBankRowSink& rows);

// One bank of a scan. A bank folder that is a symbolic link is neither
// recovered nor read; a bank left in the middle of a commit by a killed
// process is recovered (RecoverBankFolder) unless a running commit holds it;
// a Looper.wav that is a link or not a regular file is not read. An accepted
// loop fills the row. Fails with why a bank with files shows no loop.
CResult ReadBankEntry(const QString& root, int bank, CDurationMap& durations, IBankRowSink& rows);

// Scans banks 0..10 under root (which ends in '/') with ReadBankEntry; each
// bank it refuses is added to `refused` (when given) with its cause.
void ScanBanks(const QString& root, CDurationMap& durations, IBankRowSink& rows,
               std::vector<CResult>* refused = nullptr);
