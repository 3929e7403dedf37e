// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QIODevice>
#include <QString>
#include <functional>

// Writes `path` through a pending file in the same folder
// (library/PendingFile.h), which replaces the target only when `writeBody`
// returned true and every byte reached the disk. On failure the previous file
// (if any) is left as it was, and the failure names the step.
CResult WriteFileReplacing(const QString& path, const std::function<bool(QIODevice&)>& writeBody);

// Copies `count` bytes from `from` to `to`, writing zero bytes for whatever
// `from` does not hold once it has ended. False when a read or write fails.
bool CopyBytesPadded(QIODevice& from, QIODevice& to, qint64 count);

// Copies everything `from` holds to `to`, calling `afterChunk` (when given)
// with the bytes written so far after each chunk; its false stops the copy.
// False when a read or write fails or the copy was stopped.
bool CopyAllBytes(QIODevice& from, QIODevice& to, const std::function<bool(qint64 written)>& afterChunk = {});

// Why a copy between the two failed: the target's error, else the source's
// ("read: ..."), else a plain statement.
QString CopyFailureReason(const QIODevice& from, const QIODevice& to);
