// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/LoopAnalysis.h"
#include "audio/WaveSummary.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What says that a loop file is still the one that was summarised: its path,
// size, modification time and a hash of its header (SHA-256 of the first
// 4 KiB: the header and the first samples).
struct CLoopFileIdentity {
    QString path;            // absolute
    qint64 size = 0;
    qint64 modifiedNs = 0;   // since the epoch
    QByteArray headerHash;

    bool operator==(const CLoopFileIdentity&) const = default;
};

// What is known of a loop: its waveform and, once measured, its numbers.
struct CLoopLook {
    CWaveSummary summary;
    std::optional<CLoopAnalysis> analysis;
};

// An entry of the waveform cache: "TRWS", a version, the file's identity, the
// summary's levels and the analysis when there is one, little-endian.
QByteArray WaveformEntryBytes(const CLoopFileIdentity& identity, const CLoopLook& look);
// Reads an entry; false (nothing filled) for bytes that are not one whole:
// more samples than a loop holds (kMaxLoopSamples), a level of more columns
// than kWaveLevelColumns[0] or than the summary's samples, more levels than
// there are, a verdict or flag out of range, bytes left over.
bool ParseWaveformEntry(const QByteArray& bytes, CLoopFileIdentity& identity, CLoopLook& look);
