// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the core's front end. Notices and questions are message boxes,
// choices are the choosers and the rename dialog, progress goes to the
// progress windows and bars, and the state record shows on the controls.
// Every call comes on the GUI thread (the core hands workers' calls over).
#include "app/KelmoDlg.h"

#include "app/CWaitDlg.h"
#include "app/RenameDlg.h"
#include "common/DataFolders.h"
#include "library/BackupController.h"
#include "library/Demo.h"
#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "ui/FileChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shown only when the copy lasts longer than this.
constexpr int kCopyProgressDelayMs = 300;

// The copy's progress window: window-modal, so the main window takes no other
// command meanwhile yet keeps painting and playing. "Cancel" (or Escape) asks
// once to stop the copy; Enter does not press it.
class CCopyProgressDlg : public QDialog {
public:
    CCopyProgressDlg(QWidget* owner, std::function<void()> cancel) : QDialog(owner), m_cancel(std::move(cancel))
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
        m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
        m_btnCancel->setAccessibleName(QStringLiteral("Cancel"));
        m_btnCancel->setAccessibleDescription(QStringLiteral("Stops the copy; no file is left"));
        m_btnCancel->setAutoDefault(false);
        layout->addWidget(m_btnCancel, 0, Qt::AlignRight);
        connect(m_btnCancel, &QPushButton::clicked, this, &CCopyProgressDlg::reject);
        QTimer::singleShot(kCopyProgressDelayMs, this, [this] { show(); });
    }

protected:
    // Escape and the button; the copy's end closes the window.
    void reject() override
    {
        if (!m_btnCancel->isEnabled())
            return;
        m_btnCancel->setEnabled(false);
        m_cancel();
    }

private:
    std::function<void()> m_cancel;
    QPushButton* m_btnCancel = nullptr;
};

MsgButtons BoxButtons(EButtons buttons)
{
    switch (buttons) {
    case EButtons::OkCancel:
        return MsgButtons::OkCancel;
    case EButtons::YesNo:
        return MsgButtons::YesNo;
    case EButtons::YesNoCancel:
        return MsgButtons::YesNoCancel;
    case EButtons::Ok:
        break;
    }
    return MsgButtons::Ok;
}

EAnswer AnswerOf(MsgResult result)
{
    switch (result) {
    case IDOK:
        return EAnswer::Ok;
    case IDYES:
        return EAnswer::Yes;
    case IDNO:
        return EAnswer::No;
    case IDCANCEL:
        break;
    }
    return EAnswer::Cancel;
}

// The user's settings, where the firmware chooser's folder is kept.
QSettings UserSettings()
{
    return QSettings(QStringLiteral("trellan"), QStringLiteral("trellan"));
}
const QString kFirmwareFolderKey = QStringLiteral("update/lastFolder");

// A folder, chosen starting in the last backup folder (which the backup
// itself remembers once it succeeded); the first time the default one is made
// so that the chooser can open there.
QString ChooseBackupFolder(QWidget* owner, const QString& caption, const QString& objectName)
{
    if (LastBackupFolder() == DefaultBackupFolder())
        QDir().mkpath(DefaultBackupFolder());
    CChooserRequest request;
    request.kind = EChooserKind::Folder;
    request.caption = caption;
    request.objectName = objectName;
    request.startFolder = LastBackupFolder();
    return ChooseFile(owner, request);
}

// The export chooser gave a path the user did not choose.
CNotice NotTypedExportNotice(const CSaveChoice& choice)
{
    return {QStringLiteral("Nothing was exported: the chooser gave another file than the name typed. "
                           "Text in double quotes is read as a list of names; type the name without them."),
            std::nullopt, ENoticeIcon::Warning,
            QStringLiteral("the chooser gave %1 for the name typed, %2").arg(choice.path, choice.typedPath)};
}

}  // namespace

class CKelmoDlg::CFrontEnd : public IFrontEnd {
public:
    explicit CFrontEnd(CKelmoDlg& dlg) : m_dlg(dlg) {}

    // A run's result is read without its progress under it (a failed
    // conversion left its Convert bar at 100 % under "Please try again!").
    void Tell(const CNotice& notice) override
    {
        if (m_dlg.m_bWaitShown)
            m_dlg.WaitDlg().RequestClose();
        ShowMessageBox(&m_dlg, notice);
    }
    // The boxes' default buttons are the toolkit's: No for Yes/No questions.
    EAnswer Ask(const CNotice& question, EButtons buttons, EAnswer) override
    {
        return AnswerOf(ShowMessageBox(&m_dlg, question, BoxButtons(buttons)));
    }
    QString Choose(const CChoice& choice) override { return m_dlg.Choose(choice); }
    void Progress(const CProgress& progress) override { m_dlg.ShowProgress(progress); }
    void RowChanged(int bank) override { m_dlg.ShowRow(bank); }
    void StateChanged() override { m_dlg.ShowState(); }

private:
    CKelmoDlg& m_dlg;
};

std::unique_ptr<IFrontEnd> CKelmoDlg::MakeFrontEnd(CKelmoDlg& dlg)
{
    return std::make_unique<CFrontEnd>(dlg);
}

QString CKelmoDlg::Choose(const CChoice& choice)
{
    switch (choice.what) {
    case EChoice::FirmwareFile:
        return ChooseFirmwareFile();
    case EChoice::BackupFolder:
        return ChooseBackupFolder(this, QStringLiteral("Back up all loops to"), QStringLiteral("BackupFolder"));
    case EChoice::RestoreFolder:
        return ChooseBackupFolder(this, QStringLiteral("Restore from backup"), QStringLiteral("RestoreFolder"));
    case EChoice::ExportFile:
        return ChooseExportFile(choice.suggestion);
    case EChoice::LoopName: {
        CRenameDlg dlg(this);
        return dlg.exec() == QDialog::Accepted ? dlg.GetName() : QString();
    }
    }
    return {};
}

// "Save to": offers the name the core suggests in the folder last exported
// to (the music folder the first time); a .wav name is added when none is
// typed and the chooser asks before an existing file is replaced. A path that
// is not the name typed in the folder shown (Qt's own chooser reads quoted
// text as a list of names) is told and not taken. Empty when cancelled.
QString CKelmoDlg::ChooseExportFile(const QString& suggestion)
{
    CChooserRequest request;
    request.kind = EChooserKind::SaveFile;
    request.caption = QStringLiteral("Save to");
    request.objectName = QStringLiteral("SaveTo");
    request.settingsKey = QStringLiteral("export");
    request.startFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    request.suggestedName = suggestion;
    request.nameFilters = QStringList{QStringLiteral("wav File(*.wav)")};
    request.defaultSuffix = QStringLiteral("wav");
    request.confirmOverwrite = true;
    const CSaveChoice choice = ChooseSaveFile(this, request);
    if (choice.IsAsTyped())
        return choice.path;
    ShowMessageBox(this, NotTypedExportNotice(choice));
    return {};
}

// Shown as "bin(*.bin)" and "All Files(*.*)"; the pattern in the last
// parentheses applies, so "All Files" lists names without a dot too. The
// chooser opens in the folder a firmware file was last chosen from (the
// user's setting; the home folder the first time); the demo starts in the
// demo's folder and keeps the user's setting as it was.
QString CKelmoDlg::ChooseFirmwareFile()
{
    QString folder = m_strDemoFirmwareFolder;
    if (folder.isEmpty()) {
        const QString last = UserSettings().value(kFirmwareFolderKey).toString();
        folder = !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
    }
    CChooserRequest request;
    request.kind = EChooserKind::OpenFile;
    request.objectName = QStringLiteral("OpenFirmwareFile");
    request.startFolder = folder;
    request.defaultSuffix = QStringLiteral("bin");
    request.hideFilterDetails = true;
    request.nameFilters = QStringList{QStringLiteral("bin(*.bin) (*.bin)"), QStringLiteral("All Files(*.*) (*)")};
    const QString path = ChooseFile(this, request);
    if (path.isEmpty())
        return path;
    const QString chosenFolder = QFileInfo(path).absolutePath();
    if (!m_strDemoFirmwareFolder.isEmpty())
        m_strDemoFirmwareFolder = chosenFolder;
    else
        UserSettings().setValue(kFirmwareFolderKey, chosenFolder);
    return path;
}

CWaitDlg& CKelmoDlg::WaitDlg()
{
    if (!m_waitDlg) {
        m_waitDlg = new CWaitDlg(this);
        connect(m_waitDlg, &CWaitDlg::CancelRequested, this, [this] { m_core->CancelTask(); });
    }
    return *m_waitDlg;
}

void CKelmoDlg::ShowProgress(const CProgress& progress)
{
    switch (progress.task) {
    case ETask::ImportFile:
        WaitDlg().BeginFile(int(progress.done), int(progress.total));
        break;
    case ETask::Convert:
        WaitDlg().SetConvertProgress(int(progress.done));
        break;
    case ETask::Format:
        if (progress.done < 0)
            WaitDlg().SetFormatRange(int(progress.total));
        else
            WaitDlg().SetFormatStep(int(progress.done));
        break;
    case ETask::Files:
        m_nFilesDone = int(progress.done);
        m_nFilesTotal = int(progress.total);
        break;
    case ETask::Copy:
    case ETask::Check:
        WaitDlg().SetCopyProgress(progress.task == ETask::Check, m_nFilesDone, m_nFilesTotal, progress.done,
                                   progress.total);
        break;
    case ETask::Export:
        if (auto* bar = m_dlgCopyProgress ? m_dlgCopyProgress->findChild<QProgressBar*>() : nullptr)
            bar->setValue(int(progress.done));
        break;
    case ETask::Update:
        m_progressUpdate->setRange(0, int(progress.total));
        m_progressUpdate->setValue(int(progress.done));
        break;
    case ETask::UpdateStep:
        m_wndUpdateStep->setText(progress.text);
        m_wndUpdateStep->setVisible(!progress.text.isEmpty());
        break;
    }
}

void CKelmoDlg::ShowState()
{
    const QString status = m_core->StatusText();
    if (status != m_wndStatusText->text()) {
        m_wndStatusText->setText(status);
        m_wndStatusText->repaint();
    }
    const QString logo = m_core->LogoPath();
    if (logo != m_strShownLogo) {
        m_strShownLogo = logo;
        if (logo.isEmpty()) {
            m_wndLogo->hide();
        } else {
            m_wndLogoPlace->hide();
            m_wndLogo->ShowImage(logo);
        }
    }
    m_wndDemoHint->setVisible(m_core->ShowsDemoHint());
    m_progressUpdate->setVisible(m_core->ShowsUpdateBar());
    WatchBanks(m_state.DriveRoot());
    FollowSelectionWithWaveform(-1);
    // An import, a backup or a restore shows the progress window, an export
    // its own once it lasts; each offers Cancel when the task can stop.
    const EBusy busy = m_core->Busy();
    const bool waits = busy == EBusy::Import || busy == EBusy::Backup || busy == EBusy::Restore;
    if (waits && !m_bWaitShown) {
        WaitDlg().PrepareRun();
        WaitDlg().OfferCancel(m_core->CanCancel());
        WaitDlg().show();
    } else if (!waits && m_bWaitShown) {
        WaitDlg().RequestClose();
    }
    m_bWaitShown = waits;
    if (busy == EBusy::Export && !m_dlgCopyProgress)
        m_dlgCopyProgress = new CCopyProgressDlg(this, [this] { m_core->CancelTask(); });
    else if (busy != EBusy::Export && m_dlgCopyProgress)
        delete m_dlgCopyProgress;
}
