// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the firmware update is the core's; the window has its step
// text under bar 1006 and the button.
#include "app/KelmoDlg.h"

#include "library/Demo.h"
#include "ui/DialogUnits.h"

#include <QLabel>

QString CKelmoDlg::UpdateRunningText()
{
    return QStringLiteral("The firmware is being updated. Please wait until the update has finished "
                          "before closing the window.");
}

void CKelmoDlg::CreateUpdate(const CStartOptions& options)
{
    m_wndUpdateStep = new QLabel(this);
    m_wndUpdateStep->setObjectName(QStringLiteral("updateStep"));
    m_wndUpdateStep->setGeometry(MapDialogRect(20, 251, 128, 9));
    m_wndUpdateStep->setPalette(m_wndStatusText->palette());
    m_wndUpdateStep->hide();
    if (options.bDemo)
        m_strDemoFirmwareFolder = DemoFolder();
}

void CKelmoDlg::OnUpdateFirmware()
{
    m_core->UpdateFirmware();
}
