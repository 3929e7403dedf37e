// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAccessible>

// What screen readers are told, in tests: the platform's accessibility is
// switched on (the offscreen platform keeps it off, so widgets would tell
// nothing) and every event goes to `handler` instead of a bridge.
// Returns the handler that was installed before.
QAccessible::UpdateHandler StartAccessibilityForTesting(QAccessible::UpdateHandler handler);
// Switches it off again and puts `previous` back.
void StopAccessibilityForTesting(QAccessible::UpdateHandler previous);
