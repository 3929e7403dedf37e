// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/WaveformEntry.h"

#include <QtEndian>
#include <cstring>

namespace {

// An entry starts with these four bytes and the version. An entry with other bytes or another
// version fails to parse and counts as none, so its loop is read again.
constexpr char kMagic[4] = {'T', 'R', 'W', 'S'};
constexpr quint32 kVersion = 1;
// Bounds the stored path's length, so a damaged length field cannot make the reader take a huge
// span.
constexpr quint32 kMaxPathBytes = 64 * 1024;

// Little-endian fields appended to a byte array.
class CEntryWriter {
public:
    // Every number is written little-endian whatever the host's order, and read back the same way.
    template <typename T>
    void Put(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_aBytes.append(bytes, sizeof(T));
    }
    void PutDouble(double value)
    {
        // The double's bit pattern is copied into a 64-bit integer and stored like any other
        // number; memcpy avoids reading one type through another.
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        Put(bits);
    }
    void PutBytes(const QByteArray& bytes)
    {
        // Byte strings carry a 32-bit length before their bytes; PutRaw below writes none and
        // serves only the magic.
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
    // The reader keeps a reference, so the bytes must outlive it, as in ParseWaveformEntry.
    explicit CEntryReader(const QByteArray& bytes) : m_aBytes(bytes) {}
    template <typename T>
    bool Get(T& value)
    {
        // Every read is bounds-checked first; a failed read leaves the position unchanged.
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
        // The declared size is checked against the limit and the remaining bytes before anything
        // is copied. The header hash allows 64 bytes; a SHA-256 is 32.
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
    // Parsing demands the last byte be consumed, so an entry with trailing bytes is rejected.
    bool AtEnd() const { return m_nAt == m_aBytes.size(); }

private:
    const QByteArray& m_aBytes;
    qsizetype m_nAt = 0;
};

// Identity layout: the path as length-prefixed UTF-8, size, modification time in nanoseconds, then
// the length-prefixed header hash.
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

// Summary layout: samples, peak, level count, then for each level its column count, all minima,
// then all maxima, as 16-bit values.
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
    // Columns must be at least 1, no more than kWaveLevelColumns[0] and no more than the samples.
    // A 100-sample loop allows 100 columns at most.
    if (!in.Get(columns) || columns == 0 || columns > quint32(kWaveLevelColumns[0]) ||
        std::int64_t(columns) > samples)
        return false;
    // The minima are read whole before the maxima, in the order PutSummary wrote them.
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
    // An empty loop has no levels and a loop with samples has at least one; a mismatch is
    // rejected, as are negative counts and too many levels.
    if (!in.Get(samples) || !in.Get(peak) || !in.Get(levels) || samples < 0 || samples > kMaxLoopSamples || peak < 0 ||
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

// The loudness flag comes before a value that is always written (0 when absent), so an entry's
// analysis has a fixed length.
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
    // Sample, leading and trailing counts must each lie from 0 to kMaxLoopSamples.
    const auto inLoop = [](qint64 count) { return count >= 0 && count <= kMaxLoopSamples; };
    // Click is checked as the highest verdict value, and each flag must be 0 or 1.
    if (verdict > quint8(ESeamVerdict::Click) || allSilent > 1 || hasLoudness > 1 || !inLoop(samples) ||
        !inLoop(leading) || !inLoop(trailing))
        return false;
    analysis.nSamples = samples;
    analysis.seam.verdict = ESeamVerdict(verdict);
    analysis.silence = {leading, trailing, allSilent == 1};
    analysis.loudness = hasLoudness ? std::optional<double>(loudness) : std::nullopt;
    return true;
}

}  // namespace

// Entry layout: magic, version, identity, summary, an analysis flag, then the analysis when the
// flag is 1.
QByteArray WaveformEntryBytes(const CLoopFileIdentity& identity, const CLoopLook& look)
{
    CEntryWriter out;
    out.PutRaw(kMagic, sizeof kMagic);
    out.Put(kVersion);
    PutIdentity(out, identity);
    PutSummary(out, look.summary);
    out.Put(quint8(look.analysis.has_value()));
    if (look.analysis)
        PutAnalysis(out, *look.analysis);
    return out.Bytes();
}

// Fields parse into locals and move to the outputs only after the whole entry checks, so a failed
// parse leaves `identity` and `look` as they were.
bool ParseWaveformEntry(const QByteArray& bytes, CLoopFileIdentity& identity, CLoopLook& look)
{
    CEntryReader in(bytes);
    char magic[4] = {};
    quint32 version = 0;
    CLoopFileIdentity kept;
    CLoopLook read;
    quint8 hasAnalysis = 0;
    if (!in.GetRaw(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0 || !in.Get(version) ||
        version != kVersion || !GetIdentity(in, kept) || !GetSummary(in, read.summary) || !in.Get(hasAnalysis) ||
        hasAnalysis > 1)
        return false;
    if (hasAnalysis) {
        read.analysis.emplace();
        if (!GetAnalysis(in, *read.analysis))
            return false;
    }
    if (!in.AtEnd())
        return false;
    identity = std::move(kept);
    look = std::move(read);
    return true;
}
