#pragma once
// Control of the virtual pedal for tests that link it in place of hidapi.
// Settings carry the names of the environment variables without their
// PEDAL_SIM_ prefix (IDS, KEYS, VERSION, CHALLENGE, FAULTS, CLOCK, TRACE);
// see PedalSim.cpp for their forms.
#include <string>
#include <vector>

#define PEDAL_SIM_API __attribute__((visibility("default")))

namespace PedalSim {

// Back to the defaults, then the PEDAL_SIM_* environment; clears the trace
// and forgets the open devices' pending replies.
PEDAL_SIM_API void Reset();
// Changes one setting; false (and nothing changed) for an unknown name or a
// value of the wrong form.
PEDAL_SIM_API bool Set(const std::string& name, const std::string& value);
// Every trace line so far: "init", "exit", "open VVVV:PPPP present|absent",
// "close VVVV:PPPP", "write <hex bytes>", "read <hex bytes>", "read timeout",
// "read error", "write error", "note <text>".
PEDAL_SIM_API std::vector<std::string> Trace();

}  // namespace PedalSim
