// The virtual pedal: the hidapi functions the program calls, answering as a
// pedal of kind 1, 2 or 3 would on the command channel. Linked into tests in
// place of hidapi, or preloaded into the real programs.
//
// Settings (environment PEDAL_SIM_<NAME>, or PedalSim::Set(NAME, value)):
//   IDS        USB ids present, in hidapi's listing order: "84fe:0017" (default),
//              "0416:5020,84fe:0018", ... or "none"
//   KEYS       keys file the pedal checks the handshake and tokens against
//              (default: pedal-keys.conf beside the running program)
//   VERSION    firmware version bytes "a.b.c" (default 1.0.12)
//   CHALLENGE  the three challenge fields "c0,c1,c2" in hex
//   FAULTS     per command code: "CODE:KIND,..." with KIND one of silent,
//              wrong-code, short, read-error, write-error, bad-checksum,
//              delay=MS (the reply comes MS milliseconds late)
//   CLOCK      "real" (default: waits really pass) or "virtual" (a reply is
//              in time when its delay is at most the read's wait; nothing sleeps)
//   TRACE      file that receives every trace line (see PedalSim.h)
#pragma GCC visibility push(default)
#include <hidapi/hidapi.h>
#pragma GCC visibility pop

#include "pedal-sim/PedalSim.h"

#include "link/PedalFrame.h"
#include "link/PedalKeys.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint8_t kRejectCode = 0xEE;
constexpr std::size_t kShortReplyLength = 8;
constexpr std::size_t kTraceLimit = 100000;  // lines kept in memory
// TRACE first, so that the trace file sees everything after it.
constexpr std::array<const char*, 7> kSettingNames{"TRACE", "IDS", "KEYS", "VERSION",
                                                   "CHALLENGE", "FAULTS", "CLOCK"};

enum class CFaultKind { Silent, WrongCode, Short, ReadError, WriteError, BadChecksum, Delay };

struct CFault {
    CFaultKind kind;
    int delayMs = 0;
};

struct CSimId {
    std::uint16_t vendor;
    std::uint16_t product;
    bool operator==(const CSimId&) const = default;
};

struct CConfig {
    std::vector<CSimId> ids{{0x84FE, 0x0017}};
    std::optional<CPedalKeys> keys;
    std::string keysError;  // why keys is empty
    std::array<std::uint8_t, 3> version{1, 0, 12};
    std::array<std::uint32_t, 3> challenge{0x1A2B3C4D, 0x5E6F7081, 0x92A3B4C5};
    std::multimap<std::uint8_t, CFault> faults;
    bool virtualClock = false;
};

constexpr std::array<std::uint8_t, kDeviceValueSize> kDeviceValue{
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};

struct CPendingReply {
    CPedalReply bytes{};
    std::size_t length = kFrameSize;
    int delayMs = 0;
    bool readError = false;
};

}  // namespace

struct hid_device_ {
    CSimId id;
    std::deque<CPendingReply> replies;
    bool challenged = false;
};

namespace {

std::mutex g_mutex;
bool g_configured = false;
CConfig g_config;
std::vector<std::string> g_trace;
std::ofstream g_traceFile;
std::set<hid_device*> g_devices;
thread_local std::wstring t_error;

std::string Hex(const std::uint8_t* data, std::size_t length)
{
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", data[i]);
        text += byte;
    }
    return text;
}

std::string IdText(CSimId id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", id.vendor, id.product);
    return text;
}

void TraceLocked(const std::string& line)
{
    if (g_trace.size() < kTraceLimit)
        g_trace.push_back(line);
    if (g_traceFile.is_open())
        g_traceFile << line << std::endl;
}

// ---- settings -------------------------------------------------------------

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (end > start)
            items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

bool ParseNumber(const std::string& text, int base, unsigned long max, unsigned long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, base);
    return errno == 0 && *end == '\0' && value <= max && text[0] != '-';
}

bool ParseIds(const std::string& text, std::vector<CSimId>& ids)
{
    ids.clear();
    if (text == "none")
        return true;
    for (const auto& item : SplitList(text)) {
        const std::size_t colon = item.find(':');
        unsigned long vendor = 0, product = 0;
        if (colon == std::string::npos || !ParseNumber(item.substr(0, colon), 16, 0xFFFF, vendor)
            || !ParseNumber(item.substr(colon + 1), 16, 0xFFFF, product))
            return false;
        ids.push_back({static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)});
    }
    return true;
}

bool ParseVersion(const std::string& text, std::array<std::uint8_t, 3>& version)
{
    std::string parts = text;
    std::replace(parts.begin(), parts.end(), '.', ',');
    const auto items = SplitList(parts);
    if (items.size() != 3 || std::count(text.begin(), text.end(), '.') != 2)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned long v = 0;
        if (!ParseNumber(items[i], 10, 255, v))
            return false;
        version[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

bool ParseChallenge(const std::string& text, std::array<std::uint32_t, 3>& challenge)
{
    const auto items = SplitList(text);
    if (items.size() != 3)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        unsigned long v = 0;
        if (!ParseNumber(items[i], 16, 0xFFFFFFFFul, v))
            return false;
        challenge[i] = static_cast<std::uint32_t>(v);
    }
    return true;
}

bool ParseFault(const std::string& kind, CFault& fault)
{
    static const std::map<std::string, CFaultKind> kinds{
        {"silent", CFaultKind::Silent},           {"wrong-code", CFaultKind::WrongCode},
        {"short", CFaultKind::Short},             {"read-error", CFaultKind::ReadError},
        {"write-error", CFaultKind::WriteError}, {"bad-checksum", CFaultKind::BadChecksum}};
    if (kind.rfind("delay=", 0) == 0) {
        unsigned long ms = 0;
        if (!ParseNumber(kind.substr(6), 10, 600000, ms))
            return false;
        fault = {CFaultKind::Delay, static_cast<int>(ms)};
        return true;
    }
    const auto it = kinds.find(kind);
    if (it == kinds.end())
        return false;
    fault = {it->second, 0};
    return true;
}

bool ParseFaults(const std::string& text, std::multimap<std::uint8_t, CFault>& faults)
{
    faults.clear();
    for (const auto& item : SplitList(text)) {
        const std::size_t colon = item.find(':');
        unsigned long code = 0;
        CFault fault{};
        if (colon == std::string::npos || !ParseNumber(item.substr(0, colon), 16, 0xFF, code)
            || !ParseFault(item.substr(colon + 1), fault))
            return false;
        faults.emplace(static_cast<std::uint8_t>(code), fault);
    }
    return true;
}

std::string ProgramKeysPath()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "pedal-keys.conf";
    std::string path(exe, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "pedal-keys.conf";
}

void LoadKeysLocked(const std::string& path)
{
    CPedalKeys keys;
    std::string error;
    if (LoadPedalKeys(path, keys, error)) {
        g_config.keys = std::move(keys);
        g_config.keysError.clear();
    } else {
        g_config.keys.reset();
        g_config.keysError = error;
    }
}

bool SetLocked(const std::string& name, const std::string& value)
{
    CConfig next = g_config;
    bool valid = true;
    if (name == "IDS")
        valid = ParseIds(value, next.ids);
    else if (name == "VERSION")
        valid = ParseVersion(value, next.version);
    else if (name == "CHALLENGE")
        valid = ParseChallenge(value, next.challenge);
    else if (name == "FAULTS")
        valid = ParseFaults(value, next.faults);
    else if (name == "CLOCK") {
        valid = value == "real" || value == "virtual";
        next.virtualClock = value == "virtual";
    } else if (name == "KEYS") {
        LoadKeysLocked(value);
        return true;
    } else if (name == "TRACE") {
        g_traceFile.close();
        g_traceFile.open(value, std::ios::app);
        return g_traceFile.is_open();
    } else
        valid = false;
    if (valid)
        g_config = std::move(next);
    return valid;
}

void ResetLocked()
{
    g_config = CConfig{};
    g_trace.clear();
    g_traceFile.close();
    for (hid_device* device : g_devices) {
        device->replies.clear();
        device->challenged = false;
    }
    LoadKeysLocked(ProgramKeysPath());
    for (const char* name : kSettingNames) {
        const char* value = std::getenv((std::string("PEDAL_SIM_") + name).c_str());
        if (value && !SetLocked(name, value))
            std::fprintf(stderr, "pedal-sim: PEDAL_SIM_%s has a wrong form; ignored\n", name);
    }
    g_configured = true;
}

std::unique_lock<std::mutex> Configured()
{
    std::unique_lock lock(g_mutex);
    if (!g_configured)
        ResetLocked();
    return lock;
}

// ---- the pedal --------------------------------------------------------------

CPendingReply Reply(std::uint8_t code)
{
    CPendingReply reply;
    reply.bytes[0] = code;
    return reply;
}

bool TextFieldIs(const CPedalFrame& frame, std::size_t offset, std::size_t size, std::string_view text)
{
    for (std::size_t i = 0; i < size; ++i) {
        const auto expected = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
        if (frame[offset + i] != expected)
            return false;
    }
    return true;
}

// The pedal's answer to a well-formed frame; nothing for send-only commands.
std::optional<CPendingReply> Respond(hid_device* device, const CPedalFrame& frame)
{
    const auto& keys = g_config.keys;
    switch (frame[0]) {
    case 0x01: {  // request challenge: the token must match
        if (!keys) {
            TraceLocked("note challenge refused: " + g_config.keysError);
            return Reply(kRejectCode);
        }
        const CHandshakeToken token = HandshakeToken(*keys);
        if (!std::equal(token.begin(), token.end(), frame.begin() + kPayloadOffset))
            return Reply(kRejectCode);
        CPendingReply reply = Reply(0x05);
        for (std::size_t f = 0; f < 3; ++f)
            for (std::size_t i = 0; i < 4; ++i)
                reply.bytes[2 + 4 * f + i] = static_cast<std::uint8_t>(g_config.challenge[f] >> (8 * i));
        device->challenged = true;
        return reply;
    }
    case 0x03:
        if (frame[1] == PedalCommands::kWriteChunk.lengthByte)
            return Reply(PedalCommands::kWriteChunk.replyCode);
        {  // answer challenge, big-endian
            const std::uint32_t answer = (std::uint32_t{frame[2]} << 24) | (std::uint32_t{frame[3]} << 16)
                                         | (std::uint32_t{frame[4]} << 8) | frame[5];
            const auto& c = g_config.challenge;
            const bool right = keys && device->challenged && answer == HandshakeAnswer(*keys, c[0], c[1], c[2]);
            device->challenged = false;
            return Reply(right ? 0x04 : kRejectCode);
        }
    case 0x07: {
        CPendingReply reply = Reply(0x08);
        reply.bytes[1] = 0x09;
        std::copy(g_config.version.begin(), g_config.version.end(), reply.bytes.begin() + 3);
        return reply;
    }
    case 0x13: {
        const bool right = keys && frame[2] == kModelFieldSize && TextFieldIs(frame, 3, kModelFieldSize, kModelField)
                           && TextFieldIs(frame, 3 + kModelFieldSize, kUpdateAccessTokenLength + 1,
                                          keys->updateAccessToken);
        return Reply(right ? 0x14 : kRejectCode);
    }
    case 0x06:
        return Reply(0x09);
    case 0x11: {
        CPendingReply reply = Reply(0x12);
        std::copy(kDeviceValue.begin(), kDeviceValue.end(), reply.bytes.begin() + 2);
        return reply;
    }
    case 0x0D:
        return Reply(std::equal(kDeviceValue.begin(), kDeviceValue.end(), frame.begin() + 2) ? 0x10 : kRejectCode);
    default:  // 0x09, 0x0E, 0x0F, 0x0C and unknown codes: no reply
        return std::nullopt;
    }
}

void ApplyFault(const CFault& fault, CPendingReply& reply)
{
    switch (fault.kind) {
    case CFaultKind::WrongCode: reply.bytes[0] = kRejectCode; SetChecksum(reply.bytes); break;
    case CFaultKind::BadChecksum: reply.bytes[kChecksumOffset] ^= 0xFF; break;
    case CFaultKind::Short: reply.length = kShortReplyLength; break;
    case CFaultKind::ReadError: reply.readError = true; break;
    case CFaultKind::Delay: reply.delayMs = fault.delayMs; break;
    case CFaultKind::Silent:
    case CFaultKind::WriteError: break;
    }
}

bool HasFault(std::uint8_t code, CFaultKind kind)
{
    const auto [first, last] = g_config.faults.equal_range(code);
    return std::any_of(first, last, [&](const auto& entry) { return entry.second.kind == kind; });
}

void SleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int Fail(const wchar_t* text)
{
    t_error = text;
    return -1;
}

}  // namespace

// ---- control API ----------------------------------------------------------

namespace PedalSim {

void Reset()
{
    std::lock_guard lock(g_mutex);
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
    return g_trace;
}

}  // namespace PedalSim

// ---- hidapi ---------------------------------------------------------------

extern "C" {

int hid_init(void)
{
    auto lock = Configured();
    TraceLocked("init");
    return 0;
}

int hid_exit(void)
{
    auto lock = Configured();
    TraceLocked("exit");
    return 0;
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t*)
{
    auto lock = Configured();
    const CSimId id{vendor_id, product_id};
    const bool present = std::find(g_config.ids.begin(), g_config.ids.end(), id) != g_config.ids.end();
    TraceLocked("open " + IdText(id) + (present ? " present" : " absent"));
    if (!present) {
        t_error = L"no such device";
        return nullptr;
    }
    auto* device = new hid_device{id, {}, false};
    g_devices.insert(device);
    return device;
}

void hid_close(hid_device* device)
{
    if (!device)
        return;
    auto lock = Configured();
    TraceLocked("close " + IdText(device->id));
    g_devices.erase(device);
    delete device;
}

int hid_write(hid_device* device, const unsigned char* data, size_t length)
{
    auto lock = Configured();
    if (!device || !data || length == 0)
        return Fail(L"bad arguments");
    TraceLocked("write " + Hex(data, length));
    CPedalFrame frame{};
    std::copy_n(data + 1, std::min(length - 1, kFrameSize), frame.begin());
    if (HasFault(frame[0], CFaultKind::WriteError)) {
        TraceLocked("write error");
        return Fail(L"write refused");
    }
    // A pedal ignores reports that are not a well-formed frame.
    if (length != kReportSize || data[0] != 0 || !ChecksumHolds(frame)) {
        TraceLocked("note ignored: not a well-formed frame");
        return static_cast<int>(length);
    }
    auto reply = Respond(device, frame);
    if (!reply)
        return static_cast<int>(length);
    SetChecksum(reply->bytes);
    const auto [first, last] = g_config.faults.equal_range(frame[0]);
    bool silent = false;
    for (auto it = first; it != last; ++it) {
        silent = silent || it->second.kind == CFaultKind::Silent;
        ApplyFault(it->second, *reply);
    }
    if (!silent)
        device->replies.push_back(*reply);
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds)
{
    auto lock = Configured();
    if (!device || !data)
        return Fail(L"bad arguments");
    const bool sleeps = !g_config.virtualClock;
    if (device->replies.empty()) {
        if (milliseconds < 0) {
            TraceLocked("read error");
            return Fail(L"blocking read with no reply ever coming");
        }
        TraceLocked("read timeout");
        lock.unlock();
        if (sleeps)
            SleepMs(milliseconds);
        return 0;
    }
    CPendingReply& front = device->replies.front();
    if (front.readError) {
        device->replies.pop_front();
        TraceLocked("read error");
        return Fail(L"read failed");
    }
    if (milliseconds >= 0 && front.delayMs > milliseconds) {
        // Not in time: the reply stays queued for a later read.
        front.delayMs -= milliseconds;
        TraceLocked("read timeout");
        lock.unlock();
        if (sleeps)
            SleepMs(milliseconds);
        return 0;
    }
    const CPendingReply reply = front;
    device->replies.pop_front();
    const std::size_t n = std::min(length, reply.length);
    std::copy_n(reply.bytes.begin(), n, data);
    TraceLocked("read " + Hex(data, n));
    lock.unlock();
    if (sleeps)
        SleepMs(reply.delayMs);
    return static_cast<int>(n);
}

int hid_read(hid_device* device, unsigned char* data, size_t length)
{
    return hid_read_timeout(device, data, length, -1);
}

int hid_set_nonblocking(hid_device*, int)
{
    return 0;
}

const wchar_t* hid_error(hid_device*)
{
    return t_error.empty() ? L"Success" : t_error.c_str();
}

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    auto lock = Configured();
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const CSimId& id : g_config.ids) {
        if ((vendor_id && vendor_id != id.vendor) || (product_id && product_id != id.product))
            continue;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(("pedal-sim:" + IdText(id)).c_str());
        info->vendor_id = id.vendor;
        info->product_id = id.product;
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    return head;
}

void hid_free_enumeration(struct hid_device_info* devices)
{
    while (devices) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices);
        devices = next;
    }
}

}  // extern "C"
