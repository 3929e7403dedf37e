// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "ui/FocusRing.h"

#include <QColor>
#include <QPoint>
#include <QTableView>

class CHeaderCtrlEx;
class QStandardItemModel;

// Report-style list in the dark look: single row selection that stays shown
// without focus, centred columns, no frame, no horizontal scroll bar. Paints
// its rows through one CMemDC_ filled with the background colour.
//
// Mouse notifications carry the row under the mouse, or -1 below the rows.
// A key that moves the highlight to another row (Up, Down, Home, End,
// PageUp, PageDown) notifies that row as a click on it does. Keyboard focus
// shows as a ring around the current row; a cell whose text is cut shows it
// whole in a tooltip. Screen readers see a table of rows and cells.
class CListEx : public QTableView {
    Q_OBJECT
public:
    explicit CListEx(QWidget* parent = nullptr);

    // Adds a centred column `heading` of `widthPx` pixels at `col`.
    int InsertColumn(int col, const QString& heading, int widthPx);
    // Inserts a row at `row` (clamped to the row count) with `text` in column 0;
    // returns its index.
    int InsertItem(int row, const QString& text);
    // Sets a cell; false when the row or column does not exist.
    bool SetItemText(int row, int col, const QString& text);
    QString GetItemText(int row, int col) const;
    int GetItemCount() const;
    void DeleteAllItems();

    void SetBkColor(const QColor& colour);
    void SetTextColor(const QColor& colour);
    QColor GetBkColor() const { return m_clrBk; }

    CHeaderCtrlEx* GetHeaderCtrl() const { return m_pHeader; }
    // The cell's text is wider than the cell shows (it is drawn cut with "...").
    bool IsCellTextCut(int row, int col) const;
    bool ShowsFocusRing() const { return m_focusRing.IsShown(); }

signals:
    void itemClicked(int item);
    void itemDoubleClicked(int item);
    void itemRightClicked(int item, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void UpdateRowHeight();
    int ItemAt(const QPoint& pos) const;
    void PaintCells(QPainter& painter, const QRect& area);
    void PaintFocusRing(QPainter& painter) const;
    void ShowCellToolTip(const class QHelpEvent& help);

    QStandardItemModel* m_pModel;
    CHeaderCtrlEx* m_pHeader;
    QColor m_clrBk{38, 25, 48};
    bool m_bRightPressed = false;
    CFocusRing m_focusRing;
};
