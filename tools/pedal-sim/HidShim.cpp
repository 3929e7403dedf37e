// SPDX-License-Identifier: GPL-3.0-or-later
// The hidapi functions the program calls, served by the virtual pedal.
// Input reports go to every handle open on the pedal, as hidraw hands them out.
#pragma GCC visibility push(default)
#include <hidapi/hidapi.h>
#pragma GCC visibility pop

#include "pedal-sim/Responders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace PedalSimDetail;

namespace {

// A Short fault cuts a reply to this length, so a read then returns at most 8 bytes.
constexpr std::size_t kShortReplyLength = 8;
// Past this many queued reports, Deliver drops the oldest ones.
constexpr std::size_t kQueueLimit = 4096;   // reports kept per handle that nobody reads
// The error text is per thread; Fail sets it and returns -1, hidapi's value for failure.
thread_local std::wstring t_error;

int Fail(const wchar_t* text)
{
    t_error = text;
    return -1;
}

bool Has(const std::vector<CFault>& faults, EFaultKind kind)
{
    return std::any_of(faults.begin(), faults.end(), [&](const CFault& f) { return f.kind == kind; });
}

// Present and not inside a restart; a pedal with no entry in pedals yet counts as not restarting.
bool Openable(CSimId id)
{
    if (!PresentLocked(id))
        return false;
    const auto it = State().pedals.find(id);
    return it == State().pedals.end() || NowUsLocked() >= it->second.restartedUntilUs;
}

bool Denied(CSimId id)
{
    const auto& denied = State().config.denied;
    return std::find(denied.begin(), denied.end(), id) != denied.end();
}

std::string PathOf(CSimId id)
{
    return "pedal-sim:" + IdText(id);
}

// Denial is only checked for a present pedal, so a denied pedal that is absent reports "no such
// device".
hid_device* OpenLocked(CSimId id)
{
    const bool present = Openable(id);
    if (present && Denied(id)) {
        TraceLocked("open " + IdText(id) + " denied");
        // hidapi's words for a node the user may not open
        const std::string text = "Failed to open a device with path '" + PathOf(id) + "': Permission denied";
        t_error.assign(text.begin(), text.end());
        return nullptr;
    }
    TraceLocked("open " + IdText(id) + (present ? " present" : " absent"));
    if (!present) {
        t_error = L"no such device";
        return nullptr;
    }
    // The handle stays in handles, where Deliver finds it, until hid_close removes and deletes it.
    auto* device = new hid_device{id, {}, false};
    State().handles.insert(device);
    return device;
}

// Every handle open on the same pedal gets its own copy. With answer.extraReplies 2 (match-on=3),
// each queue gets two non-matching unlock replies and then the real one.
void Deliver(CSimId id, const CPendingReply& reply, const CAnswer& answer)
{
    for (hid_device* handle : State().handles) {
        if (!(handle->id == id))
            continue;
        CPendingReply other = reply;
        other.bytes = NonMatchingUnlockReply();
        for (int i = 0; i < answer.extraReplies; ++i)
            handle->replies.push_back(other);
        handle->replies.push_back(reply);
        handle->endlessNonMatching = answer.endless;
        while (handle->replies.size() > kQueueLimit)
            handle->replies.pop_front();
    }
}

// Shapes the reply by the faults that every request can meet.
void ApplyFaults(const std::vector<CFault>& faults, bool raw, CPendingReply& reply)
{
    // Faults are applied in their listed order. WrongCode writes the reject code at byte 4 of a
    // raw packet (after CR LF 'p' 0x03) or at byte 0 of a frame, and for a frame restores the sum
    // so that only the code is wrong; Delay turns milliseconds into microseconds.
    for (const CFault& fault : faults) {
        switch (fault.kind) {
        case EFaultKind::WrongCode:
            reply.bytes[raw ? 4 : 0] = kRejectCode;
            if (!raw)
                StoreSum(reply.bytes.data());
            break;
        case EFaultKind::BadChecksum: reply.bytes[62] ^= 0xFF; break;
        case EFaultKind::Short: reply.length = kShortReplyLength; break;
        case EFaultKind::ReadError: reply.readError = true; break;
        case EFaultKind::Delay: reply.readyAtUs += fault.value * 1000L; break;
        default: break;
        }
    }
}

}  // namespace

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
    return OpenLocked({vendor_id, product_id});
}

hid_device* hid_open_path(const char* path)
{
    auto lock = Configured();
    unsigned vendor = 0, product = 0;
    // The same form that PathOf produces: "pedal-sim:" followed by the two ids in hex.
    if (!path || std::sscanf(path, "pedal-sim:%4x:%4x", &vendor, &product) != 2) {
        t_error = L"no such device";
        return nullptr;
    }
    return OpenLocked({static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)});
}

void hid_close(hid_device* device)
{
    // A null handle is ignored, as hid_close allows.
    if (!device)
        return;
    auto lock = Configured();
    TraceLocked("close " + IdText(device->id));
    State().handles.erase(device);
    delete device;
}

int hid_write(hid_device* device, const unsigned char* data, size_t length)
{
    auto lock = Configured();
    if (!device || !data || length == 0)
        return Fail(L"bad arguments");
    CSimPedal& pedal = PedalLocked(device->id);
    TraceLocked("write " + Hex(data, length));
    if (pedal.unplugged) {
        TraceLocked("write error");
        return Fail(L"device has been removed");
    }
    // Any write ends the endless non-matching replies on every handle of this pedal, so a
    // never-match fault lasts only until the next request.
    for (hid_device* handle : State().handles)
        if (handle->id == device->id)
            handle->endlessNonMatching = false;
    // data[0] is the report number and is skipped; the rest is capped at kFrameBytes, and a
    // shorter write is zero-padded.
    std::array<std::uint8_t, kFrameBytes> bytes{};
    std::copy_n(data + 1, std::min(length - 1, kFrameBytes), bytes.begin());
    // Only a full-length report whose report number is 0 is taken as a request.
    const bool wellFormed = length == kOutReportBytes && data[0] == 0;
    const bool raw = wellFormed && IsRawPacket(pedal, bytes.data());
    ETarget target = ETarget::Code;
    // A pedal ignores reports that are neither a packet nor a frame.
    if (!wellFormed || (!raw && !SumHolds(bytes.data())) || (raw && !RawTarget(pedal, bytes.data(), target))) {
        TraceLocked("note ignored: not a well-formed request");
        return static_cast<int>(length);
    }
    // Faults are looked up by target; a frame uses its code byte as the key, a raw packet uses 0.
    const std::vector<CFault> faults = FaultsForLocked(target, raw ? 0 : bytes[0]);
    // An unplug lasts: every later write and read on this pedal fails.
    if (Has(faults, EFaultKind::Unplug)) {
        pedal.unplugged = true;
        TraceLocked("note unplugged");
        TraceLocked("write error");
        return Fail(L"device has been removed");
    }
    if (Has(faults, EFaultKind::WriteError)) {
        TraceLocked("write error");
        return Fail(L"write refused");
    }
    // The restart check comes after the faults, so unplug and write-error faults still fire while
    // the pedal restarts.
    if (NowUsLocked() < pedal.restartedUntilUs) {
        TraceLocked("note ignored: restarting");
        return static_cast<int>(length);
    }
    const CAnswer answer = raw ? RespondToPacket(pedal, bytes.data(), faults) : RespondToFrame(pedal, bytes.data());
    // With a Silent fault the request still changes the pedal's state, but no reply is queued.
    if (!answer.reply || Has(faults, EFaultKind::Silent))
        return static_cast<int>(length);
    CPendingReply reply;
    reply.bytes = answer.bytes;
    if (!raw)
        StoreSum(reply.bytes.data());
    // A reply is ready one latency after its request; a Delay fault in ApplyFaults pushes it
    // later.
    reply.readyAtUs = NowUsLocked() + State().config.latencyUs;
    ApplyFaults(faults, raw, reply);
    Deliver(device->id, reply, answer);
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds)
{
    auto lock = Configured();
    if (!device || !data)
        return Fail(L"bad arguments");
    if (PedalLocked(device->id).unplugged) {
        TraceLocked("read error");
        return Fail(L"device has been removed");
    }
    const long now = NowUsLocked();
    // While the endless state lasts, each read of an empty queue gets one more non-matching reply.
    if (device->replies.empty() && device->endlessNonMatching) {
        CPendingReply more;
        more.bytes = NonMatchingUnlockReply();
        more.readyAtUs = now + State().config.latencyUs;
        device->replies.push_back(more);
    }
    if (device->replies.empty()) {
        // A negative wait is a blocking read; with nothing queued and nothing on its way it fails
        // instead of hanging. Otherwise the clock passes the whole wait.
        if (milliseconds < 0) {
            TraceLocked("read error");
            return Fail(L"blocking read with no reply ever coming");
        }
        TraceLocked("read timeout");
        PassLocked(lock, milliseconds * 1000L);
        return 0;
    }
    const CPendingReply reply = device->replies.front();
    if (reply.readError) {
        device->replies.pop_front();
        TraceLocked("read error");
        return Fail(L"read failed");
    }
    // Example: now 1000 us with a 5 ms wait gives a deadline of 6000; a reply ready at 7000 stays
    // queued and the clock moves to 6000.
    const long deadline = milliseconds < 0 ? std::numeric_limits<long>::max() : now + milliseconds * 1000L;
    if (reply.readyAtUs > deadline) {
        // Not in time: the reply stays queued for a later read.
        TraceLocked("read timeout");
        PassUntilLocked(lock, deadline);
        return 0;
    }
    device->replies.pop_front();
    // A reply longer than the caller's buffer is cut to the buffer's length.
    const std::size_t n = std::min(length, reply.length);
    std::copy_n(reply.bytes.begin(), n, data);
    TraceLocked("read " + Hex(data, n));
    // The clock moves on to the reply's ready time, so a read takes as long as the reply's
    // latency.
    PassUntilLocked(lock, reply.readyAtUs);
    return static_cast<int>(n);
}

int hid_read(hid_device* device, unsigned char* data, size_t length)
{
    return hid_read_timeout(device, data, length, -1);
}

// Non-blocking mode is ignored; a read waits only as long as its own timeout says.
int hid_set_nonblocking(hid_device*, int)
{
    return 0;
}

const wchar_t* hid_error(hid_device*)
{
    // The text is not cleared by calls that succeed, so it shows this thread's last failure.
    return t_error.empty() ? L"Success" : t_error.c_str();
}

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    auto lock = Configured();
    hid_device_info* head = nullptr;
    hid_device_info** tail = &head;
    for (const CSimId& id : State().config.ids) {
        // A zero vendor or product matches any; the list keeps the order of the configured ids and
        // leaves out pedals that are absent or restarting.
        if ((vendor_id && vendor_id != id.vendor) || (product_id && product_id != id.product) || !Openable(id))
            continue;
        // calloc zeroes every other field, next among them; hid_free_enumeration frees the path
        // and the node.
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(PathOf(id).c_str());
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
