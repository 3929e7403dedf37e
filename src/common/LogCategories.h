// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QLoggingCategory>

// The program's debug output, one category per subject, all off by default
// (QT_LOGGING_RULES="trellan.*.debug=true" turns them on).
Q_DECLARE_LOGGING_CATEGORY(lcLink)     // trellan.link: exchanges with the pedal
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)   // trellan.update: one line per firmware chunk written
Q_DECLARE_LOGGING_CATEGORY(lcRawHid)   // trellan.rawhid: the raw-HID update's reports
Q_DECLARE_LOGGING_CATEGORY(lcLibrary)  // trellan.library: bank folders the program could not make whole
