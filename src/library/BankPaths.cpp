// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/BankPaths.h"

// Plain concatenation: a root holding '%' must not be read as a placeholder.
QString BankFolderPath(const QString& root, int bank)
{
    return root + QStringLiteral("BANK") + QString::number(bank);
}

QString LoopWavPath(const QString& root, int bank)
{
    return BankFolderPath(root, bank) + QStringLiteral("/Looper.wav");
}

QString LoopNamePath(const QString& root, int bank)
{
    return BankFolderPath(root, bank) + u'/' + QString::number(bank) + QStringLiteral(".htn");
}

QString WavInfoPath(const QString& root, int bank)
{
    return BankFolderPath(root, bank) + QStringLiteral("/Wav.inf");
}
