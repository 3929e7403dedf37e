// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A firmware update's front end that records what it was told, and the
// fixture that runs updates against the virtual pedal on its virtual clock.
#include "link/FirmwareUpdate.h"
#include "support/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <numeric>
#include <tuple>
#include <vector>

// A result as the view saw it; the cause only where a test names one.
struct CUpdateResult {
    QString text;
    ENoticeIcon icon;
    bool operator==(const CUpdateResult&) const = default;
};

inline void PrintTo(const CUpdateResult& r, std::ostream* out)
{
    *out << '"' << r.text.toStdString() << "\" icon " << int(r.icon);
}

using CProgressCall = std::tuple<int, int, int>;

class CRecordingUpdateView : public IFirmwareUpdateView {
public:
    void StopPlayback() override { Log("stop playback"); }
    void SetDeviceKind(int kind) override
    {
        std::lock_guard lock(m_mutex);
        m_nDeviceKind = kind;
    }
    void ShowProgressBar(bool shown) override
    {
        Log(shown ? "bar shown" : "bar hidden");
        std::lock_guard lock(m_mutex);
        m_bBarShown = shown;
    }
    void OnFirmwareProgress(int low, int high, int position) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_progress.emplace_back(low, high, position);
        }
        if (m_onProgress)
            m_onProgress(position);
    }
    void ShowStep(const QString& text) override
    {
        std::lock_guard lock(m_mutex);
        m_steps.push_back(text);
    }
    void ShowResult(const CNotice& notice) override
    {
        Log("result");
        std::lock_guard lock(m_mutex);
        m_results.push_back({notice.text, notice.icon});
        m_causes.push_back(notice.cause);
    }
    void FreeFirmware() override { Log("free"); }

    std::vector<std::string> Log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    mutable std::mutex m_mutex;
    int m_nDeviceKind = 0;
    bool m_bBarShown = false;
    std::vector<CProgressCall> m_progress;
    std::vector<CUpdateResult> m_results;
    std::vector<QString> m_causes;   // beside m_results
    std::vector<QString> m_steps;    // ShowStep texts in order
    std::function<void(int position)> m_onProgress;   // called after each progress call

private:
    void Log(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(line);
    }
    std::vector<std::string> m_log;
};

// An image whose every byte differs from its neighbours: 1, 2, 3 ...
inline std::vector<std::uint8_t> TestImage(std::size_t size)
{
    std::vector<std::uint8_t> image(size);
    std::iota(image.begin(), image.end(), std::uint8_t{1});
    return image;
}

class CUpdateTest : public CLinkTest {
protected:
    EUpdateOutcome RunUpdate(int kind, const std::vector<std::uint8_t>& image)
    {
        CFirmwareUpdate update(m_view, m_link, m_pause, m_pStop);
        update.SetLogFile(m_strLogFile);
        return update.Run(kind, image);
    }
    CRecordingUpdateView m_view;
    CUpdateStop* m_pStop = nullptr;
    CFirmwareUpdate::CPause m_pause = [](int ms) { PedalSim::Pause(ms); };
    QString m_strLogFile = m_dir.filePath(QStringLiteral("update.log"));
};
