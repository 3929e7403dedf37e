// Main window: rename, delete and export of the selected bank's loop. The
// loop library does them; the window answers its questions with dialogs.
#include "app/KelmoDlg.h"

#include "app/RenameDlg.h"
#include "library/LoopLibrary.h"

#include <QFileDialog>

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
    QString AskExportTarget(int) override { return m_dlg.ChooseExportFile(); }
    bool IsBankPlaying(int bank) const override { return m_dlg.IsBankPlaying(bank); }
    void StopPlayback() override { m_dlg.StopPlayback(); }
    void ReleaseBankFile(int bank) override { m_dlg.ReleaseBankFile(bank); }
    void ShowRow(int bank) override { m_dlg.ShowRow(bank); }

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
    m_pLoopLibrary->Export(m_state.m_nSelectedBank);
}

// "Save to": a .wav name is added when none is typed; an existing file is
// replaced without a question. Empty when cancelled.
QString CKelmoDlg::ChooseExportFile()
{
    QFileDialog chooser(this, QStringLiteral("Save to"));
    chooser.setObjectName(QStringLiteral("SaveTo"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setOption(QFileDialog::DontConfirmOverwrite);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilter(QStringLiteral("wav File(*.wav)"));
    chooser.setDefaultSuffix(QStringLiteral("wav"));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return {};
    return chooser.selectedFiles().first();
}
