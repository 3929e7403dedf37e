// Main window: connection tracking. The procedures (CConnection) see the
// window through CConnectionView, whose every call comes on the GUI thread;
// the window's members are the one record of what they found.
#include "app/KelmoDlg.h"

#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "connection/Connection.h"
#include "platform/DeviceWatcher.h"
#include "connection/SystemProbe.h"

#include <QLabel>

class CKelmoDlg::CConnectionView : public IConnectionView {
public:
    explicit CConnectionView(CKelmoDlg& dlg) : m_dlg(dlg) {}

    bool IsConnected() const override { return m_dlg.m_state.m_bConnected != 0; }
    void SetConnected(bool connected) override { m_dlg.m_state.m_bConnected = connected ? 1 : 0; }
    void SetDeviceKind(DeviceKind kind) override { m_dlg.m_state.m_nDeviceKind = kind; }
    void SetFirmwareVersion(const QString& text) override { m_dlg.m_state.SetFirmwareVersion(text); }
    void SetStatusText(const QString& text) override
    {
        m_dlg.m_wndStatusText->setText(text);
        m_dlg.m_wndStatusText->repaint();
    }
    void SetDriveRoot(const QString& root) override { m_dlg.SetDriveRoot(root); }
    void SetSelectedBank(int bank) override { m_dlg.m_state.m_nSelectedBank = bank; }
    void ResetBankRows() override { m_dlg.ResetBankRows(); }
    void StartBankScan(const QString& root) override { m_dlg.StartScanBanksThread(root); }
    QStringList DeviceWords() const override { return m_dlg.m_aModelNames.mid(0, m_dlg.m_nModelNameCount); }
    QString AppDir() const override { return m_dlg.m_strAppDir; }
    void ShowLogo(const QString& path) override
    {
        m_dlg.m_wndLogoPlace->hide();
        m_dlg.m_wndLogo->ShowImage(path);
    }
    void HideLogo() override { m_dlg.m_wndLogo->hide(); }
    void ShowNotice(const QString& text, const std::optional<QString>& caption, ENoticeIcon icon) override
    {
        m_dlg.ShowNotice({text, caption, icon, {}});
    }

private:
    CKelmoDlg& m_dlg;
};

void CKelmoDlg::CreateConnection(const CStartOptions& options)
{
    m_pConnectionView = std::make_unique<CConnectionView>(*this);
    // The demo's volume stands for the maker's disk, so its logo shows.
    auto probe = std::make_shared<CSystemProbe>(CSystemProbe::COptions{options.strRoot, options.bDemo});
    m_pConnection = std::make_unique<CConnection>(*m_pConnectionView, std::move(probe));
    m_pDeviceWatcher = new CDeviceWatcher(this);
}

// A volume that goes takes the preview's file with it: the player lets go of
// it first, so that the volume can be unmounted.
void CKelmoDlg::SetDriveRoot(const QString& root)
{
    if (root != m_state.DriveRoot())
        m_pPreview->StopPlayback();
    m_state.SetDriveRoot(root);
    WatchBanks(root);
}

bool CKelmoDlg::IsConnectionBusy() const
{
    const bool startUpWaits = !m_bStartedUp && !m_workers.IsStopping();
    return startUpWaits || m_pConnection->IsBusy();
}

bool CKelmoDlg::OnDeviceChange(unsigned eventType)
{
    // A closed window no longer follows the devices.
    if (!m_workers.IsStopping())
        m_pConnection->OnDeviceChange(eventType);
    return true;
}
