// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"
#include "library/WaveformEntry.h"

#include <QString>
#include <optional>

inline constexpr int kWaveformCacheEntries = 64;

// The identity of the file now; nothing when it cannot be read.
std::optional<CLoopFileIdentity> IdentifyLoopFile(const QString& path);

enum class ELookDepth {
    Summary,    // the waveform alone (one quick pass)
    Analysis,   // the numbers as well (the true peak costs more)
};

// Summaries and analyses of loop files kept in a folder (the user's cache
// folder by default), one file per loop path, keyed by the file's identity:
// a second look at an unchanged file reads only the kept entry; a changed
// file is read again. Entries are written whole or not at all; an entry that
// cannot be read or does not match counts as none. The folder keeps the
// kWaveformCacheEntries newest entries (each at most about 350 KB).
class CWaveformCache {
public:
    explicit CWaveformCache(QString folder);

    // The look of the loop file at `path` to `depth`: kept, or read from the
    // samples and kept. `fromCache` tells which.
    CResult Look(const QString& path, ELookDepth depth, CLoopLook& look, bool* fromCache = nullptr);
    // Keeps the loudness measured for the file with its analysis; nothing
    // happens when the file changed since or has no analysis kept.
    void KeepLoudness(const QString& path, double loudness);
    // Forgets the file (its bank changed).
    void Drop(const QString& path);
    void DropBank(const QString& root, int bank);

    // The entry's file for a loop path.
    QString EntryPath(const QString& path) const;

private:
    std::optional<CLoopLook> ReadEntry(const CLoopFileIdentity& identity) const;
    void WriteEntry(const CLoopFileIdentity& identity, const CLoopLook& look) const;
    // Removes all but the newest kWaveformCacheEntries.
    void Prune() const;

    QString m_strFolder;
};

// The cache in the user's cache folder (WaveformCacheFolder, as it is now).
CWaveformCache UserWaveformCache();
