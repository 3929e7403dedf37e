// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Resources.h"
#include "support/TestApp.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

struct Picture {
    int id;
    qreal dpr;
};
constexpr Picture kPictures[] = {{IDB_BACKGROUND, 1.0}, {IDB_BACKGROUND, 2.0}, {IDB_SLIDER_THUMB, 1.0}, {IDB_PLAY, 2.0}};

std::vector<QImage> ReadPictures()
{
    std::vector<QImage> images;
    for (const Picture& picture : kPictures)
        images.push_back(LoadBitmapImage(picture.id, picture.dpr));
    return images;
}

QStringList PrefetchedPaths()
{
    // Twice one path, and one that names no picture.
    return {BitmapPath(IDB_BACKGROUND), ScaledArtPath(BitmapPath(IDB_BACKGROUND), 2.0),
            BitmapPath(IDB_SLIDER_THUMB), BitmapPath(IDB_SLIDER_THUMB),
            HandCursorPath(qApp->devicePixelRatio()), QStringLiteral(":/bmp/none.png")};
}

void ExpectSamePictures(const std::vector<QImage>& got, const std::vector<QImage>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FALSE(got[i].isNull()) << kPictures[i].id;
        EXPECT_EQ(got[i], expected[i]) << kPictures[i].id << " at " << kPictures[i].dpr;
        EXPECT_EQ(got[i].devicePixelRatio(), expected[i].devicePixelRatio()) << kPictures[i].id;
    }
}

// What a prefetch hands out is what the pictures read without it are, for
// the pictures it holds and for those it does not; after it, reading goes on.
TEST(ArtPrefetch, HandsOutThePicturesReadWithout)
{
    TestApp();
    const std::vector<QImage> expected = ReadPictures();
    const QImage cursor = LoadHandCursor().pixmap().toImage();
    {
        const CArtPrefetch prefetch(PrefetchedPaths());
        ExpectSamePictures(ReadPictures(), expected);
        EXPECT_EQ(LoadHandCursor().pixmap().toImage(), cursor);
        EXPECT_TRUE(LoadBitmap(9999).isNull());
    }
    ExpectSamePictures(ReadPictures(), expected);
}

// Pictures read on another thread while the prefetch decodes and goes.
TEST(ArtPrefetch, ReadersOnOtherThreadsWhileItDecodesAndGoes)
{
    TestApp();
    const std::vector<QImage> expected = ReadPictures();
    std::vector<QImage> got;
    std::thread reader;
    {
        const CArtPrefetch prefetch(PrefetchedPaths());
        reader = std::thread([&got] { got = ReadPictures(); });
    }
    reader.join();
    ExpectSamePictures(got, expected);
}

}  // namespace
