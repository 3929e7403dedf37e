// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Resources.h"
#include "support/UiTestSupport.h"

#include <QBitmap>
#include <QFile>
#include <vector>

namespace {

// One bitmap resource id with its expected width and height at ratio 1.
struct BitmapSize {
    int id;
    int width;
    int height;
};

class BitmapSizeTest : public ::testing::TestWithParam<BitmapSize> {
protected:
    void SetUp() override { TestApp(); }
};

// Each listed bitmap must load as an opaque image of its size. A @2x image must also exist, with
// twice the pixels and devicePixelRatio 2. A ratio of 1.5 must give the same size as the @2x
// image.
TEST_P(BitmapSizeTest, LoadsAs24BitWithItsSize)
{
    const BitmapSize expected = GetParam();
    const QImage image = LoadBitmapImage(expected.id);
    ASSERT_FALSE(image.isNull()) << "bitmap " << expected.id << " is missing";
    EXPECT_EQ(image.size(), QSize(expected.width, expected.height)) << "bitmap " << expected.id;
    EXPECT_FALSE(image.hasAlphaChannel()) << "bitmap " << expected.id;
    // Whatever image LoadBitmap picks, its logical size must equal the 1x image's pixel size.
    EXPECT_EQ(LoadBitmap(expected.id).deviceIndependentSize(), QSizeF(image.size()));
    // The @2x picture: twice the pixels, the same logical size.
    const QImage sharp = LoadBitmapImage(expected.id, 2.0);
    ASSERT_FALSE(sharp.isNull()) << "bitmap " << expected.id << "@2x is missing";
    EXPECT_EQ(sharp.size(), image.size() * 2) << "bitmap " << expected.id;
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_FALSE(sharp.hasAlphaChannel()) << "bitmap " << expected.id;
    EXPECT_EQ(LoadBitmapImage(expected.id, 1.5).size(), sharp.size()) << "ratios above 1 take the @2x picture";
}

INSTANTIATE_TEST_SUITE_P(EveryBitmap, BitmapSizeTest,
                         ::testing::Values(BitmapSize{131, 2, 22}, BitmapSize{132, 1, 22}, BitmapSize{133, 2, 22},
                                           BitmapSize{137, 272, 219}, BitmapSize{138, 88, 24},
                                           BitmapSize{140, 116, 27}, BitmapSize{141, 88, 24},
                                           BitmapSize{142, 723, 617}, BitmapSize{143, 120, 27},
                                           BitmapSize{144, 6, 6}, BitmapSize{145, 255, 27}, BitmapSize{146, 13, 12},
                                           BitmapSize{147, 30, 31}, BitmapSize{148, 30, 31},
                                           BitmapSize{149, 30, 31}, BitmapSize{150, 66, 36},
                                           BitmapSize{153, 13, 12}, BitmapSize{156, 69, 23},
                                           BitmapSize{157, 66, 23}, BitmapSize{168, 71, 21},
                                           BitmapSize{169, 71, 21}));

// An image of `width` whose rows have the given colours, top to bottom.
QImage Rows(int width, const std::vector<QColor>& colours)
{
    // Format_RGB32 has no alpha channel, matching the loaded bitmaps. The height is the number of
    // colours, one row for each. For example, Rows(2, Repeat(grey90, 22)) is 2x22 and all grey90.
    QImage image(width, static_cast<int>(colours.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colours[static_cast<size_t>(y)].rgb());
    return image;
}

// For example, Repeat(grey128, 10) gives ten rows of grey128.
std::vector<QColor> Repeat(const QColor& colour, int count)
{
    return std::vector<QColor>(static_cast<size_t>(count), colour);
}

// The parts are joined in the order given: Join({{grey90}, Repeat(grey128, 10)}) yields 11 colours
// with grey90 first.
std::vector<QColor> Join(std::initializer_list<std::vector<QColor>> parts)
{
    std::vector<QColor> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// `got` (at any whole ratio) shows `expected` (1x) pixel for pixel; the
// first differing pixel, for a readable failure.
::testing::AssertionResult SameImage(const QImage& got, const QImage& expected)
{
    // `expected` is always at 1x. `got` must be exactly PixelScale(got) times larger, for example
    // 4x44 against a 2x22 expected image. The loop passes logical coordinates to PixelIs at every
    // ratio.
    if (got.size() != expected.size() * PixelScale(got))
        return ::testing::AssertionFailure() << "size differs";
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (auto same = PixelIs(got, x, y, QColor(expected.pixel(x, y))); !same)
                return same;
    return ::testing::AssertionSuccess();
}

// Flat pixel art is doubled pixel for pixel in its @2x picture.
constexpr qreal kRatios[] = {1.0, 2.0};

// Each bitmap must match a built image exactly at both ratios. For example, bitmap 132 is one
// column of 22 rows: grey90, ten grey128, grey90, ten grey128.
TEST(ExactBitmaps, HeaderSliderAndBackgroundPixels)
{
    TestApp();
    const QColor grey90(90, 90, 90), grey128(128, 128, 128), white(255, 255, 255), light(231, 231, 231);
    const QColor window(21, 10, 29), button(29, 14, 41), barEdge(43, 29, 54);
    const struct {
        int id;
        QImage expected;
    } cases[] = {
        {131, Rows(2, Repeat(grey90, 22))},
        {132, Rows(1, Join({{grey90}, Repeat(grey128, 10), {grey90}, Repeat(grey128, 10)}))},
        {142, Rows(723, Repeat(window, 617))},
        {143, Rows(120, Join({Repeat(window, 3), {light}, Repeat(window, 3), Repeat(white, 20)}))},
        {145, Rows(255, Join({{barEdge, button, button, light, button, button, barEdge}, Repeat(white, 20)}))},
    };
    for (qreal dpr : kRatios)
        for (const auto& c : cases)
            EXPECT_TRUE(SameImage(LoadBitmapImage(c.id, dpr), c.expected)) << "bitmap " << c.id << " at " << dpr;
}

TEST(ExactBitmaps, LeftHeaderEdgeIsGrey91WithinOneStep)
{
    TestApp();
    // Only the top-left logical pixel is checked exactly with AreaIs. Every logical pixel of the
    // 2x22 edge is then checked with PixelIs's extra argument 2.
    for (qreal dpr : kRatios) {
        const QImage edge = LoadBitmapImage(IDB_HEADER_LEFT_EDGE, dpr);
        // At ratio 2 the image is 4x44 pixels.
        ASSERT_EQ(edge.size(), QSize(2, 22) * dpr);
        EXPECT_TRUE(AreaIs(edge, QRect(0, 0, 1, 1), QColor(91, 91, 91)));
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_TRUE(PixelIs(edge, x, y, QColor(91, 91, 91), 2));
    }
}

TEST(ExactBitmaps, ThumbIsOpaqueWithSoftenedCorners)
{
    TestApp();
    // Expected thumb pixels, indexed table[y][x], so each inner row is one image row. The inner
    // 4x4 block is uniform 231 grey, while the corners and edges vary.
    const QRgb table[6][6] = {
        {qRgb(26, 15, 34), qRgb(140, 136, 144), qRgb(218, 217, 218), qRgb(216, 215, 217), qRgb(140, 135, 143),
         qRgb(26, 15, 34)},
        {qRgb(135, 130, 138), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231),
         qRgb(138, 133, 141)},
        {qRgb(219, 219, 220), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231),
         qRgb(215, 215, 216)},
        {qRgb(219, 219, 220), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231),
         qRgb(215, 215, 216)},
        {qRgb(135, 130, 139), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231), qRgb(231, 231, 231),
         qRgb(139, 134, 142)},
        {qRgb(26, 15, 34), qRgb(141, 137, 145), qRgb(218, 217, 218), qRgb(217, 216, 218), qRgb(140, 136, 144),
         qRgb(26, 15, 34)},
    };
    QImage expected(6, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            expected.setPixel(x, y, table[y][x]);
    for (qreal dpr : kRatios)
        EXPECT_TRUE(SameImage(LoadBitmapImage(IDB_SLIDER_THUMB, dpr), expected)) << "at " << dpr;
}

TEST(Resources, UnknownIdGivesNullPictures)
{
    TestApp();
    EXPECT_TRUE(LoadBitmap(9999).isNull());
    // IDI_APP names a resource, yet LoadBitmapImage gives a null image for it.
    EXPECT_TRUE(LoadBitmapImage(IDI_APP).isNull()); // an icon, not a bitmap
}

TEST(Resources, IconAndHandCursor)
{
    TestApp();
    const QIcon icon = LoadAppIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
    // The cursor's picture has as many pixels as the screen shows; its size
    // and hot spot stay the same in logical pixels.
    const int scale = ExpectedPixelScale();
    const QCursor hand = LoadHandCursor();
    EXPECT_EQ(hand.shape(), Qt::BitmapCursor);
    EXPECT_EQ(hand.pixmap().size(), QSize(32, 32) * scale);
    EXPECT_EQ(hand.pixmap().devicePixelRatio(), scale);
    EXPECT_EQ(hand.hotSpot(), QPoint(11, 1));
}

// Whether an image format plugin has been loaded into this process.
bool ImagePluginLoaded()
{
    // /proc/self/maps lists the files mapped into this process on Linux, and a loaded image-format
    // plugin's path contains "/imageformats/". If the open fails, the EXPECT fails, readAll gives
    // nothing, and the function returns false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return maps.readAll().contains("/imageformats/");
}

TEST(Resources, PicturesAreReadWithoutImagePlugins)
{
    TestApp();
    // This is checked before loading, so a plugin loaded earlier in the process fails here. The
    // last check then shows that none of the four loads pulled one in.
    ASSERT_FALSE(ImagePluginLoaded());
    ASSERT_FALSE(LoadBitmap(IDB_BACKGROUND).isNull());
    ASSERT_FALSE(LoadBitmapImage(IDB_PLAY, 2.0).isNull());
    ASSERT_FALSE(LoadAppIcon().isNull());
    ASSERT_EQ(LoadHandCursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(ImagePluginLoaded());
}

// "@2x" is inserted before the extension for any ratio above 1, including 1.5. Ratio 1 keeps the
// path. A name without an extension is kept at ratio 2, even when its folder name contains a dot.
TEST(Resources, ScaledArtPaths)
{
    const struct {
        const char* path;
        qreal dpr;
        const char* shown;
    } cases[] = {
        {":/icon/139.png", 1.0, ":/icon/139.png"},      {":/icon/139.png", 2.0, ":/icon/139@2x.png"},
        {"/opt/img/Kelmo_log.png", 1.5, "/opt/img/Kelmo_log@2x.png"}, {"/opt/img.d/logo", 2.0, "/opt/img.d/logo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaledArtPath(QString::fromUtf8(c.path), c.dpr), QString::fromUtf8(c.shown)) << c.path << " " << c.dpr;
}

} // namespace
