// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: rename, delete and export of the selected bank's loop. The
// loop library does them; the window answers its questions with dialogs.
#include "app/KelmoDlg.h"

#include "app/RenameDlg.h"
#include "library/LoopLibrary.h"
#include "ui/FileChooser.h"

#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shown only when the copy lasts longer than this.
constexpr int kCopyProgressDelayMs = 300;

// The copy's progress window: window-modal, so the main window takes no other
// command meanwhile yet keeps painting and playing; Escape does not close it.
class CCopyProgressDlg : public QDialog {
public:
    explicit CCopyProgressDlg(QWidget* owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("CopyProgress"));
        setWindowTitle(ApplicationTitle());
        setWindowModality(Qt::WindowModal);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Exporting the loop..."), this));
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setValue(0);
        layout->addWidget(bar);
        QTimer::singleShot(kCopyProgressDelayMs, this, [this] { show(); });
    }

protected:
    void reject() override {}
};

}  // namespace

class CKelmoDlg::CLibraryView : public ILoopLibraryView {
public:
    explicit CLibraryView(CKelmoDlg& dlg) : m_dlg(dlg) {}

    bool Ask(const CNotice& question, EQuestionButtons buttons) override
    {
        if (buttons == EQuestionButtons::YesNo)
            return m_dlg.ShowNotice(question, MsgButtons::YesNo) == IDYES;
        return m_dlg.ShowNotice(question, MsgButtons::OkCancel) == IDOK;
    }
    void ShowNotice(const CNotice& notice) override { m_dlg.ShowNotice(notice); }
    QString AskNewName(int) override
    {
        CRenameDlg dlg(&m_dlg);
        return dlg.exec() == QDialog::Accepted ? dlg.GetName() : QString();
    }
    QString AskExportTarget(int bank) override { return m_dlg.ChooseExportFile(bank); }
    bool IsBankPlaying(int bank) const override { return m_dlg.IsBankPlaying(bank); }
    void StopPlayback() override { m_dlg.StopPlayback(); }
    void ReleaseBankFile(int bank) override { m_dlg.ReleaseBankFile(bank); }
    void ShowRow(int bank) override { m_dlg.ShowRow(bank); }
    void RunCopy(std::function<CExportOutcome(const ExportProgress&)> copy,
                 std::function<void(const CExportOutcome&)> done) override
    {
        m_dlg.RunLoopCopy(std::move(copy), std::move(done));
    }

private:
    CKelmoDlg& m_dlg;
};

void CKelmoDlg::CreateLoopLibrary()
{
    m_pLibraryView = std::make_unique<CLibraryView>(*this);
    m_pLoopLibrary = std::make_unique<CLoopLibrary>(m_state, *m_pLibraryView);
}

void CKelmoDlg::OnRename()
{
    m_pLoopLibrary->Rename(m_state.m_nSelectedBank);
}

void CKelmoDlg::OnDelete()
{
    m_pLoopLibrary->Delete(m_state.m_nSelectedBank);
}

void CKelmoDlg::OnExport()
{
    if (m_dlgCopyProgress)
        return;
    m_pLoopLibrary->Export(m_state.m_nSelectedBank);
}

// The worker tells the window each whole percent; the window closing stops
// the copy (its temporary file goes) and drops what the worker would tell.
void CKelmoDlg::RunLoopCopy(std::function<CExportOutcome(const ExportProgress&)> copy,
                            std::function<void(const CExportOutcome&)> done)
{
    m_dlgCopyProgress = new CCopyProgressDlg(this);
    const bool started = StartWorker([this, copy = std::move(copy), done](std::stop_token stop) {
        int shown = 0;
        const CExportOutcome outcome = copy([&](qint64 copied, qint64 total) {
            const int percent = total > 0 ? int(copied * 100 / total) : 100;
            if (percent != shown) {
                shown = percent;
                RunOnWindow([&] { ShowCopyProgress(percent); });
            }
            return !stop.stop_requested();
        });
        RunOnWindow([&] {
            delete m_dlgCopyProgress;
            done(outcome);
        });
    });
    if (!started) {
        delete m_dlgCopyProgress;
        done({ExportResult::Stopped, CResult::Fail(QStringLiteral("start the copy"), QStringLiteral("the window is closing"))});
    }
}

void CKelmoDlg::ShowCopyProgress(int percent)
{
    if (auto* bar = m_dlgCopyProgress ? m_dlgCopyProgress->findChild<QProgressBar*>() : nullptr)
        bar->setValue(percent);
}

// "Save to": offers "<loop name>.wav" in the folder last exported to (the
// music folder the first time); a .wav name is added when none is typed and
// an existing file is replaced without a question. Empty when cancelled.
QString CKelmoDlg::ChooseExportFile(int bank)
{
    QString name = m_state.Row(bank).name;
    name.replace(u'/', u'_');
    CChooserRequest request;
    request.kind = EChooserKind::SaveFile;
    request.caption = QStringLiteral("Save to");
    request.objectName = QStringLiteral("SaveTo");
    request.settingsKey = QStringLiteral("export");
    request.startFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    request.suggestedName = name.isEmpty() ? QString() : name + QStringLiteral(".wav");
    request.nameFilters = QStringList{QStringLiteral("wav File(*.wav)")};
    request.defaultSuffix = QStringLiteral("wav");
    request.confirmOverwrite = false;
    return ChooseFile(this, request);
}
