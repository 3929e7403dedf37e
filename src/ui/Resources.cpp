#include "ui/Resources.h"

#include <QFile>

static void EnsureResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

QString BitmapPath(int id)
{
    return QStringLiteral(":/bmp/%1.png").arg(id);
}

QImage LoadBitmapImage(int id)
{
    EnsureResources();
    const QString path = BitmapPath(id);
    if (!QFile::exists(path))
        return {};
    QImage image(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QPixmap LoadBitmap(int id)
{
    const QImage image = LoadBitmapImage(id);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon LoadAppIcon()
{
    EnsureResources();
    QIcon icon;
    for (int size : {16, 32, 64})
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
