// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/ImportMessages.h"

namespace {

// Maps each import message to the notice the user sees: its text, an optional caption and an icon.
// ConvertError and Done put a non-empty `detail` on its own line under their text.
// TranscoderMissing, SourceMissing and MarksOutside put it into their text through %1. The other
// messages ignore it. ImportMessageFor builds the notice this way and then attaches the failure's
// cause.
CNotice Notice(ImportMessage message, const QString& detail)
{
    switch (message) {
    case ImportMessage::ConvertError: {
        const QString text = QStringLiteral("Convert Error! Please try again!");
        // An empty detail leaves the bare text, with no trailing newline.
        return {detail.isEmpty() ? text : text + u'\n' + detail, std::nullopt, ENoticeIcon::None, {}};
    }
    case ImportMessage::CannotPlay:
        return {QStringLiteral("Cannot play the audio file. Please select the correct audio file."),
                QStringLiteral("Warning"), ENoticeIcon::Warning, {}};
    case ImportMessage::ConvertFailed:
        return {QStringLiteral("The audio file convert failed."), QStringLiteral("Warining"), ENoticeIcon::Warning, {}};
    case ImportMessage::NoSampleData:
        return {QStringLiteral("File Coverted error. Please try again."), std::nullopt, ENoticeIcon::None, {}};
    case ImportMessage::LoadError:
        return {QStringLiteral("Load Error! Please try again."), std::nullopt, ENoticeIcon::None, {}};
    case ImportMessage::Done:
        // A note of the import (a silent source got no gain) goes below.
        return {detail.isEmpty() ? QStringLiteral("Done!") : QStringLiteral("Done!\n") + detail,
                QStringLiteral("Information"), ENoticeIcon::Information, {}};
    case ImportMessage::TranscoderMissing:
        // %1 appears twice, so both places take the same detail, the transcoder's path.
        return {QStringLiteral("The audio converter %1 is missing or cannot be run. Install ffmpeg "
                               "(Debian package ffmpeg) and put a link to it there: "
                               "ln -s /usr/bin/ffmpeg %1")
                    .arg(detail),
                QStringLiteral("Warning"), ENoticeIcon::Warning, {}};
    case ImportMessage::SourceMissing:
        return {QStringLiteral("The file %1 does not exist. Please select an audio file.").arg(detail),
                QStringLiteral("Warning"), ENoticeIcon::Warning, {}};
    case ImportMessage::MarksOutside:
        return {QStringLiteral("The loop's start and end do not fit this audio file: %1. The bank was not changed.")
                    .arg(detail),
                QStringLiteral("Warning"), ENoticeIcon::Warning, {}};
    }
    // This is reached only for a value outside the enum's listed cases, and gives a default-built
    // notice.
    return {};
}

}  // namespace

CNotice ImportMessageFor(ImportMessage message, const QString& detail, const CResult& cause)
{
    CNotice notice = Notice(message, detail);
    // The cause is attached whatever the message, so even Done carries an empty cause from the
    // default argument.
    notice.cause = cause.Cause();
    return notice;
}
