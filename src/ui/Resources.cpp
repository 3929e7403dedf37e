// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Resources.h"

#include <QFile>
#include <QGuiApplication>

static void EnsureResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

// Device pixel ratio of the pictures to load for a surface of ratio `dpr`.
static int ArtScale(qreal dpr)
{
    return dpr > 1.0 ? 2 : 1;
}

QString ScaledArtPath(const QString& path, qreal dpr)
{
    const int scale = ArtScale(dpr);
    const qsizetype dot = path.lastIndexOf(u'.');
    if (scale == 1 || dot <= path.lastIndexOf(u'/'))
        return path;
    QString scaled = path;
    return scaled.insert(dot, QStringLiteral("@%1x").arg(scale));
}

static qreal ScreenPixelRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QString BitmapPath(int id)
{
    return QStringLiteral(":/bmp/%1.png").arg(id);
}

QImage LoadBitmapImage(int id, qreal dpr)
{
    EnsureResources();
    const int scale = ArtScale(dpr);
    const QString path = ScaledArtPath(BitmapPath(id), dpr);
    if (!QFile::exists(path))
        return scale == 1 ? QImage() : LoadBitmapImage(id, 1.0);
    QImage image(path);
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    return image;
}

QImage LoadBitmapImage(int id)
{
    return LoadBitmapImage(id, 1.0);
}

QPixmap LoadBitmap(int id)
{
    const QImage image = LoadBitmapImage(id, ScreenPixelRatio());
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon LoadAppIcon()
{
    EnsureResources();
    QIcon icon;
    // Read as PNG by name: QIcon::addFile first asks every image plugin
    // whether it knows the file, which loads them all before the first paint.
    for (int size : {16, 32, 64, 128}) {
        const QImage image(QStringLiteral(":/icon/%1_%2.png").arg(IDI_APP).arg(size), "PNG");
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QCursor LoadHandCursor()
{
    EnsureResources();
    const qreal dpr = ScreenPixelRatio();
    QPixmap hand(ScaledArtPath(QStringLiteral(":/icon/%1.png").arg(IDC_HAND), dpr));
    if (hand.isNull())
        return QCursor(Qt::PointingHandCursor);
    hand.setDevicePixelRatio(ArtScale(dpr));
    constexpr int kHotX = 11, kHotY = 1; // the fingertip, in logical pixels
    return QCursor(hand, kHotX, kHotY);
}
