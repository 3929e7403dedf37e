// SPDX-License-Identifier: GPL-3.0-or-later
#include "pedal-sim/SimState.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace PedalSimDetail {

namespace {

// Lines beyond this cap are not kept in memory but still go to the trace file.
constexpr std::size_t kTraceLimit = 100000;  // lines kept in memory
// TRACE first, so that the trace file sees everything after it.
constexpr std::array<const char*, 9> kSettingNames{"TRACE", "IDS", "DENIED", "KEYS", "VERSION",
                                                   "CHALLENGE", "FAULTS", "CLOCK", "LATENCY"};

// Opened for appending by the TRACE setting and closed by ResetLocked; written only from
// TraceLocked.
std::ofstream g_traceFile;

// Looks for pedal-keys.conf beside the running executable, found through /proc/self/exe. readlink
// does not terminate the string, hence the explicit length n. If readlink fails, the bare name is
// used relative to the working directory. "/opt/x/sim" gives "/opt/x/pedal-keys.conf".
std::string ProgramKeysPath()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "pedal-keys.conf";
    std::string path(exe, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "pedal-keys.conf";
}

// A failed read clears keys, so older keys never outlive a bad file, and keysError holds the
// reason.
void LoadKeysLocked(const std::string& path)
{
    CConfig& config = State().config;
    CSimKeys keys;
    std::string error;
    if (ReadSimKeys(path, keys, error)) {
        config.keys = keys;
        config.keysError.clear();
    } else {
        config.keys.reset();
        config.keysError = error;
    }
}

// The steady clock, so wall-clock changes never move the pedal's time.
long RealNowUs()
{
    using namespace std::chrono;
    return static_cast<long>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Two lowercase digits per byte with single spaces between, e.g. {0x0D, 0x0A} gives "0d 0a"; zero
// length gives "".
std::string Hex(const std::uint8_t* data, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

CSimState& State()
{
    static CSimState state;
    return state;
}

// The first caller applies defaults and the environment before anyone reads the state. The lock
// moves out to the caller.
std::unique_lock<std::mutex> Configured()
{
    std::unique_lock lock(State().mutex);
    if (!State().configured)
        ResetLocked();
    return lock;
}

void AdoptImageVersionLocked()
{
    static const std::string kTag = "firmware-version ";
    const std::vector<std::uint8_t>& image = State().lastImage;
    // Up to 11 digits or dots are taken after the tag, enough for "255.255.255". ParseVersion then
    // decides whether the text is a version at all.
    const auto at = std::search(image.begin(), image.end(), kTag.begin(), kTag.end());
    if (at == image.end())
        return;
    std::string text;
    for (auto c = at + std::ptrdiff_t(kTag.size()); c != image.end() && (std::isdigit(*c) || *c == '.') && text.size() < 11; ++c)
        text += char(*c);
    if (std::array<std::uint8_t, 3> version{}; ParseVersion(text, version)) {
        State().config.version = version;
        TraceLocked("note firmware version now " + text);
    }
}

// endl flushes each line, so the file is current even if the process ends abruptly.
void TraceLocked(const std::string& line)
{
    auto& trace = State().trace;
    if (trace.size() < kTraceLimit)
        trace.push_back(line);
    if (g_traceFile.is_open())
        g_traceFile << line << std::endl;
}

bool SetLocked(const std::string& name, const std::string& value)
{
    CSimState& state = State();
    // Changes go into a copy, so a bad value leaves the current settings whole.
    CConfig next = state.config;
    bool valid = true;
    if (name == "IDS")
        valid = ParseIds(value, next.ids);
    else if (name == "DENIED")
        valid = ParseIds(value, next.denied);
    else if (name == "VERSION")
        valid = ParseVersion(value, next.version);
    else if (name == "CHALLENGE")
        valid = ParseChallenge(value, next.challenge);
    else if (name == "FAULTS") {
        valid = ParseFaults(value, next.faults);
        // Counts restart only when new faults are accepted, so ordinals count from the new list.
        if (valid)
            state.requestCounts.clear();
    } else if (name == "LATENCY")
        valid = ParseLatency(value, next.latencyUs);
    else if (name == "CLOCK") {
        valid = value == "real" || value == "virtual";
        next.virtualClock = value == "virtual";
    } else if (name == "KEYS") {
        // Always succeeds; a failed read shows in keysError instead.
        LoadKeysLocked(value);
        return true;
    } else if (name == "TRACE") {
        g_traceFile.close();
        g_traceFile.open(value, std::ios::app);
        return g_traceFile.is_open();
    } else
        valid = false;
    if (valid)
        state.config = std::move(next);
    return valid;
}

// Handles stay open but lose their queued replies. Program-side keys load before the environment,
// so PEDAL_SIM_KEYS can replace them. Wrong environment values are reported and skipped.
void ResetLocked()
{
    CSimState& state = State();
    state.config = CConfig{};
    state.trace.clear();
    state.pedals.clear();
    state.requestCounts.clear();
    state.lastImage.clear();
    g_traceFile.close();
    for (hid_device_* handle : state.handles) {
        handle->replies.clear();
        handle->endlessNonMatching = false;
    }
    LoadKeysLocked(ProgramKeysPath());
    for (const char* name : kSettingNames) {
        const char* value = std::getenv((std::string("PEDAL_SIM_") + name).c_str());
        if (value && !SetLocked(name, value))
            std::fprintf(stderr, "pedal-sim: PEDAL_SIM_%s has a wrong form; ignored\n", name);
    }
    state.configured = true;
}

// The pedal is created with its id on first mention; later calls return the same entry.
CSimPedal& PedalLocked(CSimId id)
{
    auto [it, added] = State().pedals.try_emplace(id);
    if (added)
        it->second.id = id;
    return it->second;
}

// A configured id counts as present until its pedal is unplugged, including a pedal never used
// yet.
bool PresentLocked(CSimId id)
{
    const auto& ids = State().config.ids;
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        return false;
    const auto it = State().pedals.find(id);
    return it == State().pedals.end() || !it->second.unplugged;
}

long NowUsLocked()
{
    return State().config.virtualClock ? State().virtualNowUs : RealNowUs();
}

void PassLocked(std::unique_lock<std::mutex>& lock, long us)
{
    PassUntilLocked(lock, NowUsLocked() + us);
}

void PassUntilLocked(std::unique_lock<std::mutex>& lock, long atUs)
{
    CSimState& state = State();
    if (state.config.virtualClock) {
        // The virtual clock only moves forward.
        state.virtualNowUs = std::max(state.virtualNowUs, atUs);
        return;
    }
    // Released while waiting, so other threads can use the state meanwhile.
    lock.unlock();
    // Sleep most of the way, then yield until the moment: a plain sleep
    // overshoots by tens of microseconds, which a benchmark of many short
    // replies would add up.
    constexpr long kSpinUs = 150;
    if (const long left = atUs - RealNowUs(); left > kSpinUs)
        std::this_thread::sleep_for(std::chrono::microseconds(left - kSpinUs));
    while (RealNowUs() < atUs)
        std::this_thread::yield();
    lock.lock();
}

// The key joins target and code: Code 0x3A gives "0:58". Counting comes before matching, so the
// first request has count 1 and meets ordinal 1. code only matters for ETarget::Code.
std::vector<CFault> FaultsForLocked(ETarget target, std::uint8_t code)
{
    CSimState& state = State();
    const std::string key = std::to_string(static_cast<int>(target)) + ":" + std::to_string(code);
    const int count = ++state.requestCounts[key];
    std::vector<CFault> faults;
    for (const CFault& fault : state.config.faults)
        if (fault.target == target && (target != ETarget::Code || fault.code == code)
            && (fault.ordinal == 0 || fault.ordinal == count))
            faults.push_back(fault);
    return faults;
}

}  // namespace PedalSimDetail
