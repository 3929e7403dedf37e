#include "link/FirmwareUpdate.h"

#include "common/DeviceKind.h"
#include "link/HidUpdater.h"
#include "link/PedalLink.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace {

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

CFirmwareUpdate::CFirmwareUpdate(IFirmwareUpdateView& view, CPedalLink& link, CPause pause)
    : m_view(view), m_link(link), m_pause(pause ? std::move(pause) : CPause(&Sleep))
{
}

QString CFirmwareUpdate::CommandChannelSuccessText() { return QStringLiteral("Update firmware successful"); }
QString CFirmwareUpdate::RawHidSuccessText() { return QStringLiteral("Update firmware successful."); }
QString CFirmwareUpdate::FailureText()
{
    return QStringLiteral("Update firmware failed! Please Try again or reconnect device.");
}

EUpdateOutcome CFirmwareUpdate::Run(int deviceKind, std::span<const std::uint8_t> image)
{
    m_view.StopPlayback();
    const auto hold = m_link.Hold();
    if (deviceKind == KIND_RAW_HID) {
        try {
            std::thread wake([this] { RawHidWakeThread(); });
            wake.join();
        } catch (const std::system_error&) {
            return EUpdateOutcome::NoTransfer;   // the transfer is skipped without a message
        }
        m_view.ShowProgressBar(true);
        const bool ok = UpdateOverRawHid(image);
        m_view.ShowProgressBar(false);
        return ok ? EUpdateOutcome::Succeeded : EUpdateOutcome::Failed;
    }
    if (deviceKind == KIND_CMD_HANDSHAKE || deviceKind == KIND_CMD_DIRECT) {
        m_view.ShowProgressBar(true);
        const bool ok = UpdateOverCommandChannel(image);
        m_view.ShowProgressBar(false);
        return ok ? EUpdateOutcome::Succeeded : EUpdateOutcome::Failed;
    }
    return EUpdateOutcome::NoTransfer;
}

void CFirmwareUpdate::Progress(int low, int high, int position)
{
    m_view.OnFirmwareProgress(low, high, position);
}

bool CFirmwareUpdate::UpdateOverCommandChannel(std::span<const std::uint8_t> image)
{
    const bool ok = RunCommandChannelSteps(image);
    m_view.ShowProgressBar(false);
    m_view.OnFirmwareProgress(0, 0, 0);
    m_view.ShowResult(ok ? CommandChannelSuccessText() : FailureText(), EUpdateIcon::None);
    m_view.FreeFirmware();
    return ok;
}

bool CFirmwareUpdate::RunCommandChannelSteps(std::span<const std::uint8_t> image)
{
    const auto hold = m_link.Hold();
    const int kind = m_link.OpenDevice();
    m_view.SetDeviceKind(kind);
    if (kind == KIND_NONE)
        return false;
    if (kind == KIND_CMD_HANDSHAKE) {
        // The pedal restarts into its loader and is looked for again afterwards.
        if (!m_link.Handshake() || !m_link.PrepareUpdate())
            return false;
        m_pause(kRestartPauseMs);
    }
    if (m_link.OpenDeviceWithoutHandshake() == KIND_NONE)
        return false;
    const auto progress = [this](int low, int high, int position) { Progress(low, high, position); };
    return m_link.EnterUpdateMode() && m_link.EraseApplicationArea() && m_link.WriteFirmware(image, progress)
           && m_link.SendClosingTokenOne() && m_link.SendClosingTokenTwo() && m_link.EchoDeviceValue()
           && m_link.FinishUpdate();
}

void CFirmwareUpdate::RawHidWakeThread()
{
    CHidUpdater updater;
    updater.Open();   // a missing pedal makes the unlock fail later
    updater.SendCommand(kRawModeCode, 0x00, 0x00);
    updater.cmd.io.Close();
    m_pause(kWakePauseMs);
}

bool CFirmwareUpdate::UpdateOverRawHid(std::span<const std::uint8_t> image)
{
    bool ok = false;
    {
        CHidUpdater updater;
        updater.Open();
        CPedalKeys keys;
        const auto progress = [this](int low, int high, int position) { Progress(low, high, position); };
        ok = m_link.LoadKeys(keys) && updater.Unlock(keys.UnlockHigh(), keys.UnlockLow(), m_pause)
             && updater.TransferImage(image, progress) == 1;
    }
    m_view.ShowProgressBar(false);
    m_view.OnFirmwareProgress(0, 0, 0);
    m_view.ShowResult(ok ? RawHidSuccessText() : FailureText(), ok ? EUpdateIcon::Information : EUpdateIcon::Warning);
    m_view.FreeFirmware();
    return ok;
}
