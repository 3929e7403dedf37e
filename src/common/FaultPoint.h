// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Named points in the writes to the pedal's volume (and in other long runs)
// where a fault test can stop or kill the process at an exact step.
//
// Compiled in only when TRELLAN_FAULT_POINTS is defined (builds with tests);
// otherwise every call is an empty inline function.
//
// The environment variable TRELLAN_FAULT_POINT selects one point:
//   NAME[#N]:ACTION
// NAME is the point's name, N the hit that triggers (1 = the first, default),
// ACTION is "kill" (the process sends itself SIGKILL, as `kill -9` would) or
// "stop" (it writes "fault point NAME\n" to stderr and sends itself SIGSTOP;
// the test continues it with SIGCONT after doing what it needs, e.g. an
// unmount; an INT, TERM or HUP sent meanwhile is taken by the process's
// handler before it goes on). Any other text is ignored.
#ifdef TRELLAN_FAULT_POINTS
void FaultPoint(const char* name);
#else
inline void FaultPoint(const char*) {}
#endif
