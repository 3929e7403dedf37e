// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PedalLink.h"

#include "common/FaultPoint.h"
#include "common/LogCategories.h"
#include "link/PedalFamily.h"
#include "link/PedalKeysFile.h"

#include <QFile>

#include <hidapi/hidapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

QString HidErrorText(hid_device* device)
{
    // With a null device, hid_error reports hidapi's error from a failed open, which
    // HidOpenFailureText relies on; a null or empty text becomes a fixed phrase so a message never
    // ends blank.
    const wchar_t* text = hid_error(device);
    const QString reason = text ? QString::fromWCharArray(text) : QString();
    return reason.isEmpty() ? QStringLiteral("no reason given") : reason;
}

bool IsPermissionRefusal(const QString& reason)
{
    // A refused permission is recognised by finding the current locale's text for EACCES or EPERM
    // inside hidapi's reason; any other reason passes through HidOpenFailureText unchanged.
    return reason.contains(QString::fromLocal8Bit(std::strerror(EACCES)))
           || reason.contains(QString::fromLocal8Bit(std::strerror(EPERM)));
}

}  // namespace

QString HidOpenFailureText()
{
    const QString reason = HidErrorText(nullptr);
    return IsPermissionRefusal(reason) ? reason + QStringLiteral("; ") + CPedalLink::AccessRuleHint() : reason;
}

CPedalLink& CPedalLink::GetInstance()
{
    // Initialised once even when several threads ask at the same time.
    static CPedalLink instance;
    return instance;
}

CPedalLink::CPedalLink()
{
    // Runs once, since the constructor is private and only GetInstance creates the object.
    hid_init();
}

std::unique_lock<std::recursive_mutex> CPedalLink::Hold()
{
    // The recursive mutex lets the holder of this lock call the other operations on the same
    // thread, each of which locks it again.
    return std::unique_lock(m_mutex);
}

void CPedalLink::SetKeysFile(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_strKeysFile = path;
    // Dropping the cached keys and their error makes the next LoadKeys read the new path.
    m_keys.reset();
    m_strKeysError.clear();
}

QString CPedalLink::KeysError() const
{
    std::lock_guard lock(m_mutex);
    return m_strKeysError;
}

QString CPedalLink::HandshakeRefusedKeysFile() const
{
    std::lock_guard lock(m_mutex);
    return m_strRefusedKeysFile;
}

bool CPedalLink::LoadKeys(CPedalKeys& keys)
{
    std::lock_guard lock(m_mutex);
    // Keys are read only while none are cached; a failed read caches nothing, so every later call
    // tries the file again and refreshes the error.
    if (!m_keys) {
        // An empty m_strKeysFile makes FindPedalKeysFile search the standard places.
        const QString path = FindPedalKeysFile(m_strKeysFile);
        CPedalKeys loaded;
        std::string error;
        if (!LoadPedalKeys(QFile::encodeName(path).toStdString(), loaded, error)) {
            m_strKeysError = QString::fromLocal8Bit(error);
            return false;
        }
        m_keys = std::move(loaded);
        // Remembered so that a later refused handshake can name the file these keys came from.
        m_strKeysRead = path;
        m_strKeysError.clear();
    }
    // Callers get a copy, so a SetKeysFile from another thread cannot change keys already in use.
    keys = *m_keys;
    return true;
}

QString CPedalLink::AccessRuleHint()
{
    return QStringLiteral("the udev rule 70-trellan-pedal.rules grants access (see \"Device access\" in the README)");
}

CPedalDetection CPedalLink::OpenDevice()
{
    // Detection runs the handshake of the families that need one, and that handshake reads the
    // keys.
    return OpenFirstPresent(true);
}

CPedalDetection CPedalLink::OpenDeviceWithoutHandshake()
{
    return OpenFirstPresent(false);
}

CResult CPedalLink::WhyNotOpened(std::uint16_t vendor, std::uint16_t product)
{
    // hidapi keeps the open's reason only until its next call.
    const QString reason = HidOpenFailureText();
    hid_device_info* listed = hid_enumerate(vendor, product);
    // Only the first listed node of the id is named.
    const QString node = listed && listed->path ? QString::fromLocal8Bit(listed->path) : QString();
    hid_free_enumeration(listed);
    if (node.isEmpty())
        return CResult::Ok();   // not attached: nothing was refused
    return CResult::Fail(QStringLiteral("open ") + node, reason);
}

CPedalDetection CPedalLink::OpenFirstPresent(bool identify)
{
    std::lock_guard lock(m_mutex);
    // Any held device is closed first, so each detection starts from nothing and leaves at most
    // one device open.
    CloseDevice();
    // Cleared so that HandshakeRefusedKeysFile reports only this detection's refusal.
    m_strRefusedKeysFile.clear();
    CResult refused;   // the first listed pedal that could not be opened
    // Families are tried in PedalFamilies() order and the first id that opens decides the result;
    // a failed open is kept only when no earlier one was, and it counts only when the id was
    // listed, since WhyNotOpened succeeds for an absent id.
    for (const IPedalFamily* family : PedalFamilies()) {
        const CUsbId id = family->UsbId();
        m_pDevice = hid_open(id.vendor, id.product, nullptr);
        if (!m_pDevice) {
            if (refused.Succeeded())
                refused = WhyNotOpened(id.vendor, id.product);
            continue;
        }
        // A failed handshake leaves the device held until the next open or close.
        if (identify && family->NeedsHandshake()) {
            if (const CResult shaken = Handshake(); shaken.Failed()) {
                // The file is named only when the keys were read without error, so a handshake
                // that failed because the keys file was unreadable is not reported as a refusal of
                // those keys.
                if (m_strKeysError.isEmpty() && m_keys)
                    m_strRefusedKeysFile = m_strKeysRead;
                // A failed handshake ends the detection without trying the later families.
                return {KIND_NONE, shaken.Within(QStringLiteral("handshake"))};
            }
        }
        return {family->Kind(), CResult::Ok()};
    }
    // A listed node that could not be opened is reported ahead of the plain "no pedal found".
    if (refused.Failed())
        return {KIND_NONE, refused};
    return {KIND_NONE, CResult::Fail({}, QStringLiteral("no pedal found"))};
}

void CPedalLink::CloseDevice()
{
    std::lock_guard lock(m_mutex);
    if (!m_pDevice)
        return;
    hid_close(m_pDevice);
    hid_exit();
    m_pDevice = nullptr;
}

bool CPedalLink::IsOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_pDevice != nullptr;
}

CResult CPedalLink::KeysFor(const char* step, CPedalKeys& keys)
{
    if (LoadKeys(keys))
        return {};
    // The failure carries the step's name and a reason of "keys file: " followed by the loader's
    // error text.
    return CResult::Fail(QString::fromLatin1(step), QStringLiteral("keys file: ") + KeysError());
}

CResult CPedalLink::Handshake()
{
    std::lock_guard lock(m_mutex);
    // The challenge must come first because it sets m_nAnswer, which the answer frame carries; a
    // failed challenge returns before any answer is sent.
    if (const CResult challenge = RequestChallenge(); challenge.Failed())
        return challenge;
    return Issue(PedalCommands::kAnswerChallenge, BuildAnswerChallengeFrame(m_nAnswer));
}

CResult CPedalLink::RequestChallenge()
{
    std::lock_guard lock(m_mutex);
    const char* step = PedalCommands::kRequestChallenge.step;
    // Checked before the keys are loaded, so a missing device is reported without reading the keys
    // file.
    if (!m_pDevice)
        return CResult::Fail(QString::fromLatin1(step), QStringLiteral("no pedal open"));
    CPedalKeys keys;
    if (CResult keysResult = KeysFor(step, keys); keysResult.Failed())
        return keysResult;
    CPedalReply reply{};
    // The request carries a token made from the keys; the three 32-bit values at reply offsets 2,
    // 6 and 10, together with the keys, give the answer kept for Handshake.
    const CResult sent = Issue(PedalCommands::kRequestChallenge, BuildRequestChallengeFrame(HandshakeToken(keys)), reply);
    if (sent.Failed())
        return sent;
    m_nAnswer = HandshakeAnswer(keys, ReadLe32(reply, 2), ReadLe32(reply, 6), ReadLe32(reply, 10));
    return {};
}

CResult CPedalLink::QueryFirmwareVersion(QString& text)
{
    std::lock_guard lock(m_mutex);
    CPedalReply reply{};
    if (const CResult r = Issue(PedalCommands::kQueryFirmwareVersion, BuildFrame(PedalCommands::kQueryFirmwareVersion), reply);
        r.Failed())
        return r;
    // A reply with the right code is still refused when its checksum does not hold.
    if (!ChecksumHolds(reply))
        return CResult::Fail(QString::fromLatin1(PedalCommands::kQueryFirmwareVersion.step), QStringLiteral("wrong checksum"));
    // Bytes 3 to 5 are printed as decimal numbers: bytes 1, 2 and 10 give "1.2.10".
    text = QStringLiteral("%1.%2.%3").arg(reply[3]).arg(reply[4]).arg(reply[5]);
    return CResult::Ok();
}

CResult CPedalLink::PrepareUpdate()
{
    // Takes no lock of its own; SendFrame or Transact inside Issue lock for each frame, so a flow
    // of several commands keeps the lock by holding Hold().
    return Issue(PedalCommands::kPrepareUpdate, BuildFrame(PedalCommands::kPrepareUpdate));
}

CResult CPedalLink::EnterUpdateMode()
{
    std::lock_guard lock(m_mutex);
    const char* step = PedalCommands::kEnterUpdateMode.step;
    if (!m_pDevice)
        return CResult::Fail(QString::fromLatin1(step), QStringLiteral("no pedal open"));
    CPedalKeys keys;
    if (CResult keysResult = KeysFor(step, keys); keysResult.Failed())
        return keysResult;
    // The update access token from the keys goes into the frame.
    return Issue(PedalCommands::kEnterUpdateMode, BuildEnterUpdateModeFrame(keys.updateAccessToken));
}

CResult CPedalLink::EraseApplicationArea()
{
    return Issue(PedalCommands::kEraseApplicationArea, BuildEraseApplicationAreaFrame());
}

CResult CPedalLink::WriteFirmware(std::span<const std::uint8_t> image,
                                  const std::function<void(int, int, int)>& progress)
{
    std::lock_guard lock(m_mutex);
    // Rounds up: a 45-byte image with 20-byte chunks gives a count of 3.
    const std::size_t count = (image.size() + kChunkSize - 1) / kChunkSize;
    if (progress)
        progress(0, static_cast<int>(count), -1);
    std::size_t written = 0;
    // Chunks go from the highest index down to 0: for the 45-byte image, chunk 2 (bytes 40 to 44
    // followed by 15 bytes of 0xFF) is sent first, then chunks 1 and 0.
    for (std::size_t i = count; i-- > 0;) {
        std::array<std::uint8_t, kChunkSize> chunk;
        // The 0xFF fill matters only for the last, partial chunk; a full chunk is overwritten
        // entirely by the copy.
        chunk.fill(0xFF);
        const auto bytes = image.subspan(i * kChunkSize, std::min(kChunkSize, image.size() - i * kChunkSize));
        std::copy(bytes.begin(), bytes.end(), chunk.begin());
        // The error numbers chunks in sending order, not by index, so a failure on the first send
        // of the 45-byte image reads "chunk 1 of 3".
        if (const CResult r = WriteChunk(static_cast<std::uint32_t>(i), chunk); r.Failed())
            return CResult::Fail(QStringLiteral("chunk %1 of %2").arg(written + 1).arg(count), r.Reason());
        ++written;
        FaultPoint("update.chunk");
        if (progress)
            progress(0, 0, static_cast<int>(written));
        qCDebug(lcUpdate, "%zu %zu", written + 1, count);
    }
    // For a non-empty image this repeats the last report of the loop; an empty image gives a count
    // of 0, so progress sees (0, 0, -1) and then (0, 0, 0) and nothing is written.
    if (progress)
        progress(0, 0, static_cast<int>(count));
    return {};
}

CResult CPedalLink::WriteChunk(std::uint32_t chunkIndex, std::span<const std::uint8_t, kChunkSize> data)
{
    return Issue(PedalCommands::kWriteChunk, BuildWriteChunkFrame(chunkIndex, data));
}

CResult CPedalLink::SendClosingTokenOne()
{
    // The member pointer picks which of the two tokens in the keys the shared sender uses.
    return SendClosingToken(PedalCommands::kClosingTokenOne, &CPedalKeys::closingToken1);
}

CResult CPedalLink::SendClosingTokenTwo()
{
    return SendClosingToken(PedalCommands::kClosingTokenTwo, &CPedalKeys::closingToken2);
}

CResult CPedalLink::SendClosingToken(const CPedalCommand& command, std::string CPedalKeys::*token)
{
    // The closing tokens report success whatever happens to the write.
    std::lock_guard lock(m_mutex);
    CPedalKeys keys;
    // With no device or unreadable keys nothing is sent; a failed send is only logged at debug
    // level, and success is returned in every case.
    if (m_pDevice && LoadKeys(keys)) {
        if (const CResult r = Issue(command, BuildClosingTokenFrame(command, keys.*token)); r.Failed())
            qCDebug(lcLink) << r.Cause();
    }
    return {};
}

CResult CPedalLink::EchoDeviceValue()
{
    std::lock_guard lock(m_mutex);
    CPedalReply reply{};
    if (CResult r = Issue(PedalCommands::kFetchDeviceValue, BuildFrame(PedalCommands::kFetchDeviceValue), reply);
        r.Failed())
        return r;
    // The kDeviceValueSize bytes starting at offset 2 of the fetched reply are sent back
    // unchanged.
    const auto value = std::span(reply).subspan<2, kDeviceValueSize>();
    CPedalReply echoed{};
    // Transact checks only the echo reply's code, and the reply is then dropped.
    return Issue(PedalCommands::kEchoDeviceValue, BuildEchoDeviceValueFrame(value), echoed);
}

CResult CPedalLink::FinishUpdate()
{
    return Issue(PedalCommands::kFinishUpdate, BuildFrame(PedalCommands::kFinishUpdate));
}

CResult CPedalLink::Issue(const CPedalCommand& command, const CPedalFrame& frame, CPedalReply& reply)
{
    // The command's expectsReply flag picks a write followed by a read, or a plain write; in both
    // cases the reason is wrapped with the command's step name.
    const CResult result =
        command.expectsReply ? Transact(frame, command.replyCode, command.waitMs, reply) : SendFrame(frame);
    return result.Within(QString::fromLatin1(command.step));
}

CResult CPedalLink::Issue(const CPedalCommand& command, const CPedalFrame& frame)
{
    // This overload discards the reply, so a caller that needs the reply bytes uses the
    // three-argument form.
    CPedalReply reply{};
    return Issue(command, frame, reply);
}

CResult CPedalLink::SendFrame(const CPedalFrame& frame)
{
    std::lock_guard lock(m_mutex);
    if (!m_pDevice)
        return CResult::Fail({}, QStringLiteral("no pedal open"));
    std::array<std::uint8_t, kReportSize> report{};
    // Byte 0 stays 0 as the report id and the frame follows from byte 1; whatever part of the
    // report the frame does not fill stays zero.
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    // Only a negative return from hid_write counts as a failure.
    if (hid_write(m_pDevice, report.data(), report.size()) < 0)
        return CResult::Fail({}, QStringLiteral("write failed: ") + HidErrorText(m_pDevice));
    return {};
}

CResult CPedalLink::Transact(const CPedalFrame& frame, std::uint8_t replyCode, int waitMs, CPedalReply& reply)
{
    std::lock_guard lock(m_mutex);
    // SendFrame also rejects a missing device, so m_pDevice is non-null for the read below.
    if (CResult sent = SendFrame(frame); sent.Failed())
        return sent;
    // Zeroing first keeps bytes of an earlier reply out of this one.
    reply.fill(0);
    // hid_read_timeout returns the byte count, 0 on a timeout and a negative value on an error,
    // and each case gets its own reason.
    const int n = hid_read_timeout(m_pDevice, reply.data(), reply.size(), waitMs);
    if (n < 0)
        return CResult::Fail({}, QStringLiteral("read failed: ") + HidErrorText(m_pDevice));
    if (n == 0)
        return CResult::Fail({}, QStringLiteral("no reply in %1 ms").arg(waitMs));
    // A short report would leave the reply fields undefined.
    if (static_cast<std::size_t>(n) < reply.size())
        return CResult::Fail({}, QStringLiteral("short reply of %1 bytes").arg(n));
    // Byte 0 is the reply code; a mismatch is reported with that code as two lowercase hex digits,
    // for example "refused (reply 0x0c)".
    if (reply[0] != replyCode)
        return CResult::Fail({}, QStringLiteral("refused (reply 0x%1)").arg(reply[0], 2, 16, QChar(u'0')));
    return {};
}
