// Main window: rename, delete and export of the selected bank's loop.
#include "app/KelmoDlg.h"

#include "app/ControlIds.h"
#include "app/RenameDlg.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/LoopOps.h"
#include "ui/CListEx.h"

#include <QFileDialog>

void CKelmoDlg::OnRename()
{
    const int bank = m_nSelectedBank;
    if (!IsValidBank(bank))
        return;
    CRenameDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    if (!RenameLoop(bank, dlg.GetName()))
        MessageBox(QStringLiteral("Rename failed: the new name could not be written to the device."),
                   QStringLiteral("Notification"), MsgIcon::Warning);
}

// The name file first: the row and the duration map follow only a name the
// device holds.
bool CKelmoDlg::RenameLoop(int bank, const QString& name)
{
    if (!WriteLoopName(m_strDriveRoot.Get(), bank, name))
        return false;
    const QString previous = m_listBanks->GetItemText(bank, kNameColumn);
    m_listBanks->SetItemText(bank, kNameColumn, name);
    m_mapDurations.Rename(previous, name);
    return true;
}

void CKelmoDlg::OnDelete()
{
    const int bank = m_nSelectedBank;
    if (!IsValidBank(bank))
        return;
    const QString name = m_listBanks->GetItemText(bank, kNameColumn);
    const QString question = QStringLiteral("Are you sure delete '%1' from your device?").arg(name);
    if (MessageBox(question, QStringLiteral("Question"), MsgIcon::Question, MsgButtons::YesNo) != IDYES)
        return;
    if (IsBankPlaying(bank))
        StopPlayback();
    // A paused or stopped preview of the bank still holds its file.
    ReleaseBankFile(bank);
    m_listBanks->SetItemText(bank, kNameColumn, QString());
    m_listBanks->SetItemText(bank, kDurationColumn, QString());
    if (!DeleteBank(m_strDriveRoot.Get(), bank)) {
        RescanBank(bank);
        MessageBox(QStringLiteral("Delete failed: some files of bank %1 could not be removed.").arg(bank),
                   QStringLiteral("Notification"), MsgIcon::Warning);
    }
}

void CKelmoDlg::OnExport()
{
    if (!m_bConnected) {
        MessageBox(QStringLiteral("Device not connected."), QStringLiteral("Notification"), MsgIcon::Information);
        return;
    }
    const int bank = m_nSelectedBank;
    if (bank == -1) {
        MessageBox(QStringLiteral("You are not select any item."), QStringLiteral("Notification"),
                   MsgIcon::Information);
        return;
    }
    if (IsBankPlaying(bank)) {
        if (MessageBox(QStringLiteral("You selected is playing, Import file will stop it. Continue?"), QString(),
                       MsgIcon::Information, MsgButtons::OkCancel) != IDOK)
            return;
        StopPlayback();
    }
    const QString target = ChooseExportFile();
    if (target.isEmpty())
        return;
    const ExportResult result = ExportLoop(m_strDriveRoot.Get(), bank, target);
    if (result == ExportResult::Done)
        MessageBox(ExportResultText(result, target), QStringLiteral("Information"), MsgIcon::Information);
    else
        MessageBox(ExportResultText(result, target), QStringLiteral("Notification"), MsgIcon::Warning);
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
