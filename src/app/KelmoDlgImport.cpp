// Main window: the import - its dialog, the run on a worker and the view
// through which the run moves the progress window, shows its messages and
// writes the bank's row.
#include "app/KelmoDlg.h"

#include "app/CWaitDlg.h"
#include "app/WavConverterDlg.h"
#include "import/ImportJob.h"
#include "library/LoopLibrary.h"
#include "ui/CListEx.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {
MsgIcon ToMsgIcon(ENoticeIcon icon)
{
    switch (icon) {
    case ENoticeIcon::Information: return MsgIcon::Information;
    case ENoticeIcon::Warning: return MsgIcon::Warning;
    case ENoticeIcon::Error: return MsgIcon::Error;
    case ENoticeIcon::Question: return MsgIcon::Question;
    case ENoticeIcon::None: break;
    }
    return MsgIcon::None;
}

// The one local file a drag carries, or an empty text.
QString DraggedFile(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().first().isLocalFile())
        return {};
    return mime->urls().first().toLocalFile();
}
}  // namespace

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
        m_dlg.MessageBox(notice.text, notice.caption, ToMsgIcon(notice.icon));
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

void CKelmoDlg::OpenImportDialog(const QString& path)
{
    if (m_state.m_nSelectedBank == -1) {
        MessageBox(QStringLiteral("You are not select any item."), QStringLiteral("Notification"),
                   MsgIcon::Information);
        return;
    }
    WavConverterDlg dlg([this] { return m_state.m_bConnected != 0; },
                        [this](const ImportRequest& request) { OnImportStart(request); }, this);
    dlg.SetSourcePath(path);
    m_pConverterDlg = &dlg;
    dlg.exec();
    m_pConverterDlg = nullptr;
}

// The import dialog's Start: the run goes into the selected bank of the
// volume there is now, after the playing loop's question.
void CKelmoDlg::OnImportStart(ImportRequest request)
{
    const std::optional<CVolumeId> volume = m_pLoopLibrary->TakeVolumeForWrite();
    if (!volume)
        return;
    request.bank = m_state.m_nSelectedBank;
    if (IsBankPlaying(request.bank) &&
        MessageBox(QStringLiteral("You selected is playing, Import file will stop it.Continue?"), QString(),
                   MsgIcon::Information, MsgButtons::OkCancel) != IDOK)
        return;
    if (!m_pLoopLibrary->CanStillWrite(*volume))
        return;
    // No bank file may stay open in the player.
    StopPlayback();
    request.root = volume->root;
    m_strSourcePath = request.sourcePath;
    m_nGainDb = request.gainDb;
    m_strLoopName = request.loopName;
    WriteLog(m_log, "获取导入路径 %s", request.sourcePath.toUtf8().constData());
    if (StartImport(std::move(request)))
        m_waitDlg->RunModal();
}

bool CKelmoDlg::StartImport(ImportRequest request)
{
    if (!IsValidBank(request.bank) || request.root.isEmpty())
        return false;
    request.deviceKind = m_state.m_nDeviceKind;
    request.transcoder = TranscoderPath(m_strAppDir);
    request.outputPath = ImportOutputPath();
    m_waitDlg->PrepareRun();
    m_importStop = std::stop_source();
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

// A file dragged from the file manager onto a bank row opens the import
// dialog for that bank with the file filled in.
bool CKelmoDlg::OnBankListDrag(QEvent* event)
{
    auto* drag = static_cast<QDropEvent*>(event);
    const QString file = DraggedFile(drag->mimeData());
    const int row = m_listBanks->indexAt(drag->position().toPoint()).row();
    if (file.isEmpty() || !IsRowItem(row)) {
        drag->ignore();
        return true;
    }
    drag->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        OnClickBankList(row);
        // Not inside the drop: the file manager waits for its answer.
        QMetaObject::invokeMethod(this, [this, file] { OpenImportDialog(file); }, Qt::QueuedConnection);
    }
    return true;
}
