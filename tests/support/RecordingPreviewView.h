// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "playback/Preview.h"

#include <QStringList>
#include <algorithm>
#include <functional>

// Stands in for the main window: records what the preview shows. A message
// may run `onMessage`, as a user's next click would.
class CRecordingPreviewView : public IPreviewView {
public:
    // Public fields carry both sides: a test sets what the preview reads (bConnected, nSelected,
    // strRoot) and reads back what it showed.
    bool IsConnected() const override { return bConnected; }
    int SelectedBank() const override { return nSelected; }
    QString DriveRoot() const override { return strRoot; }
    void ShowPlaying(bool playing) override { bPlaying = playing; }
    void ShowMuted(bool muted) override { bMuted = muted; }
    // nRangeSets counts calls, so a test can check how often the range was set, not only its last
    // value.
    void SetPositionRange(int minimum, int maximum) override
    {
        nMin = minimum;
        nMax = maximum;
        ++nRangeSets;
    }
    // The position is kept within the last range: with range 0 to 100, SetPosition(150) stores
    // 100.
    void SetPosition(int milliseconds) override { nPos = std::clamp(milliseconds, nMin, nMax); }
    void SetTimeText(const QString& text) override { strTime = text; }
    void SetVolumePosition(int volume) override { nVolumePos = volume; }
    // The text is recorded before onMessage runs, so the callback already finds it in `messages`.
    void ShowMessage(const QString& text) override
    {
        messages << text;
        if (onMessage)
            onMessage();
    }

    bool bConnected = true;
    int nSelected = -1;
    QString strRoot;
    bool bPlaying = false;
    bool bMuted = false;
    int nMin = 0, nMax = 100, nPos = 0, nRangeSets = 0;
    int nVolumePos = 100;
    QString strTime = QStringLiteral("00:00:00");
    QStringList messages;
    std::function<void()> onMessage;
};
