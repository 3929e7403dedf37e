// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QRect>
#include <optional>

class QPainter;

// Stretches bitmap 142 (plain RGB(21,10,29)) from its full size over `area`,
// its @2x picture on a surface of device pixel ratio above 1.
// Main window, rename dialog, import dialog, progress window and the logo
// panel's fallback all paint their background with it.
void PaintWindowBackground(QPainter& painter, const QRect& area);

// The colour of a picture whose every pixel has that one colour (alpha
// ignored, as an opaque background); none for a null picture or one of more
// colours.
std::optional<QRgb> OnlyColourOf(const QImage& picture);
