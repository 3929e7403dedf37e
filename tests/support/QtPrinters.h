// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Readable GoogleTest output for Qt values.
#include <QByteArray>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << "bytes(" << bytes.size() << ") " << bytes.toHex(' ').toStdString();
}
