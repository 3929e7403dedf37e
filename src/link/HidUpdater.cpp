// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/HidUpdater.h"

#include "common/FaultPoint.h"
#include "common/LogCategories.h"
#include "link/PedalLink.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Destruction closes both handles, so a CHidIO never outlives the hidapi devices it opened.
CHidIO::~CHidIO()
{
    Close();
}

CResult CHidIO::Open(std::uint16_t vendorId, std::uint16_t productId)
{
    // Closing first releases the handles of an earlier Open before they are overwritten.
    Close();
    QString node;
    QString reason;
    // The enumeration list is freed right after the loop, so the path is copied into node while it
    // is still valid; entries without a path are skipped.
    hid_device_info* devices = hid_enumerate(vendorId, productId);
    for (hid_device_info* d = devices; d; d = d->next) {
        if (d->vendor_id != vendorId || d->product_id != productId || !d->path)
            continue;
        node = QString::fromLocal8Bit(d->path);
        // The same path is opened twice, for separate read and write handles. The write open is
        // tried only when the read open worked, and the loop stops at the first matching entry
        // whether or not it opened.
        m_pRead = hid_open_path(d->path);
        m_pWrite = m_pRead ? hid_open_path(d->path) : nullptr;
        // A failed read open also leaves m_pWrite null, so reason is captured for a failure of
        // either open.
        if (!m_pWrite)
            reason = HidOpenFailureText();
        break;
    }
    hid_free_enumeration(devices);
    if (m_pRead && m_pWrite)
        return CResult::Ok();
    // This releases a read handle that was opened without its write partner, so a failed Open
    // leaves both handles null. An empty node means no entry matched at all.
    Close();
    if (node.isEmpty())
        return CResult::Fail(QStringLiteral("open"), QStringLiteral("no pedal found"));
    return CResult::Fail(QStringLiteral("open ") + node, reason);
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
    // Zeroing pads a short packet and keeps bytes of the previous report out of this one; byte 0
    // stays the report id 0.
    m_report.fill(0);
    // At most 64 packet bytes fit behind the report id. A 70-byte packet sends its first 64 bytes;
    // a 10-byte packet sends 10 bytes and 54 zeros.
    const std::size_t n = std::min<std::size_t>(packet.size(), m_report.size() - 1);
    std::copy_n(packet.begin(), n, m_report.begin() + 1);
    const int result = hid_write(io.WriteHandle(), m_report.data(), m_report.size());
    if (result <= 0)
        return false;
    // hid_write counts the report id byte, so one is taken off: a result of 65 gives written 64.
    // Results of zero or less have already returned false.
    written = static_cast<std::size_t>(result) - 1;
    return true;
}

CResult CHidCmd::ReadReport(std::span<std::uint8_t, 64> destination, std::size_t& n)
{
    n = 0;
    if (!io.ReadHandle())
        return CResult::Fail({}, QStringLiteral("no pedal open"));
    // hid_read_timeout gives -1 on error, 0 when nothing came within the wait, and otherwise the
    // byte count; each case has its own failure text.
    const int result = hid_read_timeout(io.ReadHandle(), destination.data(), destination.size(), kRawReadTimeoutMs);
    if (result < 0)
        return CResult::Fail({}, QStringLiteral("read failed"));
    if (result == 0)
        return CResult::Fail({}, QStringLiteral("no reply in %1 ms").arg(kRawReadTimeoutMs));
    n = static_cast<std::size_t>(result);
    return {};
}

CResult CHidUpdater::WritePacket(std::span<const std::uint8_t> packet)
{
    // Clearing the reply before each send keeps a later reply check from matching bytes left over
    // from an earlier exchange.
    m_reply.fill(0);
    std::size_t written = 0;
    if (!cmd.WriteReport(packet, written))
        return CResult::Fail({}, cmd.io.WriteHandle() ? QStringLiteral("write failed") : QStringLiteral("no pedal found"));
    return {};
}

CResult CHidUpdater::SendCommand(std::uint8_t code, std::uint8_t arg1, std::uint8_t arg2)
{
    // Only writes the command; no reply is read here.
    return WritePacket(BuildRawCommand(code, arg1, arg2));
}

CResult CHidUpdater::ReadReply()
{
    // Each read overwrites the buffer from its start.
    for (std::size_t total = 0; total < kRawReplySize;) {
        std::size_t n = 0;
        if (CResult read = cmd.ReadReport(std::span<std::uint8_t, 64>(m_reply.data(), 64), n); read.Failed())
            return read;
        // Every read lands at the start of m_reply while total adds up across reads, so when more
        // than one report is needed, only the last one remains in the buffer.
        total += n;
    }
    return {};
}

CResult CHidUpdater::UnlockStep(std::uint8_t a1, std::uint8_t a2, const std::function<bool()>& matches,
                                const CPause& pause)
{
    if (CResult sent = WritePacket(BuildRawCommand(kRawModeCode, a1, a2)); sent.Failed())
        return sent;
    if (CResult read = ReadReply(); read.Failed())
        return read;
    // matches inspects m_reply, which ReadReply refills on each pass. With kUnlockRereads at 100,
    // up to 101 replies are read, the count the failure text reports.
    for (int rereads = 0; !matches(); ++rereads) {
        // The limit is checked before the pause, so the last mismatch fails at once instead of
        // waiting another kUnlockRereadPauseMs.
        if (rereads == kUnlockRereads)
            return CResult::Fail({}, QStringLiteral("no matching reply after %1 reads").arg(kUnlockRereads + 1));
        pause(kUnlockRereadPauseMs);
        if (CResult read = ReadReply(); read.Failed())
            return read;
    }
    return {};
}

CResult CHidUpdater::Unlock(std::uint8_t u1, std::uint8_t u2, const CPause& pause)
{
    // The view is taken once over m_reply; because ReadReply writes into the same array, both
    // lambdas see each new reply.
    const std::span<const std::uint8_t> reply(m_reply);
    if (CResult one = UnlockStep(u1, u2, [&] { return UnlockOneReplyMatches(reply, u1, u2); }, pause); one.Failed())
        return one.Within(QStringLiteral("unlock"));
    // Runs only after step 1 matched, with the bytes swapped: for u1 0x12 and u2 0x34, step 1
    // sends (0x12, 0x34) and step 2 sends (0x34, 0x12).
    return UnlockStep(u2, u1, [&] { return UnlockTwoReplyMatches(reply); }, pause).Within(QStringLiteral("unlock"));
}

CResult CHidUpdater::SendPacket(std::size_t p, std::size_t count, std::span<const std::uint8_t> packet,
                                std::uint16_t number)
{
    // Numbers are shown from 1: p 0 of count 5 reads "packet 1 of 5".
    const QString step = QStringLiteral("packet %1 of %2").arg(p + 1).arg(count);
    if (CResult sent = WritePacket(packet); sent.Failed())
        return sent.Within(step);
    if (CResult read = ReadReply(); read.Failed())
        return read.Within(step);
    // The acknowledgement must carry the number of the packet just sent.
    if (!DataAckMatches(m_reply, number))
        return CResult::Fail(step, QStringLiteral("wrong acknowledgement"));
    return {};
}

CResult CHidUpdater::TransferImage(std::span<const std::uint8_t> image, const CProgress& progress)
{
    // Rounds up to whole packets: an image of 2 × kRawPacketData + 1 bytes needs 3 packets. An
    // empty image gives 0 and fails here.
    const std::size_t count = (image.size() + kRawPacketData - 1) / kRawPacketData;
    if (count == 0 || count > kRawMaxPackets)
        return CResult::Fail(QStringLiteral("image"), QStringLiteral("%1 bytes do not fit the pedal's packets").arg(image.size()));
    // Position -1 first sets the range 0..count; each acknowledged packet then reports its index.
    progress(0, static_cast<int>(count), -1);
    std::vector<std::uint8_t> buffer(count * kRawPacketData, 0);
    std::copy(image.begin(), image.end(), buffer.begin());
    for (std::size_t p = 0; p < count; ++p) {
        // Every packet but the last is full. For the 3-packet example, the last carries
        // image.size() - 2 × kRawPacketData = 1 byte.
        const std::size_t n = p + 1 < count ? kRawPacketData : image.size() - kRawPacketData * (count - 1);
        const auto number = static_cast<std::uint16_t>(p);
        if (CResult sent = SendPacket(p, count, BuildDataPacket(number, std::span(buffer).subspan(p * kRawPacketData, n)), number);
            sent.Failed())
            return sent;
        FaultPoint("update.chunk");
        progress(0, 0, static_cast<int>(p));
    }
    const QString step = QStringLiteral("CRC check");
    // The CRC covers only the image bytes, not the zero padding of buffer.
    if (CResult sent = WritePacket(BuildCheckPacket(Crc16Xmodem(image))); sent.Failed())
        return sent.Within(step);
    if (CResult read = ReadReply(); read.Failed())
        return read.Within(step);
    // A Malformed verdict leaves the switch and reaches the failure below.
    switch (CheckReplyVerdict(m_reply)) {
    case ECheckVerdict::Accepted: return {};
    case ECheckVerdict::Rejected: return CResult::Fail(step, QStringLiteral("the pedal rejected the image"));
    case ECheckVerdict::Malformed: break;
    }
    return CResult::Fail(step, QStringLiteral("malformed reply"));
}
