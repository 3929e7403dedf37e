// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CPedalLink: the one object that owns the hidapi device of the pedal's
// command channel. Detection, handshake, version and the update commands.
#include "common/DeviceKind.h"
#include "common/Result.h"
#include "link/PedalFrame.h"
#include "link/PedalKeys.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

struct hid_device_;

// hidapi's reason for the open that has just failed, with the access rule
// (CPedalLink::AccessRuleHint) when this user may not open the node.
QString HidOpenFailureText();

// What a detection found: the kind of the pedal that answered, or why none
// did (no pedal listed, a node this user may not open, a refused handshake).
struct CPedalDetection {
    DeviceKind kind = KIND_NONE;
    CResult result;   // failed exactly when kind is KIND_NONE
};

class CPedalLink {
public:
    // The single object; created (and hidapi initialised) on first use.
    static CPedalLink& GetInstance();

    CPedalLink(const CPedalLink&) = delete;
    CPedalLink& operator=(const CPedalLink&) = delete;

    // Every operation below takes the link's lock for its duration. A flow of
    // several steps (a detection with its version query, an update) keeps the
    // lock across its steps by holding the returned lock; operations called
    // meanwhile from the same thread still work, other threads wait.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Hold();

    // Keys file; empty selects the first found of PedalKeysSearchPaths(). The keys
    // are read when first needed and kept until the file is changed.
    void SetKeysFile(const QString& path);
    // Why the keys could not be read the last time they were needed; empty
    // when they were read or not needed yet. Names the key, never its value.
    QString KeysError() const;
    // Reads the keys (once) and copies them to keys; false with KeysError().
    bool LoadKeys(CPedalKeys& keys);
    // After an OpenDevice whose handshake failed although the keys were read:
    // the keys file they came from; empty otherwise.
    QString HandshakeRefusedKeysFile() const;

    // Tries 0x0416:0x5020, then 0x84FE:0x0017 with the handshake, then
    // 0x84FE:0x0018; returns the device kind. With KIND_NONE the result says
    // why: the handshake's failure, a listed node that could not be opened
    // (named, with hidapi's reason and, for a refused permission, the access
    // rule), or that no pedal is listed.
    CPedalDetection OpenDevice();
    // Opens the first present of the three ids without any handshake (the
    // reopen of an update); the kind of the id opened, or KIND_NONE and why.
    CPedalDetection OpenDeviceWithoutHandshake();
    // hid_close then hid_exit; nothing when no device is open.
    void CloseDevice();
    bool IsOpen() const;

    // Operations that can fail return the failing step and its reason
    // ("erase: no reply in 5000 ms", "chunk 3 of 40: refused (reply 0x0c)").
    CResult Handshake();
    CResult RequestChallenge();
    // On success text is "a.b.c".
    CResult QueryFirmwareVersion(QString& text);

    // Update commands.
    CResult PrepareUpdate();
    CResult EnterUpdateMode();
    CResult EraseApplicationArea();
    // Writes the image in 20-byte chunks, the highest address first, the last
    // chunk filled up with 0xFF. progress (may be empty) gets (0, count, -1),
    // then (0, 0, chunks written) after each chunk and (0, 0, count) at the end.
    CResult WriteFirmware(std::span<const std::uint8_t> image,
                          const std::function<void(int low, int high, int position)>& progress);
    CResult WriteChunk(std::uint32_t chunkIndex, std::span<const std::uint8_t, kChunkSize> data);
    CResult SendClosingTokenOne();  // always succeeds
    CResult SendClosingTokenTwo();  // always succeeds
    CResult EchoDeviceValue();
    CResult FinishUpdate();

    // What a node of this user's system needs so that it may be opened: the
    // access rule, named as the README's "Device access" installs it.
    static QString AccessRuleHint();

    // The frame in a 65-byte output report (report id 0); fails without any
    // I/O when no device is open. The result has a reason and no step.
    CResult SendFrame(const CPedalFrame& frame);
    // SendFrame, then one read of up to 64 bytes waiting at most waitMs.
    // Succeeds when a full report arrived in time with byte 0 == replyCode.
    CResult Transact(const CPedalFrame& frame, std::uint8_t replyCode, int waitMs, CPedalReply& reply);

private:
    CPedalLink();

    // Send-only commands: SendFrame; others: Transact with the table's reply code and wait.
    // The result carries the command's step name.
    CResult Issue(const CPedalCommand& command, const CPedalFrame& frame, CPedalReply& reply);
    CResult Issue(const CPedalCommand& command, const CPedalFrame& frame);
    CResult SendClosingToken(const CPedalCommand& command, std::string CPedalKeys::*token);
    // The keys for a step, or its failure naming the keys file's fault.
    CResult KeysFor(const char* step, CPedalKeys& keys);
    // Opens the first present id of the families (with the handshake of a
    // family that needs it when `identify`); the kind of the family, or
    // KIND_NONE and why.
    CPedalDetection OpenFirstPresent(bool identify);
    // Right after hid_open of the id failed: success when no node of the id
    // is listed, otherwise the listed node and hidapi's reason.
    static CResult WhyNotOpened(std::uint16_t vendor, std::uint16_t product);

    mutable std::recursive_mutex m_mutex;
    hid_device_* m_pDevice = nullptr;
    std::uint32_t m_nAnswer = 0;
    QString m_strKeysFile;
    QString m_strKeysError;
    QString m_strKeysRead;            // the file m_keys came from
    QString m_strRefusedKeysFile;
    std::optional<CPedalKeys> m_keys;
};
