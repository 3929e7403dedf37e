// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <cstdint>

// A new source that ends at once, at its start, before anything of it
// played, is played again once. The media backend (Qt 6.4, GStreamer) ends a
// new source so when it seeks to its start while the stream is already
// linked: that seek ends the stream at the duration known then, which is 0
// until the file is loaded. The race is lost when the GUI thread is slow
// between the two, as on a loaded machine. Playing again seeks with the
// known duration; a source that ends at its start a second time has really
// ended.
class CEndAtStartRule {
public:
    void OnNewSource() { m_bReplayed = false; }
    // The source ended at `positionMs` of `durationMs` (0 or less while not
    // known): true when it is to be played again.
    bool ReplayAfterEnd(std::int64_t positionMs, std::int64_t durationMs)
    {
        if (m_bReplayed || positionMs != 0 || durationMs <= 0)
            return false;
        m_bReplayed = true;
        return true;
    }

private:
    bool m_bReplayed = false;
};
