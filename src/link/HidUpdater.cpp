#include "link/HidUpdater.h"

#include "common/LogCategories.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

CHidIO::~CHidIO()
{
    Close();
}

bool CHidIO::Open(std::uint16_t vendorId, std::uint16_t productId)
{
    Close();
    hid_device_info* devices = hid_enumerate(vendorId, productId);
    for (hid_device_info* d = devices; d; d = d->next) {
        if (d->vendor_id != vendorId || d->product_id != productId || !d->path)
            continue;
        m_pRead = hid_open_path(d->path);
        m_pWrite = m_pRead ? hid_open_path(d->path) : nullptr;
        break;
    }
    hid_free_enumeration(devices);
    if (!m_pRead || !m_pWrite) {
        Close();
        return false;
    }
    return true;
}

void CHidIO::Close()
{
    if (m_pRead)
        hid_close(m_pRead);
    if (m_pWrite)
        hid_close(m_pWrite);
    m_pRead = m_pWrite = nullptr;
}

bool CHidCmd::WriteReport(std::span<const std::uint8_t> packet, std::size_t& written)
{
    written = 0;
    if (!io.WriteHandle())
        return false;
    m_report.fill(0);
    const std::size_t n = std::min<std::size_t>(packet.size(), m_report.size() - 1);
    std::copy_n(packet.begin(), n, m_report.begin() + 1);
    const int result = hid_write(io.WriteHandle(), m_report.data(), m_report.size());
    if (result <= 0)
        return false;
    written = static_cast<std::size_t>(result) - 1;
    return true;
}

bool CHidCmd::ReadReport(std::span<std::uint8_t, 64> destination, std::size_t& n)
{
    n = 0;
    if (!io.ReadHandle())
        return false;
    const int result = hid_read_timeout(io.ReadHandle(), destination.data(), destination.size(), kRawReadTimeoutMs);
    if (result <= 0) {
        qCDebug(lcRawHid, result == 0 ? "no report within %d ms" : "read failed", kRawReadTimeoutMs);
        return false;
    }
    n = static_cast<std::size_t>(result);
    return true;
}

bool CHidUpdater::WritePacket(std::span<const std::uint8_t> packet)
{
    m_reply.fill(0);
    std::size_t written = 0;
    return cmd.WriteReport(packet, written);
}

bool CHidUpdater::SendCommand(std::uint8_t code, std::uint8_t arg1, std::uint8_t arg2)
{
    return WritePacket(BuildRawCommand(code, arg1, arg2));
}

bool CHidUpdater::ReadReply()
{
    // Each read overwrites the buffer from its start.
    for (std::size_t total = 0; total < kRawReplySize;) {
        std::size_t n = 0;
        if (!cmd.ReadReport(std::span<std::uint8_t, 64>(m_reply.data(), 64), n))
            return false;
        total += n;
    }
    return true;
}

bool CHidUpdater::UnlockStep(std::uint8_t a1, std::uint8_t a2, const std::function<bool()>& matches,
                             const CPause& pause)
{
    if (!SendCommand(kRawModeCode, a1, a2) || !ReadReply())
        return false;
    for (int rereads = 0; !matches(); ++rereads) {
        if (rereads == kUnlockRereads)
            return false;
        pause(kUnlockRereadPauseMs);
        if (!ReadReply())
            return false;
    }
    return true;
}

bool CHidUpdater::Unlock(std::uint8_t u1, std::uint8_t u2, const CPause& pause)
{
    const std::span<const std::uint8_t> reply(m_reply);
    return UnlockStep(u1, u2, [&] { return UnlockOneReplyMatches(reply, u1, u2); }, pause)
           && UnlockStep(u2, u1, [&] { return UnlockTwoReplyMatches(reply); }, pause);
}

int CHidUpdater::TransferImage(std::span<const std::uint8_t> image, const CProgress& progress)
{
    const std::size_t count = (image.size() + kRawPacketData - 1) / kRawPacketData;
    if (count == 0 || count > 0x10000)
        return 0;   // packet numbers are 16-bit
    progress(0, static_cast<int>(count), -1);
    std::vector<std::uint8_t> buffer(count * kRawPacketData, 0);
    std::copy(image.begin(), image.end(), buffer.begin());
    const std::span<const std::uint8_t> reply(m_reply);
    for (std::size_t p = 0; p < count; ++p) {
        const std::size_t n = p + 1 < count ? kRawPacketData : image.size() - kRawPacketData * (count - 1);
        const auto number = static_cast<std::uint16_t>(p);
        if (!WritePacket(BuildDataPacket(number, std::span(buffer).subspan(p * kRawPacketData, n))))
            return 0;
        if (!ReadReply() || !DataAckMatches(reply, number)) {
            qCDebug(lcRawHid, "packet %zu not acknowledged", p);
            return 0;
        }
        progress(0, 0, static_cast<int>(p));
    }
    if (!WritePacket(BuildCheckPacket(Crc16Xmodem(image))) || !ReadReply())
        return 0;
    return CheckReplyVerdict(reply) == ECheckVerdict::Accepted ? 1 : 0;
}
