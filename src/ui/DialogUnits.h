// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

// Dialog-unit geometry of the program's dialogs. A unit is a fraction of the
// dialog font's average character: the main window (9 pt) has 7/4 px across
// and 15/8 px down, the 8 pt dialogs 3/2 px and 13/8 px. Each edge is mapped
// on its own and rounded to the nearest pixel (halves away from zero), so
// sizes come from mapped corners as the platform's dialog templates do.
struct DialogUnitScale {
    int xNum, xDen, yNum, yDen;
};

inline constexpr DialogUnitScale kMainDialogUnits{7, 4, 15, 8};
inline constexpr DialogUnitScale kSmallDialogUnits{3, 2, 13, 8};

// The units of a dialog in `font`, as dialog templates measure them: a
// quarter of the font's average character (the advance of the 52 letters
// A-Z a-z over 52, rounded) across, an eighth of its height down - but never
// less than `design`, the units the layout was drawn with. A font wider than
// the design's (DejaVu Sans where "MS Shell Dlg" is missing) widens the
// whole dialog, so that its texts keep the room they were given.
inline DialogUnitScale DialogUnitsOf(const QFont& font, const DialogUnitScale& design = kSmallDialogUnits)
{
    const QFontMetrics metrics(font);
    const int average =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    DialogUnitScale units = design;
    if (average * design.xDen > design.xNum * 4) {
        units.xNum = average;
        units.xDen = 4;
    }
    if (metrics.height() * design.yDen > design.yNum * 8) {
        units.yNum = metrics.height();
        units.yDen = 8;
    }
    return units;
}

constexpr int MapDialogUnits(int value, int num, int den)
{
    const int scaled = value * num * 2;
    return scaled >= 0 ? (scaled + den) / (2 * den) : -((-scaled + den) / (2 * den));
}

// Rectangle of a control placed at (x, y) with size w x h in dialog units.
inline QRect MapDialogRect(int x, int y, int w, int h,
                           const DialogUnitScale& s = kMainDialogUnits)
{
    const int left = MapDialogUnits(x, s.xNum, s.xDen);
    const int top = MapDialogUnits(y, s.yNum, s.yDen);
    const int right = MapDialogUnits(x + w, s.xNum, s.xDen);
    const int bottom = MapDialogUnits(y + h, s.yNum, s.yDen);
    return QRect(left, top, right - left, bottom - top);
}

// Client size of a dialog of w x h dialog units.
inline QSize MapDialogSize(int w, int h, const DialogUnitScale& s = kMainDialogUnits)
{
    return MapDialogRect(0, 0, w, h, s).size();
}

// Places a control at (x, y) with size w x h in dialog units and names it by
// its control id (the object name tests and screen readers' tools find).
template <typename T>
T* PlaceControl(const DialogUnitScale& s, T* control, int id, int x, int y, int w, int h)
{
    control->setObjectName(QString::number(id));
    control->setGeometry(MapDialogRect(x, y, w, h, s));
    return control;
}
