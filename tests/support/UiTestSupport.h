#pragma once
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/TestApp.h"

// What `widget` shows, with its children, as RGB pixels.
inline QImage Screenshot(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QString RgbText(QRgb pixel)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// Compares one pixel with a colour; the message names the place.
inline ::testing::AssertionResult PixelIs(const QImage& image, int x, int y, const QColor& expected, int tolerance = 0)
{
    if (!image.valid(x, y))
        return ::testing::AssertionFailure() << "(" << x << "," << y << ") is outside the image";
    const QRgb got = image.pixel(x, y);
    const bool close = std::abs(qRed(got) - expected.red()) <= tolerance &&
                       std::abs(qGreen(got) - expected.green()) <= tolerance &&
                       std::abs(qBlue(got) - expected.blue()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << RgbText(got).toStdString()
                                         << ", expected " << RgbText(expected.rgb()).toStdString();
}

// Every pixel of `area` has `expected`.
inline ::testing::AssertionResult AreaIs(const QImage& image, const QRect& area, const QColor& expected)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (auto result = PixelIs(image, x, y, expected); !result)
                return result;
    return ::testing::AssertionSuccess();
}
