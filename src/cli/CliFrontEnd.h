// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// trellanctl as the core's front end: notices are printed (stdout for
// information, stderr for the rest, with the cause), questions are answered
// from the command's flags, choices come from its arguments, progress is a
// bar on stderr when it is a terminal, and rows are printed when the command
// prints them. The core runs each flow in line with the command.
#include "cli/CliCommand.h"
#include "cli/CliProgressBar.h"
#include "core/TrellanCore.h"

#include <map>
#include <memory>

class CCliFrontEnd : public IFrontEnd {
public:
    // What the command's arguments answer.
    std::map<EChoice, QString> choices;
    EAnswer answer = EAnswer::Yes;   // every question (the command was asked for)
    bool bPrintRows = false;         // each changed row on stdout as "bank<TAB>name<TAB>duration"
    bool bHoldNotices = false;       // notices are kept for the command instead of printed
    QString copyLabel = QStringLiteral("Backup");   // the bar's label while bytes are copied

    void Tell(const CNotice& notice) override;
    EAnswer Ask(const CNotice&, EButtons, EAnswer) override { return answer; }
    QString Choose(const CChoice& choice) override;
    void Progress(const CProgress& progress) override;
    void RowChanged(int bank) override;
    void StateChanged() override {}

    // Set by the command that owns both.
    void SetCore(const CTrellanCore* core) { m_pCore = core; }
    const std::vector<CNotice>& HeldNotices() const { return m_held; }
    void EndBar() { m_bar.End(); }

private:
    const CTrellanCore* m_pCore = nullptr;
    CCliProgressBar m_bar;
    qint64 m_nFilesDone = 0;
    qint64 m_nFilesTotal = 0;
    std::vector<CNotice> m_held;
};

// The core for one command: in line, stopped by Ctrl-C, TERM or HUP (make
// it before any other thread), on the command's volume root when given.
class CCliCore {
public:
    CCliCore();
    ~CCliCore();
    CTrellanCore& Core() { return *m_pCore; }
    CCliFrontEnd& Front() { return m_front; }
    // The volume `root` as the connected pedal's, with `bank` selected.
    void TakeVolume(const QString& root, int bank = -1);

private:
    class CSignals;
    std::unique_ptr<CSignals> m_pSignals;
    CCliFrontEnd m_front;
    std::unique_ptr<CTrellanCore> m_pCore;
};
