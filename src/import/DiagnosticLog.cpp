// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/DiagnosticLog.h"

#include "common/DataFolders.h"
#include "common/PrintableText.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstdarg>
#include <cstring>

namespace {

QDateTime Now(const LogContext& log)
{
    // The clock hook, when set, replaces the local time; this is how tests control the date and
    // time.
    return log.clock ? log.clock() : QDateTime::currentDateTime();
}

QString Folder(const LogContext& log)
{
    // The trailing '/' is what lets AppendLogLine append the file name directly.
    QString folder = log.folder ? log.folder() : LogFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// Opens the file for appending, emptied first when it has reached the limit.
bool OpenForLine(QFile& file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The size is checked only after the open succeeds. A file at or over 3 MiB is reopened with
    // Truncate, so it is emptied and the new line starts it again; if that reopen fails, the line
    // is dropped.
    if (file.size() < kLogSizeLimit)
        return true;
    file.close();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

}  // namespace

QString LogFileName(const QDate& date)
{
    // No zero padding: 5 January 2024 gives "2024_1_5.txt".
    return QString::asprintf("%d_%d_%d.txt", date.year(), date.month(), date.day());
}

QByteArray LogLineBytes(const QTime& time, const QString& message)
{
    // At 9:05:03 the prefix is "9:5:3  ".
    const QString line = QString::asprintf("%d:%d:%d  ", time.hour(), time.minute(), time.second()) +
                         message + QStringLiteral(" \r\n");
    // Each UTF-16 unit becomes two little-endian bytes, with no byte-order mark.
    QByteArray bytes(line.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(line.utf16(), line.size(), bytes.data());
    return bytes;
}

void AppendLogLine(LogContext& log, const QString& message)
{
    // The lock covers the whole append, so lines from different threads never interleave and the
    // file name is fixed only once.
    std::lock_guard lock(log.mutex);
    const QDateTime first = Now(log);
    log.szFolder = Folder(log);
    QDir().mkpath(log.szFolder);
    // The name comes from the date of the first line. A run that crosses midnight keeps writing to
    // the first day's file.
    if (!log.bNameReady) {
        log.szFile = log.szFolder + LogFileName(first.date());
        log.bNameReady = true;
    }
    // The clock is read a second time here, so the time shown can lie slightly after the date used
    // for the name.
    const QByteArray line = LogLineBytes(Now(log).time(), message);
    QFile file(log.szFile);
    if (!OpenForLine(file))
        return;
    file.write(line);
}

void WriteLog(LogContext& log, const char* format, ...)
{
    if (format == nullptr || *format == '\0')
        return;
    // The limit applies to the format text, measured in UTF-16 units, before anything is
    // formatted.
    if (QString::fromUtf8(format).size() > kLogMessageUnits)
        return;
    va_list args;
    va_start(args, format);
    QString message = QString::vasprintf(format, args);
    va_end(args);
    // Text from outside (a path, a name) cannot drive a viewer or add lines
    // of its own; the formats' own line feeds stay.
    message = PrintableLines(message);
    // Cutting to 1023 units leaves room for a terminator within the 1024-unit limit.
    message.truncate(kLogMessageUnits - 1);
    AppendLogLine(log, message);
}
