#pragma once
#include "connection/Connection.h"

// The connection probe of the running program: the pedal link (CPedalLink),
// the HID access rights and the removable volumes of this system.
class CSystemProbe : public IConnectionProbe {
public:
    CPedalFindings DetectPedal(bool withVersion) override;
    bool PedalPresentWithoutPermission() override;
    CPedalVolumes PedalVolumes() override;
    bool QueryUsbDiskModel(QString& word, const QStringList& deviceWords) override;
};
