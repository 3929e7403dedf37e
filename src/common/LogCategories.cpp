// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/LogCategories.h"

// The QtWarningMsg threshold keeps debug and info output off until logging rules enable it.
Q_LOGGING_CATEGORY(lcLink, "trellan.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "trellan.update", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRawHid, "trellan.rawhid", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLibrary, "trellan.library", QtWarningMsg)
