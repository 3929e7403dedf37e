// Main window: rename, delete and export of the selected bank's loop. The
// loop library does them; the window answers its questions with dialogs.
#include "app/KelmoDlg.h"

#include "app/RenameDlg.h"
#include "library/LoopLibrary.h"
#include "ui/FileChooser.h"

#include <QStandardPaths>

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
