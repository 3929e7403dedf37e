// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <functional>

// The one way a worker hands something to the GUI thread (more exactly: to
// the thread `context` lives on). A worker that must wait for the request
// (a message box's answer) uses RunOnGuiThread of "common/GuiThread.h".
//
// Queues `request` to run on the context's thread and returns at once, also
// when called on that thread. A request whose context is gone by the time it
// would run (window closed) is dropped: destroyed without running, on the
// context's thread. False when the context is already gone.
bool PostToGuiThread(QObject* context, std::function<void()> request);
