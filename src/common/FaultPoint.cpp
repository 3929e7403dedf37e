// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FaultPoint.h"

#ifdef TRELLAN_FAULT_POINTS
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Ctrl-C, TERM or HUP waits for the process's own handler.
bool StopSignalPending()
{
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    return sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM) || sigismember(&pending, SIGHUP);
}

struct FaultPointSetting {
    std::string name;
    long hit = 1;
    bool kill = false;
    bool valid = false;
};

FaultPointSetting ReadSetting()
{
    FaultPointSetting s;
    const char* env = std::getenv("TRELLAN_FAULT_POINT");
    if (!env)
        return s;
    std::string text(env);
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return s;
    const std::string action = text.substr(colon + 1);
    std::string point = text.substr(0, colon);
    if (action != "kill" && action != "stop")
        return s;
    const auto hash = point.find('#');
    if (hash != std::string::npos) {
        s.hit = std::strtol(point.c_str() + hash + 1, nullptr, 10);
        point.resize(hash);
    }
    s.name = point;
    s.kill = action == "kill";
    s.valid = !s.name.empty() && s.hit >= 1;
    return s;
}

} // namespace

void FaultPoint(const char* name)
{
    static const FaultPointSetting setting = ReadSetting();
    static std::atomic<long> hits{0};
    if (!setting.valid || setting.name != name)
        return;
    if (hits.fetch_add(1) + 1 != setting.hit)
        return;
    if (setting.kill) {
        std::raise(SIGKILL);
        return;
    }
    std::fprintf(stderr, "fault point %s\n", name);
    std::fflush(stderr);
    std::raise(SIGSTOP);
    // A stop signal sent while the process stood is taken by its handler
    // before the run goes on, as if it had come at this very point.
    if (!StopSignalPending())
        return;
    for (int waited = 0; waited < 5000 && StopSignalPending(); ++waited)
        ::usleep(1000);
    ::usleep(50 * 1000);
}
#endif
