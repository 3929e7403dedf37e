#pragma once
#include "import/ImportMessages.h"
#include "library/Catalogue.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>

struct LogContext;
class IProcessRunner;

inline constexpr int kFormatSteps = 7;
inline constexpr int kMinGainDb = -10;
inline constexpr int kMaxGainDb = 10;

// One import: the file, the gain and where the loop goes.
struct ImportRequest {
    QString sourcePath;     // the file to convert
    int gainDb = 0;         // -10..10
    int bank = 0;           // fixed when the run starts
    QString loopName;       // already fitted to the name file (FitLoopName)
    QString root;           // the pedal's volume, ending in '/'
    int deviceKind = 0;     // chooses the Looper.wav header variant
    QString transcoder;     // the program to run
    QString outputPath;     // its output file, deleted before and after
    // Match loudness to this target (LUFS) instead of applying gainDb: a
    // measuring pass (Convert bar 0..50), then the conversion (50..100).
    std::optional<double> loudnessTarget;
    int pauseMs = 1000;     // between the conversion and the writing
};

// What the import shows while it runs. Every call comes from the import's own
// thread; ShowImportMessage returns once the user has seen the message.
class IImportView : public IBankRowSink {
public:
    virtual void SetConvertProgress(int percent) = 0;
    // The Format bar's range 0..steps and the count shown after the backslash.
    virtual void PrepareFormatSteps(int steps) = 0;
    virtual void SetFormatStep(int step) = 0;
    virtual void ShowImportMessage(ImportMessage message, const QString& detail) = 0;
    // The run is over: the progress window goes.
    virtual void CloseProgress() = 0;
};

enum class ImportOutcome { Done, Failed, Cancelled };

// The transcoder's arguments: -nostdin -y -i SRC -ac 1 -ar 44100
// -af volume=<gain>dB -acodec pcm_s32le OUT.
QStringList TranscoderArguments(const QString& source, int gainDb, const QString& output);
// The command as the log shows it: program, source and output in quotation marks.
QString TranscoderCommandText(const QString& program, const QStringList& args);
// <programDir>bin/ffmpeg.
QString TranscoderPath(const QString& programDir);
// default-<pid>.wav in ImportWorkFolder() of common/DataFolders.h.
QString ImportOutputPath();

// The loop name for an import path: the file name without its extension
// (the text after its last '.', when there is one), fitted by FitLoopName.
QString ImportLoopName(const QString& pathText);
// Cuts a name between characters so that it fits both 31 UTF-16 units and
// the name file's 32 UTF-8 bytes.
QString FitLoopName(const QString& name);

using ProcessRunnerFactory = std::function<std::unique_ptr<IProcessRunner>()>;

// Converts the file with the transcoder and writes the result into the bank:
// Looper.wav and Wav.inf through temporary files put in place only when both
// are complete, then the name file, the duration map and the row. Without
// widgets: the window and trellanctl each give it their view.
class CImportJob {
public:
    CImportJob(ImportRequest request, IImportView& view, LogContext& log, CDurationMap& durations,
               ProcessRunnerFactory runners = {});

    // The whole run, ending with the output file deleted and CloseProgress.
    // A stop request ends the transcoder and leaves the bank untouched.
    ImportOutcome Run(std::stop_token stop = {});

    // The bank part alone, on a finished transcoder output.
    ImportOutcome FinishImport(const QString& outputPath, int bank, std::stop_token stop = {});

    // What the result says beside its outcome (a silent source got no gain).
    const QString& Note() const { return m_strNote; }

private:
    ImportOutcome ConvertAudio(std::stop_token stop);
    // One transcoder run with `args`, its progress shown on the Convert bar
    // between `from` and `to`; its whole output in `text` when asked for.
    // Nothing once it has ended, else the outcome that ends the import
    // (Failed, its message shown, when it could not start; Cancelled).
    std::optional<ImportOutcome> RunTranscoder(const QStringList& args, int from, int to, std::stop_token stop,
                                               std::string* text = nullptr);
    // Reads the transcoder's output until it ends; false when stopped.
    bool ListenToTranscoder(IProcessRunner& runner, std::stop_token stop, std::string* text);
    // The measuring pass of loudness matching (ImportJobLoudness.cpp): sets
    // the converting pass's arguments; else the outcome that ends the import.
    std::optional<ImportOutcome> MatchLoudness(QStringList& args, std::stop_token stop);
    void ShowConvertProgress(int percent);
    ImportOutcome Fail(ImportMessage message, const QString& detail = {});
    bool Pause(std::stop_token stop) const;

    ImportRequest m_request;
    IImportView& m_view;
    LogContext& m_log;
    CDurationMap& m_durations;
    ProcessRunnerFactory m_runners;
    int m_nExitCode = -1;
    int m_nProgressFrom = 0;   // the Convert bar's span for the running pass
    int m_nProgressTo = 100;
    QString m_strNote;
};
