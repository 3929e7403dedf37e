#include "connection/SystemProbe.h"
#include "platform/HidAccess.h"
#include "link/PedalLink.h"
#include "platform/VolumeDiscovery.h"

CPedalFindings CSystemProbe::DetectPedal(bool withVersion)
{
    CPedalLink& link = CPedalLink::GetInstance();
    const auto hold = link.Hold();
    CPedalFindings findings;
    findings.nKind = link.OpenDevice();
    // A pedal that needs the handshake was found, but not its keys.
    if (findings.nKind == KIND_NONE)
        findings.keysError = link.KeysError();
    QString version;
    if (withVersion && findings.nKind != KIND_NONE && link.QueryFirmwareVersion(version))
        findings.version = version;
    return findings;
}

bool CSystemProbe::PedalPresentWithoutPermission()
{
    bool refused = false;
    for (const CUsbId& id : kPedalIds) {
        switch (QueryHidAccess(id.vendor, id.product)) {
        case EHidAccess::Accessible: return false;
        case EHidAccess::NoPermission: refused = true; break;
        case EHidAccess::Absent: break;
        }
    }
    return refused;
}

CPedalVolumes CSystemProbe::PedalVolumes()
{
    return FindPedalVolumes(kPedalIds);
}

bool CSystemProbe::QueryUsbDiskModel(QString& word, const QStringList& deviceWords)
{
    return ::QueryUsbDiskModel(word, deviceWords);
}
