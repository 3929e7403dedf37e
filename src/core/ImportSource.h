// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file an import is about to convert, decoded as the import decodes it
// (mono, 44100 Hz, 32-bit, no gain), so that the import dialog can show its
// waveform and the part the import takes before Start.
#include "audio/LoopAnalysis.h"
#include "audio/LoopEdit.h"
#include "audio/LoopSamples.h"
#include "audio/WaveSummary.h"
#include "common/Result.h"
#include "import/DecodedAudio.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>

class CImportSource {
public:
    // Runs `transcoder` on `path` into `workFile`, opens the result and
    // removes the file again (the open file stays readable), then summarises
    // and analyses it and finds the silence at either end. Nothing is left
    // in `workFile`. A stop request ends it ("stopped").
    static CResult Decode(const QString& transcoder, const QString& path, const QString& workFile,
                          std::stop_token stop, std::unique_ptr<CImportSource>& source);

    const QString& Path() const { return m_strPath; }
    std::int64_t Count() const { return m_samples.Count(); }
    const CWaveSummary& Summary() const { return m_summary; }
    const CLoopAnalysis& Analysis() const { return m_analysis; }
    // The whole file with the silence below kDefaultSilenceDb cut at either
    // end, as the import's trimming cuts it.
    const CLoopCut& Trimmed() const { return m_trimmed; }
    // The decoded audio for the import to take in place of decoding the file
    // again (ImportRequest::decoded); expired once this source is gone, and
    // empty when the file changed while it was decoded.
    std::weak_ptr<const CDecodedAudio> Decoded() const { return m_decoded; }

    // The part the import takes for the marks `start` and `end` (each moved
    // to a zero crossing as the import moves it) and, when asked, the seam
    // crossfaded over `smoothSeamMs`; false when the marks hold no sample.
    bool Cut(std::int64_t start, std::int64_t end, std::optional<int> smoothSeamMs, CLoopCut& cut);
    // The zero crossing nearest to `position` within [low, high] (5 ms at
    // most away; the file's own ends stay).
    std::int64_t SnapToZeroCrossing(std::int64_t position, std::int64_t low, std::int64_t high);
    // The seam of a part made by Cut, its crossfade in place.
    std::optional<CSeamMeasure> SeamOf(const CLoopCut& cut);

private:
    QString m_strPath;
    CLoopSamples m_samples;   // read on one thread at a time: the worker, then the front end's
    CWaveSummary m_summary;
    CLoopAnalysis m_analysis;
    CLoopCut m_trimmed;
    std::shared_ptr<const CDecodedAudio> m_decoded;
};
