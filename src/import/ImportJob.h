// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/LoopEdit.h"
#include "audio/LoopSamples.h"
#include "common/DeviceKind.h"
#include "common/Notice.h"
#include "common/Result.h"
#include "import/ImportMessages.h"
#include "library/Catalogue.h"

#include <QString>
#include <QStringList>
#include <QIODevice>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>

struct LogContext;
struct WavInfo;
class CPendingFile;
class IProcessRunner;

inline constexpr int kFormatSteps = 7;
inline constexpr int kMinGainDb = -10;
inline constexpr int kMaxGainDb = 10;

// One import: the file, the gain and where the loop goes.
class CDecodedAudio;

struct ImportRequest {
    QString sourcePath;     // the file to convert
    int gainDb = 0;         // -10..10
    int bank = 0;           // fixed when the run starts
    QString loopName;       // already fitted to the name file (FitLoopName, library/BankFiles.h)
    QString root;           // the pedal's volume, ending in '/'
    int deviceKind = KIND_NONE;   // chooses the Looper.wav header variant
    QString transcoder;     // the program to run
    QString outputPath;     // its output file, deleted before and after
    // Match loudness to this target (LUFS) instead of applying gainDb: a
    // measuring pass (Convert bar 0..50), then the conversion (50..100).
    std::optional<double> loudnessTarget;
    // The part of the converted audio that becomes the loop: silence trimmed,
    // start and end marks, the seam smoothed. Nothing set: all of it, as is.
    CLoopEditOptions edit;
    int pauseMs = 1000;     // between the conversion and the writing
    // The source decoded already (the import dialog's waveform): copied in
    // place of the conversion while it lives, the file is unchanged and
    // neither gain nor loudness matching applies.
    std::weak_ptr<const CDecodedAudio> decoded;
};

// What the import shows while it runs. Every call comes from the import's own
// thread; ShowImportMessage returns once the user has seen the message.
class IImportView : public IBankRowSink {
public:
    virtual void SetConvertProgress(int percent) = 0;
    // The Format bar's range 0..steps and the count shown after the backslash.
    virtual void PrepareFormatSteps(int steps) = 0;
    virtual void SetFormatStep(int step) = 0;
    // The notice holds the message's text, caption and icon, and the cause of
    // a failure (step and reason) for trellanctl.
    virtual void ShowImportMessage(ImportMessage message, const CNotice& notice) = 0;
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
// preview-<pid>-<n>.wav there, a new n on each call: the import dialog's
// decode for the waveform.
QString ImportPreviewPath();
// Removes the default-<pid>.wav, default-<pid>-mono.f32 and
// preview-<pid>-<n>.wav files in `folder` whose process is gone (nothing else
// there is touched).
int RemoveStaleWorkFiles(const QString& folder);

// The loop name for an import path: the file name without its extension
// (the text after its last '.', when there is one), fitted by FitLoopName
// (library/BankFiles.h).
QString ImportLoopName(const QString& pathText);

using ProcessRunnerFactory = std::function<std::unique_ptr<IProcessRunner>()>;

// Converts the file with the transcoder and writes the result into the bank:
// Looper.wav, Wav.inf and the name file as pending files put in place all at
// once by CommitBankFiles, then the duration map and the row. Leftovers of
// killed runs (working files, pending files, a cut commit) go first. Without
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
    // Why the run failed (step and reason); success after Done or a stop.
    const CResult& Cause() const { return m_cause; }

private:
    ImportOutcome ConvertAudio(std::stop_token stop);
    // The request's decoded source copied to `output` when it may stand for
    // the conversion; false (nothing left in `output`) when not.
    bool TakeDecodedSource(const QString& output, std::stop_token stop);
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
    // The converted output, checked (Format steps 1 and 2): Done to go on.
    ImportOutcome CheckTranscoderOutput(const QString& outputPath, WavInfo& info);
    // The loop's part of the output when the request edits it (m_cut).
    ImportOutcome PlanCut(const QString& outputPath);
    // Sample bytes the bank's loop gets.
    std::uint32_t LoopLength(const WavInfo& info) const;
    CResult CopyLoopSamples(const QString& outputPath, const WavInfo& info, QIODevice& to, std::stop_token stop);
    ImportOutcome WriteBank(const QString& outputPath, const WavInfo& info, int bank, std::stop_token stop);
    ImportOutcome WriteLoopFile(CPendingFile& loop, const QString& outputPath, const WavInfo& info,
                                std::stop_token stop);
    ImportOutcome CommitBank(CPendingFile& loop, int bank, std::uint32_t length, std::stop_token stop);
    // Shows the message with its cause, which the log records.
    ImportOutcome Fail(ImportMessage message, const CResult& cause, const QString& detail = {});
    void LogCause(const CResult& cause, const QString& detail);
    bool Pause(std::stop_token stop) const;

    ImportRequest m_request;
    IImportView& m_view;
    LogContext& m_log;
    CDurationMap& m_durations;
    ProcessRunnerFactory m_runners;
    CResult m_transcoderExit;        // the last transcoder run: success only for a normal exit 0
    bool m_bTranscoderSignalled = false;
    QString m_strTranscoderLine;     // its last error line
    CResult m_cause;
    int m_nProgressFrom = 0;   // the Convert bar's span for the running pass
    int m_nProgressTo = 100;
    QString m_strNote;
    std::unique_ptr<CLoopSamples> m_pCutSource;
    std::optional<CLoopCut> m_cut;
};
