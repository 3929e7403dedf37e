// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CListEx.h"

#include "ui/CHeaderCtrlEx.h"
#include "ui/CMemDC_.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace {

// The model takes ownership of the item once it is inserted; every cell is centred and read-only,
// whatever its text.
QStandardItem* MakeCell(const QString& text)
{
    auto* cell = new QStandardItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    cell->setEditable(false);
    return cell;
}

} // namespace

CListEx::CListEx(QWidget* parent)
    : QTableView(parent), m_pModel(new QStandardItemModel(this)), m_pHeader(new CHeaderCtrlEx(this))
{
    // The model and the header are children of the list, so Qt deletes them with it.
    setModel(m_pModel);
    setHorizontalHeader(m_pHeader);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);   // Tab leaves the list for the next control

    // The selection looks the same with and without focus.
    QPalette colours = palette();
    // The Inactive group copies the Active highlight colours, so the selected row keeps its look
    // when another widget has focus.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    // Cell text starts in the highlighted-text colour, so a row's text looks the same selected or
    // not; SetTextColor can replace it later.
    colours.setColor(QPalette::Text, colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    // Puts the initial m_clrBk into the palette, the same as a later SetBkColor call.
    SetBkColor(m_clrBk);
    UpdateRowHeight();
}

// A column past the end appends and a negative one inserts first: with 3 columns, col 7 becomes 3
// and col -2 becomes 0. The returned index is the column's actual position.
int CListEx::InsertColumn(int col, const QString& heading, int widthPx)
{
    col = std::clamp(col, 0, m_pModel->columnCount());
    m_pModel->insertColumn(col);
    m_pModel->setHorizontalHeaderItem(col, MakeCell(heading));
    // Gives each existing row an empty cell in the new column, so every row has an item in every
    // column.
    for (int row = 0; row < m_pModel->rowCount(); ++row)
        m_pModel->setItem(row, col, MakeCell(QString()));
    setColumnWidth(col, widthPx);
    return col;
}

int CListEx::InsertItem(int row, const QString& text)
{
    // Clamped like InsertColumn: with 5 rows, row 9 appends at 5.
    row = std::clamp(row, 0, m_pModel->rowCount());
    // One item for every column, so the new row is as wide as the others.
    QList<QStandardItem*> cells{MakeCell(text)};
    for (int col = 1; col < m_pModel->columnCount(); ++col)
        cells.append(MakeCell(QString()));
    m_pModel->insertRow(row, cells);
    return row;
}

bool CListEx::SetItemText(int row, int col, const QString& text)
{
    if (row < 0 || row >= m_pModel->rowCount() || col < 0 || col >= m_pModel->columnCount())
        return false;
    // Replaces the whole item rather than editing its text, so the cell stays centred and
    // read-only.
    m_pModel->setItem(row, col, MakeCell(text));
    return true;
}

QString CListEx::GetItemText(int row, int col) const
{
    // A missing or out-of-range cell has no item and yields an empty string.
    const QStandardItem* cell = m_pModel->item(row, col);
    return cell ? cell->text() : QString();
}

int CListEx::GetItemCount() const
{
    return m_pModel->rowCount();
}

void CListEx::DeleteAllItems()
{
    // Only the rows go; the columns and their headings stay.
    m_pModel->removeRows(0, m_pModel->rowCount());
}

// Base colours the cells and Window the rest of the widget; m_clrBk is also what paintEvent fills
// the viewport with first.
void CListEx::SetBkColor(const QColor& colour)
{
    m_clrBk = colour;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colour);
    colours.setColor(QPalette::Window, colour);
    setPalette(colours);
    viewport()->update();
}

void CListEx::SetTextColor(const QColor& colour)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Text, colour);
    setPalette(colours);
    viewport()->update();
}

// Rows are the font height plus 4 pixels, so a 16-pixel font gives 20-pixel rows; the fixed resize
// mode keeps every row at this size.
void CListEx::UpdateRowHeight()
{
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void CListEx::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // Keeps the row height in step with the font after any font change.
    if (event->type() == QEvent::FontChange)
        UpdateRowHeight();
}

void CListEx::paintEvent(QPaintEvent* event)
{
    QPainter screen(viewport());
    const QRect area = viewport()->rect();
    CMemDC_ memDC(screen, area, false, m_clrBk);
    // The whole viewport is cleared, but PaintCells draws only the rows that cross the damaged
    // rectangle.
    memDC->fillRect(area, m_clrBk);
    PaintCells(memDC.Painter(), event->rect());
    // Drawn last, so the ring lies over the cells.
    PaintFocusRing(memDC.Painter());
}

// Around the current row, or the whole list when there is none.
void CListEx::PaintFocusRing(QPainter& painter) const
{
    if (!m_focusRing.IsShown())
        return;
    const QModelIndex current = currentIndex();
    // The ring spans the viewport's full width, not just the current cell.
    const QRect area = current.isValid()
                           ? QRect(0, rowViewportPosition(current.row()), viewport()->width(), rowHeight(current.row()))
                           : viewport()->rect();
    CFocusRing::Draw(painter, area);
}

void CListEx::PaintCells(QPainter& painter, const QRect& area)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State baseState = option.state | QStyle::State_Enabled | QStyle::State_Active;
    for (int row = 0; row < m_pModel->rowCount(); ++row) {
        const int y = rowViewportPosition(row);
        const int h = rowHeight(row);
        // Skips rows outside `area`: with an area from y 40 to 59, a row at y 20 of height 20 ends
        // at 40 and is skipped, and a row at y 60 starts past 59 and is also skipped.
        if (y + h <= area.top() || y > area.bottom())
            continue;
        for (int col = 0; col < m_pModel->columnCount(); ++col) {
            const QModelIndex index = m_pModel->index(row, col);
            option.rect = QRect(columnViewportPosition(col), y, columnWidth(col), h);
            // The delegate never gets the focus state, so it draws no focus rectangle of its own;
            // keyboard focus shows only as the ring.
            option.state = baseState & ~QStyle::State_HasFocus;
            if (selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}

int CListEx::ItemAt(const QPoint& pos) const
{
    // Only the height matters: a point beside any column still maps to its row, and a point below
    // the last row gives -1.
    return rowAt(pos.y());
}

void CListEx::mousePressEvent(QMouseEvent* event)
{
    // The base class runs first, so the selection and current row are already updated when the
    // signal goes out.
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit itemClicked(ItemAt(event->position().toPoint()));
    else if (event->button() == Qt::RightButton)
        m_bRightPressed = true;
}

void CListEx::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton && m_bRightPressed) {
        m_bRightPressed = false;
        // The point is passed in screen coordinates together with the row.
        emit itemRightClicked(ItemAt(event->position().toPoint()), event->globalPosition().toPoint());
    }
}

void CListEx::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double-click selects like any press.
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        emit itemDoubleClicked(ItemAt(event->position().toPoint()));
    else if (event->button() == Qt::RightButton)
        m_bRightPressed = true;
}

namespace {
bool MovesAmongRows(int key)
{
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}
} // namespace

void CListEx::keyPressEvent(QKeyEvent* event)
{
    // The row is compared before and after the base class handles the key, so a key that does not
    // move the highlight (Down on the last row) sends nothing.
    const int before = currentIndex().row();
    QTableView::keyPressEvent(event);
    const int after = currentIndex().row();
    // Keys that leave the current row unchanged, or that are not movement keys, send no
    // notification.
    if (MovesAmongRows(event->key()) && after >= 0 && after != before)
        emit itemClicked(after);
}

// Home and End go to the first and the last row (a table's own go along the row).
QModelIndex CListEx::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if ((cursorAction == MoveHome || cursorAction == MoveEnd) && m_pModel->rowCount() > 0) {
        const int row = cursorAction == MoveHome ? 0 : m_pModel->rowCount() - 1;
        // Keeps the current column, or column 0 when there is no current index (column -1).
        return m_pModel->index(row, std::max(currentIndex().column(), 0));
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

// The ring goes with the current row: the one it leaves (a row, or the whole
// list before there was one) is repainted along with the one it reaches.
void CListEx::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // The whole viewport is repainted because the old ring may have framed the entire list.
    if (m_focusRing.IsShown())
        viewport()->update();
}

void CListEx::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // The ring's shown state comes from the focus event, so the viewport is repainted after every
    // focus change.
    m_focusRing.FocusIn(*event);
    viewport()->update();
}

void CListEx::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    m_focusRing.FocusOut(*event);
    viewport()->update();
}

bool CListEx::IsCellTextCut(int row, int col) const
{
    if (row < 0 || row >= m_pModel->rowCount() || col < 0 || col >= m_pModel->columnCount())
        return false;
    // The item delegate leaves a margin on both sides of the text.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(GetItemText(row, col)) > columnWidth(col) - 2 * margin;
}

bool CListEx::viewportEvent(QEvent* event)
{
    // Every tooltip request is handled here and accepted, so the base class never shows one of its
    // own.
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    ShowCellToolTip(*static_cast<QHelpEvent*>(event));
    return true;
}

void CListEx::ShowCellToolTip(const QHelpEvent& help)
{
    const QModelIndex index = indexAt(help.pos());
    if (!index.isValid() || !IsCellTextCut(index.row(), index.column())) {
        // Hides any earlier tip when the cell under the mouse has no text that is cut.
        QToolTip::hideText();
        return;
    }
    // Passing the cell's rectangle lets the tip close once the mouse leaves that cell.
    QToolTip::showText(help.globalPos(), GetItemText(index.row(), index.column()), viewport(), visualRect(index));
}
