// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CHeaderCtrlEx.h"
#include "ui/CListEx.h"
#include "support/UiTestSupport.h"

#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Colours the pictures are checked against: kListBack is the background MakeBankList sets,
// kHeaderFill the header below its top 20 rows, and the two greys the edges and separator bands
// within those 20 rows.
const QColor kListBack(38, 25, 48);
const QColor kHeaderFill(76, 85, 118);
const QColor kGrey90(90, 90, 90);
const QColor kGrey128(128, 128, 128);

// A header section in logical pixels: left is its first x and Right() its last, so {165, 178} ends
// at 342.
struct Column {
    int left;
    int width;
    int Right() const { return left + width - 1; }
};
// Same widths as MakeBankList inserts, laid edge to edge: each left is the previous left plus
// width (0 + 165 = 165, 165 + 178 = 343), so the last column ends at x 527 in the 529-wide list.
const Column kColumns[] = {{0, 165}, {165, 178}, {343, 185}};

// The bank list as the main window sets it up: three centred columns, the
// dark colours and a disabled header.
std::unique_ptr<CListEx> MakeBankList(int rows)
{
    TestApp();
    auto list = std::make_unique<CListEx>();
    list->InsertColumn(0, "Bank", 165);
    list->InsertColumn(1, "Name", 178);
    list->InsertColumn(2, "Duration", 185);
    list->SetBkColor(kListBack);
    // The header pictures in the tests below are all taken with the header in this disabled state.
    list->GetHeaderCtrl()->setEnabled(false);
    for (int i = 0; i < rows; ++i)
        list->InsertItem(i, QString::number(i));
    // The three columns need 528 pixels; at 529 wide ColumnsFitWithoutAScrollBar expects no
    // horizontal scroll bar.
    list->resize(529, 478);
    list->show();
    // Lets showing and layout take effect before callers read geometry or take a screenshot.
    QCoreApplication::processEvents();
    return list;
}

// Every channel must be under 60, so the header fill (76, 85, 118) and both greys never count as
// ink, while black does.
bool IsInk(QRgb pixel)
{
    return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Bounding box of title ink (dark pixels) in rows 1..height-1 between x0 and x1.
QRect InkBox(const QImage& image, int x0, int x1, int height)
{
    // An empty QRect united with a 1x1 rect gives that rect, so the box starts at the first ink
    // pixel and stays empty when there is none.
    QRect box;
    // Row 0 is skipped because the header's black top line would count as ink.
    for (int y = 1; y < height; ++y)
        for (int x = x0; x <= x1; ++x)
            if (IsInk(image.pixel(x, y)))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(HeaderPainting, EdgesSeparatorsTopLineAndFill)
{
    auto list = MakeBankList(0);
    const QImage shot = Screenshot(*list);
    const int height = list->GetHeaderCtrl()->height();
    ASSERT_GT(height, 20);

    // In each of the first 20 rows: a two-pixel left edge, the separators and two grey pixels at
    // each column's right end.
    for (int y = 0; y < 20; ++y) {
        for (int x : {0, 1})
            EXPECT_TRUE(PixelIs(shot, x, y, QColor(91, 91, 91), 2)) << "left edge";
        // The separator is the darker grey only in rows 0 and 11, kGrey128 in every other row.
        const QColor band = (y == 0 || y == 11) ? kGrey90 : kGrey128;
        // One past the left of the second and third columns (165 and 343).
        for (int x : {166, 344})
            EXPECT_TRUE(PixelIs(shot, x, y, band)) << "separator";
        for (const Column& c : kColumns)
            for (int x : {c.Right() - 1, c.Right()})
                EXPECT_TRUE(PixelIs(shot, x, y, kGrey90)) << "right edge";
    }
    for (const Column& c : kColumns)
        EXPECT_TRUE(AreaIs(shot, QRect(c.left + 2, 0, c.width - 4, 1), Qt::black)) << "top line";
    // Below row 20, the whole width down to the header's bottom is the fill colour.
    EXPECT_TRUE(AreaIs(shot, QRect(0, 20, 529, height - 20), kHeaderFill));
}

TEST(HeaderPainting, TitlesAreDarkCentredAndBelowTheTopEdge)
{
    auto list = MakeBankList(0);
    const QImage shot = Screenshot(*list);
    const int height = list->GetHeaderCtrl()->height();
    for (const Column& c : kColumns) {
        // Searching from left + 2 to Right() - 2 keeps the grey edge pixels out of the box.
        const QRect ink = InkBox(shot, c.left + 2, c.Right() - 2, height);
        ASSERT_FALSE(ink.isEmpty()) << "no title in column at " << c.left;
        // Ink starting at row 2 or lower leaves at least one row between the title and the top
        // line.
        EXPECT_GE(ink.top(), 2);
        // The title's centre is within 2 of the column's middle, e.g. 165 + 178 / 2 = 254 for
        // Name.
        EXPECT_NEAR(ink.center().x(), c.left + c.width / 2, 2) << "column at " << c.left;
    }
}

TEST(HeaderPainting, LongTitleEndsInsideItsColumn)
{
    TestApp();
    CListEx list;
    list.InsertColumn(0, "A heading far wider than its column", 60);
    list.InsertColumn(1, "Next", 100);
    list.resize(200, 100);
    list.show();
    QCoreApplication::processEvents();
    const QImage shot = Screenshot(list);
    const int height = list.GetHeaderCtrl()->height();
    // The first column spans x 0 to 59; ink is searched inside its margins, then in 58 to 63,
    // which covers its right margin and the start of the next column.
    const QRect ink = InkBox(shot, 2, 57, height);
    ASSERT_FALSE(ink.isEmpty());
    // Clipped text would run to the box's edge; the elided text stops short.
    EXPECT_LE(ink.right(), 57);
    EXPECT_TRUE(InkBox(shot, 58, 63, height).isEmpty()) << "title ran into the next column";
}

TEST(ListPainting, EmptyListShowsOnlyTheBackgroundUnderTheHeader)
{
    auto list = MakeBankList(0);
    const QImage shot = Screenshot(*list);
    const int top = list->GetHeaderCtrl()->height();
    // With no rows, everything from the header's bottom down to y 477 is the background.
    EXPECT_TRUE(AreaIs(shot, QRect(0, top, 529, 478 - top), kListBack));
}

TEST(ListPainting, RowsOnTheBackgroundAndTheSelectionShownWithoutFocus)
{
    auto list = MakeBankList(11);
    list->SetItemText(3, 1, "Intro");
    // The row is selected and focus removed, so row 4 must still be painted with the active
    // highlight colour.
    list->selectRow(4);
    list->clearFocus();
    QCoreApplication::processEvents();
    const QImage shot = Screenshot(*list);
    const int top = list->GetHeaderCtrl()->height();
    const QColor highlight = list->palette().color(QPalette::Active, QPalette::Highlight);
    // Without this guard the row 4 check could not tell the highlight from the background.
    ASSERT_NE(highlight, kListBack);

    for (int row = 0; row < 11; ++row) {
        // visualRect is in viewport coordinates; adding the header height moves it into the
        // screenshot, which starts at the list's top.
        const QRect cell = list->visualRect(list->model()->index(row, 0)).translated(0, top);
        // x 3 sits at the left of the Bank column, away from its centred text.
        EXPECT_TRUE(PixelIs(shot, 3, cell.center().y(), row == 4 ? highlight : kListBack)) << "row " << row;
    }
    // "Intro" is written in the text colour, centred in the Name column.
    const QRect name = list->visualRect(list->model()->index(3, 1)).translated(0, top);
    const QColor text = list->palette().color(QPalette::Text);
    const int s = PixelScale(shot); // text is drawn with the device's pixels: count those
    int textPixels = 0;
    // The logical rect times s gives the device-pixel range, e.g. with s = 2 a 20-row cell covers
    // 40 device rows.
    for (int y = name.top() * s; y < (name.bottom() + 1) * s; ++y)
        for (int x = name.left() * s; x < (name.right() + 1) * s; ++x)
            textPixels += DevicePixelIs(shot, x, y, text, 40) ? 1 : 0;
    // More than 10 logical pixels' worth of text, scaled by s * s to device pixels.
    EXPECT_GT(textPixels, 10 * s * s);
    if (s > 1) { // drawn at device resolution, not a 1x picture scaled up: some block is not one colour
        const QImage cell = Crop(shot, name);
        bool sharp = false;
        // Walks the crop in s-by-s blocks; a 1x picture scaled up makes each block one colour, so
        // a pixel differing from its right or diagonal neighbour shows real device-resolution
        // detail.
        for (int y = 0; y + s <= cell.height() && !sharp; y += s)
            for (int x = 0; x + s <= cell.width() && !sharp; x += s)
                sharp = cell.pixel(x, y) != cell.pixel(x + 1, y + 1) || cell.pixel(x, y) != cell.pixel(x + 1, y);
        EXPECT_TRUE(sharp);
    }
    // Below the last row, the background again.
    const int bottom = list->visualRect(list->model()->index(10, 0)).translated(0, top).bottom();
    // From one row below the last row's bottom to y 477.
    EXPECT_TRUE(AreaIs(shot, QRect(0, bottom + 1, 529, 478 - bottom - 1), kListBack));
}

TEST(ListRows, CellsAreReadAndWrittenByRowAndColumn)
{
    auto list = MakeBankList(11);
    EXPECT_EQ(list->GetItemCount(), 11);
    EXPECT_EQ(list->GetItemText(7, 0), "7");
    EXPECT_TRUE(list->SetItemText(7, 2, "00:01:00"));
    EXPECT_EQ(list->GetItemText(7, 2), "00:01:00");
    EXPECT_EQ(list->GetItemText(7, 1), "");
    // Row 11 is one past the last of 11 rows and column 3 one past the last of 3 columns; each
    // out-of-range cell refuses writes and reads as empty.
    for (auto [row, col] : {std::pair{11, 0}, {-1, 0}, {0, 3}, {0, -1}}) {
        EXPECT_FALSE(list->SetItemText(row, col, "x")) << row << "," << col;
        EXPECT_EQ(list->GetItemText(row, col), "");
    }
    // An index past the end appends, so the new row gets index 11.
    EXPECT_EQ(list->InsertItem(99, "last"), 11);
    list->DeleteAllItems();
    EXPECT_EQ(list->GetItemCount(), 0);
    // Deleting all rows keeps the columns and their widths.
    EXPECT_EQ(list->columnWidth(1), 178);
}

enum class Gesture { Click, DoubleClick, RightClick };

// Expected signal counts for one gesture; row -1 means the mouse is at x 200, 5 pixels above the
// viewport's bottom, below row 10.
struct MouseCase {
    const char* name;
    Gesture gesture;
    int row; // -1: below the rows
    int clicks, doubleClicks, rightClicks;
};

class ListMouseTest : public ::testing::TestWithParam<MouseCase> {};

TEST_P(ListMouseTest, SignalsCarryTheRowUnderTheMouse)
{
    const MouseCase c = GetParam();
    auto list = MakeBankList(11);
    QSignalSpy clicked(list.get(), &CListEx::itemClicked);
    QSignalSpy doubled(list.get(), &CListEx::itemDoubleClicked);
    QSignalSpy right(list.get(), &CListEx::itemRightClicked);
    // A row's point is the centre of its Name cell, in viewport coordinates as QTest needs for the
    // viewport.
    const QPoint at = c.row >= 0 ? list->visualRect(list->model()->index(c.row, 1)).center()
                                 : QPoint(200, list->viewport()->height() - 5);
    switch (c.gesture) {
    case Gesture::Click: QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at); break;
    case Gesture::DoubleClick: // the events of a real double-click
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        break;
    case Gesture::RightClick: QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at); break;
    }
    ASSERT_EQ(clicked.count(), c.clicks);
    ASSERT_EQ(doubled.count(), c.doubleClicks);
    ASSERT_EQ(right.count(), c.rightClicks);
    // Every emitted signal carries c.row first, so gestures below the rows report -1.
    for (const QSignalSpy* spy : {&clicked, &doubled, &right})
        for (const auto& args : *spy)
            EXPECT_EQ(args.at(0).toInt(), c.row);
    if (c.rightClicks) {
        // The right-click signal's second argument is the mouse position in global coordinates.
        EXPECT_EQ(right.at(0).at(1).toPoint(), list->viewport()->mapToGlobal(at));
    }
    // Only a gesture on an existing row is checked for making that row current.
    if (c.row >= 0) {
        EXPECT_EQ(list->currentIndex().row(), c.row) << "the row is highlighted";
    }
}

// Each instance is named by its MouseCase name, e.g.
// Gestures/ListMouseTest.SignalsCarryTheRowUnderTheMouse/ClickRow.
INSTANTIATE_TEST_SUITE_P(
    Gestures, ListMouseTest,
    ::testing::Values(MouseCase{"ClickRow", Gesture::Click, 3, 1, 0, 0},
                      MouseCase{"ClickBelow", Gesture::Click, -1, 1, 0, 0},
                      MouseCase{"DoubleClickRow", Gesture::DoubleClick, 5, 1, 1, 0},
                      MouseCase{"DoubleClickBelow", Gesture::DoubleClick, -1, 1, 1, 0},
                      MouseCase{"RightClickRow", Gesture::RightClick, 10, 0, 0, 1},
                      MouseCase{"RightClickBelow", Gesture::RightClick, -1, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys that move the highlight to another row notify it as a click does;
// keys that leave the row (or move along it) notify nothing.
TEST(ListKeys, MovingToAnotherRowNotifiesItAsAClick)
{
    struct Case {
        const char* name;
        int start;
        Qt::Key key;
        int row;   // the highlighted row afterwards
        bool notified;
    };
    const Case cases[] = {
        {"down", 2, Qt::Key_Down, 3, true},     {"up", 2, Qt::Key_Up, 1, true},
        {"home", 6, Qt::Key_Home, 0, true},     {"end", 2, Qt::Key_End, 10, true},
        {"page down", 2, Qt::Key_PageDown, 10, true}, {"page up", 8, Qt::Key_PageUp, 0, true},
        {"up on the first", 0, Qt::Key_Up, 0, false}, {"end on the last", 10, Qt::Key_End, 10, false},
        {"right stays on the row", 4, Qt::Key_Right, 4, false},
    };
    auto list = MakeBankList(11);
    for (const Case& c : cases) {
        // The click makes the start row current before the spies are made, so its own itemClicked
        // is not counted.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(c.start, 1)).center());
        QSignalSpy clicked(list.get(), &CListEx::itemClicked);
        QSignalSpy doubled(list.get(), &CListEx::itemDoubleClicked);
        // The key goes to the list only if it has focus.
        list->setFocus();
        QTest::keyClick(list.get(), c.key);
        EXPECT_EQ(list->currentIndex().row(), c.row) << c.name;
        EXPECT_TRUE(list->selectionModel()->isRowSelected(c.row, {})) << c.name;
        EXPECT_EQ(clicked.count(), c.notified ? 1 : 0) << c.name;
        if (c.notified && !clicked.isEmpty()) {
            EXPECT_EQ(clicked.first().first().toInt(), c.row) << c.name;
        }
        EXPECT_EQ(doubled.count(), 0) << c.name;
    }
}

// A cell whose text the column cuts shows it whole in a tooltip; a cell that
// shows its text whole has none.
TEST(ListToolTip, ACutTextShowsWhole)
{
    auto list = MakeBankList(11);
    const QString longName = QStringLiteral("A loop name much longer than its column shows");
    list->SetItemText(3, 1, longName);
    list->SetItemText(4, 1, QStringLiteral("Short"));
    list->SetItemText(3, 2, QStringLiteral("00:01:05"));
    struct Case {
        int row, column;
        bool cut;
    };
    for (const Case& c : {Case{3, 1, true}, Case{4, 1, false}, Case{3, 2, false}, Case{3, 0, false}}) {
        // The previous case's tooltip is hidden and waited out, so a still-visible tip cannot pass
        // a case that shows none.
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        EXPECT_EQ(list->IsCellTextCut(c.row, c.column), c.cut) << c.row << "," << c.column;
        const QPoint at = list->visualRect(list->model()->index(c.row, c.column)).center();
        // A tooltip help event at the cell's centre, in viewport and global coordinates, as
        // hovering would deliver.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &help);
        EXPECT_EQ(QToolTip::isVisible(), c.cut) << c.row << "," << c.column;
        if (c.cut) {
            EXPECT_EQ(QToolTip::text(), longName);
        }
    }
    QToolTip::hideText();
}

TEST(ListLayout, ColumnsFitWithoutAScrollBar)
{
    auto list = MakeBankList(11);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    // With no frame the viewport starts at the list's edge, which the pixel positions in the
    // painting tests assume.
    EXPECT_EQ(list->frameWidth(), 0);
}

} // namespace
