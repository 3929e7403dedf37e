// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Start-up measurement hooks for the benchmark and the smoke run, off unless
// the environment asks for them:
//   TRELLAN_REPORT_FIRST_PAINT=1     prints the time to the first paint
//   TRELLAN_EXIT_AFTER_FIRST_PAINT=1 prints it and then closes the window
// The line reads "first paint: <ms since main> ms since main, <ms> ms since
// process start, <ms> ms of GUI-thread CPU since main" (the processor time the
// GUI thread has used since main() began).

// Notes the time main() began; call it first in main.
void MarkMainStart();
// Call from the window's paint handler; acts on the first call only.
void NotifyFirstPaint(QWidget* window);
