// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QFont>

// "MS Shell Dlg" at `pointSize`, falling back to a sans-serif face
// (DejaVu Sans) where that family is not installed.
QFont DialogFont(int pointSize);

// "Consolas" at `pixelSize` pixels, falling back to a monospace face
// (DejaVu Sans Mono) where that family is not installed.
QFont ConsolasFont(int pixelSize);
