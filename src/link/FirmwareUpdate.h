// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One firmware update: the checks that need no pedal, then the transfer the
// pedal's kind calls for, with its progress and result reported to a view.
// The window and trellanctl both drive it; it holds no widget.
#include "common/Notice.h"
#include "common/Result.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

class CPedalLink;
class IPedalFamily;

// What an update tells and asks of its front end. Calls come on the update's
// thread.
class IFirmwareUpdateView {
public:
    virtual ~IFirmwareUpdateView() = default;
    virtual void StopPlayback() = 0;
    virtual void SetDeviceKind(int kind) = 0;            // the update detected the pedal again
    virtual void ShowProgressBar(bool shown) = 0;
    // position -1: range low..high; otherwise the bar's position.
    virtual void OnFirmwareProgress(int low, int high, int position) = 0;
    // What the update is doing while it waits for the pedal ("Preparing the
    // pedal..."); empty when the wait is over.
    virtual void ShowStep(const QString& text) = 0;
    // Modal. notice.cause holds the failing step and reason of a failure.
    virtual void ShowResult(const CNotice& notice) = 0;
    // The transfer is over: the payload may go.
    virtual void FreeFirmware() = 0;
};

// Stops an update while that is still safe. From the point where the pedal
// begins to change (the erase, or the raw-HID unlock) a stop is held: the
// transfer runs to its end, and so does the run that drives it. Thread-safe.
class CUpdateStop {
public:
    // True when the update stops; false when it must finish (held).
    bool RequestStop();
    bool StopRequested() const;
    // The update thread reaches the point: false when a stop came first.
    bool Commit();
    // Waits ms or until a stop is asked for; false when stopped.
    bool Wait(int ms);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bCommitted = false;
    bool m_bStopRequested = false;
};

enum class EUpdateOutcome {
    NoTransfer,   // no pedal of a known kind: nothing shown, the payload kept
    Refused,      // a check before the pedal was touched failed; its notice shown
    Stopped,      // stopped before the pedal changed
    Succeeded,
    Failed,
};

class CFirmwareUpdate {
public:
    using CPause = std::function<void(int ms)>;

    static constexpr int kRestartPauseMs = 2000;   // kind 2 after "prepare update"
    static constexpr int kWakePauseMs = 7000;      // kind 1 after the wake command

    // pause waits the protocol's fixed pauses (by default a sleep that a
    // stop cuts short). stop may be null: the update always runs to its end.
    CFirmwareUpdate(IFirmwareUpdateView& view, CPedalLink& link, CPause pause = {}, CUpdateStop* stop = nullptr);

    // The update thread's work for a pedal of deviceKind: the checks that
    // need no pedal, then stops the preview and runs the kind's transfer with
    // the progress bar shown around it. The link is held throughout, so no
    // other flow uses it meanwhile. The outcome goes to the log file.
    EUpdateOutcome Run(int deviceKind, std::span<const std::uint8_t> image);

    // What keeps an update of image on a pedal of kind from starting,
    // found without touching the pedal: an image the kind's transfer cannot
    // carry, keys that cannot be read. Nothing when it may start.
    static std::optional<CNotice> CheckBeforeUpdate(CPedalLink& link, int kind, std::span<const std::uint8_t> image);

    // Kinds 2 and 3. Shows the result and frees the payload.
    CResult UpdateOverCommandChannel(std::span<const std::uint8_t> image);
    // Kind 1, after RawHidWakeThread. Shows the result and frees the payload.
    CResult UpdateOverRawHid(std::span<const std::uint8_t> image);
    // Sends the wake command on handles of its own, then pauses.
    void RawHidWakeThread();

    // The file the outcome of each update is appended to (default: the log
    // folder's firmware-update.log).
    void SetLogFile(const QString& path) { m_strLogFile = path; }

    static QString CommandChannelSuccessText();
    static QString RawHidSuccessText();
    static QString FailureText();
    static QString StoppedText();
    static QString PreparingText();
    static QString TooLargeText();
    static QString KeysProblemText(const QString& keysError);

private:
    // The transfers of ETransfer: the bar shown, then the protocol's update
    // (the raw-HID one after the wake).
    CResult TransferOverCommandChannel(std::span<const std::uint8_t> image);
    CResult TransferOverRawHid(std::span<const std::uint8_t> image);
    CResult RunCommandChannelSteps(std::span<const std::uint8_t> image);
    CResult RunRawHidSteps(std::span<const std::uint8_t> image);
    EUpdateOutcome RunTransfer(const IPedalFamily& family, std::span<const std::uint8_t> image);
    // The protocol's fixed pause with the step shown; false when stopped.
    bool PauseForPedal(int ms);
    // A stop was asked for before the update committed itself.
    bool Stopped() const;
    CResult StoppedResult() const;
    // Ends a transfer: bar hidden and reset, the notice, the payload freed.
    void EndTransfer(const CNotice& notice);
    CNotice ResultNotice(const CResult& result, const QString& successText, ENoticeIcon successIcon,
                         ENoticeIcon failureIcon) const;
    void Progress(int low, int high, int position);
    void Log(int deviceKind, std::size_t imageSize, const CNotice& notice) const;

    IFirmwareUpdateView& m_view;
    CPedalLink& m_link;
    CPause m_pause;
    CUpdateStop* m_pStop;
    bool m_bStopped = false;   // a stop ended the transfer
    bool m_bNoTransfer = false;   // the transfer could not begin (no thread for the wake)
    CNotice m_lastNotice;
    QString m_strLogFile;
};
