#pragma once
// One firmware update: the transfer the pedal's kind calls for, with its
// progress and result reported to a view. The window and trellanctl both
// drive it; it holds no widget.
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

class CPedalLink;

enum class EUpdateIcon { None, Information, Warning };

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
    // Modal, the application's title as caption.
    virtual void ShowResult(const QString& text, EUpdateIcon icon) = 0;
    // The transfer is over: the payload may go.
    virtual void FreeFirmware() = 0;
};

enum class EUpdateOutcome { NoTransfer, Succeeded, Failed };

class CFirmwareUpdate {
public:
    using CPause = std::function<void(int ms)>;

    static constexpr int kRestartPauseMs = 2000;   // kind 2 after "prepare update"
    static constexpr int kWakePauseMs = 7000;      // kind 1 after the wake command

    // pause waits the protocol's fixed pauses (by default a plain sleep).
    CFirmwareUpdate(IFirmwareUpdateView& view, CPedalLink& link, CPause pause = {});

    // The update thread's work for a pedal of deviceKind: stops the preview,
    // then runs the kind's transfer with the progress bar shown around it.
    // The link is held throughout, so no other flow uses it meanwhile.
    EUpdateOutcome Run(int deviceKind, std::span<const std::uint8_t> image);

    // Kinds 2 and 3. Shows the result and frees the payload.
    bool UpdateOverCommandChannel(std::span<const std::uint8_t> image);
    // Kind 1, after RawHidWakeThread. Shows the result and frees the payload.
    bool UpdateOverRawHid(std::span<const std::uint8_t> image);
    // Sends the wake command on handles of its own, then pauses.
    void RawHidWakeThread();

    static QString CommandChannelSuccessText();
    static QString RawHidSuccessText();
    static QString FailureText();

private:
    bool RunCommandChannelSteps(std::span<const std::uint8_t> image);
    void Progress(int low, int high, int position);

    IFirmwareUpdateView& m_view;
    CPedalLink& m_link;
    CPause m_pause;
};
