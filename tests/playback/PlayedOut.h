// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "playback/IPlayer.h"
#include "playback/Preview.h"
#include "support/RecordingPreviewView.h"

#include <gtest/gtest.h>

// A loop played to its end: stopped, the view reset, tracking over, no
// message, and the player has let go of the file.
inline void ExpectPlayedOutAndLetGo(const CRecordingPreviewView& view, const CPreviewState& state,
                                    const CPreview& preview, const IPlayer& player)
{
    EXPECT_EQ(state.m_nPlayState, 2);
    EXPECT_FALSE(view.bPlaying);
    EXPECT_EQ(view.nPos, 0);
    EXPECT_EQ(view.strTime, QStringLiteral("00:00:00"));
    EXPECT_FALSE(preview.IsTracking());
    EXPECT_TRUE(view.messages.isEmpty());
    EXPECT_TRUE(player.GetURL().isEmpty());
}
