// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Resources.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <future>
#include <mutex>
#include <thread>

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

QStringList AppIconPaths()
{
    QStringList paths;
    for (int size : {16, 32, 64, 128})
        paths << QStringLiteral(":/icon/%1_%2.png").arg(IDI_APP).arg(size);
    return paths;
}

QString HandCursorPath(qreal dpr)
{
    return ScaledArtPath(QStringLiteral(":/icon/%1.png").arg(IDC_HAND), dpr);
}

// Every picture of the program is a PNG file. Read as one by name, without
// asking the image plugins whether they know it: that would load them all.
// A missing file is a null image.
static QImage DecodePng(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The pictures a CArtPrefetch decodes, by path; the map is fixed before its
// thread starts, which only fulfils the promises.
struct CArtPrefetch::CStore {
    QHash<QString, std::shared_future<QImage>> images;
};

namespace {
std::mutex g_prefetchMutex;
std::shared_ptr<const CArtPrefetch::CStore> g_prefetch;

std::shared_ptr<const CArtPrefetch::CStore> CurrentPrefetch()
{
    const std::lock_guard lock(g_prefetchMutex);
    return g_prefetch;
}
}  // namespace

CArtPrefetch::CArtPrefetch(const QStringList& paths)
{
    EnsureResources();
    auto store = std::make_shared<CStore>();
    std::vector<std::pair<QString, std::promise<QImage>>> work;
    for (const QString& path : paths) {
        if (store->images.contains(path))
            continue;
        std::promise<QImage> promise;
        store->images.insert(path, promise.get_future().share());
        work.emplace_back(path, std::move(promise));
    }
    m_thread = std::thread([work = std::move(work)]() mutable {
        for (auto& [path, promise] : work)
            promise.set_value(DecodePng(path));
    });
    const std::lock_guard lock(g_prefetchMutex);
    g_prefetch = std::move(store);
}

CArtPrefetch::~CArtPrefetch()
{
    {
        const std::lock_guard lock(g_prefetchMutex);
        g_prefetch.reset();
    }
    m_thread.join();
}

// The picture at `path`: from the prefetch when it has it (waiting until it
// is decoded), else decoded now.
static QImage ReadArt(const QString& path)
{
    if (const auto prefetch = CurrentPrefetch()) {
        const auto it = prefetch->images.constFind(path);
        if (it != prefetch->images.constEnd())
            return it->get();
    }
    return DecodePng(path);
}

QImage LoadBitmapImage(int id, qreal dpr)
{
    EnsureResources();
    const int scale = ArtScale(dpr);
    const QString path = ScaledArtPath(BitmapPath(id), dpr);
    if (!QFile::exists(path))
        return scale == 1 ? QImage() : LoadBitmapImage(id, 1.0);
    QImage image = ReadArt(path);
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
    // Read as pictures: QIcon::addFile would ask every image plugin whether it
    // knows the file, which loads them all.
    for (const QString& path : AppIconPaths()) {
        const QImage image = ReadArt(path);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QCursor LoadHandCursor()
{
    EnsureResources();
    const qreal dpr = ScreenPixelRatio();
    QPixmap hand = QPixmap::fromImage(ReadArt(HandCursorPath(dpr)));
    if (hand.isNull())
        return QCursor(Qt::PointingHandCursor);
    hand.setDevicePixelRatio(ArtScale(dpr));
    constexpr int kHotX = 11, kHotY = 1; // the fingertip, in logical pixels
    return QCursor(hand, kHotX, kHotY);
}
