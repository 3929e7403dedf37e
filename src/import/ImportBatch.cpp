// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/ImportBatch.h"

#include "library/BankPaths.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// One file's view: progress and rows go to the batch's view, messages are
// kept for the result, and the progress window stays until the batch ends.
class CBatchFileView : public IImportView {
public:
    // Holds only references: the batch view and the file's result must both outlive this view.
    CBatchFileView(IImportBatchView& batch, ImportFileResult& result) : m_batch(batch), m_result(result) {}

    void SetConvertProgress(int percent) override { m_batch.SetConvertProgress(percent); }
    void PrepareFormatSteps(int steps) override { m_batch.PrepareFormatSteps(steps); }
    void SetFormatStep(int step) override { m_batch.SetFormatStep(step); }
    // Only the notice text is kept, and the kind is dropped. BatchSummaryNotice later joins these
    // texts into the line of a failed file.
    void ShowImportMessage(ImportMessage, const CNotice& notice) override { m_result.messages << notice.text; }
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_batch.SetBankRow(bank, name, duration);
    }
    // Does nothing, so the progress window stays open from one file to the next. CImportBatch::Run
    // closes it once, after the summary.
    void CloseProgress() override {}

private:
    IImportBatchView& m_batch;
    ImportFileResult& m_result;
};

// The result of a file before its import runs (and of one never started).
ImportFileResult NotRunResult(const ImportBatchPlan::Item& item)
{
    // Only the path and bank are set; every other field keeps its default value.
    return {.sourcePath = item.sourcePath, .bank = item.bank};
}

// "a", "a and b", "a, b and c".
QString JoinedWithAnd(QStringList items)
{
    // An empty list gives an empty string through value(0), and a single item is returned as it
    // is.
    if (items.size() < 2)
        return items.value(0);
    const QString last = items.takeLast();
    return items.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}  // namespace

ImportBatchPlan PlanImportBatch(const QStringList& files, int firstBank)
{
    ImportBatchPlan plan;
    // A negative first bank is clamped to 0. The bank advances only when a file is planned, so
    // once IsValidBank refuses it, that file and every later one go to notFitting.
    int bank = std::max(firstBank, 0);
    for (const QString& file : files) {
        if (IsValidBank(bank))
            plan.items.push_back({file, bank++, {}});
        else
            plan.notFitting << file;
    }
    return plan;
}

std::vector<int> LoopsToReplace(const ImportBatchPlan& plan, const QString& root)
{
    std::vector<int> banks;
    for (const ImportBatchPlan::Item& item : plan.items) {
        // A bank counts as replaced only when its loop's WAV file exists under `root`.
        if (QFileInfo::exists(LoopWavPath(root, item.bank)))
            banks.push_back(item.bank);
    }
    return banks;
}

QString LoopsInBanksText(const std::vector<int>& banks, const QStringList& names)
{
    QStringList loops;
    for (std::size_t i = 0; i < banks.size(); ++i)
        loops << QStringLiteral("'%1' in bank %2").arg(names.value(qsizetype(i))).arg(banks[i]);
    return JoinedWithAnd(loops);
}

CNotice ReplaceLoopsQuestion(const std::vector<int>& banks, const QStringList& names)
{
    // A single bank is asked with the singular wording.
    if (banks.size() == 1)
        return ReplaceLoopQuestion(banks.front(), names.value(0));
    CNotice notice;
    notice.icon = ENoticeIcon::Question;
    notice.text = QStringLiteral("Replace %1 loops: %2?").arg(banks.size()).arg(LoopsInBanksText(banks, names));
    return notice;
}

CNotice ReplaceLoopQuestion(int bank, const QString& name)
{
    CNotice notice;
    notice.icon = ENoticeIcon::Question;
    notice.text = QStringLiteral("Replace '%1' in bank %2?").arg(name).arg(bank);
    return notice;
}

QString NoBankLeftText(const QStringList& files)
{
    QStringList names;
    for (const QString& file : files)
        names << QFileInfo(file).fileName();
    // No files means an empty text, so the caller can tell that there is nothing to report.
    if (names.isEmpty())
        return {};
    return QStringLiteral("No bank left for %1 (bank %2 is the last).").arg(JoinedWithAnd(names)).arg(kBankCount - 1);
}

CNotice BatchSummaryNotice(const ImportBatchSummary& summary)
{
    // The total includes the files that did not fit. With three planned files, two done and one
    // not fitting, the first line reads "2 of 4 files imported."
    const int count = int(summary.files.size()) + int(summary.notFitting.size());
    QStringList lines{QStringLiteral("%1 of %2 files imported.").arg(summary.Imported()).arg(count)};
    for (const ImportFileResult& file : summary.files) {
        const QString name = QFileInfo(file.sourcePath).fileName();
        // A finished file adds a line only when it has a note. A file that was never run has no
        // Done, Failed or Cancelled outcome here, so it adds no line of its own.
        if (file.outcome == ImportOutcome::Failed)
            lines << QStringLiteral("Bank %1, %2: %3").arg(file.bank).arg(name, file.messages.join(u' '));
        else if (file.outcome == ImportOutcome::Cancelled)
            lines << QStringLiteral("Bank %1, %2: not imported, the bank is unchanged.").arg(file.bank).arg(name);
        else if (!file.note.isEmpty())
            lines << QStringLiteral("Bank %1, %2: %3").arg(file.bank).arg(name, file.note);
    }
    // Each file that did not fit gets its own "No bank left" line.
    for (const QString& file : summary.notFitting)
        lines << NoBankLeftText({file});
    CNotice notice;
    notice.text = lines.join(u'\n');
    notice.caption = summary.Complete() ? QStringLiteral("Information") : QStringLiteral("Warning");
    notice.icon = summary.Complete() ? ENoticeIcon::Information : ENoticeIcon::Warning;
    return notice;
}

int ImportBatchSummary::Imported() const
{
    return int(std::count_if(files.begin(), files.end(),
                             [](const ImportFileResult& f) { return f.outcome == ImportOutcome::Done; }));
}

bool ImportBatchSummary::Complete() const
{
    // Every planned file must be Done and none may be left over, so a stopped or failed file makes
    // the batch incomplete.
    return notFitting.isEmpty() && Imported() == int(files.size());
}

CImportBatch::CImportBatch(ImportRequest common, ImportBatchPlan plan, IImportBatchView& view, LogContext& log,
                           CDurationMap& durations, ProcessRunnerFactory runners)
    : m_common(std::move(common)),
      m_plan(std::move(plan)),
      m_view(view),
      m_log(log),
      m_durations(durations),
      m_runners(std::move(runners))
{
}

ImportBatchSummary CImportBatch::Run(std::stop_token stop)
{
    ImportBatchSummary summary;
    summary.notFitting = m_plan.notFitting;
    const int count = int(m_plan.items.size());
    // Files run one after another, in plan order.
    for (int i = 0; i < count; ++i) {
        const ImportBatchPlan::Item& item = m_plan.items[std::size_t(i)];
        // After a stop, each remaining item gets its not-run result without BeginFile, so the
        // summary still lists every planned file.
        if (stop.stop_requested()) {
            summary.files.push_back(NotRunResult(item));
            continue;
        }
        // The index passed on is 1-based, as the view's counters expect.
        summary.files.push_back(RunFile(item, i + 1, stop));
    }
    // The summary is shown before the progress window closes.
    m_view.ShowBatchSummary(summary);
    m_view.CloseProgress();
    return summary;
}

ImportFileResult CImportBatch::RunFile(const ImportBatchPlan::Item& item, int index, std::stop_token stop)
{
    const int count = int(m_plan.items.size());
    ImportFileResult result = NotRunResult(item);
    m_view.BeginFile(index, count, result);
    ImportRequest request = m_common;
    request.sourcePath = item.sourcePath;
    request.bank = item.bank;
    // An empty per-item name falls back to the one ImportLoopName derives from the source path.
    request.loopName = item.loopName.isEmpty() ? ImportLoopName(item.sourcePath) : item.loopName;
    CBatchFileView fileView(m_view, result);
    // A source that is no longer a regular file fails without building a job, and its message is
    // kept like any other.
    if (!QFileInfo(item.sourcePath).isFile()) {
        fileView.ShowImportMessage(ImportMessage::SourceMissing,
                                   ImportMessageFor(ImportMessage::SourceMissing, item.sourcePath));
        result.outcome = ImportOutcome::Failed;
    } else {
        CImportJob job(std::move(request), fileView, m_log, m_durations, m_runners);
        result.outcome = job.Run(stop);
        result.note = job.Note();
        // Only the job's cause text is kept in the result.
        result.cause = job.Cause().Cause();
    }
    m_view.EndFile(index, count, result);
    return result;
}
