// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QHeaderView>

// Column header of CListEx in the dark look: a grey band from bitmaps 131,
// 132 and 133 on RGB(76,85,118), black column titles in Consolas 14 px,
// centred at the top. Paints through one CMemDC_ per paint request.
class CHeaderCtrlEx : public QHeaderView {
    Q_OBJECT
public:
    explicit CHeaderCtrlEx(QWidget* parent = nullptr);

    static constexpr int kHeight = 22;
    static QColor FillColour() { return QColor(76, 85, 118); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
