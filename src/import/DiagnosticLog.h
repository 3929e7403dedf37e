// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>
#include <QString>
#include <functional>
#include <mutex>

// The import's diagnostic log: one file a day of use, named from the date of
// the run's first line (Log/2024_1_5.txt), UTF-16LE without byte-order mark,
// each line "H:M:S  message \r\n". A file of 3 MiB or more is emptied before
// the next line. Nothing reads it back and no failure of it is ever shown.
struct LogContext {
    bool bNameReady = false;
    QString szFolder;   // the log folder, ending in '/'
    QString szFile;     // fixed by the run's first line

    // Where the log folder is; by default LogFolder() of common/DataFolders.h.
    std::function<QString()> folder;
    // Local date and time; tests put the clock at midnight.
    std::function<QDateTime()> clock;
    // Appends from several threads are serialised.
    std::mutex mutex;
};

inline constexpr qint64 kLogSizeLimit = 3 * 1024 * 1024;
inline constexpr int kLogMessageUnits = 1024;   // the format text, and the message with its terminator

// Formats the message the way printf does (UTF-8 format; "%s" takes UTF-8
// text, "%d" an int, "%.4f" a double) and appends it. A format that is empty,
// missing or longer than 1024 UTF-16 units writes nothing; a longer message is
// cut to 1023 units.
void WriteLog(LogContext& log, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Appends one line with the current time; every failure is silent.
void AppendLogLine(LogContext& log, const QString& message);

// The bytes of one line: "%d:%d:%d  %s \r\n" as UTF-16LE.
QByteArray LogLineBytes(const QTime& time, const QString& message);
// The file name of a day: "2024_1_5.txt".
QString LogFileName(const QDate& date);
