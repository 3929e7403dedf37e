// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/WaveformCache.h"

#include "audio/LoopSamples.h"
#include "common/DataFolders.h"
#include "library/BankPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

// The identity hashes only the first 4096 bytes. Size and modification time in nanoseconds
// complete it, and a shorter file hashes what it has.
constexpr qint64 kHashedBytes = 4096;
// An entry file over 16 MiB is not read and counts as none.
constexpr qint64 kMaxEntryBytes = 16 * 1024 * 1024;
constexpr char kEntrySuffix[] = ".wave";

}  // namespace

// The file is opened before fstat, so size and time describe the file whose bytes are hashed, not
// whatever the path names a moment later.
std::optional<CLoopFileIdentity> IdentifyLoopFile(const QString& path)
{
    CLoopFileIdentity identity;
    identity.path = QFileInfo(path).absoluteFilePath();
    QFile file(identity.path);
    if (!QFileInfo(identity.path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0)
        return std::nullopt;
    identity.size = qint64(status.st_size);
    // Seconds and nanoseconds join into one count: 12 s and 500 ns give 12000000500.
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + qint64(status.st_mtim.tv_nsec);
    identity.headerHash = QCryptographicHash::hash(file.read(kHashedBytes), QCryptographicHash::Sha256);
    return identity;
}

CWaveformCache::CWaveformCache(QString folder) : m_strFolder(std::move(folder)) {}

QString CWaveformCache::EntryPath(const QString& path) const
{
    // The key is the absolute path, so relative and absolute spellings share an entry. The name is
    // 64 hex digits plus ".wave", and m_strFolder is joined as it stands, with no separator added.
    const QByteArray key = QFileInfo(path).absoluteFilePath().toUtf8();
    return m_strFolder + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) +
           QLatin1String(kEntrySuffix);
}

std::optional<CLoopLook> CWaveformCache::ReadEntry(const CLoopFileIdentity& identity) const
{
    QFile file(EntryPath(identity.path));
    // The size is checked before readAll, so an oversized file is never loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes)
        return std::nullopt;
    CLoopFileIdentity kept;
    CLoopLook look;
    // Path, size, time and header hash must all equal the file's identity now. A stale entry or
    // one made for another file yields none.
    if (!ParseWaveformEntry(file.readAll(), kept, look) || !(kept == identity))
        return std::nullopt;
    return look;
}

void CWaveformCache::WriteEntry(const CLoopFileIdentity& identity, const CLoopLook& look) const
{
    const QByteArray bytes = WaveformEntryBytes(identity, look);
    // A cache that cannot be written only costs the next look its time.
    if (!QDir().mkpath(m_strFolder))
        return;
    // The folder is restricted to its owner on every write, whether mkpath made it or it was
    // already there.
    QFile::setPermissions(m_strFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QSaveFile writes beside the entry and renames on commit, so a reader finds the old entry or
    // the new one whole. The folder is pruned only after a write succeeded.
    QSaveFile file(EntryPath(identity.path));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        Prune();
}

void CWaveformCache::Prune() const
{
    QDir folder(m_strFolder);
    // QDir::Time sorts newest first, so the entries from index kWaveformCacheEntries on are the
    // oldest. With 66 entries, indices 64 and 65 are removed.
    const QFileInfoList entries = folder.entryInfoList({QStringLiteral("*") + QLatin1String(kEntrySuffix)},
                                                       QDir::Files, QDir::Time);
    for (qsizetype i = kWaveformCacheEntries; i < entries.size(); ++i)
        QFile::remove(entries[i].filePath());
}

CResult CWaveformCache::Look(const QString& path, ELookDepth depth, CLoopLook& look, bool* fromCache)
{
    if (fromCache)
        *fromCache = false;
    const std::optional<CLoopFileIdentity> identity = IdentifyLoopFile(path);
    if (!identity)
        return CResult::Fail(QStringLiteral("read loop"), QStringLiteral("%1 cannot be opened").arg(path));
    // A summary request takes any matching entry. An analysis request needs one with an analysis;
    // a summary-only entry falls through, and the fresh analysis replaces it.
    if (std::optional<CLoopLook> kept = ReadEntry(*identity);
        kept && (depth == ELookDepth::Summary || kept->analysis)) {
        look = std::move(*kept);
        if (fromCache)
            *fromCache = true;
        return CResult::Ok();
    }
    CLoopSamples samples;
    if (const int result = samples.Open(path); result != WAV_OK)
        return CResult::Fail(QStringLiteral("read loop"),
                             QStringLiteral("%1 is not a loop in the pedal's format (result %2)").arg(path).arg(result));
    CLoopLook fresh;
    bool read = false;
    // Analysis fills the summary as well, so an analysed entry also serves later summary requests.
    if (depth == ELookDepth::Analysis) {
        fresh.analysis.emplace();
        read = AnalyseLoop(samples, fresh.summary, *fresh.analysis);
    } else {
        read = SummariseLoop(samples, fresh.summary);
    }
    if (!read)
        return CResult::Fail(QStringLiteral("read loop"), QStringLiteral("%1 could not be read to its end").arg(path));
    // The file changed while it was read: keep nothing.
    if (IdentifyLoopFile(path) == identity)
        WriteEntry(*identity, fresh);
    look = std::move(fresh);
    return CResult::Ok();
}

void CWaveformCache::KeepLoudness(const QString& path, double loudness)
{
    const std::optional<CLoopFileIdentity> identity = IdentifyLoopFile(path);
    if (!identity)
        return;
    std::optional<CLoopLook> kept = ReadEntry(*identity);
    // Loudness is added only to an entry that matches the file now and holds an analysis;
    // otherwise there is nothing to update.
    if (!kept || !kept->analysis)
        return;
    kept->analysis->loudness = loudness;
    WriteEntry(*identity, *kept);
}

void CWaveformCache::Drop(const QString& path)
{
    // Removal goes by the path's key, whatever the entry held; a missing entry is no error.
    QFile::remove(EntryPath(path));
}

void CWaveformCache::DropBank(const QString& root, int bank)
{
    Drop(LoopWavPath(root, bank));
}

CWaveformCache UserWaveformCache()
{
    return CWaveformCache(WaveformCacheFolder());
}
