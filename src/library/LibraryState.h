// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "library/BankPaths.h"
#include "common/DeviceKind.h"
#include "library/Catalogue.h"

#include <QString>
#include <array>
#include <atomic>
#include <mutex>
#include <sys/types.h>

// One row of the bank list as the program knows it: the loop's name and its
// duration text ("00:00:05"); both empty for a bank without a loop.
struct CBankRow {
    CBankRow() = default;
    CBankRow(QString loopName, QString durationText, QString why = {})
        : name(std::move(loopName)), duration(std::move(durationText)), problem(std::move(why))
    {
    }

    QString name;
    QString duration;
    QString problem;   // why a bank with files shows no loop; empty otherwise

    bool HoldsLoop() const { return !name.isEmpty() || !duration.isEmpty(); }
    bool operator==(const CBankRow&) const = default;
};

// The volume a root names: its path and the file system it is on, so that a
// volume unmounted and another one mounted at the same place count as two.
struct CVolumeId {
    QString root;       // ends in '/'; empty: no volume
    dev_t device = 0;   // st_dev of the root folder; 0 when it cannot be read

    bool IsEmpty() const { return root.isEmpty(); }
    bool operator==(const CVolumeId&) const = default;
};
CVolumeId VolumeIdOf(const QString& root);

// The one reading of a bank into its row, for every scan and rescan: a commit
// a cut left half done is made whole first (unless a running commit holds the
// bank), then Looper.wav and the name file are read and the duration noted.
// A bank that cannot be recovered or whose loop cannot be read gets an empty
// row whose problem says why; an empty bank an empty row.
CBankRow ReadBankRow(const QString& root, int bank, CDurationMap& durations);

// What the program knows of the pedal and its volume, without any widget:
// the connection's findings, the selection, the rows (the truth the bank
// list only shows) and the duration map. Every member may be read and
// written from any thread: numbers are atomic, texts and rows are guarded by
// the record's own mutex.
class CLibraryState {
public:
    // The pedal's volume root, ending in '/'; empty while there is none.
    QString DriveRoot() const;
    void SetDriveRoot(const QString& root);
    // The root and the volume it names now.
    CVolumeId Volume() const { return VolumeIdOf(DriveRoot()); }

    // "a.b.c" of the connected pedal; empty when unknown.
    QString FirmwareVersion() const;
    void SetFirmwareVersion(const QString& version);

    CBankRow Row(int bank) const;   // an empty row for a bank outside 0..10
    bool HoldsLoop(int bank) const { return Row(bank).HoldsLoop(); }
    void SetRow(int bank, const CBankRow& row);

    // Rows come from scans that run on workers. A scan takes a generation
    // when it starts; its rows are kept only while no reset or later scan
    // has begun since.
    int StartRowsGeneration();
    // Empties every row and starts a new generation.
    void ResetRows();
    int RowsGeneration() const;
    // SetRow when `generation` is still the current one; false otherwise.
    bool SetRowOfGeneration(int generation, int bank, const CBankRow& row);

    std::atomic<int> m_bConnected{0};
    std::atomic<int> m_nDeviceKind{KIND_NONE};   // KIND_NONE: no pedal
    std::atomic<int> m_nSelectedBank{-1};   // -1: no row selected
    std::atomic<int> m_bUpdating{0};        // a firmware update runs
    CDurationMap m_mapDurations;

private:
    // A guarded member read or written under the record's mutex.
    template <typename T>
    T Read(const T& member) const
    {
        std::lock_guard lock(m_mutex);
        return member;
    }
    template <typename T>
    void Write(T& member, const T& value)
    {
        std::lock_guard lock(m_mutex);
        member = value;
    }

    mutable std::mutex m_mutex;
    QString m_strDriveRoot;
    QString m_strFirmwareVersion;
    std::array<CBankRow, kBankCount> m_aRows;
    int m_nRowsGeneration = 0;
};
