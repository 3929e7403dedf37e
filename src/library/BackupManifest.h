// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// manifest.json of a backup folder: what the backup holds and each file's
// size and SHA-256. Paths are relative to the backup folder, with '/', and
// always name a bank file: BANK<n>/Looper.wav, BANK<n>/Wav.inf or
// BANK<n>/<n>.htn.

inline constexpr int kBackupManifestFormat = 1;
inline const char kBackupManifestName[] = "manifest.json";

struct CBackupFileEntry {
    QString path;        // "BANK3/Looper.wav"
    qint64 size = 0;
    QByteArray sha256;   // 64 lower-case hexadecimal digits
    int bank = 0;        // from the path
};

struct CBackupManifest {
    QString created;                 // ISO 8601 local time with its offset
    std::optional<int> pedalKind;    // the pedal's kind when one answered
    QString firmware;                // its firmware version; empty when unknown
    std::vector<CBackupFileEntry> files;

    // The banks the backup holds, ascending.
    std::vector<int> Banks() const;
    std::vector<const CBackupFileEntry*> FilesOfBank(int bank) const;
};

// The bank's files as paths relative to a volume root (or backup folder), in
// the order a backup copies them: Looper.wav, Wav.inf, the name file.
QStringList BankFileRelativePaths(int bank);

// The bank of a relative path that names one of its files exactly (no other
// form: no "./", "..", doubled '/', leading zeros or other file), or nothing.
std::optional<int> BankOfFilePath(const QString& path);

QByteArray ManifestJson(const CBackupManifest& manifest);

// Reads a manifest as untrusted input: format 1, every path a bank file as
// above and listed once, sizes whole numbers >= 0, hashes 64 hex digits.
// The failure names what is wrong.
CResult ParseManifest(const QByteArray& json, CBackupManifest& manifest);
