// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QApplication>
#include <QLabel>
#include <QPalette>

// Labels of the import dialog and the progress window: the system's
// highlight-text colour straight on the window's background bitmap.
inline void SetDialogTextLook(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::HighlightedText));
    label->setPalette(palette);
    label->setAutoFillBackground(false);
}
