// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"
#include "library/WaveformCache.h"

#include <QString>
#include <memory>
#include <stop_token>

// A source file decoded as the import decodes it without gain (the
// transcoder's output for TranscoderArguments(path, 0, ...)), held open after
// its work file is gone, with the identity the source had while it was
// decoded (path, size, modification time, header). An import of the same
// unchanged file without gain copies it instead of decoding the file again.
class CDecodedAudio {
public:
    // Opens the decoded `workFile` of the source `identity` names; null when
    // it cannot be opened. The work file may be removed afterwards.
    static std::shared_ptr<const CDecodedAudio> Open(const QString& workFile, CLoopFileIdentity identity);
    ~CDecodedAudio();
    CDecodedAudio(const CDecodedAudio&) = delete;
    CDecodedAudio& operator=(const CDecodedAudio&) = delete;

    // The file at `path` is still the one that was decoded.
    bool IsOf(const QString& path) const;
    // Writes the decoded audio whole into the new file `output`; the cause
    // when that fails or `stop` is asked (the part written stays for the
    // caller to remove). Any thread.
    CResult CopyTo(const QString& output, std::stop_token stop) const;

private:
    CDecodedAudio(int fd, qint64 size, CLoopFileIdentity identity);

    int m_fd;
    qint64 m_nSize;
    CLoopFileIdentity m_identity;
};
