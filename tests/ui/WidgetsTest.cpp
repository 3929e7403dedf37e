// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CButtonST.h"
#include "ui/CMemDC_.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"
#include "support/UiTestSupport.h"
#include "ui/WindowBackground.h"

#include <QFontInfo>
#include <optional>

namespace {

// The 81 by 23 button is smaller than its 88 by 24 picture, so the picture overhangs. The offset
// is (-3, 0) because integer division truncates -7 / 2 and -1 / 2 toward zero, so screen point
// (40, 11) is compared with picture pixel (43, 11).
TEST(BitmapButton, ShowsItsBitmapCentred)
{
    TestApp();
    CButtonST button;
    button.resize(81, 23); // 46 x 12 dialog units; the picture is 88 x 24
    ASSERT_TRUE(button.SetBitmaps(IDB_IMPORT));
    EXPECT_EQ(button.GetBitmapId(), IDB_IMPORT);
    // The size hint is the picture's size, not the button's current size.
    EXPECT_EQ(button.sizeHint(), QSize(88, 24));
    const QImage shot = Screenshot(button);
    // At a device pixel ratio of 2 the @2x picture, pixel for pixel.
    const QImage picture = LoadBitmapImage(IDB_IMPORT, shot.devicePixelRatio());
    const QPoint offset((81 - 88) / 2, (23 - 24) / 2);
    for (QPoint p : {QPoint(40, 11), QPoint(5, 5), QPoint(75, 18), QPoint(20, 12)})
        EXPECT_TRUE(SamePixel(shot, p, picture, p - offset));
}

// A button smaller than its picture grows around its centre to show it
// whole, the picture where it was; a larger one stays as it is.
TEST(BitmapButton, ShowWholeBitmapGrowsToThePicture)
{
    TestApp();
    struct Case {
        QRect before, after;
    };
    // The play picture is 30 by 31. A 28 by 28 button grows by 2 and 3, with half of each, rounded
    // down, going left and up, so (46, 553) becomes (45, 552). A 40 by 40 button already holds the
    // picture and is left as it is.
    for (const Case& c : {Case{QRect(46, 553, 28, 28), QRect(45, 552, 30, 31)},
                          Case{QRect(10, 10, 40, 40), QRect(10, 10, 40, 40)}}) {
        QWidget host;
        // The host is tall enough for a button at y 553 plus its growth, and as the parent it
        // deletes the button.
        host.resize(200, 700);
        auto* button = new CButtonST(&host);
        button->setGeometry(c.before);
        ASSERT_TRUE(button->SetBitmaps(IDB_PLAY));
        // Where the picture sat before the growth, centred in the old rectangle: (45, 552) in the
        // first case, which is the new top-left, and (15, 14) in the second.
        const QPoint pictureAt = c.before.topLeft() + QPoint((c.before.width() - 30) / 2, (c.before.height() - 31) / 2);
        button->ShowWholeBitmap();
        EXPECT_EQ(button->geometry(), c.after);
        const QImage shot = Screenshot(host);
        const QImage picture = LoadBitmapImage(IDB_PLAY, shot.devicePixelRatio());
        // (0, 0) and (29, 30) are the picture's first and last pixels, so the whole picture must
        // be visible.
        for (QPoint p : {QPoint(0, 0), QPoint(29, 30), QPoint(29, 15), QPoint(15, 30), QPoint(15, 15)})
            EXPECT_TRUE(SamePixel(shot, pictureAt + p, picture, p)) << p.x() << "," << p.y();
    }
}

TEST(Screenshots, HaveAsManyPixelsAsTheScaleFactorAsks)
{
    TestApp();
    // The 2x runs' checks mean nothing when the pictures are 1x.
    const int expected = ExpectedPixelScale();
    QWidget widget;
    widget.resize(30, 20);
    widget.show();
    const QImage shot = Screenshot(widget);
    EXPECT_EQ(PixelScale(shot), expected);
    // A 30 by 20 widget gives 60 by 40 pixels at scale 2.
    EXPECT_EQ(shot.size(), QSize(30, 20) * expected);
}

TEST(BitmapButton, UnknownBitmapOrCursorIsRefused)
{
    TestApp();
    CButtonST button;
    ASSERT_TRUE(button.SetBitmaps(IDB_PLAY));
    // A failed SetBitmaps drops the earlier picture rather than keeping it, so the id reads 0.
    EXPECT_FALSE(button.SetBitmaps(4242));
    EXPECT_EQ(button.GetBitmapId(), 0);
    EXPECT_FALSE(button.SetBtnCursor(4242));
    EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
    // A failed SetBtnCursor leaves the arrow, and a known cursor resource becomes a bitmap cursor.
    EXPECT_TRUE(button.SetBtnCursor(IDC_HAND));
    EXPECT_EQ(button.cursor().shape(), Qt::BitmapCursor);
}

// Rectangle (5, 2, 10, 6) covers x 5..14 and y 2..7, and only x 5..7 is drawn. The remainder shows
// whether the surface started as a copy of the target or as the fill colour, at device pixel
// ratios 1 and 2.
TEST(OffscreenSurface, CopyFirstKeepsWhatIsBehindUndrawnPixels)
{
    TestApp();
    const QColor behind(10, 20, 30), fill(200, 100, 0), drawn(1, 2, 3);
    for (int dpr : {1, 2})
        for (bool copyFirst : {true, false}) {
            QImage target(QSize(20, 10) * dpr, QImage::Format_RGB32);
            target.setDevicePixelRatio(dpr);
            target.fill(behind);
            {
                QPainter painter(&target);
                CMemDC_ memDC(painter, QRect(5, 2, 10, 6), copyFirst, fill);
                memDC->fillRect(QRect(5, 2, 3, 6), drawn); // the target's coordinates
                // Nothing reaches the target before the surface is done.
                EXPECT_TRUE(AreaIs(target, QRect(5, 2, 3, 6), behind));
            }
            // Leaving the scope destroys memDC, and only then do its pixels reach the target.
            EXPECT_TRUE(AreaIs(target, QRect(5, 2, 3, 6), drawn));
            EXPECT_TRUE(AreaIs(target, QRect(8, 2, 7, 6), copyFirst ? behind : fill)) << copyFirst << " at " << dpr;
            // Columns 0..4 and 15..19 lie outside the rectangle and must be untouched in both
            // modes.
            EXPECT_TRUE(AreaIs(target, QRect(0, 0, 5, 10), behind)) << "outside the rectangle";
            EXPECT_TRUE(AreaIs(target, QRect(15, 0, 5, 10), behind)) << "outside the rectangle";
        }
}

// A widget's paint is already off-screen (the backing store): the surface
// draws straight into it, with the same pixels as an image target gets, and
// leaves the widget's painter as it found it.
class CSurfaceWidget : public QWidget {
public:
    CSurfaceWidget(bool copyFirst, QColor behind, QColor fill, QColor drawn)
        : m_bCopyFirst(copyFirst), m_behind(behind), m_fill(fill), m_drawn(drawn)
    {
        resize(20, 10);
    }
    // Set during paintEvent and read by the test after the screenshot: whether CMemDC_ drew
    // directly, and whether the painter's state came back.
    bool m_bWasDirect = false;
    bool m_bStateKept = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_behind);
        {
            CMemDC_ memDC(painter, QRect(5, 2, 10, 6), m_bCopyFirst, m_fill);
            m_bWasDirect = memDC.IsDirect();
            // Source mode replaces rather than blends, so this would show up if it were left set
            // on the widget's painter.
            memDC->setCompositionMode(QPainter::CompositionMode_Source);
            memDC->fillRect(QRect(0, 0, 8, 10), m_drawn);   // clipped to the rectangle
        }
        // SourceOver with no clipping is a fresh QPainter's state, so whatever memDC set on the
        // painter must have been undone.
        m_bStateKept = painter.compositionMode() == QPainter::CompositionMode_SourceOver && !painter.hasClipping();
    }

private:
    bool m_bCopyFirst;
    QColor m_behind, m_fill, m_drawn;
};

TEST(OffscreenSurface, OnAWidgetDrawsStraightIntoItsBackingStore)
{
    TestApp();
    const QColor behind(10, 20, 30), fill(200, 100, 0), drawn(1, 2, 3);
    for (bool copyFirst : {true, false}) {
        CSurfaceWidget widget(copyFirst, behind, fill, drawn);
        // Rendering the widget runs paintEvent, which fills in the two flags checked next.
        const QImage shot = Screenshot(widget);
        EXPECT_TRUE(widget.m_bWasDirect);
        EXPECT_TRUE(widget.m_bStateKept);
        EXPECT_TRUE(AreaIs(shot, QRect(5, 2, 3, 6), drawn));
        // Even when drawing directly, the undrawn part of the rectangle gets the fill colour when
        // copyFirst is false.
        EXPECT_TRUE(AreaIs(shot, QRect(8, 2, 7, 6), copyFirst ? behind : fill)) << copyFirst;
        EXPECT_TRUE(AreaIs(shot, QRect(0, 0, 5, 10), behind)) << "outside the rectangle";
        // Rows 0..1 above the drawn columns show that the 8 by 10 fill was clipped to the
        // rectangle.
        EXPECT_TRUE(AreaIs(shot, QRect(5, 0, 3, 2), behind)) << "outside the rectangle";
        EXPECT_TRUE(AreaIs(shot, QRect(15, 0, 5, 10), behind)) << "outside the rectangle";
    }
}

// A 40 by 20 image at ratio 2 is 20 by 10 logical pixels, and the 10 by 6 rectangle needs a 20 by
// 12 surface at the same ratio.
TEST(OffscreenSurface, HasTheTargetsDevicePixels)
{
    TestApp();
    const QColor behind(10, 20, 30), drawn(1, 2, 3);
    QImage target(40, 20, QImage::Format_RGB32);
    target.setDevicePixelRatio(2);
    target.fill(behind);
    {
        QPainter painter(&target);
        CMemDC_ memDC(painter, QRect(5, 2, 10, 6), true);
        EXPECT_EQ(memDC.Surface().size(), QSize(20, 12));
        EXPECT_EQ(memDC.Surface().devicePixelRatio(), 2.0);
        memDC->fillRect(QRectF(5, 2, 0.5, 6), drawn); // half a logical pixel: one device column
    }
    // Logical x 5 is device column 10, and half a logical pixel covers only that column; a 1x
    // surface scaled up would have painted column 11 as well.
    EXPECT_TRUE(DevicePixelIs(target, 10, 5, drawn));
    EXPECT_TRUE(DevicePixelIs(target, 11, 5, behind)) << "the surface was upscaled";
}

TEST(WindowBackgroundPainting, FillsAnyAreaWithTheDarkColour)
{
    TestApp();
    for (int dpr : {1, 2}) {
        QImage target(QSize(900, 700) * dpr, QImage::Format_RGB32);
        target.setDevicePixelRatio(dpr);
        target.fill(Qt::white);
        QPainter painter(&target);
        // The first rectangle is wider than the 900-pixel target and the second is tiny. Both must
        // fill exactly, while the pixels just left of and just below the second stay white.
        PaintWindowBackground(painter, QRect(0, 0, 950, 100));
        PaintWindowBackground(painter, QRect(100, 200, 3, 2));
        painter.end();
        EXPECT_TRUE(AreaIs(target, QRect(0, 0, 900, 100), QColor(21, 10, 29))) << "at " << dpr;
        EXPECT_TRUE(AreaIs(target, QRect(100, 200, 3, 2), QColor(21, 10, 29))) << "at " << dpr;
        EXPECT_TRUE(PixelIs(target, 99, 200, Qt::white)) << "at " << dpr;
        EXPECT_TRUE(PixelIs(target, 100, 202, Qt::white)) << "at " << dpr;
    }
}

// The background is filled rather than stretched only when its picture has
// one colour; any other pixel keeps the stretch.
TEST(WindowBackgroundPainting, OnlyAPictureOfOneColourCountsAsPlain)
{
    const QRgb plain = qRgb(21, 10, 29);
    struct Case {
        const char* name;
        QSize size;
        QPoint other;   // a pixel of another colour, or none when outside
        std::optional<QRgb> expected;
    };
    // The odd pixel differs from the plain colour by one in blue only. (722, 616) is the last
    // pixel of a 723 by 617 image and (5, 0) sits in the first row, so a scan that skips either
    // end fails. A null image has no colour at all.
    const Case cases[] = {
        {"one colour", {723, 617}, {-1, -1}, plain},
        {"one pixel", {1, 1}, {-1, -1}, plain},
        {"last pixel differs", {723, 617}, {722, 616}, std::nullopt},
        {"first row differs", {723, 617}, {5, 0}, std::nullopt},
        {"null", {0, 0}, {-1, -1}, std::nullopt},
    };
    for (const Case& c : cases) {
        QImage image(c.size, QImage::Format_RGB32);
        image.fill(plain);
        // (-1, -1) lies outside every image, so those cases keep one colour.
        if (image.rect().contains(c.other))
            image.setPixel(c.other, qRgb(21, 10, 30));
        EXPECT_EQ(OnlyColourOf(image), c.expected) << c.name;
    }
    // RGB888 stores three bytes per pixel, unlike the 32-bit format above, yet the result must
    // still be the plain colour.
    QImage rgb888(4, 3, QImage::Format_RGB888);
    rgb888.fill(QColor(plain));
    EXPECT_EQ(OnlyColourOf(rgb888), plain) << "another format is read by its colours";
}

TEST(Fonts, MissingFacesFallBackToInstalledOnes)
{
    TestApp();
    // ConsolasFont takes a pixel size, so 14 gives 14 pixels. Either the named face or its
    // fallback is accepted, but the font must be fixed-pitch.
    const QFontInfo title(ConsolasFont(14));
    EXPECT_TRUE(title.fixedPitch()) << title.family().toStdString();
    EXPECT_EQ(title.pixelSize(), 14);
    EXPECT_TRUE(title.family() == "Consolas" || title.family() == "DejaVu Sans Mono") << title.family().toStdString();
    // The dialog font must be proportional, whichever of the two faces is found.
    const QFontInfo dialog(DialogFont(9));
    EXPECT_FALSE(dialog.fixedPitch()) << dialog.family().toStdString();
    EXPECT_TRUE(dialog.family() == "MS Shell Dlg" || dialog.family() == "DejaVu Sans") << dialog.family().toStdString();
}

} // namespace
