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
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr char kMagic[4] = {'T', 'R', 'W', 'S'};
constexpr quint32 kVersion = 1;
constexpr qint64 kHashedBytes = 4096;
constexpr quint32 kMaxPathBytes = 64 * 1024;
constexpr qint64 kMaxEntryBytes = 16 * 1024 * 1024;
constexpr char kEntrySuffix[] = ".wave";

// Little-endian fields appended to a byte array.
class CEntryWriter {
public:
    template <typename T>
    void Put(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_aBytes.append(bytes, sizeof(T));
    }
    void PutDouble(double value)
    {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        Put(bits);
    }
    void PutBytes(const QByteArray& bytes)
    {
        Put(quint32(bytes.size()));
        m_aBytes.append(bytes);
    }
    void PutRaw(const void* data, std::size_t count) { m_aBytes.append(static_cast<const char*>(data), qsizetype(count)); }
    const QByteArray& Bytes() const { return m_aBytes; }

private:
    QByteArray m_aBytes;
};

// The same fields read back; every read checks that the bytes are there.
class CEntryReader {
public:
    explicit CEntryReader(const QByteArray& bytes) : m_aBytes(bytes) {}
    template <typename T>
    bool Get(T& value)
    {
        if (m_nAt + qsizetype(sizeof(T)) > m_aBytes.size())
            return false;
        value = qFromLittleEndian<T>(m_aBytes.constData() + m_nAt);
        m_nAt += sizeof(T);
        return true;
    }
    bool GetDouble(double& value)
    {
        quint64 bits = 0;
        if (!Get(bits))
            return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    bool GetBytes(QByteArray& bytes, quint32 limit)
    {
        quint32 size = 0;
        if (!Get(size) || size > limit || m_nAt + qsizetype(size) > m_aBytes.size())
            return false;
        bytes = m_aBytes.mid(m_nAt, size);
        m_nAt += size;
        return true;
    }
    bool GetRaw(void* data, std::size_t count)
    {
        if (m_nAt + qsizetype(count) > m_aBytes.size())
            return false;
        std::memcpy(data, m_aBytes.constData() + m_nAt, count);
        m_nAt += qsizetype(count);
        return true;
    }
    bool AtEnd() const { return m_nAt == m_aBytes.size(); }

private:
    const QByteArray& m_aBytes;
    qsizetype m_nAt = 0;
};

void PutIdentity(CEntryWriter& out, const CLoopFileIdentity& identity)
{
    out.PutBytes(identity.path.toUtf8());
    out.Put(qint64(identity.size));
    out.Put(qint64(identity.modifiedNs));
    out.PutBytes(identity.headerHash);
}

bool GetIdentity(CEntryReader& in, CLoopFileIdentity& identity)
{
    QByteArray path;
    qint64 size = 0;
    qint64 modified = 0;
    if (!in.GetBytes(path, kMaxPathBytes) || !in.Get(size) || !in.Get(modified) ||
        !in.GetBytes(identity.headerHash, 64))
        return false;
    identity.path = QString::fromUtf8(path);
    identity.size = size;
    identity.modifiedNs = modified;
    return true;
}

void PutSummary(CEntryWriter& out, const CWaveSummary& summary)
{
    out.Put(qint64(summary.nSamples));
    out.Put(qint32(summary.nPeak));
    out.Put(quint32(summary.aLevels.size()));
    for (const CWaveLevel& level : summary.aLevels) {
        out.Put(quint32(level.Columns()));
        for (const auto* values : {&level.aMin, &level.aMax})
            for (const std::int16_t v : *values)
                out.Put(qint16(v));
    }
}

bool GetLevel(CEntryReader& in, std::int64_t samples, CWaveLevel& level)
{
    quint32 columns = 0;
    if (!in.Get(columns) || columns == 0 || columns > quint32(kWaveLevelColumns[0]) ||
        std::int64_t(columns) > samples)
        return false;
    for (auto* values : {&level.aMin, &level.aMax}) {
        values->resize(columns);
        for (std::int16_t& v : *values) {
            qint16 read = 0;
            if (!in.Get(read))
                return false;
            v = read;
        }
    }
    return true;
}

bool GetSummary(CEntryReader& in, CWaveSummary& summary)
{
    qint64 samples = 0;
    qint32 peak = 0;
    quint32 levels = 0;
    if (!in.Get(samples) || !in.Get(peak) || !in.Get(levels) || samples < 0 || peak < 0 ||
        levels > std::size(kWaveLevelColumns) || (samples > 0) != (levels > 0))
        return false;
    summary.nSamples = samples;
    summary.nPeak = peak;
    summary.aLevels.resize(levels);
    for (CWaveLevel& level : summary.aLevels)
        if (!GetLevel(in, samples, level))
            return false;
    return true;
}

void PutAnalysis(CEntryWriter& out, const CLoopAnalysis& analysis)
{
    out.Put(qint64(analysis.nSamples));
    out.PutDouble(analysis.samplePeakDb);
    out.PutDouble(analysis.truePeakDb);
    out.PutDouble(analysis.seam.stepDb);
    out.PutDouble(analysis.seam.stepOverSlopeDb);
    out.Put(quint8(analysis.seam.verdict));
    out.Put(qint64(analysis.silence.leading));
    out.Put(qint64(analysis.silence.trailing));
    out.Put(quint8(analysis.silence.allSilent));
    out.Put(quint8(analysis.loudness.has_value()));
    out.PutDouble(analysis.loudness.value_or(0));
}

bool GetAnalysis(CEntryReader& in, CLoopAnalysis& analysis)
{
    qint64 samples = 0, leading = 0, trailing = 0;
    quint8 verdict = 0, allSilent = 0, hasLoudness = 0;
    double loudness = 0;
    if (!in.Get(samples) || !in.GetDouble(analysis.samplePeakDb) || !in.GetDouble(analysis.truePeakDb) ||
        !in.GetDouble(analysis.seam.stepDb) || !in.GetDouble(analysis.seam.stepOverSlopeDb) || !in.Get(verdict) ||
        !in.Get(leading) || !in.Get(trailing) || !in.Get(allSilent) || !in.Get(hasLoudness) ||
        !in.GetDouble(loudness))
        return false;
    if (verdict > quint8(ESeamVerdict::Click) || allSilent > 1 || hasLoudness > 1 || samples < 0 || leading < 0 ||
        trailing < 0)
        return false;
    analysis.nSamples = samples;
    analysis.seam.verdict = ESeamVerdict(verdict);
    analysis.silence = {leading, trailing, allSilent == 1};
    analysis.loudness = hasLoudness ? std::optional<double>(loudness) : std::nullopt;
    return true;
}

}  // namespace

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
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + qint64(status.st_mtim.tv_nsec);
    identity.headerHash = QCryptographicHash::hash(file.read(kHashedBytes), QCryptographicHash::Sha256);
    return identity;
}

CWaveformCache::CWaveformCache(QString folder) : m_strFolder(std::move(folder)) {}

QString CWaveformCache::EntryPath(const QString& path) const
{
    const QByteArray key = QFileInfo(path).absoluteFilePath().toUtf8();
    return m_strFolder + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) +
           QLatin1String(kEntrySuffix);
}

std::optional<CLoopLook> CWaveformCache::ReadEntry(const CLoopFileIdentity& identity) const
{
    QFile file(EntryPath(identity.path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxEntryBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    CEntryReader in(bytes);
    char magic[4] = {};
    quint32 version = 0;
    CLoopFileIdentity kept;
    CLoopLook look;
    quint8 hasAnalysis = 0;
    if (!in.GetRaw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.Get(version) ||
        version != kVersion || !GetIdentity(in, kept) || !(kept == identity) || !GetSummary(in, look.summary) ||
        !in.Get(hasAnalysis) || hasAnalysis > 1)
        return std::nullopt;
    if (hasAnalysis) {
        look.analysis.emplace();
        if (!GetAnalysis(in, *look.analysis))
            return std::nullopt;
    }
    if (!in.AtEnd())
        return std::nullopt;
    return look;
}

void CWaveformCache::WriteEntry(const CLoopFileIdentity& identity, const CLoopLook& look) const
{
    CEntryWriter out;
    out.PutRaw(kMagic, sizeof kMagic);
    out.Put(kVersion);
    PutIdentity(out, identity);
    PutSummary(out, look.summary);
    out.Put(quint8(look.analysis.has_value()));
    if (look.analysis)
        PutAnalysis(out, *look.analysis);
    // A cache that cannot be written only costs the next look its time.
    if (!QDir().mkpath(m_strFolder))
        return;
    QFile::setPermissions(m_strFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(EntryPath(identity.path));
    if (file.open(QIODevice::WriteOnly) && file.write(out.Bytes()) == out.Bytes().size() && file.commit())
        Prune();
}

void CWaveformCache::Prune() const
{
    QDir folder(m_strFolder);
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
    if (!kept || !kept->analysis)
        return;
    kept->analysis->loudness = loudness;
    WriteEntry(*identity, *kept);
}

void CWaveformCache::Drop(const QString& path)
{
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
