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

// ":/dir/name.png" or, at scale 2, ":/dir/name@2x.png".
static QString ScaledPath(const QString& path, int scale)
{
    if (scale == 1)
        return path;
    QString scaled = path;
    return scaled.insert(path.size() - 4, QStringLiteral("@%1x").arg(scale));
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
    QString path = ScaledPath(BitmapPath(id), scale);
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
    for (int size : {16, 32, 64, 128})
        icon.addFile(QStringLiteral(":/icon/%1_%2.png").arg(IDI_APP).arg(size), QSize(size, size));
    return icon;
}

QCursor LoadHandCursor()
{
    EnsureResources();
    const QPixmap hand(QStringLiteral(":/icon/%1.png").arg(IDC_HAND));
    if (hand.isNull())
        return QCursor(Qt::PointingHandCursor);
    constexpr int kHotX = 11, kHotY = 1; // the fingertip
    return QCursor(hand, kHotX, kHotY);
}
