// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the firmware update. The window only adapts the update
// controller (CUpdateController), which keeps the payload and runs the
// update on a worker; controls change only through RunOnWindow.
#include "app/KelmoDlg.h"

#include "library/Demo.h"
#include "connection/Connection.h"
#include "link/PedalLink.h"
#include "ui/DialogUnits.h"
#include "ui/FileChooser.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>

namespace {

// Shown as "bin(*.bin)" and "All Files(*.*)"; the pattern in the last
// parentheses applies, so "All Files" lists names without a dot too.
QString ChooseFirmwareFile(QWidget* owner, const QString& folder)
{
    CChooserRequest request;
    request.kind = EChooserKind::OpenFile;
    request.objectName = QStringLiteral("OpenFirmwareFile");
    request.startFolder = folder;
    request.defaultSuffix = QStringLiteral("bin");
    request.hideFilterDetails = true;
    request.nameFilters = QStringList{QStringLiteral("bin(*.bin) (*.bin)"), QStringLiteral("All Files(*.*) (*)")};
    return ChooseFile(owner, request);
}

// The folder the chooser opens in: the last one a firmware file was chosen
// from (kept in the user's settings), the home folder the first time. The
// demo starts in the demo's folder and keeps the user's setting as it was.
class CFirmwareFolder {
public:
    explicit CFirmwareFolder(bool demo) : m_strDemoFolder(demo ? DemoFolder() : QString()) {}

    QString Start() const
    {
        if (!m_strDemoFolder.isEmpty())
            return m_strDemoFolder;
        const QString last = Settings().value(kKey).toString();
        return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
    }
    void Remember(const QString& chosenFile)
    {
        const QString folder = QFileInfo(chosenFile).absolutePath();
        if (!m_strDemoFolder.isEmpty())
            m_strDemoFolder = folder;
        else
            Settings().setValue(kKey, folder);
    }

private:
    static QSettings Settings() { return QSettings(QStringLiteral("trellan"), QStringLiteral("trellan")); }
    static inline const QString kKey = QStringLiteral("update/lastFolder");
    QString m_strDemoFolder;
};

}  // namespace

class CKelmoDlg::CUpdateView : public IUpdateControllerView {
public:
    CUpdateView(CKelmoDlg& dlg, bool demo) : m_dlg(dlg), m_folder(demo) {}

    CFirmwareFolder& Folder() { return m_folder; }

    void StopPlayback() override { m_dlg.StopPlayback(); }
    void SetDeviceKind(int kind) override { m_dlg.m_state.m_nDeviceKind = kind; }
    void ShowProgressBar(bool shown) override
    {
        m_dlg.RunOnWindow([&] { m_dlg.m_progressUpdate->setVisible(shown); });
    }
    void OnFirmwareProgress(int low, int high, int position) override
    {
        m_dlg.OnFirmwareProgress(low, high, position);
    }
    void ShowStep(const QString& text) override
    {
        m_dlg.RunOnWindow([&] {
            m_dlg.m_wndUpdateStep->setText(text);
            m_dlg.m_wndUpdateStep->setVisible(!text.isEmpty());
        });
    }
    void ShowResult(const CNotice& notice) override
    {
        m_dlg.ShowNotice(notice);
    }
    // The controller keeps the payload and frees it itself.
    void FreeFirmware() override {}
    bool ConfirmUpdate(const QString& question) override
    {
        return m_dlg.MessageBox(question, std::nullopt, MsgIcon::Question, MsgButtons::YesNo) == IDYES;
    }
    bool StartWorker(std::function<void()> work) override
    {
        return m_dlg.StartWorker([work = std::move(work)](std::stop_token) { work(); });
    }
    void OnUpdateStarting() override { m_dlg.m_pConnection->HoldForUpdate(); }
    void OnUpdateEnded() override
    {
        // The connection follows the pedal again, from its real state.
        m_dlg.RunOnWindow([this] { m_dlg.m_pConnection->ReleaseAfterUpdate(); });
    }

private:
    CKelmoDlg& m_dlg;
    CFirmwareFolder m_folder;
};

QString CKelmoDlg::UpdateRunningText()
{
    return QStringLiteral("The firmware is being updated. Please wait until the update has finished "
                          "before closing the window.");
}

void CKelmoDlg::CreateUpdate(const CStartOptions& options)
{
    m_wndUpdateStep = new QLabel(this);
    m_wndUpdateStep->setGeometry(MapDialogRect(20, 251, 128, 9));
    m_wndUpdateStep->setPalette(m_wndStatusText->palette());
    m_wndUpdateStep->hide();
    m_pUpdateView = std::make_unique<CUpdateView>(*this, options.bDemo);
    m_pUpdate = std::make_unique<CUpdateController>(*m_pUpdateView, CPedalLink::GetInstance(), m_state.m_bUpdating);
}

void CKelmoDlg::OnUpdateFirmware()
{
    if (m_state.m_bUpdating)
        return;
    if (!m_state.m_bConnected) {
        MessageBox(QStringLiteral("Device not connected."), QStringLiteral("Notification"), MsgIcon::Information);
        return;
    }
    CFirmwareFolder& folder = static_cast<CUpdateView&>(*m_pUpdateView).Folder();
    const QString path = ChooseFirmwareFile(this, folder.Start());
    // The chooser runs its own event loop: an update may have begun meanwhile.
    if (path.isEmpty() || m_state.m_bUpdating)
        return;
    folder.Remember(path);
    if (!OfferBackupBeforeUpdate() || m_state.m_bUpdating)
        return;
    m_pUpdate->Start(path, m_state.m_nDeviceKind);
}

void CKelmoDlg::OnFirmwareProgress(int low, int high, int position)
{
    RunOnWindow([&] {
        if (position == -1)
            m_progressUpdate->setRange(low, high);
        else
            m_progressUpdate->setValue(position);
    });
}
