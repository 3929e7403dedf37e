// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The virtual pedal's state: its settings, the pedals present with what they
// have received, the open handles with their queued replies, the clock and
// the trace. One mutex guards all of it.
#include "pedal-sim/SimBytes.h"
#include "pedal-sim/SimSettings.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace PedalSimDetail {

// One input report on its way to the program.
struct CPendingReply {
    std::array<std::uint8_t, kFrameBytes> bytes{};
    std::size_t length = kFrameBytes;
    long readyAtUs = 0;     // on the pedal's clock
    bool readError = false;
};

// A pedal as a USB device: what it has been told so far. It outlives the
// handles opened on it; Reset forgets it.
struct CSimPedal {
    CSimId id;
    bool unplugged = false;
    // command channel
    bool challenged = false;
    bool updateMode = false;
    bool erased = false;
    std::map<std::uint32_t, std::array<std::uint8_t, 20>> chunks;  // by address
    // raw HID
    int unlockStep = 0;           // 0 locked, 1 after the first step, 2 unlocked
    std::uint16_t nextPacket = 0;
    std::vector<std::uint8_t> rawImage;
    long wokenAtUs = -1;          // when the wake command came; -1 never
    long restartedUntilUs = 0;    // a restarting pedal neither answers nor opens before this
};

// The result of one request as its responder decides it.
struct CAnswer {
    bool reply = false;                 // false: the request is send-only or ignored
    std::array<std::uint8_t, kFrameBytes> bytes{};
    int extraReplies = 0;               // raw unlock: non-matching replies before this one
    bool endless = false;               // raw unlock: non-matching replies for ever
};

}  // namespace PedalSimDetail

// An open handle, as hidapi hands it out.
struct hid_device_ {
    PedalSimDetail::CSimId id;
    std::deque<PedalSimDetail::CPendingReply> replies;
    bool endlessNonMatching = false;    // raw unlock that never matches
};

namespace PedalSimDetail {

struct CSimState {
    std::mutex mutex;
    bool configured = false;
    CConfig config;
    std::vector<std::string> trace;
    std::map<CSimId, CSimPedal> pedals;
    std::set<hid_device_*> handles;
    std::map<std::string, int> requestCounts;   // per fault target, since the faults were set
    long virtualNowUs = 0;
    std::vector<std::uint8_t> lastImage;        // what the last update wrote
};

CSimState& State();
// Locks the state, reading the settings first when nothing has yet.
std::unique_lock<std::mutex> Configured();
void ResetLocked();
bool SetLocked(const std::string& name, const std::string& value);
void TraceLocked(const std::string& line);
// An update ended with lastImage in the pedal: an image holding the text
// "firmware-version a.b.c" makes the pedal answer that version from now on
// (the demo's firmware carries one); any other leaves the version as it was.
void AdoptImageVersionLocked();
CSimPedal& PedalLocked(CSimId id);
bool PresentLocked(CSimId id);

// The pedal's clock in microseconds: the real monotonic clock, or the
// virtual one that only waits move.
long NowUsLocked();
// Lets `us` pass: sleeps (lock released) on the real clock, moves the
// virtual one. The lock is held again on return.
void PassLocked(std::unique_lock<std::mutex>& lock, long us);
// Until the clock reads `atUs`.
void PassUntilLocked(std::unique_lock<std::mutex>& lock, long atUs);

// The faults of the current request of target: counts it, then returns the
// faults aimed at every request of the target or at this one.
std::vector<CFault> FaultsForLocked(ETarget target, std::uint8_t code);

}  // namespace PedalSimDetail
