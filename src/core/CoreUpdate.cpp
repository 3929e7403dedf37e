// SPDX-License-Identifier: GPL-3.0-or-later
// The core: the firmware update - the file checked first, then the offer of a
// backup, then the question; the transfer runs on a worker.
#include "core/CoreViews.h"

#include <QCoreApplication>
#include <QEventLoop>

bool CTrellanCore::UpdateFirmware(const QString& givenPath)
{
    if (m_state.m_bUpdating)
        return false;
    if (!m_state.m_bConnected) {
        Tell({QStringLiteral("Device not connected."), QStringLiteral("Notification"), ENoticeIcon::Information, {}});
        return false;
    }
    const QString path = givenPath.isEmpty() ? Choose({EChoice::FirmwareFile, -1, {}}) : givenPath;
    // The chooser runs its own event loop: an update may have begun meanwhile.
    if (path.isEmpty() || m_state.m_bUpdating)
        return false;
    // Nobody waits through a backup for a file that is then refused.
    return m_pUpdate->Start(path, m_state.m_nDeviceKind, [this] { return OfferBackupBeforeUpdate(); });
}

void CTrellanCore::AwaitTask()
{
    if (m_options.bInline)
        return;
    // A worker's end wakes the loop (its last hand-off or the pool's wake-up).
    while (Busy() != EBusy::None && !IsClosing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
