// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for an entry of the waveform cache, read as untrusted
// input (the cache folder is the user's, and anything may be put there).
// Arbitrary bytes: the same verdict twice; a refused entry fills nothing; an
// accepted one has levels the summary's samples can fill, draws a waveform
// without reading outside its levels, and written again reads back the same.
#include "fuzz/FuzzSupport.h"
#include "library/WaveformEntry.h"

#include <QByteArray>
#include <cstdint>
#include <cstring>

namespace {

bool SameLevels(const CWaveSummary& a, const CWaveSummary& b)
{
    if (a.nSamples != b.nSamples || a.nPeak != b.nPeak || a.aLevels.size() != b.aLevels.size())
        return false;
    for (std::size_t i = 0; i < a.aLevels.size(); ++i)
        if (a.aLevels[i].aMin != b.aLevels[i].aMin || a.aLevels[i].aMax != b.aLevels[i].aMax)
            return false;
    return true;
}

// Doubles compared by their bits: NaN is a value an entry may carry.
bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameAnalysis(const std::optional<CLoopAnalysis>& a, const std::optional<CLoopAnalysis>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    return a->nSamples == b->nSamples && SameBits(a->samplePeakDb, b->samplePeakDb) &&
           SameBits(a->truePeakDb, b->truePeakDb) && SameBits(a->seam.stepDb, b->seam.stepDb) &&
           SameBits(a->seam.stepOverSlopeDb, b->seam.stepOverSlopeDb) && a->seam.verdict == b->seam.verdict &&
           a->silence.leading == b->silence.leading && a->silence.trailing == b->silence.trailing &&
           a->silence.allSilent == b->silence.allSilent && a->loudness.has_value() == b->loudness.has_value() &&
           (!a->loudness || SameBits(*a->loudness, *b->loudness));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CLoopFileIdentity identity;
    identity.path = QStringLiteral("kept");
    CLoopLook look;
    const bool parsed = ParseWaveformEntry(bytes, identity, look);
    CLoopFileIdentity identityAgain;
    CLoopLook again;
    FuzzCheck(parsed == ParseWaveformEntry(bytes, identityAgain, again), "the same bytes get the same verdict twice");
    if (!parsed) {
        FuzzCheck(identity.path == QStringLiteral("kept") && look.summary.aLevels.empty() && !look.analysis,
                  "a refused entry fills nothing");
        return 0;
    }
    for (const CWaveLevel& level : look.summary.aLevels) {
        FuzzCheck(level.aMin.size() == level.aMax.size(), "each column has both extremes");
        FuzzCheck(level.Columns() > 0 && std::int64_t(level.Columns()) <= look.summary.nSamples &&
                      level.Columns() <= kWaveLevelColumns[0],
                  "levels have columns the samples can fill");
    }
    // Drawing reads only the levels (the sanitizers see any read past them).
    for (const int pixels : {1, 7, 300})
        FuzzCheck(look.summary.PixelColumns(pixels, 0, look.summary.nSamples).size() ==
                      (look.summary.aLevels.empty() ? 0u : std::size_t(pixels)),
                  "every pixel gets a column");
    CLoopFileIdentity writtenIdentity;
    CLoopLook written;
    FuzzCheck(ParseWaveformEntry(WaveformEntryBytes(identity, look), writtenIdentity, written),
              "an accepted entry written again is read");
    FuzzCheck(writtenIdentity == identity && SameLevels(written.summary, look.summary) &&
                  SameAnalysis(written.analysis, look.analysis),
              "an accepted entry written again reads back the same");
    return 0;
}
