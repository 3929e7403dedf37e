// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// The pedal's loop format: mono, 44100 samples a second, 32-bit PCM.
inline constexpr std::uint16_t kPedalChannels = 1;
inline constexpr std::uint32_t kPedalSampleRate = 44100;
inline constexpr std::uint16_t kPedalBitsPerSample = 32;
inline constexpr std::uint32_t kPedalBytesPerSample = kPedalBitsPerSample / 8;
inline constexpr std::uint32_t kPedalBytesPerSecond = kPedalSampleRate * kPedalBytesPerSample;  // 176400
static_assert(kPedalBytesPerSecond == 176400);

// The header variant written for kind-1 pedals (the samples stay 32-bit).
inline constexpr std::uint16_t kRawHidHeaderBits = 24;
inline constexpr std::uint16_t kRawHidHeaderBlockAlign = 3;
inline constexpr std::uint32_t kRawHidHeaderByteRate = 132300;
