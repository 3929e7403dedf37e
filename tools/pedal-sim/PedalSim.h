// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Control of the virtual pedal for tests and benchmarks that link it in place
// of hidapi. Settings carry the names of the environment variables without
// their PEDAL_SIM_ prefix:
//   IDS        USB ids present, in hidapi's listing order: "84fe:0017" (default),
//              "0416:5020,84fe:0018", ... or "none"
//   DENIED     ids among IDS that are listed but whose node this user may not
//              open: hid_open fails with "Permission denied" (default "none")
//   KEYS       keys file the pedal checks tokens, answer and unlock value
//              against (default: pedal-keys.conf beside the running program)
//   VERSION    firmware version bytes "a.b.c" (default 1.0.12); an update whose
//              image holds "firmware-version a.b.c" changes it to that
//   CHALLENGE  the three challenge fields "c0,c1,c2" in hex
//   FAULTS     "TARGET:KIND,..." where TARGET is a command code in hex or one
//              of wake, unlock1, unlock2, data, check (the raw-HID update),
//              optionally with "#N" for the Nth such request only; KIND is
//              silent, wrong-code, short, read-error, write-error,
//              bad-checksum, delay=MS, unplug (the pedal goes away at that
//              request), wrong-ack, match-on=K (unlock: the Kth reply
//              matches), never-match, reject (check: CRC refused)
//   CLOCK      "real" (default: waits really pass) or "virtual" (nothing
//              sleeps; a reply is in time when it is due within the read's wait)
//   LATENCY    every reply comes this long after its request: "MS" or "Nus"
//   TRACE      file that receives every trace line
#include <cstdint>
#include <string>
#include <vector>

#define PEDAL_SIM_API __attribute__((visibility("default")))

namespace PedalSim {

// Back to the defaults, then the PEDAL_SIM_* environment; clears the trace,
// forgets what the pedals received and the open handles' pending replies.
PEDAL_SIM_API void Reset();
// Changes one setting; false (and nothing changed) for an unknown name or a
// value of the wrong form.
PEDAL_SIM_API bool Set(const std::string& name, const std::string& value);
// Every trace line so far: "init", "exit", "open VVVV:PPPP present|absent",
// "close VVVV:PPPP", "write <hex bytes>", "read <hex bytes>", "read timeout",
// "read error", "write error", "pause MS", "note <text>".
PEDAL_SIM_API std::vector<std::string> Trace();
// A pause of the program's own (the update's fixed waits): sleeps on the
// real clock, moves the virtual one; traced as "pause MS".
PEDAL_SIM_API void Pause(int milliseconds);
// The pedal's clock in milliseconds (virtual: the waits so far).
PEDAL_SIM_API double NowMs();
// The image the last update left in a pedal: the chunks by address (after
// "finish update") or the raw-HID packets' bytes (after the check packet).
PEDAL_SIM_API std::vector<std::uint8_t> WrittenImage();

}  // namespace PedalSim
