// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "connection/Connection.h"

// The connection probe of the running program: the pedal link (CPedalLink),
// the HID access rights and the removable volumes of this system.
class CSystemProbe : public IConnectionProbe {
public:
    // What the user named in place of the discovery.
    struct COptions {
        QString strVolumeRoot;        // taken as the pedal's volume when not empty (trellan --root)
        bool bVolumeIsPedalDisk = false;  // the volume counts as the maker's disk (the demo)
    };

    CSystemProbe() = default;
    explicit CSystemProbe(COptions options);

    CPedalFindings DetectPedal(bool withVersion) override;
    std::optional<QString> PedalNodeWithoutPermission() override;
    CPedalVolumes PedalVolumes() override;
    bool QueryUsbDiskModel(QString& word, const QStringList& deviceWords) override;

private:
    COptions m_options;
};
