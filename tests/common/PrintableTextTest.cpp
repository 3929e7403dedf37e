// SPDX-License-Identifier: GPL-3.0-or-later
// Names from outside printed safely: controls escaped, readable text kept.
#include "common/PrintableText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char16_t* given;
    const char16_t* printed;
};

TEST(PrintableTextTest, ControlsAreEscapedAndReadableTextIsKept)
{
    const Case cases[] = {
        {u"Solo take", u"Solo take"},
        {u"Grüße 東京 ♫ \U0001F3B8", u"Grüße 東京 ♫ \U0001F3B8"},   // non-ASCII and a surrogate pair stay
        {u"a\nb\tc\rd", u"a\\nb\\tc\\rd"},                          // a fake row cannot start
        {u"\x1b[2J\x1b[Hx", u"\\x1b[2J\\x1b[Hx"},                   // nor clear the terminal
        {u"\x01\x7f\x85\x9b", u"\\x01\\x7f\\x85\\x9b"},             // C0, DEL, C1 (NEL, CSI)
        {u"ab\u202Ecd\u2066e\u2028f", u"ab\\u202ecd\\u2066e\\u2028f"},   // reordering and line breaks
        {u"back\\slash", u"back\\slash"},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintableText(QString::fromUtf16(c.given)), QString::fromUtf16(c.printed))
            << QString::fromUtf16(c.printed).toStdString();
}

}  // namespace
