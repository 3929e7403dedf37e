#pragma once
#include <QString>

// File side of the loop operations on one bank: rename, delete and export.
// `root` ends in '/'.

inline constexpr int kMaxRenameUnits = 30;

// The rename box's text as stored: at most 30 UTF-16 units, without a
// character cut in half at the end.
QString LimitRenameText(const QString& text);

// Removes a folder and everything in it. A symbolic link is removed as a link
// and never followed, so nothing outside the folder is touched. Entries that
// cannot be removed are skipped. True when the folder itself was removed.
bool DeleteFolderTree(const QString& path);

// Empties a bank: its folder is removed with its content and created again.
// True when the bank folder exists and is empty afterwards.
bool DeleteBank(const QString& root, int bank);

enum class ExportResult {
    Done,
    NotWav,          // the chosen path's extension is not "wav"
    SourceMissing,   // the bank has no Looper.wav
    CopyFailed,      // reading the loop or writing the copy failed
};

// The extension rule: the text after the last '.' of the whole path (the
// whole path when it has none), compared with "wav" ignoring case.
bool HasWavExtension(const QString& path);

// Copies the bank's Looper.wav to `target`, replacing an existing file only
// once the copy is complete.
ExportResult ExportLoop(const QString& root, int bank, const QString& target);

// The message for the user: "Done!" or why nothing was exported.
QString ExportResultText(ExportResult result, const QString& target);
