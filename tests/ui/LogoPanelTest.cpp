// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CPng.h"
#include "support/UiTestSupport.h"

#include <QDialog>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

namespace {

// The colour the tests expect wherever the image is transparent or cannot be read.
const QColor kWindow(21, 10, 29);
const QSize kPanel(271, 234); // 155 x 125 dialog units of the main window

class LogoPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        // Each test gets its own temporary folder, removed when the fixture is destroyed.
        ASSERT_TRUE(m_dir.isValid());
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString SavePng(const QString& name, const QImage& image) const
    {
        // A failed save is reported, but the path is still returned.
        EXPECT_TRUE(image.save(Path(name), "PNG"));
        return Path(name);
    }

    QTemporaryDir m_dir;
};

TEST_F(LogoPanelTest, TransparentBorderShowsTheWindowBackground)
{
    // 100 x 120, a fully transparent 10-pixel border around opaque orange.
    QImage logo(100, 120, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 10; y < 110; ++y)
        for (int x = 10; x < 90; ++x)
            logo.setPixel(x, y, qRgba(250, 120, 10, 255));
    const QString path = SavePng("logo.png", logo);
    for (int dpr : {1, 2}) {
        // The result has kPanel times dpr device pixels, with dpr as its device pixel ratio.
        const QImage shown = CPng::Compose(path, kPanel, dpr);
        ASSERT_EQ(shown.size(), kPanel * dpr);
        EXPECT_EQ(shown.devicePixelRatio(), dpr);
        // Stretched without keeping the aspect ratio: the border scales to
        // 27 pixels across and 19 down.
        for (QPoint p : {QPoint(0, 0), QPoint(20, 117), QPoint(270, 233), QPoint(135, 10), QPoint(250, 117)})
            EXPECT_TRUE(PixelIs(shown, p.x(), p.y(), kWindow)) << "at " << dpr;
        // The border scales by 271 / 100 and 234 / 120, about 27 and 19 pixels, so orange spans
        // roughly x 27 to 243 and y 19 to 214 and these points fall inside it.
        for (QPoint p : {QPoint(135, 117), QPoint(30, 22), QPoint(240, 212)})
            EXPECT_TRUE(PixelIs(shown, p.x(), p.y(), QColor(250, 120, 10))) << "at " << dpr;
    }
}

TEST_F(LogoPanelTest, HalfAlphaIsPremultipliedThenBlended)
{
    QImage straight(1, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(200, 100, 50, 128));
    // Each channel is multiplied by alpha / 255 and truncated: 200 * 128 / 255 = 100.4 gives 100,
    // 100 gives 50, 50 gives 25.
    const QImage premultiplied = CPng::PremultiplyAlpha(straight);
    EXPECT_EQ(premultiplied.format(), QImage::Format_ARGB32_Premultiplied);
    const QRgb p = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(0))[0];
    EXPECT_EQ(qRed(p), 100);
    EXPECT_EQ(qGreen(p), 50);
    EXPECT_EQ(qBlue(p), 25);
    EXPECT_EQ(qAlpha(p), 128);

    // Source over RGB(21,10,29): premultiplied colour + background * (255 - 128) / 255.
    const QImage shown = CPng::Compose(SavePng("half.png", straight), QSize(4, 4));
    // Integer division gives 21 * 127 / 255 = 10, 10 * 127 / 255 = 4 and 29 * 127 / 255 = 14, so
    // the expected colour is (110, 54, 39).
    EXPECT_TRUE(PixelIs(shown, 2, 2, QColor(100 + 21 * 127 / 255, 50 + 10 * 127 / 255, 25 + 29 * 127 / 255), 1));
}

TEST_F(LogoPanelTest, PremultiplyRoundsDown)
{
    QImage straight(3, 1, QImage::Format_ARGB32);
    straight.setPixel(0, 0, qRgba(255, 1, 254, 1));   // 255*1/255 = 1, 1/255 -> 0, 254/255 -> 0
    straight.setPixel(1, 0, qRgba(255, 128, 3, 255)); // alpha 255 keeps the colour
    straight.setPixel(2, 0, qRgba(90, 200, 7, 0));    // alpha 0 clears it
    const QImage premultiplied = CPng::PremultiplyAlpha(straight);
    const auto* line = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(0));
    EXPECT_EQ(line[0], qRgba(1, 0, 0, 1));
    EXPECT_EQ(line[1], qRgba(255, 128, 3, 255));
    EXPECT_EQ(line[2], qRgba(0, 0, 0, 0));
}

TEST_F(LogoPanelTest, OpaquePngIsStretchCopied)
{
    QImage quadrants(2, 2, QImage::Format_RGB888);
    quadrants.setPixelColor(0, 0, QColor(255, 0, 0));
    quadrants.setPixelColor(1, 0, QColor(0, 255, 0));
    quadrants.setPixelColor(0, 1, QColor(0, 0, 255));
    quadrants.setPixelColor(1, 1, QColor(255, 255, 255));
    // Stretching 2 x 2 to 40 x 20 gives each source pixel a 20 x 10 block, with no blending across
    // block borders.
    const QImage shown = CPng::Compose(SavePng("opaque.png", quadrants), QSize(40, 20));
    EXPECT_TRUE(AreaIs(shown, QRect(0, 0, 20, 10), QColor(255, 0, 0)));
    EXPECT_TRUE(AreaIs(shown, QRect(20, 0, 20, 10), QColor(0, 255, 0)));
    EXPECT_TRUE(AreaIs(shown, QRect(0, 10, 20, 10), QColor(0, 0, 255)));
    EXPECT_TRUE(AreaIs(shown, QRect(20, 10, 20, 10), QColor(255, 255, 255)));
}

// On a surface above 1x the "@2x" file beside the image is drawn, with as
// many pixels as the surface has; a missing or broken one leaves the image.
TEST_F(LogoPanelTest, SharpFileBesideTheImageAbove1x)
{
    const auto plain = [](const QColor& colour, int side) {
        QImage image(side, side, QImage::Format_RGB888);
        image.fill(colour);
        return image;
    };
    const QColor red(255, 0, 0), blue(0, 0, 255);
    const QString logo = SavePng("logo.png", plain(red, 10));
    // A 20-pixel blue image named with "@2x" beside the 10-pixel red logo.png.
    SavePng("logo@2x.png", plain(blue, 20));
    const QString lone = SavePng("lone.png", plain(red, 10));
    const QString broken = SavePng("broken.png", plain(red, 10));
    // broken.png has an "@2x" file that is not an image, so it must fall back to its own red.
    QFile junk(Path("broken@2x.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a png");
    junk.close();
    struct Case {
        QString path;
        qreal dpr;
        QColor shown;
    };
    // The blue "@2x" file is used at 1.5 as well as 2.0; at 1.0, or with no usable "@2x" file, the
    // red image shows.
    for (const Case& c : {Case{logo, 1.0, red}, Case{logo, 2.0, blue}, Case{logo, 1.5, blue}, Case{lone, 2.0, red},
                          Case{broken, 2.0, red}}) {
        const QImage shown = CPng::Compose(c.path, QSize(10, 10), c.dpr);
        // The size is rounded up to whole pixels: 10 * 1.5 = 15 for both sides.
        EXPECT_EQ(shown.size(), QSize(qCeil(10 * c.dpr), qCeil(10 * c.dpr)));
        EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), c.shown)
            << c.path.toStdString() << " at " << c.dpr;
    }
}

TEST_F(LogoPanelTest, UndecodableFilesShowThePlainBackground)
{
    QFile text(Path("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image at all");
    text.close();
    QFile truncated(Path("cut.png"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // A file cut off after its first 16 bytes.
    truncated.write("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    truncated.close();

    // A missing file, an empty path, text, a cut-off file and a folder: each load fails, the path
    // is still recorded, and Compose gives only the background.
    for (const QString& path : {Path("missing.png"), QString(), Path("notes.png"), Path("cut.png"), m_dir.path()}) {
        CPng panel;
        EXPECT_FALSE(panel.LoadImage(path)) << path.toStdString();
        EXPECT_EQ(panel.GetImagePath(), path);
        EXPECT_TRUE(AreaIs(CPng::Compose(path, kPanel), QRect(QPoint(0, 0), kPanel), kWindow)) << path.toStdString();
    }
}

TEST_F(LogoPanelTest, ShownPanelPaintsTheFileAtItsPath)
{
    QImage green(10, 10, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    const QString path = SavePng("green.png", green);
    QWidget window;
    window.resize(400, 300);
    auto* panel = new CPng(&window);
    panel->setGeometry(16, 169, kPanel.width(), kPanel.height());
    // The panel starts hidden; ShowImage must make it visible.
    panel->hide();
    window.show();
    panel->ShowImage(path);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(AreaIs(Screenshot(*panel), QRect(QPoint(0, 0), kPanel), QColor(0, 200, 0)));

    // A path to a missing file still shows the panel, filled with the background.
    panel->ShowImage(Path("gone.png"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(AreaIs(Screenshot(*panel), QRect(QPoint(0, 0), kPanel), kWindow));
}

TEST_F(LogoPanelTest, EnterAndEscapeDoNotCloseTheWindow)
{
    QDialog dialog;
    auto* panel = new CPng(&dialog);
    panel->setFocusPolicy(Qt::StrongFocus);
    dialog.show();
    panel->setFocus();
    QSignalSpy finished(&dialog, &QDialog::finished);
    // Escape and Return would close a QDialog; the panel takes them, so finished is never emitted.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(panel, key);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
