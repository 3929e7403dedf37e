// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/FirmwareUpdate.h"

#include "common/DataFolders.h"
#include "common/DeviceKind.h"
#include "common/LogCategories.h"
#include "link/HidUpdater.h"
#include "link/PedalFamily.h"
#include "link/PedalKeysFile.h"
#include "link/PedalLink.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <system_error>
#include <thread>

// Stop and Commit share the mutex, so exactly one of them can succeed: once Commit has run, a stop
// is refused and its flag is never set.
bool CUpdateStop::RequestStop()
{
    std::lock_guard lock(m_mutex);
    if (m_bCommitted)
        return false;
    m_bStopRequested = true;
    // Wakes any Wait still in progress, so a pause ends at once instead of running out its time.
    m_wake.notify_all();
    return true;
}

bool CUpdateStop::StopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_bStopRequested;
}

bool CUpdateStop::Commit()
{
    std::lock_guard lock(m_mutex);
    if (m_bStopRequested)
        return false;
    m_bCommitted = true;
    return true;
}

// wait_for with a predicate returns true when the stop flag was seen, whether before or during the
// wait, and spurious wakeups are absorbed; negating it gives true only when the full ms passed.
bool CUpdateStop::Wait(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopRequested; });
}

CFirmwareUpdate::CFirmwareUpdate(IFirmwareUpdateView& view, CPedalLink& link, CPause pause, CUpdateStop* stop)
    : m_view(view), m_link(link), m_pause(std::move(pause)), m_pStop(stop),
      m_strLogFile(LogFolder() + QStringLiteral("firmware-update.log"))
{
    // The default pause uses the stop's Wait when there is a stop, so a stop cuts a protocol pause
    // short; without one it is a plain sleep.
    if (!m_pause) {
        m_pause = [this](int ms) {
            if (m_pStop)
                m_pStop->Wait(ms);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
    }
}

QString CFirmwareUpdate::CommandChannelSuccessText() { return QStringLiteral("Update firmware successful"); }
QString CFirmwareUpdate::RawHidSuccessText() { return QStringLiteral("Update firmware successful."); }
QString CFirmwareUpdate::FailureText()
{
    return QStringLiteral("Update firmware failed! Please Try again or reconnect device.");
}
QString CFirmwareUpdate::StoppedText()
{
    return QStringLiteral("The update was stopped before the pedal's firmware was changed.");
}
QString CFirmwareUpdate::PreparingText() { return QStringLiteral("Preparing the pedal..."); }
QString CFirmwareUpdate::TooLargeText() { return QStringLiteral("The firmware file is too large for the pedal."); }
QString CFirmwareUpdate::KeysProblemText(const QString& keysError)
{
    return QStringLiteral("The firmware update needs the keys file, and the keys could not be used:\n")
           + PedalKeysFaultText(keysError);
}

// An unknown kind skips the image check but still needs keys; any image failure is reported with
// the too-large text and the family's own cause.
std::optional<CNotice> CFirmwareUpdate::CheckBeforeUpdate(CPedalLink& link, int kind,
                                                          std::span<const std::uint8_t> image)
{
    if (const IPedalFamily* family = PedalFamilyOf(kind)) {
        if (const CResult fits = family->CheckImage(image); fits.Failed())
            return CNotice{TooLargeText(), std::nullopt, ENoticeIcon::None, fits.Cause()};
    }
    CPedalKeys keys;
    if (!link.LoadKeys(keys)) {
        const QString error = link.KeysError();
        return CNotice{KeysProblemText(error), std::nullopt, ENoticeIcon::Warning, QStringLiteral("keys file: ") + error};
    }
    return std::nullopt;
}

// The pre-checks run only for a known kind; an unknown kind still stops playback and returns
// NoTransfer without logging and without freeing the payload.
EUpdateOutcome CFirmwareUpdate::Run(int deviceKind, std::span<const std::uint8_t> image)
{
    const IPedalFamily* family = PedalFamilyOf(deviceKind);
    if (family) {
        if (const auto refusal = CheckBeforeUpdate(m_link, deviceKind, image)) {
            m_view.ShowResult(*refusal);
            m_view.FreeFirmware();
            Log(deviceKind, image.size(), *refusal);
            return EUpdateOutcome::Refused;
        }
    }
    m_view.StopPlayback();
    if (!family)
        return EUpdateOutcome::NoTransfer;
    const EUpdateOutcome outcome = RunTransfer(*family, image);
    // A NoTransfer here comes from a wake thread that could not start: EndTransfer never ran, so
    // there is neither a notice to log nor a freed payload.
    if (outcome != EUpdateOutcome::NoTransfer)
        Log(deviceKind, image.size(), m_lastNotice);
    return outcome;
}

EUpdateOutcome CFirmwareUpdate::RunTransfer(const IPedalFamily& family, std::span<const std::uint8_t> image)
{
    const auto hold = m_link.Hold();
    // Reset on every run so that a failed wake from an earlier run does not turn this one into
    // NoTransfer.
    m_bNoTransfer = false;
    const CResult result = family.Transfer() == ETransfer::RawHid ? TransferOverRawHid(image)
                                                                   : TransferOverCommandChannel(image);
    if (m_bNoTransfer)
        return EUpdateOutcome::NoTransfer;   // the transfer is skipped without a message
    m_view.ShowProgressBar(false);
    // A stop outranks the result, since a stopped transfer also returns a failed CResult.
    if (m_bStopped)
        return EUpdateOutcome::Stopped;
    return result.Succeeded() ? EUpdateOutcome::Succeeded : EUpdateOutcome::Failed;
}

bool CFirmwareUpdate::Stopped() const
{
    return m_pStop && m_pStop->StopRequested();
}

CResult CFirmwareUpdate::StoppedResult() const
{
    return CResult::Fail({}, QStringLiteral("stopped"));
}

// Returns false when a stop arrived during the pause, which the default pause also cuts short.
bool CFirmwareUpdate::PauseForPedal(int ms)
{
    m_view.ShowStep(PreparingText());
    m_pause(ms);
    m_view.ShowStep({});
    return !Stopped();
}

void CFirmwareUpdate::Progress(int low, int high, int position)
{
    m_view.OnFirmwareProgress(low, high, position);
}

// Stopped wins over success and failure; only a failure carries the result's cause into the
// notice, for the view and the log.
CNotice CFirmwareUpdate::ResultNotice(const CResult& result, const QString& successText, ENoticeIcon successIcon,
                                      ENoticeIcon failureIcon) const
{
    if (m_bStopped)
        return CNotice{StoppedText(), std::nullopt, ENoticeIcon::Information, {}};
    if (result.Succeeded())
        return CNotice{successText, std::nullopt, successIcon, {}};
    return CNotice{FailureText(), std::nullopt, failureIcon, result.Cause()};
}

void CFirmwareUpdate::EndTransfer(const CNotice& notice)
{
    // Kept for Run, which logs it after the transfer returns.
    m_lastNotice = notice;
    m_view.ShowProgressBar(false);
    m_view.OnFirmwareProgress(0, 0, 0);
    // ShowResult is modal, so the payload is freed only after the notice has been dismissed.
    m_view.ShowResult(notice);
    m_view.FreeFirmware();
}

CResult CFirmwareUpdate::TransferOverCommandChannel(std::span<const std::uint8_t> image)
{
    m_view.ShowProgressBar(true);
    return UpdateOverCommandChannel(image);
}

CResult CFirmwareUpdate::TransferOverRawHid(std::span<const std::uint8_t> image)
{
    try {
        // The wake runs on a thread of its own and is joined at once; constructing std::thread
        // throws system_error when no thread can start, and that case shows nothing and only marks
        // the run as NoTransfer.
        std::thread wake([this] { RawHidWakeThread(); });
        wake.join();
    } catch (const std::system_error& error) {
        m_bNoTransfer = true;
        return CResult::Fail(QStringLiteral("wake"), QString::fromLocal8Bit(error.what()));
    }
    m_view.ShowProgressBar(true);
    return UpdateOverRawHid(image);
}

CResult CFirmwareUpdate::UpdateOverCommandChannel(std::span<const std::uint8_t> image)
{
    const CResult result = RunCommandChannelSteps(image);
    // Once Commit has succeeded, StopRequested stays false, so a failure after the commit point
    // always counts as a failure and never as a stop.
    m_bStopped = result.Failed() && Stopped();
    EndTransfer(ResultNotice(result, CommandChannelSuccessText(), ENoticeIcon::None, ENoticeIcon::None));
    return result;
}

CResult CFirmwareUpdate::RunCommandChannelSteps(std::span<const std::uint8_t> image)
{
    const auto hold = m_link.Hold();
    const CPedalDetection detected = m_link.OpenDevice();
    // The view learns the kind found now, even when it is none.
    m_view.SetDeviceKind(detected.kind);
    if (detected.kind == KIND_NONE)
        return detected.result;
    // Only families that restart (kind 2) shake hands, ask the pedal to prepare, then wait
    // kRestartPauseMs for it to come back as its loader.
    if (PedalFamilyOf(detected.kind)->RestartsForUpdate()) {
        // The pedal restarts into its loader and is looked for again afterwards.
        if (CResult r = m_link.Handshake(); r.Failed())
            return r.Within(QStringLiteral("handshake"));
        if (Stopped())
            return StoppedResult();
        if (CResult r = m_link.PrepareUpdate(); r.Failed())
            return r;
        if (!PauseForPedal(kRestartPauseMs))
            return StoppedResult();
    }
    // Every kind is reopened here without a handshake; for kind 2 this finds the restarted loader.
    if (const CPedalDetection reopened = m_link.OpenDeviceWithoutHandshake(); reopened.kind == KIND_NONE)
        return reopened.result.Within(QStringLiteral("reopen"));
    if (Stopped())
        return StoppedResult();
    if (CResult r = m_link.EnterUpdateMode(); r.Failed())
        return r;
    // From the erase on, the update runs to its end.
    if (m_pStop && !m_pStop->Commit())
        return StoppedResult();
    const auto progress = [this](int low, int high, int position) { Progress(low, high, position); };
    // The six steps run in this order and the first failure ends the update with its result; the
    // lambdas capture by reference, which holds because they run inside this call.
    for (const auto& step : {std::function<CResult()>([&] { return m_link.EraseApplicationArea(); }),
                             std::function<CResult()>([&] { return m_link.WriteFirmware(image, progress); }),
                             std::function<CResult()>([&] { return m_link.SendClosingTokenOne(); }),
                             std::function<CResult()>([&] { return m_link.SendClosingTokenTwo(); }),
                             std::function<CResult()>([&] { return m_link.EchoDeviceValue(); }),
                             std::function<CResult()>([&] { return m_link.FinishUpdate(); })}) {
        if (CResult r = step(); r.Failed())
            return r;
    }
    return {};
}

void CFirmwareUpdate::RawHidWakeThread()
{
    {
        // A pedal that cannot be woken is told by the update's own open and
        // unlock, which come next; here the cause only goes to the log.
        CHidUpdater updater;
        // The wake opens its own handles and closes them before the pause, so the update's later
        // open starts fresh.
        CResult woken = updater.Open();
        if (woken.Succeeded())
            woken = updater.SendCommand(kRawModeCode, 0x00, 0x00);
        if (woken.Failed())
            qCDebug(lcRawHid).noquote() << woken.Within(QStringLiteral("wake")).Cause();
        updater.cmd.io.Close();
    }
    // The pause's result is ignored here; UpdateOverRawHid checks Stopped() next, and a stop
    // during the 7000 ms skips opening the pedal.
    PauseForPedal(kWakePauseMs);
}

CResult CFirmwareUpdate::UpdateOverRawHid(std::span<const std::uint8_t> image)
{
    const CResult result = Stopped() ? StoppedResult() : RunRawHidSteps(image);
    m_bStopped = result.Failed() && Stopped();
    EndTransfer(ResultNotice(result, RawHidSuccessText(), ENoticeIcon::Information, ENoticeIcon::Warning));
    return result;
}

CResult CFirmwareUpdate::RunRawHidSteps(std::span<const std::uint8_t> image)
{
    CHidUpdater updater;
    if (const CResult opened = updater.Open(); opened.Failed())
        return opened;
    CPedalKeys keys;
    // Keys are loaded again at this point, and their failure is filed under the unlock step.
    if (!m_link.LoadKeys(keys))
        return CResult::Fail(QStringLiteral("unlock"), QStringLiteral("keys file: ") + m_link.KeysError());
    // From the unlock on, the update runs to its end.
    if (m_pStop && !m_pStop->Commit())
        return StoppedResult();
    // Unlock receives the same pause, so its waits are also cut short by a stop; no stop can land
    // by then, because Commit already succeeded.
    if (CResult r = updater.Unlock(keys.UnlockHigh(), keys.UnlockLow(), m_pause); r.Failed())
        return r;
    const auto progress = [this](int low, int high, int position) { Progress(low, high, position); };
    return updater.TransferImage(image, progress);
}

void CFirmwareUpdate::Log(int deviceKind, std::size_t imageSize, const CNotice& notice) const
{
    // An empty path turns logging off.
    if (m_strLogFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_strLogFile).absolutePath());
    QFile file(m_strLogFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QString line = QStringLiteral("%1 update of a kind-%2 pedal, %3 bytes: %4")
                       .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
                       .arg(deviceKind)
                       .arg(imageSize)
                       .arg(QString(notice.text).replace(u'\n', u' '));
    if (!notice.cause.isEmpty())
        line += QStringLiteral(" (") + notice.cause + u')';
    file.write(line.toUtf8() + '\n');
}
