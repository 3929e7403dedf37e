// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/TestApp.h"

// What `widget` shows, with its children, as RGB pixels at the widget's
// device pixel ratio (the image's devicePixelRatio). The helpers below take
// places in logical pixels, so the same checks hold at any whole ratio.
inline QImage Screenshot(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Device pixels per logical pixel of `image` (a whole number).
inline int PixelScale(const QImage& image)
{
    return qRound(image.devicePixelRatio());
}

// The device pixel ratio the test program runs at: QT_SCALE_FACTOR (the 2x
// runs set it to 2), else 1.
inline int ExpectedPixelScale()
{
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariableIntValue("QT_SCALE_FACTOR") : 1;
}

// The part of `image` at `area` (logical pixels), keeping its ratio.
inline QImage Crop(const QImage& image, const QRect& area)
{
    const int s = PixelScale(image);
    return image.copy(QRect(area.topLeft() * s, area.size() * s));
}

inline QString RgbText(QRgb pixel)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// Compares the device pixel (x, y) with a colour; the message names the place.
inline ::testing::AssertionResult DevicePixelIs(const QImage& image, int x, int y, const QColor& expected,
                                                int tolerance = 0)
{
    if (!image.valid(x, y))
        return ::testing::AssertionFailure() << "device pixel (" << x << "," << y << ") is outside the image";
    const QRgb got = image.pixel(x, y);
    const bool close = std::abs(qRed(got) - expected.red()) <= tolerance &&
                       std::abs(qGreen(got) - expected.green()) <= tolerance &&
                       std::abs(qBlue(got) - expected.blue()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "device pixel (" << x << "," << y << ") is "
                                         << RgbText(got).toStdString() << ", expected "
                                         << RgbText(expected.rgb()).toStdString();
}

// Every device pixel of the logical pixel (x, y) has `expected`.
inline ::testing::AssertionResult PixelIs(const QImage& image, int x, int y, const QColor& expected, int tolerance = 0)
{
    const int s = PixelScale(image);
    for (int dy = 0; dy < s; ++dy)
        for (int dx = 0; dx < s; ++dx)
            if (auto result = DevicePixelIs(image, x * s + dx, y * s + dy, expected, tolerance); !result)
                return result << " (logical pixel " << x << "," << y << ")";
    return ::testing::AssertionSuccess();
}

// Every pixel of `area` (logical pixels) has `expected`.
inline ::testing::AssertionResult AreaIs(const QImage& image, const QRect& area, const QColor& expected)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (auto result = PixelIs(image, x, y, expected); !result)
                return result;
    return ::testing::AssertionSuccess();
}

// The device pixels of `image`'s logical pixel `at` are those of `picture`'s
// logical pixel `from`, both at the same ratio.
inline ::testing::AssertionResult SamePixel(const QImage& image, const QPoint& at, const QImage& picture,
                                            const QPoint& from)
{
    const int s = PixelScale(image);
    if (PixelScale(picture) != s)
        return ::testing::AssertionFailure() << "the picture's ratio differs from the image's";
    for (int dy = 0; dy < s; ++dy)
        for (int dx = 0; dx < s; ++dx) {
            const QPoint source = from * s + QPoint(dx, dy);
            if (!picture.valid(source))
                return ::testing::AssertionFailure() << "picture pixel outside the picture";
            if (auto result = DevicePixelIs(image, at.x() * s + dx, at.y() * s + dy, QColor(picture.pixel(source)));
                !result)
                return result;
        }
    return ::testing::AssertionSuccess();
}
