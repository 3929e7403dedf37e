// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/PrintableText.h"

namespace {

bool IsReorderingOrBreak(char16_t c)
{
    // U+2028 and U+2029 break lines; the remaining ranges and single code points are the Unicode
    // bidirectional embeddings, overrides, isolates and marks, which can reorder a printed line.
    return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x200E || c == 0x200F || c == 0x061C;
}

QString Escape(char16_t c)
{
    switch (c) {
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c < 0x100)
        return QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
}

bool NeedsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || IsReorderingOrBreak(c);
}

QString Printable(const QString& text, bool keepLineFeeds)
{
    QString printable;
    printable.reserve(text.size());
    // Walks UTF-16 code units; surrogates never fall in an escaped range, so characters outside
    // the BMP pass through whole.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // keepLineFeeds spares only "\n"; "\r" and "\t" are still escaped.
        if (NeedsEscape(c) && !(keepLineFeeds && c == u'\n'))
            printable += Escape(c);
        else
            printable += ch;
    }
    return printable;
}

}  // namespace

QString PrintableText(const QString& text)
{
    return Printable(text, false);
}

QString PrintableLines(const QString& text)
{
    return Printable(text, true);
}
