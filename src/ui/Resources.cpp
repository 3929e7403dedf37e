// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Resources.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <pthread.h>
#include <sched.h>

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

// The pictures of a CArtPrefetch by path, fixed before its thread starts.
// Each is decoded once, by whichever thread claims it first. A reader waits
// for one not decoded yet (the prefetch's thread then has the reader's
// processor) up to a bound; once a wait has run out, that thread is taken as
// held up by a busy machine, and readers decode what it has not reached
// themselves.
class CArtPrefetch::CStore {
public:
    explicit CStore(const QStringList& paths)
    {
        for (const QString& path : paths)
            if (!m_art.contains(path)) {
                m_art.insert(path, std::make_shared<CArt>());
                m_order << path;
            }
    }

    void DecodeAll()
    {
        for (const QString& path : std::as_const(m_order))
            if (CArt& art = *m_art.value(path); Claim(art))
                Publish(art, DecodePng(path));
    }

    // What its thread has not reached is left undecoded.
    void Abandon()
    {
        for (const std::shared_ptr<CArt>& art : std::as_const(m_art))
            (void)Claim(*art);
    }

    // The picture at `path`; none when it is not one of the store's.
    std::optional<QImage> Read(const QString& path)
    {
        const std::shared_ptr<CArt> found = m_art.value(path);
        if (!found)
            return std::nullopt;
        CArt& art = *found;
        std::unique_lock lock(m_mutex);
        if (art.state != CArt::Decoded && !m_heldUp
            && !m_decoded.wait_for(lock, kLongestWait, [&art] { return art.state == CArt::Decoded; }))
            m_heldUp = true;
        if (art.state == CArt::Decoded)
            return art.image;
        const bool claimed = art.state == CArt::Waiting;
        art.state = CArt::Claimed;
        lock.unlock();
        QImage image = DecodePng(path);   // a second decode when its thread has this one in hand
        if (claimed)
            Publish(art, image);
        return image;
    }

private:
    struct CArt {
        enum EState { Waiting, Claimed, Decoded } state = Waiting;
        QImage image;
    };
    static constexpr std::chrono::milliseconds kLongestWait{10};

    bool Claim(CArt& art)
    {
        const std::lock_guard lock(m_mutex);
        if (art.state != CArt::Waiting)
            return false;
        art.state = CArt::Claimed;
        return true;
    }

    void Publish(CArt& art, const QImage& image)
    {
        {
            const std::lock_guard lock(m_mutex);
            art.image = image;
            art.state = CArt::Decoded;
        }
        m_decoded.notify_all();
    }

    QHash<QString, std::shared_ptr<CArt>> m_art;   // read only after construction
    QStringList m_order;          // the order the pictures are asked for in
    std::mutex m_mutex;
    std::condition_variable m_decoded;
    bool m_heldUp = false;
};

namespace {
std::mutex g_prefetchMutex;
std::shared_ptr<CArtPrefetch::CStore> g_prefetch;

std::shared_ptr<CArtPrefetch::CStore> CurrentPrefetch()
{
    const std::lock_guard lock(g_prefetchMutex);
    return g_prefetch;
}

// The calling thread runs only on a processor nothing else wants: the
// window's thread and the X server go first.
void RunAtIdlePriority()
{
    const sched_param param{};
    (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);   // at worst it runs as before
}
}  // namespace

CArtPrefetch::CArtPrefetch(const QStringList& paths)
{
    EnsureResources();
    auto store = std::make_shared<CStore>(paths);
    m_thread = std::thread([store] {
        RunAtIdlePriority();
        store->DecodeAll();
    });
    const std::lock_guard lock(g_prefetchMutex);
    g_prefetch = std::move(store);
}

CArtPrefetch::~CArtPrefetch()
{
    std::shared_ptr<CStore> store;
    {
        const std::lock_guard lock(g_prefetchMutex);
        store = std::exchange(g_prefetch, nullptr);
    }
    store->Abandon();
    m_thread.join();
}

// The picture at `path`: from the prefetch when it holds it, else decoded now.
static QImage ReadArt(const QString& path)
{
    if (const auto prefetch = CurrentPrefetch())
        if (std::optional<QImage> image = prefetch->Read(path))
            return *std::move(image);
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
