// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Notice.h"
#include "common/Result.h"

#include <QString>

// What the import tells the user, each with its fixed text, caption and icon.
enum class ImportMessage {
    ConvertError,       // the transcoder failed or left no output file
    CannotPlay,         // the output is not in the pedal's format
    ConvertFailed,      // the output cannot be read
    NoSampleData,       // the output holds no samples (LoadError follows)
    LoadError,          // the bank's files cannot be written
    Done,
    TranscoderMissing,  // the transcoder is missing or cannot be started
    SourceMissing,      // the file to import does not exist
    MarksOutside,       // the loop's start and end do not fit the converted audio
};

// The notice for a message. `detail` fills the messages that name something
// (the transcoder's path, the missing file's path) and stands on a line of its
// own under "Convert Error! Please try again!" (the transcoder's last error
// line) and under "Done!" (the import's note). `cause` is the failure's step
// and reason, for trellanctl and the log.
CNotice ImportMessageFor(ImportMessage message, const QString& detail = {}, const CResult& cause = {});
