// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QString>
#include <QWidget>

// Logo panel: shows the image file at a path, decoded at every paint,
// stretched over the panel (no aspect ratio kept) and blended with its
// per-pixel alpha over the window's dark background. A file that cannot be
// decoded (missing, unreadable, not an image, empty path) shows the plain
// background of bitmap 142. On a HiDPI screen a "@2x" file beside the image
// is drawn instead, with as many pixels as the panel shows.
class CPng : public QWidget {
    Q_OBJECT
public:
    explicit CPng(QWidget* parent = nullptr);

    // Keeps `path` for the following paints; returns whether it decodes now.
    bool LoadImage(const QString& path);
    // LoadImage, repaint at once and show the panel.
    void ShowImage(const QString& path);
    const QString& GetImagePath() const { return m_szImagePath; }

    // The panel's picture for `path` at `size` (logical pixels) on a surface
    // of device pixel ratio `dpr`: the fallback background or the image
    // blended over it, with as many pixels as the surface shows.
    static QImage Compose(const QString& path, const QSize& size, qreal dpr = 1.0);
    // c = c * a / 255, rounded down, on every pixel's colour channels; alpha
    // unchanged. The result is ARGB32 premultiplied.
    static QImage PremultiplyAlpha(const QImage& straight);
    // The image file at `path` for a surface of ratio `dpr`: its @2x file
    // ("name@2x.png" beside it) above 1x when that decodes, else the file.
    static QImage Decode(const QString& path, qreal dpr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_szImagePath;
};
