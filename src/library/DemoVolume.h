// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The demo's pedal volume: generated loops in several banks, each a few
// seconds of tones with a name, and a firmware file the demo pedal accepts.
#include "audio/LooperWavHeader.h"

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

struct CDemoLoop {
    int nBank;
    QString strName;
    double dSeconds;
    std::vector<double> aFrequencies;  // played together
    double dPulseHz;                   // 0: held; else the tone sounds in pulses at this rate
};

// The loops the demo volume holds, in bank order.
const std::vector<CDemoLoop>& DemoLoops();

// Writes the demo loops into the bank folders under `root` (which ends in
// '/'), replacing what is there; banks without a demo loop are left empty.
// False, with `error` set, when a file cannot be written.
bool WriteDemoVolume(const QString& root, ELoopHeader variant, QString& error);

// The demo firmware's image: kDemoFirmwarePayloadSize bytes that begin with
// "firmware-version " and kDemoFirmwareVersion, the version the demo's
// virtual pedal answers once it was given the image.
std::vector<std::uint8_t> DemoFirmwareImage();
// Writes the demo's firmware file, whose bytes the firmware file's writer
// (link/FirmwareFile.h) made of DemoFirmwareImage().
bool WriteDemoFirmware(const QString& path, std::span<const std::uint8_t> fileBytes, QString& error);

// Size of the demo firmware's payload in bytes.
constexpr int kDemoFirmwarePayloadSize = 4000;
inline constexpr char kDemoFirmwareVersion[] = "1.0.13";
