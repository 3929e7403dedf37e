// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliFrontEnd.h"

#include "cli/StopOnSignals.h"
#include "common/PrintableText.h"
#include "common/ProgramDir.h"

void CCliFrontEnd::Tell(const CNotice& notice)
{
    // Any drawn bar is ended first, so the notice starts on a fresh line instead of after the
    // bar's carriage return.
    m_bar.End();
    if (bHoldNotices) {
        // Held notices are kept whole, with no quiet or icon filtering; the command reads them
        // through HeldNotices and decides what to print.
        m_held.push_back(notice);
        return;
    }
    // Names and paths in the text come from outside: each line is printed escaped.
    if (notice.icon == ENoticeIcon::Information) {
        // Quiet silences only information; warnings and errors still reach stderr below.
        if (IsCliQuiet())
            return;
        for (const QString& line : notice.text.split(u'\n'))
            CliOut() << PrintableText(line) << '\n';
        CliOut().flush();
        return;
    }
    // Flushing stdout first keeps earlier output ahead of the error on a shared terminal.
    CliOut().flush();
    // Each line of a multi-line text gets its own "trellanctl: " prefix.
    for (const QString& line : notice.text.split(u'\n'))
        CliErr() << "trellanctl: " << PrintableText(line) << '\n';
    if (!notice.cause.isEmpty())
        CliErr() << "trellanctl: cause: " << PrintableText(notice.cause) << '\n';
    CliErr().flush();
}

QString CCliFrontEnd::Choose(const CChoice& choice)
{
    const auto it = choices.find(choice.what);
    // A choice the command's arguments did not set is answered with an empty string.
    return it == choices.end() ? QString() : it->second;
}

void CCliFrontEnd::Progress(const CProgress& progress)
{
    switch (progress.task) {
    case ETask::ImportFile:
        // One line per file, only on a terminal and only for more than one file: done 2 of total 3
        // prints "file 2 of 3: <name>".
        if (m_bar.OnTerminal() && progress.total > 1) {
            CliErr() << QStringLiteral("file %1 of %2: %3\n").arg(progress.done).arg(progress.total).arg(PrintableText(progress.text));
            CliErr().flush();
        }
        break;
    case ETask::Convert:
        // Convert and Export report done as a percentage, so the bar's total is fixed at 100.
        m_bar.Draw(QStringLiteral("Convert"), progress.done, 100, QStringLiteral("%1%").arg(progress.done));
        break;
    case ETask::Format:
        // A negative done is not drawn.
        if (progress.done >= 0)
            m_bar.Draw(QStringLiteral("Format"), progress.done, progress.total,
                       QStringLiteral("%1\\%2").arg(progress.done).arg(progress.total));
        break;
    case ETask::Files:
        // Only stored: the counts appear in the text of the next Copy or Check bar.
        m_nFilesDone = progress.done;
        m_nFilesTotal = progress.total;
        break;
    case ETask::Copy:
    case ETask::Check: {
        // A zero or negative total gives 0% rather than a division by zero; done 250 of 1000 gives
        // 25.
        const qint64 percent = progress.total > 0 ? progress.done * 100 / progress.total : 0;
        m_bar.Draw(progress.task == ETask::Check ? QStringLiteral("Check") : copyLabel, progress.done, progress.total,
                   QStringLiteral("%1% %2/%3 files").arg(percent).arg(m_nFilesDone).arg(m_nFilesTotal));
        break;
    }
    case ETask::Export:
        m_bar.Draw(QStringLiteral("Export"), progress.done, 100, QStringLiteral("%1%").arg(progress.done));
        break;
    case ETask::Update:
        // Nothing is drawn until some part is done.
        if (progress.done > 0)
            m_bar.Draw(QStringLiteral("Update"), progress.done, progress.total,
                       QStringLiteral("%1/%2").arg(progress.done).arg(progress.total));
        break;
    case ETask::UpdateStep:
        if (m_bar.OnTerminal() && !progress.text.isEmpty()) {
            CliErr() << PrintableText(progress.text) << '\n';
            CliErr().flush();
        }
        break;
    }
}

void CCliFrontEnd::RowChanged(int bank)
{
    // Rows print only when the command asked for them and SetCore has run.
    if (!bPrintRows || m_pCore == nullptr)
        return;
    // Ends the bar so the row gets a line of its own.
    m_bar.End();
    const CBankRow row = m_pCore->State().Row(bank);
    PrintBankRow(bank, row.name, row.duration);
    CliOut().flush();
}

// Ctrl-C, TERM and HUP stop the command's run (see CStopOnSignals).
class CCliCore::CSignals {
public:
    CStopOnSignals stopOnSignals;
};

// m_pSignals is declared first, so the signal thread starts before the core exists and its stop
// token outlives the core, which is destroyed first.
CCliCore::CCliCore() : m_pSignals(std::make_unique<CSignals>())
{
    CTrellanCore::COptions options;
    options.bInline = true;
    options.stop = m_pSignals->stopOnSignals.Token();
    // Each imported file is reported, which feeds the ImportFile progress lines.
    options.bReportEachFile = true;
    options.appDir = ProgramDir();
    options.bRowsStay = false;   // rows are printed as they come
    // SetCore runs after the core is built, so any RowChanged during construction prints nothing.
    m_pCore = std::make_unique<CTrellanCore>(m_front, options);
    m_front.SetCore(m_pCore.get());
}

CCliCore::~CCliCore()
{
    // Ends a bar left open, so the shell prompt does not follow the bar on the same line.
    m_front.EndBar();
}

void CCliCore::TakeVolume(const QString& root, int bank)
{
    CLibraryState& state = m_pCore->State();
    // The volume is treated as the connected pedal's before its root is set; bank defaults to -1.
    state.m_bConnected = 1;
    state.m_nSelectedBank = bank;
    m_pCore->SetDriveRoot(root);
}
