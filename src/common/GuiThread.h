// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/GuiHandoff.h"

#include <QObject>
#include <functional>

// The one way for a worker to touch widgets: runs `request` on the GUI thread
// and waits for it to finish. Called on the GUI thread it runs the request at
// once. A request whose context object is gone (window closed) is dropped and
// the call returns false. Built on PostToGuiThread, which hands a request
// over without waiting.
bool RunOnGuiThread(QObject* context, const std::function<void()>& request);
