// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Fonts.h"

#include <QStringList>

// The families are tried in order, and the sans-serif style hint steers the font matcher when
// neither family is installed.
QFont DialogFont(int pointSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Shell Dlg"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

QFont ConsolasFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    // Unlike DialogFont's point size, a pixel size does not scale with the screen's logical dots
    // per inch.
    font.setPixelSize(pixelSize);
    return font;
}
