// SPDX-License-Identifier: GPL-3.0-or-later
// The core: the import of one file or several into consecutive banks - the
// questions, the request and the run on a worker.
#include "core/CoreViews.h"

#include "common/ProgramDir.h"
#include "import/ImportBatch.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"

#include <QFileInfo>
#include <map>

namespace {

// One view for a single file and for several: the progress and rows go to
// the core; one file's messages are told as they come, several files'
// results once in the summary, or file by file when the front end reports so.
class CImportRunView : public IImportBatchView, public IImportView {
public:
    struct CHooks {
        std::function<void(const CProgress&)> report;
        std::function<void(const CNotice&)> tell;
        std::function<void(int, const CBankRow&)> row;
        std::function<void(const QString&)> log;
    };
    // `replaced`: the name of the loop each bank held before, when it held one
    // (what a change line names; reported file by file only).
    CImportRunView(CHooks hooks, std::stop_token stop, bool reportEachFile, std::map<int, QString> replaced = {})
        : m_hooks(std::move(hooks)), m_stop(std::move(stop)), m_bReportEachFile(reportEachFile),
          m_replaced(std::move(replaced))
    {
    }

    void BeginFile(int index, int count, const ImportFileResult& file) override
    {
        m_hooks.log(file.sourcePath);
        m_hooks.report({ETask::ImportFile, index, count, QStringLiteral("%1 -> bank %2").arg(file.sourcePath).arg(file.bank)});
    }
    void SetConvertProgress(int percent) override { m_hooks.report({ETask::Convert, percent, 100, {}}); }
    void PrepareFormatSteps(int steps) override
    {
        m_nFormatSteps = steps;
        m_hooks.report({ETask::Format, -1, steps, {}});
    }
    void SetFormatStep(int step) override { m_hooks.report({ETask::Format, step, m_nFormatSteps, {}}); }
    void ShowImportMessage(ImportMessage, const CNotice& notice) override
    {
        if (!m_stop.stop_requested())
            m_hooks.tell(notice);
    }
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_names[bank] = name;
        m_hooks.row(bank, {name, duration});
    }
    void EndFile(int, int count, const ImportFileResult& file) override
    {
        if (m_bReportEachFile)
            TellFileResult(count, file);
    }
    void ShowBatchSummary(const ImportBatchSummary& summary) override
    {
        if (m_stop.stop_requested())
            m_hooks.tell(CTrellanCore::BatchStoppedNotice(summary));
        else if (m_bReportEachFile)
            TellSummary(summary);
        else
            m_hooks.tell(BatchSummaryNotice(summary));
    }
    void CloseProgress() override {}   // the task's end closes it

private:
    static CNotice Warning(const QString& text) { return {text, std::nullopt, ENoticeIcon::Warning, {}}; }
    static CNotice Information(const QString& text) { return {text, std::nullopt, ENoticeIcon::Information, {}}; }

    // What one file came to, each line saying which file it is about when
    // there are several; a failure's cause after its last message.
    void TellFileResult(int count, const ImportFileResult& file)
    {
        const QString about =
            count > 1 ? QStringLiteral("bank %1, %2: ").arg(file.bank).arg(file.sourcePath) : QString();
        if (const auto replaced = m_replaced.find(file.bank);
            file.outcome == ImportOutcome::Done && replaced != m_replaced.end())
            m_hooks.tell(Information(ReplacedText(file.bank, replaced->second)));
        if (file.outcome == ImportOutcome::Done && !file.note.isEmpty())
            m_hooks.tell(Information(QStringLiteral("bank %1: ").arg(file.bank) + file.note));
        if (file.outcome == ImportOutcome::Failed) {
            // A failure no message names (the output pipe) still says why.
            const QStringList messages = file.messages.isEmpty() ? QStringList{QStringLiteral("import failed")}
                                                                 : file.messages;
            for (qsizetype i = 0; i < messages.size(); ++i) {
                QStringList lines = messages[i].split(u'\n');
                for (QString& line : lines)
                    line.prepend(about);
                if (i + 1 == messages.size() && !file.cause.isEmpty())
                    lines.first() += QStringLiteral(" (") + file.cause + u')';
                m_hooks.tell(Warning(lines.join(u'\n')));
            }
        }
        if (file.outcome == ImportOutcome::Cancelled)
            m_hooks.tell(Warning(QStringLiteral("import stopped; bank %1 is unchanged").arg(file.bank)));
    }
    void TellSummary(const ImportBatchSummary& summary)
    {
        for (const QString& file : summary.notFitting)
            m_hooks.tell(Warning(
                QStringLiteral("no bank left for %1 (bank %2 is the last)").arg(file).arg(kBankCount - 1)));
        const int count = int(summary.files.size() + summary.notFitting.size());
        if (summary.Complete())
            m_hooks.tell(Information(ImportMessageFor(ImportMessage::Done).text));
        else if (count > 1)
            m_hooks.tell(Warning(QStringLiteral("%1 of %2 files imported").arg(summary.Imported()).arg(count)));
    }

    // "bank 3: 'riff' replaced by 'song'"
    QString ReplacedText(int bank, const QString& before) const
    {
        const auto name = m_names.find(bank);
        return QStringLiteral("bank %1: %2 replaced by %3")
            .arg(bank)
            .arg(QuotedLoopName(before), QuotedLoopName(name == m_names.end() ? QString() : name->second));
    }

    CHooks m_hooks;
    const std::stop_token m_stop;
    const bool m_bReportEachFile;
    const std::map<int, QString> m_replaced;
    std::map<int, QString> m_names;   // each bank's new loop name
    int m_nFormatSteps = 0;
};

}  // namespace

CNotice CTrellanCore::ImportStoppedNotice(int bank)
{
    return {QStringLiteral("The import was stopped; bank %1 is as it was.").arg(bank), std::nullopt,
            ENoticeIcon::Warning, {}};
}

CNotice CTrellanCore::BatchStoppedNotice(const ImportBatchSummary& summary)
{
    QStringList imported;
    QStringList notImported;
    QStringList causes;   // of the files that failed before the stop
    for (const ImportFileResult& file : summary.files) {
        const QString name = QFileInfo(file.sourcePath).fileName();
        const QString item = QStringLiteral("%1 (bank %2%3)")
                                 .arg(name)
                                 .arg(file.bank)
                                 .arg(file.outcome == ImportOutcome::Failed ? QStringLiteral(", failed") : QString());
        (file.outcome == ImportOutcome::Done ? imported : notImported) << item;
        if (file.outcome == ImportOutcome::Failed)
            causes << name + QStringLiteral(": ") + (file.cause.isEmpty() ? file.messages.join(u' ') : file.cause);
    }
    for (const QString& file : summary.notFitting)
        notImported << QFileInfo(file).fileName();
    QStringList lines{QStringLiteral("The import was stopped.")};
    lines << (imported.isEmpty() ? QStringLiteral("No file was imported.")
                                 : QStringLiteral("Imported: ") + imported.join(QStringLiteral(", ")));
    if (!notImported.isEmpty())
        lines << QStringLiteral("Not imported, their banks are as they were: ") + notImported.join(QStringLiteral(", "));
    return {lines.join(u'\n'), std::nullopt, ENoticeIcon::Warning, causes.join(u'\n')};
}

QString CTrellanCore::NoSelectionText()
{
    return QStringLiteral("You are not select any item.");
}

QString CTrellanCore::PlayingImportText()
{
    return QStringLiteral("You selected is playing, Import file will stop it.Continue?");
}

bool CTrellanCore::CheckImportTarget()
{
    if (IsValidBank(m_state.m_nSelectedBank))
        return true;
    Tell({NoSelectionText(), QStringLiteral("Notification"), ENoticeIcon::Information, {}});
    return false;
}

ImportRequest CTrellanCore::LastImport() const
{
    std::lock_guard lock(m_mutex);
    return m_lastImport;
}

// The selected bank of this moment on the volume there is now; the
// questions before loops are replaced or the playing one stops.
bool CTrellanCore::Import(ImportRequest common, const QStringList& files)
{
    // The loop library refuses while a firmware update runs.
    if (files.isEmpty() || !CheckImportTarget() || RefusedForTask())
        return false;
    const std::optional<CVolumeId> volume = m_pLoops->TakeVolumeForWrite();
    if (!volume)
        return false;
    common.bank = m_state.m_nSelectedBank;
    const std::vector<int> replaced = LoopsToReplace(PlanImportBatch(files, common.bank), volume->root);
    if (!replaced.empty()) {
        QStringList names;
        for (const int bank : replaced) {
            const QString shown = m_state.Row(bank).name;
            names << (shown.isEmpty() ? ReadLoopName(volume->root, bank) : shown);
        }
        if (Ask(ReplaceLoopsQuestion(replaced, names), EButtons::YesNo, EAnswer::No) != EAnswer::Yes)
            return false;
    }
    if (files.size() == 1 && IsBankPlaying(common.bank) &&
        Ask({PlayingImportText(), QString(), ENoticeIcon::Information, {}}, EButtons::OkCancel, EAnswer::Ok) !=
            EAnswer::Ok)
        return false;
    if (!TakeImportVolume(common, files.front(), *volume))
        return false;
    return StartImportRun(std::move(common), files);
}

// After the questions: false when the volume changed meanwhile; otherwise the
// player lets go of every bank file, the request takes the volume and is
// remembered as the last import.
bool CTrellanCore::TakeImportVolume(ImportRequest& request, const QString& firstFile, const CVolumeId& volume)
{
    if (!m_pLoops->CanStillWrite(volume))
        return false;
    StopPlayback();
    request.root = volume.root;
    request.sourcePath = firstFile;
    std::lock_guard lock(m_mutex);
    m_lastImport = request;
    return true;
}

// The request every import is run with, built here only.
bool CTrellanCore::StartImportRun(ImportRequest common, const QStringList& files)
{
    if (!IsValidBank(common.bank) || common.root.isEmpty())
        return false;
    if (common.deviceKind == KIND_NONE)
        common.deviceKind = m_state.m_nDeviceKind;
    common.transcoder = TranscoderPath(m_options.appDir.isEmpty() ? ProgramDir() : m_options.appDir);
    common.outputPath = ImportOutputPath();
    ImportBatchPlan plan = PlanImportBatch(files, common.bank);
    if (files.size() == 1 && !common.loopName.isEmpty())
        plan.items.front().loopName = common.loopName;
    const bool oneFile = files.size() == 1 && !m_options.bReportEachFile;
    if (!BeginTask(EBusy::Import))
        return false;
    const int generation = m_state.RowsGeneration();
    if (oneFile)
        WriteLog(m_log, "获取导入路径 %s", common.sourcePath.toUtf8().constData());
    std::map<int, QString> replaced;
    if (m_options.bReportEachFile) {
        for (const ImportBatchPlan::Item& item : plan.items) {
            if (QFileInfo(LoopWavPath(common.root, item.bank)).isFile())
                replaced[item.bank] = ReadLoopName(common.root, item.bank);
        }
    }
    const bool started = StartTaskWorker([this, common, plan, oneFile, generation, replaced](std::stop_token stop) mutable {
        CImportRunView view({[this](const CProgress& progress) { Report(progress); },
                             [this](const CNotice& notice) { Tell(notice); },
                             [this, generation](int bank, const CBankRow& row) {
                                 WriteRowOfGeneration(generation, bank, row);
                             },
                             [this](const QString& path) { WriteLog(m_log, "获取导入路径 %s", path.toUtf8().constData()); }},
                            stop, m_options.bReportEachFile, replaced);
        std::optional<CNotice> stopped;
        if (oneFile) {
            if (CImportJob(common, view, m_log, m_state.m_mapDurations).Run(stop) == ImportOutcome::Cancelled &&
                stop.stop_requested())
                stopped = ImportStoppedNotice(common.bank);
        } else {
            const ImportBatchSummary summary = CImportBatch(common, plan, view, m_log, m_state.m_mapDurations).Run(stop);
            std::lock_guard lock(m_mutex);
            m_lastImportComplete = summary.Complete();
        }
        // The progress goes first, then what the stop left.
        EndTask();
        if (stopped)
            Tell(*stopped);
    });
    if (!started) {
        EndTask();
        return false;
    }
    AwaitTask();
    return true;
}

bool CTrellanCore::LastImportComplete() const
{
    std::lock_guard lock(m_mutex);
    return m_lastImportComplete;
}
