// SPDX-License-Identifier: GPL-3.0-or-later
// The core: connection tracking and what it shows.
#include "core/CoreViews.h"

#include "connection/SystemProbe.h"
#include "link/PedalLink.h"

void CTrellanCore::StartConnection(std::shared_ptr<IConnectionProbe> probe, QStringList deviceWords, bool demo)
{
    m_bDemo = demo;
    m_pConnectionView = std::make_unique<CConnectionView>(*this, std::move(deviceWords));
    m_pConnection = std::make_unique<CConnection>(*m_pConnectionView, std::move(probe));
}

bool CTrellanCore::IsConnectionBusy() const
{
    return m_pConnection && m_pConnection->IsBusy();
}

void CTrellanCore::OnDeviceChange(unsigned eventType)
{
    // A closing core no longer follows the devices.
    if (m_pConnection && !IsClosing())
        m_pConnection->OnDeviceChange(eventType);
}

QString CTrellanCore::StatusText() const
{
    std::lock_guard lock(m_mutex);
    return m_strStatusText;
}

QString CTrellanCore::LogoPath() const
{
    std::lock_guard lock(m_mutex);
    return m_strLogoPath;
}

// The demo is the way to try the program without a pedal.
bool CTrellanCore::ShowsDemoHint() const
{
    return m_bConnectionKnown && !m_state.m_bConnected && !m_bDemo;
}

bool CTrellanCore::ShowsUpdateBar() const
{
    return m_pUpdateView->IsBarShown();
}

CPedalFindings CTrellanCore::DetectPedal(const QString& keysFile, bool withVersion)
{
    CPedalLink& link = CPedalLink::GetInstance();
    link.SetKeysFile(keysFile);
    const CPedalFindings findings = CSystemProbe().DetectPedal(withVersion);
    link.CloseDevice();
    m_state.m_nDeviceKind = findings.nKind;
    m_state.SetFirmwareVersion(findings.version.value_or(QString()));
    return findings;
}
