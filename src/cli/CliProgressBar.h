// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// A progress bar on stderr, drawn only when stderr is a terminal:
//   "Convert [##########                    ] 33%"
class CCliProgressBar {
public:
    CCliProgressBar();
    // Draws `value` of `of` with the label and the count text after the bar.
    void Draw(const QString& label, qint64 value, qint64 of, const QString& count);
    // Ends the bar's line, when one was drawn.
    void End();
    // True when stderr is a terminal (the bar is drawn at all).
    bool OnTerminal() const { return m_bTerminal; }

private:
    const bool m_bTerminal;
    bool m_bShown = false;
    QString m_strLast;
};
