// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/DeviceKind.h"

#include <QByteArray>
#include <cstdint>

inline constexpr int kLooperWavHeaderSize = 44;

// The 44-byte canonical header of a bank's Looper.wav: mono 44100 Hz, 32-bit
// PCM; for pedals of kind KIND_RAW_HID the byte rate, block alignment and bits
// say 24-bit instead (the samples stay 32-bit).
QByteArray LooperWavHeader(std::uint32_t dataLength, DeviceKind deviceKind);
