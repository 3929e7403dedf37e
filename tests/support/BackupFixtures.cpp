// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BackupFixtures.h"

#include "audio/LooperWavHeader.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "support/WavFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>

// Walks the folder recursively, hidden and system entries included, with keys relative to
// `folder`. A real directory is stored with a trailing '/' and empty content; anything else, a
// symlink to a directory included, is stored with ReadBytes of its path.
CFolderSnapshot SnapshotFolder(const QString& folder)
{
    CFolderSnapshot snapshot;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = base.relativeFilePath(path);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            snapshot[relative + u'/'] = {};
        else
            snapshot[relative] = ReadBytes(path);
    }
    return snapshot;
}

QString FullPedalName(int bank, int seed)
{
    // Built from UTF-8 bytes so that the name holds non-ASCII characters. The bank number and seed
    // in it give each bank and each seed its own name.
    return QString::fromUtf8("Bo\xC3\xAEte %1 \xE2\x99\xAA %2").arg(bank).arg(seed);
}

bool MakeFullPedal(const QString& root, int seed, int bigLoopBytes)
{
    QRandomGenerator random(static_cast<quint32>(seed));
    for (int bank = 0; bank < kBankCount; ++bank) {
        // Bank 9 gets bigLoopBytes and the others 4000 + 4 * bank, so bank 3 has 4012 bytes and
        // the small loops all differ in length.
        const int dataLength = bank == 9 ? bigLoopBytes : 4000 + 4 * bank;
        QByteArray samples(dataLength, '\0');
        // Fills dataLength / 4 whole 32-bit words from the seeded generator, so the same seed
        // gives the same samples. A length that is not a multiple of 4 leaves its last bytes zero.
        random.fillRange(reinterpret_cast<quint32*>(samples.data()), dataLength / 4);
        const ELoopHeader variant = bank == 4 ? ELoopHeader::Stated24 : ELoopHeader::Pcm32;
        const auto length = static_cast<std::uint32_t>(dataLength);
        if (!WriteBytes(LoopWavPath(root, bank), LooperWavHeader(length, variant) + samples) ||
            !WriteBytes(WavInfoPath(root, bank), WavInfoRecord(length)))
            return false;
        // The first failed write of a loop, Wav.inf or name returns false at once, leaving the
        // banks before it written.
        if (bank != 7 && WriteLoopName(root, bank, FullPedalName(bank, seed)).Failed())
            return false;
    }
    return true;
}
