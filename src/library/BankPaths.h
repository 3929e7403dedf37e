// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The pedal's banks: folders BANK0 to BANK10 directly under the volume root.
// Every path is the root (which ends in '/') followed by a fixed format.
constexpr int kBankCount = 11;

constexpr bool IsValidBank(int bank)
{
    return bank >= 0 && bank < kBankCount;
}

QString BankFolderPath(const QString& root, int bank);   // <root>BANK<n>
QString LoopWavPath(const QString& root, int bank);      // <root>BANK<n>/Looper.wav
QString LoopNamePath(const QString& root, int bank);     // <root>BANK<n>/<n>.htn
QString WavInfoPath(const QString& root, int bank);      // <root>BANK<n>/Wav.inf
