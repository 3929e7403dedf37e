// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Text from outside (a loop's name file, a file or folder name, an argument)
// as it may be printed on a terminal or written into the log: control
// characters and the characters that reorder or break lines are shown as
// escapes, so that a name can neither start a fake row nor drive the
// terminal. "\n", "\r", "\t" for those three, "\xHH" for the other C0
// controls, DEL and the C1 controls, "\uHHHH" for the rest (U+2028, U+2029,
// the bidirectional embeddings, overrides and isolates). Every other
// character, non-ASCII letters included, stays as it is.
QString PrintableText(const QString& text);
// The same for a message of several lines: its line feeds stay.
QString PrintableLines(const QString& text);
