#include "import/ImportMessages.h"

ImportMessageText ImportMessageFor(ImportMessage message, const QString& detail)
{
    switch (message) {
    case ImportMessage::ConvertError:
        return {QStringLiteral("Convert Error! Please try again!"), std::nullopt, ImportIcon::None};
    case ImportMessage::CannotPlay:
        return {QStringLiteral("Cannot play the audio file. Please select the correct audio file."),
                QStringLiteral("Warning"), ImportIcon::Warning};
    case ImportMessage::ConvertFailed:
        return {QStringLiteral("The audio file convert failed."), QStringLiteral("Warining"),
                ImportIcon::Warning};
    case ImportMessage::NoSampleData:
        return {QStringLiteral("File Coverted error. Please try again."), std::nullopt, ImportIcon::None};
    case ImportMessage::LoadError:
        return {QStringLiteral("Load Error! Please try again."), std::nullopt, ImportIcon::None};
    case ImportMessage::Done:
        // A note of the import (a silent source got no gain) goes below.
        return {detail.isEmpty() ? QStringLiteral("Done!") : QStringLiteral("Done!\n") + detail,
                QStringLiteral("Information"), ImportIcon::Information};
    case ImportMessage::TranscoderMissing:
        return {QStringLiteral("The audio converter %1 is missing or cannot be run. Install ffmpeg "
                               "(Debian package ffmpeg) and put a link to it there: "
                               "ln -s /usr/bin/ffmpeg %1")
                    .arg(detail),
                QStringLiteral("Warning"), ImportIcon::Warning};
    case ImportMessage::SourceMissing:
        return {QStringLiteral("The file %1 does not exist. Please select an audio file.").arg(detail),
                QStringLiteral("Warning"), ImportIcon::Warning};
    }
    return {};
}
