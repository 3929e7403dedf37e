#pragma once
#include <QString>
#include <optional>

// What the import tells the user, each with its fixed text, caption and icon.
enum class ImportMessage {
    ConvertError,       // the transcoder left no output file
    CannotPlay,         // the output is not in the pedal's format
    ConvertFailed,      // the output cannot be read
    NoSampleData,       // the output holds no samples (LoadError follows)
    LoadError,          // the bank's files cannot be written
    Done,
    TranscoderMissing,  // the transcoder is missing or cannot be started
    SourceMissing,      // the file to import does not exist
};

enum class ImportIcon { None, Information, Warning, Error };

struct ImportMessageText {
    QString text;
    std::optional<QString> caption;   // none: the application's title
    ImportIcon icon = ImportIcon::None;
};

// `detail` fills the messages that name something: the transcoder's path, the
// missing file's path; below "Done!" it is the import's note.
ImportMessageText ImportMessageFor(ImportMessage message, const QString& detail = {});
