// SPDX-License-Identifier: GPL-3.0-or-later
#include "connection/SystemProbe.h"
#include "platform/HidAccess.h"
#include "link/PedalFamily.h"
#include "link/PedalKeysFile.h"
#include "link/PedalLink.h"
#include "platform/VolumeDiscovery.h"

CSystemProbe::CSystemProbe(COptions options) : m_options(std::move(options))
{
    // A named root gets a trailing slash, so "/mnt/pedal" is kept as "/mnt/pedal/"; an empty root
    // stays empty and leaves discovery on.
    if (!m_options.strVolumeRoot.isEmpty() && !m_options.strVolumeRoot.endsWith(u'/'))
        m_options.strVolumeRoot += u'/';
}

CPedalFindings CSystemProbe::DetectPedal(bool withVersion)
{
    CPedalLink& link = CPedalLink::GetInstance();
    // The hold lasts until the function returns, so opening the device and the version query run
    // as one step on the link.
    const auto hold = link.Hold();
    CPedalFindings findings;
    const CPedalDetection detected = link.OpenDevice();
    findings.nKind = detected.kind;
    findings.result = detected.result;
    // A pedal that needs the handshake was found, but not its keys; or it
    // refused the placeholders that ship with the program.
    if (findings.nKind == KIND_NONE) {
        findings.keysError = link.KeysError();
        // The placeholder check applies only when the link reported no keys error of its own.
        if (findings.keysError.isEmpty() && link.HandshakeRefusedKeysFile() == PlaceholderPedalKeysFile())
            findings.keysError = PlaceholderKeysRefusedText();
    }
    QString version;
    // The version is read only when asked for and a pedal was found; a failed query leaves the
    // version unset.
    if (withVersion && findings.nKind != KIND_NONE && link.QueryFirmwareVersion(version).Succeeded())
        findings.version = version;
    return findings;
}

std::optional<QString> CSystemProbe::PedalNodeWithoutPermission()
{
    std::optional<QString> refused;
    for (const CUsbId& id : PedalFamilyIds()) {
        const CHidAccess access = QueryHidAccess(id.vendor, id.product);
        switch (access.access) {
        // One accessible pedal ends the search with nothing, even if an earlier one was refused.
        case EHidAccess::Accessible: return std::nullopt;
        case EHidAccess::NoPermission:
            if (!refused)
                refused = QString::fromStdString(access.node);
            break;
        case EHidAccess::Absent: break;
        }
    }
    // The first refused node, or nothing when every family id is absent.
    return refused;
}

CPedalVolumes CSystemProbe::PedalVolumes()
{
    // A volume the user named is the pedal's own.
    if (!m_options.strVolumeRoot.isEmpty())
        return {{m_options.strVolumeRoot}, m_options.strVolumeRoot, true};
    return FindPedalVolumes(PedalFamilyIds());
}

bool CSystemProbe::QueryUsbDiskModel(QString& word, const QStringList& deviceWords)
{
    // In the demo, the first device word counts as matched without asking the system; an empty
    // word list still falls through to the system query.
    if (m_options.bVolumeIsPedalDisk && !deviceWords.isEmpty()) {
        word = deviceWords.first();
        return true;
    }
    return ::QueryUsbDiskModel(word, deviceWords);
}
