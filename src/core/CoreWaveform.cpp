// SPDX-License-Identifier: GPL-3.0-or-later
// The core: the look of a bank's loop (its waveform and numbers), read on a
// worker through the user's waveform cache and handed to the front end.
#include "core/TrellanCore.h"

#include "common/ProgramDir.h"
#include "import/LoopLoudness.h"
#include "library/BankPaths.h"
#include "library/WaveformCache.h"

#include <cmath>

bool CTrellanCore::LookAtBank(int bank, LookShown shown)
{
    std::stop_source look;
    {
        std::lock_guard lock(m_mutex);
        m_bankLookStop.request_stop();
        m_bankLookStop = look;
    }
    const QString root = m_state.DriveRoot();
    if (!IsValidBank(bank) || root.isEmpty() || !m_state.HoldsLoop(bank))
        return false;
    const QString path = LoopWavPath(root, bank);
    const QString transcoder = TranscoderPath(m_options.appDir.isEmpty() ? ProgramDir() : m_options.appDir);
    return StartWorker([this, bank, path, transcoder, shown = std::move(shown), look](std::stop_token workerStop) {
        std::stop_source stop = look;
        std::stop_callback onWorkerStop(workerStop, [&stop] { stop.request_stop(); });
        CWaveformCache cache = UserWaveformCache();
        CLoopLook found;
        if (stop.stop_requested() || cache.Look(path, ELookDepth::Analysis, found).Failed() || !found.analysis)
            return;
        // Dropped on the front end's thread when a later look was asked for meanwhile.
        const auto show = [&] {
            RunOnFrontEnd([&] {
                if (!stop.stop_requested())
                    shown(bank, found);
            });
        };
        // Digital silence is below the meter's gate.
        if (!found.analysis->loudness && std::isinf(found.analysis->samplePeakDb))
            found.analysis->loudness = found.analysis->samplePeakDb;
        show();
        if (found.analysis->loudness || stop.stop_requested())
            return;
        double loudness = 0;
        if (MeasureLoopLoudness(transcoder, path, loudness, stop.get_token()).Failed() || stop.stop_requested())
            return;
        found.analysis->loudness = loudness;
        cache.KeepLoudness(path, loudness);
        show();
    });
}

void CTrellanCore::DropBankLook()
{
    std::lock_guard lock(m_mutex);
    m_bankLookStop.request_stop();
}
