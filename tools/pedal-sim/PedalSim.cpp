// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual pedal's control API.
#include "pedal-sim/PedalSim.h"

#include "pedal-sim/SimState.h"

using namespace PedalSimDetail;

namespace PedalSim {

void Reset()
{
    // Reset locks the mutex itself, where every other call here goes through Configured.
    std::lock_guard lock(State().mutex);
    ResetLocked();
}

bool Set(const std::string& name, const std::string& value)
{
    auto lock = Configured();
    return SetLocked(name, value);
}

std::vector<std::string> Trace()
{
    auto lock = Configured();
    return State().trace;
}

void Pause(int milliseconds)
{
    auto lock = Configured();
    TraceLocked("pause " + std::to_string(milliseconds));
    // The clock counts microseconds, hence the factor 1000; the trace line is written before the
    // time passes.
    PassLocked(lock, milliseconds * 1000L);
}

double NowMs()
{
    auto lock = Configured();
    return NowUsLocked() / 1000.0;
}

std::vector<std::uint8_t> WrittenImage()
{
    auto lock = Configured();
    return State().lastImage;
}

}  // namespace PedalSim
