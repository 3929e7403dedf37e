// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kind-1 pedal's raw-HID access over hidapi: CHidIO owns one handle for
// reading and one for writing, CHidCmd moves 65-byte output and 64-byte input
// reports with bounded waits, CHidUpdater speaks the update's packets.
#include "common/DeviceKind.h"
#include "common/Result.h"
#include "link/RawHidPacket.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

struct hid_device_;

// Longest wait for one input report. The pedal answers each packet at once;
// one that stops answering ends the update within this time.
inline constexpr int kRawReadTimeoutMs = 2000;
inline constexpr int kUnlockRereads = 100;
inline constexpr int kUnlockRereadPauseMs = 100;

class CHidIO {
public:
    CHidIO() = default;
    CHidIO(const CHidIO&) = delete;
    CHidIO& operator=(const CHidIO&) = delete;
    virtual ~CHidIO();

    // Opens the first listed device with the ids twice, for reading and for
    // writing. Fails (handles stay closed) when none is listed, or with the
    // node and hidapi's reason when it cannot be opened.
    CResult Open(std::uint16_t vendorId, std::uint16_t productId);
    void Close();
    hid_device_* ReadHandle() const { return m_pRead; }
    hid_device_* WriteHandle() const { return m_pWrite; }

private:
    hid_device_* m_pRead = nullptr;
    hid_device_* m_pWrite = nullptr;
};

class CHidCmd {
public:
    virtual ~CHidCmd() = default;

    // Report id 0, then the first min(length, 64) packet bytes, zeros to 65.
    // written is the packet bytes the platform took.
    bool WriteReport(std::span<const std::uint8_t> packet, std::size_t& written);
    // One input report into destination (64 bytes), waiting at most
    // kRawReadTimeoutMs; n is the bytes passed on. No report, a read error
    // or zero bytes fail, with the reason.
    CResult ReadReport(std::span<std::uint8_t, 64> destination, std::size_t& n);

    CHidIO io;

private:
    std::array<std::uint8_t, 65> m_report{};
};

class CHidUpdater {
public:
    using CPause = std::function<void(int ms)>;
    // position -1: range low..high; otherwise the position.
    using CProgress = std::function<void(int low, int high, int position)>;

    CHidUpdater(std::uint16_t vendorId = kRawHidPedalId.vendor, std::uint16_t productId = kRawHidPedalId.product)
        : m_nVendorId(vendorId), m_nProductId(productId) {}

    CResult Open() { return cmd.io.Open(m_nVendorId, m_nProductId); }
    CResult SendCommand(std::uint8_t code, std::uint8_t arg1, std::uint8_t arg2);
    // Unlock with value (u1, u2): step 1 sends (u1, u2), step 2 (u2, u1); each
    // takes its first matching reply among the first and 100 more, read
    // kUnlockRereadPauseMs apart.
    CResult Unlock(std::uint8_t u1, std::uint8_t u2, const CPause& pause);
    // Succeeds when the pedal accepted the image; otherwise the packet or the
    // CRC check that failed, and why.
    CResult TransferImage(std::span<const std::uint8_t> image, const CProgress& progress);

    const std::uint16_t m_nVendorId;
    const std::uint16_t m_nProductId;
    CHidCmd cmd;

private:
    CResult WritePacket(std::span<const std::uint8_t> packet);
    // Reads until at least kRawReplySize bytes have come; any failed read fails.
    CResult ReadReply();
    CResult UnlockStep(std::uint8_t a1, std::uint8_t a2, const std::function<bool()>& matches, const CPause& pause);
    CResult SendPacket(std::size_t p, std::size_t count, std::span<const std::uint8_t> packet, std::uint16_t number);

    std::array<std::uint8_t, 500> m_reply{};
};
