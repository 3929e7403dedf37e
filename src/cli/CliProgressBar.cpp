// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliProgressBar.h"

#include "cli/CliCommand.h"

#include <algorithm>
#include <unistd.h>

// Whether stderr is a terminal is checked once, at construction.
CCliProgressBar::CCliProgressBar() : m_bTerminal(::isatty(STDERR_FILENO) == 1) {}

void CCliProgressBar::Draw(const QString& label, qint64 value, qint64 of, const QString& count)
{
    if (!m_bTerminal || of <= 0)
        return;
    constexpr int kWidth = 30;
    // Width 30: value 10 of 30 fills 10 cells; value 50 of 40 would give 37 and is clamped to 30,
    // and a negative value to 0.
    const int filled = static_cast<int>(std::clamp<qint64>(value * kWidth / of, 0, kWidth));
    const QString line = label.leftJustified(8) + u'[' + QString(filled, u'#') + QString(kWidth - filled, u' ') +
                         QStringLiteral("] ") + count.leftJustified(5);
    // An unchanged line is not redrawn, which keeps repeated identical reports from writing to the
    // terminal.
    if (line == m_strLast)
        return;   // nothing new to show
    m_strLast = line;
    // The carriage return puts the new bar over the old one on the same line.
    CliErr() << '\r' << line;
    CliErr().flush();
    m_bShown = true;
}

void CCliProgressBar::End()
{
    if (!m_bShown)
        return;
    CliErr() << '\n';
    CliErr().flush();
    m_bShown = false;
    // Clearing the last line lets a new bar redraw even when it starts out identical.
    m_strLast.clear();
}
