// Main window: the firmware update. The update job (CFirmwareUpdate) sees
// the window through CUpdateView from its worker thread; controls change
// only through RunOnWindow.
#include "app/KelmoDlg.h"

#include "connection/Connection.h"
#include "link/FirmwareFile.h"
#include "link/FirmwareUpdate.h"
#include "link/PedalLink.h"

#include <QFileDialog>
#include <QProgressBar>

#include <algorithm>

namespace {

std::function<QString(QWidget*)>& FileChooserHook()
{
    static std::function<QString(QWidget*)> hook;
    return hook;
}

QString ChooseFirmwareFile(QWidget* owner)
{
    if (FileChooserHook())
        return FileChooserHook()(owner);
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("bin"));
    // Shown as "bin(*.bin)" and "All Files(*.*)"; the pattern in the last
    // parentheses applies, so "All Files" lists names without a dot too.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters({QStringLiteral("bin(*.bin) (*.bin)"), QStringLiteral("All Files(*.*) (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

class CKelmoDlg::CUpdateView : public IFirmwareUpdateView {
public:
    explicit CUpdateView(CKelmoDlg& dlg) : m_dlg(dlg) {}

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
    void ShowStep(const QString&) override {}
    void ShowResult(const CNotice& notice) override
    {
        m_dlg.MessageBox(notice.text, notice.caption, MessageIcon(notice.icon));
    }
    void FreeFirmware() override
    {
        // Only the update thread touches the payload while m_state.m_bUpdating is 1.
        m_dlg.m_pFirmwareData.reset();
        m_dlg.m_nFirmwareSize = 0;
    }

private:
    CKelmoDlg& m_dlg;
};

QString CKelmoDlg::UpdateRunningText()
{
    return QStringLiteral("The firmware is being updated. Please wait until the update has finished "
                          "before closing the window.");
}

void CKelmoDlg::SetFirmwareFileChooserForTesting(std::function<QString(QWidget*)> chooser)
{
    FileChooserHook() = std::move(chooser);
}

void CKelmoDlg::OnUpdateFirmware()
{
    if (m_state.m_bUpdating)
        return;
    if (!m_state.m_bConnected) {
        MessageBox(QStringLiteral("Device not connected."), QStringLiteral("Notification"), MsgIcon::Information);
        return;
    }
    const QString path = ChooseFirmwareFile(this);
    // The chooser runs its own event loop: an update may have begun meanwhile.
    if (path.isEmpty() || m_state.m_bUpdating)
        return;
    LoadFirmwareFile(path);
    if (!m_pFirmwareData)
        return;
    // Set here, not on the worker: a second click before it starts must see it.
    m_state.m_bUpdating = 1;
    m_pConnection->HoldForUpdate();
    if (!StartWorker([this](std::stop_token) { FirmwareUpdateThread(); })) {
        m_state.m_bUpdating = 0;
        m_pConnection->ReleaseAfterUpdate();
    }
}

void CKelmoDlg::LoadFirmwareFile(const QString& path)
{
    m_pFirmwareData.reset();
    m_nFirmwareSize = 0;
    const CFirmwareFile file = ReadFirmwareFile(path);
    if (const QString message = FirmwareFileMessage(file, path); !message.isEmpty())
        MessageBox(message);
    if (file.result != EFirmwareFile::Loaded)
        return;
    m_pFirmwareData = std::make_unique<std::uint8_t[]>(file.image.size());
    std::copy(file.image.begin(), file.image.end(), m_pFirmwareData.get());
    m_nFirmwareSize = static_cast<int>(file.image.size());
}

void CKelmoDlg::FirmwareUpdateThread()
{
    m_state.m_bUpdating = 1;
    CUpdateView view(*this);
    CFirmwareUpdate update(view, CPedalLink::GetInstance());
    update.Run(m_state.m_nDeviceKind, std::span<const std::uint8_t>(m_pFirmwareData.get(), std::size_t(m_nFirmwareSize)));
    // The connection follows the pedal again, from its real state.
    RunOnWindow([this] { m_pConnection->ReleaseAfterUpdate(); });
    m_state.m_bUpdating = 0;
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
