// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: connection tracking. The core runs the procedures and keeps
// what they found; the window shows it (ShowState) and feeds device events.
#include "app/KelmoDlg.h"

#include "platform/DeviceWatcher.h"
#include "connection/SystemProbe.h"
#include "ui/DialogUnits.h"

#include <QLabel>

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
    // The demo's volume stands for the maker's disk, so its logo shows.
    auto probe = std::make_shared<CSystemProbe>(CSystemProbe::COptions{options.strRoot, options.bDemo});
    m_core->StartConnection(std::move(probe), m_aModelNames.mid(0, m_nModelNameCount), options.bDemo);
    m_pDeviceWatcher = new CDeviceWatcher(this);
}

// A volume that goes takes the preview's file with it: the player lets go of
// it first, so that the volume can be unmounted.
void CKelmoDlg::SetDriveRoot(const QString& root)
{
    m_core->SetDriveRoot(root);
}

bool CKelmoDlg::IsConnectionBusy() const
{
    const bool startUpWaits = !m_bStartedUp && !m_core->IsClosing();
    return startUpWaits || m_core->IsConnectionBusy();
}

bool CKelmoDlg::OnDeviceChange(unsigned eventType)
{
    m_core->OnDeviceChange(eventType);
    return true;
}
