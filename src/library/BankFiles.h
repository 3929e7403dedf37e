// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/LooperWavHeader.h"
#include "common/Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdint>

// The three files of a bank: the loop audio Looper.wav, the 32-byte name file
// <n>.htn and the 304-byte info record Wav.inf. `root` ends in '/'. Every
// writer replaces its file whole (a pending file, library/PendingFile.h, put
// in place by a rename) and gives the cause of a failure; a failed write
// leaves the previous file as it was. Writing several files of a bank at once
// goes through CommitBankFiles (library/BankCommit.h).

inline constexpr int kLoopNameFileSize = 32;
inline constexpr int kWavInfoSize = 304;
inline constexpr int kMaxLoopNameUnits = 31;

// The name shown for a bank whose name file cannot be opened.
QString DefaultLoopName();

// The 32 bytes of a name file: the UTF-8 form followed by zero bytes, cut at
// 32 bytes (a character crossing byte 32 is cut).
QByteArray LoopNameFileBytes(const QString& name);
// The name held by name-file bytes: lenient UTF-8 (bad or cut sequences
// become U+FFFD) up to the first zero.
QString LoopNameFromBytes(const QByteArray& bytes);

// Cuts a name between characters so that it fits both 31 UTF-16 units and
// the name file's 32 UTF-8 bytes.
QString FitLoopName(const QString& name);

// Reads the bank's name file (LoopNameFromBytes of its first 32 bytes); fails
// with the file's reason when it cannot be opened.
CResult ReadLoopNameFile(const QString& root, int bank, QString& name);
// Writes the name file (the name holds at most 31 UTF-16 units).
CResult WriteLoopName(const QString& root, int bank, const QString& name);
// The name shown for the bank: ReadLoopNameFile, or "LOOPER" when the name
// file cannot be opened, as the pedal shows it.
QString ReadLoopName(const QString& root, int bank);

// The info record for a sample data length (all values little-endian).
QByteArray WavInfoRecord(std::uint32_t dataLength);
// Reads a record as WavInfoRecord writes it and nothing else: the data
// length it states, or the first field that differs.
CResult ReadWavInfoRecord(const QByteArray& bytes, std::uint32_t& dataLength);
CResult WriteWavInfo(const QString& root, std::uint32_t dataLength, int bank);

// The header of Looper.wav for `dataLength` sample bytes; fails when the whole
// file would not stay addressable by the header's 32-bit RIFF length.
CResult CheckLooperWavLength(std::uint32_t dataLength);

// Writes Looper.wav (creating the bank folder when missing): the header, then
// `dataLength` bytes from `samples`, zero-padded when `samples` ends early.
// Fails when the folder or file cannot be written or the length would not
// fit the header.
CResult WriteLooperWav(const QString& root, int bank, ELoopHeader variant, QIODevice& samples,
                    std::uint32_t dataLength);
