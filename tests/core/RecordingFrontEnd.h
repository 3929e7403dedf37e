// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A front end that records what the core tells, asks and reports, and
// answers from what the test gave it. Thread-safe: a threaded core hands its
// calls over, an inline one makes them on the caller's thread.
#include "core/FrontEnd.h"
#include "core/TrellanCore.h"
#include "library/LibraryState.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CRecordingFrontEnd : public IFrontEnd {
public:
    void Tell(const CNotice& notice) override
    {
        std::lock_guard lock(m_mutex);
        notices.push_back(notice);
        calls << QStringLiteral("tell ") + notice.text;
    }
    EAnswer Ask(const CNotice& question, EButtons buttons, EAnswer defaultAnswer) override
    {
        std::function<void()> during;
        EAnswer answer = defaultAnswer;
        {
            std::lock_guard lock(m_mutex);
            questions << question.text;
            askedButtons.push_back(buttons);
            calls << QStringLiteral("ask ") + question.text;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            during = onQuestion;
        }
        if (during)
            during();
        return answer;
    }
    QString Choose(const CChoice& choice) override
    {
        std::lock_guard lock(m_mutex);
        chosen.push_back(choice.what);
        const auto it = choices.find(choice.what);
        return it == choices.end() ? QString() : it->second;
    }
    void Progress(const CProgress& progress) override
    {
        std::function<void(const CProgress&)> during;
        {
            std::lock_guard lock(m_mutex);
            progressed.push_back(progress);
            during = onProgress;
        }
        if (during)
            during(progress);
    }
    void RowChanged(int bank) override
    {
        std::lock_guard lock(m_mutex);
        calls << QStringLiteral("row %1").arg(bank);
    }
    void StateChanged() override
    {
        std::lock_guard lock(m_mutex);
        ++stateChanges;
    }

    QStringList NoticeTexts() const
    {
        std::lock_guard lock(m_mutex);
        QStringList texts;
        for (const CNotice& notice : notices)
            texts << notice.text;
        return texts;
    }
    bool Reported(ETask task) const
    {
        std::lock_guard lock(m_mutex);
        for (const CProgress& progress : progressed)
            if (progress.task == task)
                return true;
        return false;
    }

    // Given by the test.
    std::deque<EAnswer> answers;               // in order; the default answer once used up
    std::map<EChoice, QString> choices;        // empty: the user gave none
    std::function<void()> onQuestion;          // runs while a question is open
    std::function<void(const CProgress&)> onProgress;   // runs on each progress report

    // Recorded.
    mutable std::mutex m_mutex;
    std::vector<CNotice> notices;
    QStringList questions;
    std::vector<EButtons> askedButtons;
    std::vector<EChoice> chosen;
    std::vector<CProgress> progressed;
    QStringList calls;   // "tell ...", "ask ...", "row N" in order
    int stateChanges = 0;
};

// A core of the given options on the pedal volume `root`, connected, with
// `bank` selected and every row read in line.
inline std::unique_ptr<CTrellanCore> MakeConnectedCore(IFrontEnd& front, const CTrellanCore::COptions& options,
                                                       const QString& root, int bank)
{
    auto core = std::make_unique<CTrellanCore>(front, options);
    core->State().m_bConnected = 1;
    core->State().m_nSelectedBank = bank;
    core->SetDriveRoot(root);
    for (int each = 0; each < kBankCount; ++each)
        core->State().SetRow(each, ReadBankRow(root, each, core->State().m_mapDurations));
    return core;
}
