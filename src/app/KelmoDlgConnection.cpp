// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: connection tracking. The procedures (CConnection) see the
// window through CConnectionView, whose every call comes on the GUI thread;
// the window's members are the one record of what they found.
#include "app/KelmoDlg.h"

#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "connection/Connection.h"
#include "platform/DeviceWatcher.h"
#include "connection/SystemProbe.h"
#include "ui/DialogUnits.h"

#include <QLabel>

class CKelmoDlg::CConnectionView : public IConnectionView {
public:
    CConnectionView(CKelmoDlg& dlg, bool demo) : m_dlg(dlg), m_bDemo(demo) {}

    bool IsConnected() const override { return m_dlg.m_state.m_bConnected != 0; }
    void SetConnected(bool connected) override
    {
        m_dlg.m_state.m_bConnected = connected ? 1 : 0;
        // The demo is the way to try the program without a pedal.
        m_dlg.m_wndDemoHint->setVisible(!connected && !m_bDemo);
    }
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
    const bool m_bDemo;
};

QString CKelmoDlg::DemoHintText()
{
    return QStringLiteral("No pedal at hand? Try Trellan with a virtual one: start it with "
                          "\"trellan --demo\", or choose \"Try Without a Pedal\" from its menu entry.");
}

void CKelmoDlg::CreateConnection(const CStartOptions& options)
{
    // Where the pedal's logo shows once one is connected.
    m_wndDemoHint = new QLabel(DemoHintText(), this);
    m_wndDemoHint->setObjectName(QStringLiteral("demoHint"));
    m_wndDemoHint->setGeometry(MapDialogRect(9, 90, 155, 40));
    m_wndDemoHint->setWordWrap(true);
    m_wndDemoHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_wndDemoHint->setPalette(m_wndTimeText->palette());
    m_wndDemoHint->hide();
    m_pConnectionView = std::make_unique<CConnectionView>(*this, options.bDemo);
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
