// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>
#include <functional>

// File side of the loop operations on one bank: rename, delete and export.
// `root` ends in '/'.

inline constexpr int kMaxRenameUnits = 30;

// The rename box's text as stored: at most 30 UTF-16 units, without a
// character cut in half at the end.
QString LimitRenameText(const QString& text);
// A loop's name as a line saying what changed shows it: 'name', or "the
// loop" when it has none.
QString QuotedLoopName(const QString& name);
// What a rename with an empty name is refused with.
QString EmptyNameText();

// Removes a folder and everything in it. A symbolic link is removed as a link
// and never followed, so nothing outside the folder is touched. Entries that
// cannot be removed are skipped. True when the folder itself was removed.
bool DeleteFolderTree(const QString& path);

// Empties a bank: the loop's files go at once (CommitBankFiles, all or
// nothing), then the folder is removed with the rest of its content and
// created again. A bank folder that is a symbolic link is removed as a link
// and replaced by an empty folder; nothing the link leads to is read or
// removed. Fails (with the cause) when the bank folder is not there and empty
// afterwards.
CResult DeleteBank(const QString& root, int bank);

enum class ExportResult {
    Done,
    NotWav,          // the chosen path's extension is not "wav"
    SourceMissing,   // the bank has no Looper.wav
    CopyFailed,      // reading the loop or writing the copy failed
    Stopped,         // the progress callback stopped the copy
};

// What an export did; a failed copy carries its cause, the step and the
// system's reason ("write take.wav" / "No space left on device").
struct CExportOutcome {
    ExportResult result = ExportResult::Done;
    CResult cause;
};

// Told the bytes copied so far and the loop's size after each chunk; false
// stops the copy.
using ExportProgress = std::function<bool(qint64 copied, qint64 total)>;

// The extension rule: the text after the last '.' of the whole path (the
// whole path when it has none), compared with "wav" ignoring case.
bool HasWavExtension(const QString& path);

// The file name an export offers for a bank's loop: the loop's name (or
// "bank N" when it has none) with ".wav", each character that a file chooser
// or a file system would read otherwise replaced by '_': double quotes (a
// chooser reads quoted text as a list of names), '/', '\\', ':', '<', '>',
// '?', '*', '|', control characters, and dots and spaces at the start (a
// hidden name, or one the file system trims).
QString ExportFileName(const QString& loopName, int bank);

// The bank holds a loop file to export: an entry that is no folder (whether
// it may be read, ExportLoop decides and says).
bool HasLoopFile(const QString& root, int bank);

// Copies the bank's Looper.wav, opened without following a link and only as
// a regular file (library/BankFileOpen.h), to `target` under a temporary name in the
// target's folder, renamed over the target only once the copy is complete;
// a failed or stopped copy leaves the target as it was and no temporary file.
CExportOutcome ExportLoop(const QString& root, int bank, const QString& target,
                          const ExportProgress& progress = {});

// The message for the user: "Done!" and where the copy went, or why
// nothing was exported, a failed copy with the system's reason.
QString ExportResultText(const CExportOutcome& outcome, const QString& target);
