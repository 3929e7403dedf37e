// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QByteArray>
#include <cstdint>

inline constexpr int kLooperWavHeaderSize = 44;

// The header variants of a bank's Looper.wav, both over mono 44100 Hz 32-bit
// samples: the plain one, and the one kind-1 pedals are given, which states
// 24 bits, block alignment 3 and 132300 bytes a second.
enum class ELoopHeader { Pcm32, Stated24 };

struct CLooperWavHeader {
    std::uint32_t dataLength = 0;   // sample bytes the header states
    ELoopHeader variant = ELoopHeader::Pcm32;
};

// The 44-byte canonical header of Looper.wav for `dataLength` sample bytes;
// a pedal's family says which variant its loops get (link/PedalFamily.h).
QByteArray LooperWavHeader(std::uint32_t dataLength, ELoopHeader variant);

// Reads the first 44 bytes as one of the two headers the program writes, and
// nothing else; the failure names the first byte that differs.
CResult ReadLooperWavHeader(const QByteArray& bytes, CLooperWavHeader& header);
