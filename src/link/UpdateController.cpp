// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/UpdateController.h"

#include "link/FirmwareFile.h"
#include "link/PedalLink.h"

#include <QFileInfo>

// The update's view on the worker: the window's, but the payload is ours.
class CUpdateController::CWorkerView : public IFirmwareUpdateView {
public:
    // Forwards every call to the window's view, except FreeFirmware, which drops the controller's
    // payload.
    explicit CWorkerView(CUpdateController& owner) : m_owner(owner) {}

    void StopPlayback() override { m_owner.m_view.StopPlayback(); }
    void SetDeviceKind(int kind) override { m_owner.m_view.SetDeviceKind(kind); }
    void ShowProgressBar(bool shown) override { m_owner.m_view.ShowProgressBar(shown); }
    void OnFirmwareProgress(int low, int high, int position) override
    {
        m_owner.m_view.OnFirmwareProgress(low, high, position);
    }
    void ShowStep(const QString& text) override { m_owner.m_view.ShowStep(text); }
    void ShowResult(const CNotice& notice) override { m_owner.m_view.ShowResult(notice); }
    void FreeFirmware() override { m_owner.FreePayload(); }

private:
    CUpdateController& m_owner;
};

// Keeps references only, so the view, the link and the flag must outlive the controller.
CUpdateController::CUpdateController(IUpdateControllerView& view, CPedalLink& link, std::atomic<int>& updating)
    : m_view(view), m_link(link), m_bUpdating(updating)
{
}

QString CUpdateController::QuestionText(const QString& path)
{
    // Only the file name is shown: "/tmp/fw.bin" appears as "fw.bin".
    return QStringLiteral("Update the pedal's firmware to %1? Do not unplug the pedal until it is done.")
        .arg(QFileInfo(path).fileName());
}

bool CUpdateController::HoldsPayload() const
{
    std::lock_guard lock(m_mutex);
    return !m_payload.empty();
}

void CUpdateController::FreePayload()
{
    std::lock_guard lock(m_mutex);
    m_payload = {};
}

bool CUpdateController::Start(const QString& path, int deviceKind, const std::function<bool()>& afterCheck)
{
    // A start during an update is refused before the file is read.
    if (m_bUpdating)
        return false;
    // Drops any payload left from an earlier start, so a start that fails from here on holds none.
    FreePayload();
    std::vector<std::uint8_t> image;
    if (const CResult read = ReadFirmwareFile(path, image); read.Failed()) {
        m_view.ShowResult(CNotice{FirmwareFileMessage(read, path), std::nullopt, ENoticeIcon::None, read.Cause()});
        return false;
    }
    if (const auto refusal = CFirmwareUpdate::CheckBeforeUpdate(m_link, deviceKind, image)) {
        m_view.ShowResult(*refusal);
        return false;
    }
    // Questions run their own event loops: an update may have begun meanwhile.
    if ((afterCheck && (!afterCheck() || m_bUpdating)) || !m_view.ConfirmUpdate(QuestionText(path)) || m_bUpdating)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // The image moves into the payload only after the user has answered Yes.
        m_payload = std::move(image);
    }
    // Set here, not on the worker: a second click before it starts must see it.
    m_bUpdating = 1;
    m_view.OnUpdateStarting();
    if (m_view.StartWorker([this, deviceKind] { RunUpdate(deviceKind); }))
        return true;
    // When no worker starts, Start undoes its changes in reverse order: the payload, then the
    // view's state, then the flag.
    FreePayload();
    m_view.OnUpdateEnded();
    m_bUpdating = 0;
    return false;
}

void CUpdateController::RunUpdate(int deviceKind)
{
    std::vector<std::uint8_t> image;
    {
        // The transfer frees the payload when it ends; the worker sends its copy.
        std::lock_guard lock(m_mutex);
        // A copy is taken under the lock because FreeFirmware clears m_payload through the worker
        // view while the transfer runs.
        image = m_payload;
    }
    CWorkerView view(*this);
    CFirmwareUpdate update(view, m_link);
    update.Run(deviceKind, image);
    // The flag is cleared only after OnUpdateEnded, so a new start cannot begin before the view
    // has been told the last update ended.
    m_view.OnUpdateEnded();
    m_bUpdating = 0;
}
