// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the import - its dialog, the run on a worker (one file, or
// several into consecutive banks) and the views through which the run moves
// the progress window, shows its messages and writes the banks' rows.
#include "app/KelmoDlg.h"

#include "app/CWaitDlg.h"
#include "app/WavConverterDlg.h"
#include "import/ImportBatch.h"
#include "import/ImportJob.h"
#include "library/BankFiles.h"
#include "library/LoopLibrary.h"
#include "ui/CListEx.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {
// The local files a drag carries, in its order; none when any is not local.
QStringList DraggedFiles(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    QStringList files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            return {};
        files << url.toLocalFile();
    }
    return files;
}
}  // namespace

// The name the bank's row shows; the name file's when the row has none yet.
QString CKelmoDlg::BankLoopName(int bank, const QString& root) const
{
    const QString shown = m_state.Row(bank).name;
    return shown.isEmpty() ? ReadLoopName(root, bank) : shown;
}

class CKelmoDlg::CImportView : public IImportView {
public:
    CImportView(CKelmoDlg& dlg, std::stop_token stop, int rowsGeneration)
        : m_dlg(dlg), m_stop(std::move(stop)), m_nRowsGeneration(rowsGeneration)
    {
    }

    void SetConvertProgress(int percent) override
    {
        m_dlg.RunOnWindow([&] { m_dlg.m_waitDlg->SetConvertProgress(percent); });
    }
    void PrepareFormatSteps(int steps) override
    {
        m_dlg.RunOnWindow([&] { m_dlg.m_waitDlg->SetFormatRange(steps); });
    }
    void SetFormatStep(int step) override
    {
        m_dlg.RunOnWindow([&] { m_dlg.m_waitDlg->SetFormatStep(step); });
    }
    void ShowImportMessage(ImportMessage, const CNotice& notice) override
    {
        if (m_stop.stop_requested())
            return;
        m_dlg.MessageBox(notice.text, notice.caption, MessageIcon(notice.icon));
    }
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_dlg.SetBankRowOfGeneration(m_nRowsGeneration, bank, name, duration);
    }
    void CloseProgress() override
    {
        m_dlg.RunOnWindow([&] { m_dlg.m_waitDlg->RequestClose(); });
    }

private:
    CKelmoDlg& m_dlg;
    const std::stop_token m_stop;
    const int m_nRowsGeneration;
};

// Several files: the progress and rows go as for one file, each file's
// messages come back in the summary shown once at the end.
class CKelmoDlg::CImportBatchView : public IImportBatchView {
public:
    CImportBatchView(CKelmoDlg& dlg, std::stop_token stop, int rowsGeneration)
        : m_dlg(dlg), m_stop(stop), m_file(dlg, stop, rowsGeneration)
    {
    }

    void BeginFile(int index, int count, const ImportFileResult& file) override
    {
        WriteLog(m_dlg.m_log, "获取导入路径 %s", file.sourcePath.toUtf8().constData());
        m_dlg.RunOnWindow([&] { m_dlg.m_waitDlg->BeginFile(index, count); });
    }
    void SetConvertProgress(int percent) override { m_file.SetConvertProgress(percent); }
    void PrepareFormatSteps(int steps) override { m_file.PrepareFormatSteps(steps); }
    void SetFormatStep(int step) override { m_file.SetFormatStep(step); }
    void EndFile(int, int, const ImportFileResult&) override {}
    void ShowBatchSummary(const ImportBatchSummary& summary) override
    {
        if (!m_stop.stop_requested())
            m_dlg.ShowNotice(BatchSummaryNotice(summary));
    }
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_file.SetBankRow(bank, name, duration);
    }
    void CloseProgress() override { m_file.CloseProgress(); }

private:
    CKelmoDlg& m_dlg;
    const std::stop_token m_stop;
    CImportView m_file;
};

bool CKelmoDlg::ConfirmReplace(const CNotice& question)
{
    return ShowNotice(question, MsgButtons::YesNo) == IDYES;
}

void CKelmoDlg::OpenImportDialog(const QString& path)
{
    OpenImportDialog(path.isEmpty() ? QStringList() : QStringList{path});
}

void CKelmoDlg::OpenImportDialog(const QStringList& paths)
{
    if (m_state.m_nSelectedBank == -1) {
        MessageBox(QStringLiteral("You are not select any item."), QStringLiteral("Notification"),
                   MsgIcon::Information);
        return;
    }
    WavConverterDlg dlg([this] { return m_state.m_bConnected != 0; },
                        [this](const ImportRequest& request, const QStringList& files) {
                            OnImportStart(request, files);
                            ShowImportTarget();   // the bank may hold the new loop now
                        },
                        this);
    m_pConverterDlg = &dlg;
    ShowImportTarget();
    dlg.SetSourcePaths(paths);
    dlg.exec();
    m_pConverterDlg = nullptr;
}

// The open import dialog names the selected bank and the loop it holds.
void CKelmoDlg::ShowImportTarget()
{
    if (!m_pConverterDlg)
        return;
    QStringList loopNames;
    for (int bank = 0; bank < kBankCount; ++bank)
        loopNames << m_state.Row(bank).name;
    m_pConverterDlg->SetTargetBank(m_state.m_nSelectedBank, loopNames);
}

// The import dialog's Start: the run goes into the selected bank of the
// volume there is now, after the playing loop's question.
void CKelmoDlg::OnImportStart(ImportRequest request, const QStringList& files)
{
    if (files.size() > 1) {
        OnImportBatchStart(std::move(request), files);
        return;
    }
    const std::optional<CVolumeId> volume = m_pLoopLibrary->TakeVolumeForWrite();
    if (!volume)
        return;
    request.bank = m_state.m_nSelectedBank;
    if (!LoopsToReplace(PlanImportBatch({request.sourcePath}, request.bank), volume->root).empty() &&
        !ConfirmReplace(ReplaceLoopQuestion(request.bank, BankLoopName(request.bank, volume->root))))
        return;
    if (IsBankPlaying(request.bank) &&
        MessageBox(QStringLiteral("You selected is playing, Import file will stop it.Continue?"), QString(),
                   MsgIcon::Information, MsgButtons::OkCancel) != IDOK)
        return;
    if (!TakeImportVolume(request, *volume))
        return;
    WriteLog(m_log, "获取导入路径 %s", request.sourcePath.toUtf8().constData());
    if (StartImport(std::move(request)))
        m_waitDlg->RunModal();
}

// After the questions: false when the volume changed meanwhile; otherwise the
// player lets go of every bank file, the request takes the volume and the
// window remembers the request as the last import.
bool CKelmoDlg::TakeImportVolume(ImportRequest& request, const CVolumeId& volume)
{
    if (!m_pLoopLibrary->CanStillWrite(volume))
        return false;
    StopPlayback();
    request.root = volume.root;
    m_strSourcePath = request.sourcePath;
    m_nGainDb = request.gainDb;
    m_strLoopName = request.loopName;
    return true;
}

// Several files from the selected bank on: one question names the loops they
// would replace; the files past the last bank are named in the summary.
void CKelmoDlg::OnImportBatchStart(ImportRequest common, const QStringList& files)
{
    const std::optional<CVolumeId> volume = m_pLoopLibrary->TakeVolumeForWrite();
    if (!volume)
        return;
    common.bank = m_state.m_nSelectedBank;
    const ImportBatchPlan plan = PlanImportBatch(files, common.bank);
    const std::vector<int> replaced = LoopsToReplace(plan, volume->root);
    if (!replaced.empty() && !ConfirmReplace(ReplaceLoopsQuestion(replaced)))
        return;
    if (!TakeImportVolume(common, *volume))
        return;
    if (StartImportBatch(std::move(common), files))
        m_waitDlg->RunModal();
}

bool CKelmoDlg::PrepareImportRun(ImportRequest& request)
{
    if (!IsValidBank(request.bank) || request.root.isEmpty())
        return false;
    request.deviceKind = m_state.m_nDeviceKind;
    request.transcoder = TranscoderPath(m_strAppDir);
    request.outputPath = ImportOutputPath();
    m_waitDlg->PrepareRun();
    m_importStop = std::stop_source();
    return true;
}

bool CKelmoDlg::StartImportBatch(ImportRequest common, const QStringList& files)
{
    if (!PrepareImportRun(common))
        return false;
    const int rowsGeneration = m_state.RowsGeneration();
    return StartWorker([this, common, plan = PlanImportBatch(files, common.bank), importStop = m_importStop,
                        rowsGeneration](std::stop_token stop) {
        ConvertAudioBatch(common, plan, stop, importStop, rowsGeneration);
    });
}

void CKelmoDlg::ConvertAudioBatch(const ImportRequest& common, const ImportBatchPlan& plan,
                                  std::stop_token workerStop, std::stop_source importStop, int rowsGeneration)
{
    // Closing the window stops the run either way.
    std::stop_callback onWorkerStop(workerStop, [&importStop] { importStop.request_stop(); });
    CImportBatchView view(*this, importStop.get_token(), rowsGeneration);
    CImportBatch(common, plan, view, m_log, m_state.m_mapDurations).Run(importStop.get_token());
}

bool CKelmoDlg::StartImport(ImportRequest request)
{
    if (!PrepareImportRun(request))
        return false;
    const int rowsGeneration = m_state.RowsGeneration();
    return StartWorker([this, request, importStop = m_importStop, rowsGeneration](std::stop_token stop) {
        ConvertAudio(request, stop, importStop, rowsGeneration);
    });
}

void CKelmoDlg::ConvertAudio(const ImportRequest& request, std::stop_token workerStop,
                             std::stop_source importStop, int rowsGeneration)
{
    // Closing the window stops the run either way.
    std::stop_callback onWorkerStop(workerStop, [&importStop] { importStop.request_stop(); });
    CImportView view(*this, importStop.get_token(), rowsGeneration);
    CImportJob(request, view, m_log, m_state.m_mapDurations).Run(importStop.get_token());
}

void CKelmoDlg::CloseImportWindows()
{
    m_importStop.request_stop();
    if (m_waitDlg)
        m_waitDlg->RequestClose();
    if (m_pConverterDlg)
        m_pConverterDlg->reject();
}

// Files dragged from the file manager onto a bank row open the import
// dialog for that bank with the files filled in (several go into that bank
// and the ones after it).
bool CKelmoDlg::OnBankListDrag(QEvent* event)
{
    auto* drag = static_cast<QDropEvent*>(event);
    const QStringList files = DraggedFiles(drag->mimeData());
    const int row = m_listBanks->indexAt(drag->position().toPoint()).row();
    if (files.isEmpty() || !IsRowItem(row)) {
        drag->ignore();
        return true;
    }
    drag->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        OnClickBankList(row);
        // Not inside the drop: the file manager waits for its answer.
        QMetaObject::invokeMethod(this, [this, files] { OpenImportDialog(files); }, Qt::QueuedConnection);
    }
    return true;
}
