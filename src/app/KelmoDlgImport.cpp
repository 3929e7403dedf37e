// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the import dialog and the files dropped onto a row; the core
// runs the import.
#include "app/KelmoDlg.h"

#include "app/CWaitDlg.h"
#include "app/WavConverterDlg.h"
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

void CKelmoDlg::OpenImportDialog(const QString& path)
{
    OpenImportDialog(path.isEmpty() ? QStringList() : QStringList{path});
}

void CKelmoDlg::OpenImportDialog(const QStringList& paths)
{
    if (!m_core->CheckImportTarget())
        return;
    WavConverterDlg dlg([this] { return m_state.m_bConnected != 0; },
                        [this](const ImportRequest& request, const QStringList& files) {
                            // The run ends before the core returns.
                            m_core->Import(request, files);
                            ShowImportTarget();   // the bank may hold the new loop now
                        },
                        this);
    dlg.SetSourceDecoder([this](const QString& path, std::stop_token stop, CTrellanCore::ImportSourceHandler done) {
        return m_core->DecodeImportSource(path, std::move(stop), std::move(done));
    });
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

void CKelmoDlg::CloseImportWindows()
{
    m_core->StopImport();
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
