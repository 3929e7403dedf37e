// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Notice.h"
#include "import/ImportJob.h"

#include <QString>
#include <QStringList>
#include <stop_token>
#include <vector>

// Several files imported one after the other into consecutive banks, each by
// its own CImportJob. A file that fails costs nothing of the others or of its
// own bank; what each file came to is reported at the end. Without widgets:
// the window and trellanctl each give it their view.

// Which file goes into which bank: the files in their order into firstBank,
// firstBank + 1, ... never past the last bank.
struct ImportBatchPlan {
    struct Item {
        QString sourcePath;
        int bank = 0;
        QString loopName;   // empty: ImportLoopName of the file
    };
    std::vector<Item> items;
    QStringList notFitting;   // the files left over after the last bank
};
ImportBatchPlan PlanImportBatch(const QStringList& files, int firstBank);

// The banks of the plan that hold a loop now (a Looper.wav): what the import
// would replace.
std::vector<int> LoopsToReplace(const ImportBatchPlan& plan, const QString& root);

struct ImportFileResult {
    QString sourcePath;
    int bank = 0;
    ImportOutcome outcome = ImportOutcome::Cancelled;   // Cancelled: never started or stopped
    QStringList messages{};   // what the import would have shown, in order ("Done!" for a success)
    QString note{};           // beside a success: the loudness note
    QString cause{};          // why it failed (step and reason), also when no message says it
};

struct ImportBatchSummary {
    std::vector<ImportFileResult> files;
    QStringList notFitting;

    int Imported() const;
    // Every file imported and none left over.
    bool Complete() const;
};

// What the batch shows while it runs: the current file's progress, the rows,
// "file i of N", and what each file came to. The files' messages are not shown
// one by one but come back in EndFile and the summary. Every call comes from
// the batch's thread.
class IImportBatchView : public IBankRowSink {
public:
    // File `index` (1..count) starts: "file i of N".
    virtual void BeginFile(int index, int count, const ImportFileResult& file) = 0;
    virtual void SetConvertProgress(int percent) = 0;
    virtual void PrepareFormatSteps(int steps) = 0;
    virtual void SetFormatStep(int step) = 0;
    virtual void EndFile(int index, int count, const ImportFileResult& file) = 0;
    // Once, after the last file.
    virtual void ShowBatchSummary(const ImportBatchSummary& summary) = 0;
    // The run is over: the progress window goes.
    virtual void CloseProgress() = 0;
};

// The one question before an import replaces loops that are there (the banks
// of LoopsToReplace, at least one, and the names of their loops), naming the
// loops: "Replace 'Riff' in bank 4?", "Replace 3 loops: 'Riff' in bank 4,
// 'Song' in bank 6 and 'Take 2' in bank 7?".
CNotice ReplaceLoopsQuestion(const std::vector<int>& banks, const QStringList& names);
// "'Riff' in bank 4, 'Song' in bank 6 and 'Take 2' in bank 7".
QString LoopsInBanksText(const std::vector<int>& banks, const QStringList& names);
// The same question before one file replaces the bank's loop `name`:
// "Replace 'Song' in bank 4?".
CNotice ReplaceLoopQuestion(int bank, const QString& name);

// The files for which no bank is left, by file name: "No bank left for
// C.mp3 and D.mp3 (bank 10 is the last)."
QString NoBankLeftText(const QStringList& files);

// What the window says at the end of a batch of several files: how many were
// imported, each failure with its file, bank and message, the files that did
// not fit, and the loudness notes.
CNotice BatchSummaryNotice(const ImportBatchSummary& summary);

class CImportBatch {
public:
    // `common` holds what every file shares (gain or loudness target, root,
    // kind, transcoder, output path, pause); source, bank and loop name come
    // from the plan.
    CImportBatch(ImportRequest common, ImportBatchPlan plan, IImportBatchView& view, LogContext& log,
                 CDurationMap& durations, ProcessRunnerFactory runners = {});

    // All files in order; a stop request ends the current file (its bank
    // untouched) and leaves the rest undone. Ends with CloseProgress.
    ImportBatchSummary Run(std::stop_token stop = {});

private:
    ImportFileResult RunFile(const ImportBatchPlan::Item& item, int index, std::stop_token stop);

    ImportRequest m_common;
    ImportBatchPlan m_plan;
    IImportBatchView& m_view;
    LogContext& m_log;
    CDurationMap& m_durations;
    ProcessRunnerFactory m_runners;
};
