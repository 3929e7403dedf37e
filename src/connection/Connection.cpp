// SPDX-License-Identifier: GPL-3.0-or-later
#include "connection/Connection.h"
#include "platform/DeviceWatcher.h"
#include "link/PedalKeysFile.h"
#include "link/PedalLink.h"
#include "platform/VolumeDiscovery.h"
#include "common/GuiHandoff.h"

#include <chrono>
#include <condition_variable>

namespace {
// Bits of m_nPending, one per event or procedure that waits while a detection runs or the
// connection is held; repeated events of one kind collapse into one bit.
constexpr unsigned int kPendingArrival = 1;
constexpr unsigned int kPendingRemoval = 2;
constexpr unsigned int kPendingStartup = 4;
constexpr unsigned int kPendingAfterUpdate = 8;

// Waits `ms` unless a stop is asked for first; false when it was.
bool PauseUnlessStopped(std::stop_token stop, int ms)
{
    // A private mutex and condition variable that nothing notifies: only the timeout or a stop
    // request ends the wait, and the predicate never turns true.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}
}

CConnection::CConnection(IConnectionView& view, std::shared_ptr<IConnectionProbe> probe, QObject* parent)
    : CConnection(view, std::move(probe), COptions{}, parent)
{
}

CConnection::CConnection(IConnectionView& view, std::shared_ptr<IConnectionProbe> probe, COptions options,
                         QObject* parent)
    : QObject(parent), m_view(view), m_probe(std::move(probe)), m_options(options)
{
}

CConnection::~CConnection()
{
    // The worker posts its result to this object: it must end
    // while the object is whole.
    if (m_detection.joinable()) {
        // request_stop cuts short a permission-retry pause; join then waits for Detect to return
        // and the result to be posted.
        m_detection.request_stop();
        m_detection.join();
    }
}

QString CConnection::NotConnectedText() { return QStringLiteral("Trellan not connected."); }
QString CConnection::ConnectedText() { return QStringLiteral("Device is connected."); }
QString CConnection::RemovedText() { return QStringLiteral("Device has been removed."); }
QString CConnection::RemovedCaption() { return QStringLiteral("Notice"); }
QString CConnection::StatusText(const QString& version) { return QStringLiteral("Firmware Version: ") + version; }

QString CConnection::NoPermissionText(const QString& node)
{
    return QStringLiteral(
        "The pedal is attached, but this user may not open its USB device %1.\n\n"
        "Install the device access rule 70-trellan-pedal.rules (see \"Device access\" in the README), "
        "then unplug the pedal and plug it in again.").arg(node);
}

QString CConnection::KeysProblemText(const QString& keysError)
{
    return NotConnectedText()
        + QStringLiteral("\n\nThe pedal needs the keys file for its handshake, and the keys could not be used:\n")
        + PedalKeysFaultText(keysError);
}

// Busy while a detection runs or any event still waits in m_nPending, which includes events queued
// during a hold.
bool CConnection::IsBusy() const
{
    return m_eRunning != EProcedure::None || m_nPending != 0;
}

void CConnection::HoldForUpdate()
{
    // While held, device events and the startup only set pending bits; nothing starts until
    // ReleaseAfterUpdate.
    m_bHeldForUpdate = true;
}

void CConnection::ReleaseAfterUpdate()
{
    if (!m_bHeldForUpdate)
        return;
    m_bHeldForUpdate = false;
    // The detection after the update stands for a held removal.
    m_nPending &= ~kPendingRemoval;
    // While a detection still runs, AfterUpdate waits as a pending bit, and Finish starts it
    // before anything else.
    if (m_eRunning == EProcedure::None)
        Start(EProcedure::AfterUpdate);
    else
        m_nPending |= kPendingAfterUpdate;
}

void CConnection::ConnectAtStartup()
{
    // A startup behind a running detection or a hold is deferred; Finish gives it priority over
    // arrivals and removals.
    if (m_eRunning == EProcedure::None && !m_bHeldForUpdate)
        Start(EProcedure::Startup);
    else
        m_nPending |= kPendingStartup;
}

void CConnection::OnDeviceChange(unsigned int eventType)
{
    if (eventType != DEVICE_ARRIVAL && eventType != DEVICE_REMOVE_COMPLETE)
        return;
    if (m_eRunning != EProcedure::None || m_bHeldForUpdate) {
        // E.g. three arrival events during a detection become one pending arrival, dispatched once
        // by Finish.
        m_nPending |= eventType == DEVICE_ARRIVAL ? kPendingArrival : kPendingRemoval;
        return;
    }
    Dispatch(eventType);
}

void CConnection::Dispatch(unsigned int eventType)
{
    // The view's connected flag picks the procedure: an arrival while disconnected runs a full
    // detection, while connected it only looks for a newly mounted volume.
    const bool connected = m_view.IsConnected();
    if (eventType == DEVICE_ARRIVAL) {
        if (!connected)
            Start(EProcedure::Arrival);
        else if (m_strTakenRoot.isEmpty() || !m_bOwnVolume)
            Start(EProcedure::VolumeOnly);   // the pedal's own volume may have been mounted just now
    } else if (connected) {
        // A removal while connected detects again, to tell whether the pedal left or only its
        // volume did.
        Start(EProcedure::Removal);
    } else {
        // whatever was refused may be gone now
        m_bToldNoPermission = false;
        m_strToldKeysError.clear();
    }
}

CConnection::CDetection CConnection::Detect(IConnectionProbe& probe, EProcedure procedure,
                                            const QStringList& deviceWords, const COptions& options,
                                            std::stop_token stop)
{
    // Runs on the worker thread and works only on its arguments and the probe, never on the view.
    CDetection detection;
    if (procedure != EProcedure::VolumeOnly) {
        // Removal skips the firmware version query; Removal and AfterUpdate report no refused
        // node, since they follow a pedal already known.
        const bool withVersion = procedure != EProcedure::Removal;
        const bool recheck = procedure == EProcedure::Removal || procedure == EProcedure::AfterUpdate;
        detection.pedal = probe.DetectPedal(withVersion);
        // Right after an arrival the access rule may not have been applied yet.
        for (int retry = 0; procedure == EProcedure::Arrival && detection.pedal.nKind == KIND_NONE
             && retry < options.nPermissionRetries && probe.PedalNodeWithoutPermission()
             && PauseUnlessStopped(stop, options.nPermissionRetryMs);
             ++retry)
            detection.pedal = probe.DetectPedal(withVersion);
        if (detection.pedal.nKind == KIND_NONE) {
            // The refused node is kept only for Startup and Arrival, whose Apply step warns about
            // permissions; Removal and AfterUpdate lead to the removal steps instead.
            if (!recheck)
                detection.strRefusedNode = probe.PedalNodeWithoutPermission().value_or(QString());
            return detection;
        }
    }
    // VolumeOnly comes straight here, with no pedal detection.
    detection.volumes.volumes = probe.PedalVolumes();
    if (procedure == EProcedure::Removal)
        return detection;   // only to see whether the pedal's volume is still there
    QString word;
    // The disk model is queried only when a volume was found; otherwise deviceWord stays unset and
    // no logo is shown.
    if (!detection.volumes.volumes.roots.isEmpty() && probe.QueryUsbDiskModel(word, deviceWords))
        detection.volumes.deviceWord = word;
    return detection;
}

void CConnection::Start(EProcedure procedure)
{
    // m_eRunning is set before the thread starts, so events arriving meanwhile are queued by
    // OnDeviceChange; the previous worker was joined in OnDetectionDone, so this assignment never
    // waits on a live thread.
    m_eRunning = procedure;
    // The lambda copies the probe pointer, device words and options, so the worker reads no member
    // of this object; `this` serves only as the post's context and target.
    m_detection = std::jthread([this, probe = m_probe, procedure, words = m_view.DeviceWords(),
                                options = m_options](std::stop_token stop) {
        // Detect runs on the worker while the capture is built; the result is posted with this as
        // context, so it is dropped if this object is gone by then.
        PostToGuiThread(this, [this, detection = Detect(*probe, procedure, words, options, stop)] {
            OnDetectionDone(detection);
        });
    });
}

void CConnection::OnDetectionDone(const CDetection& detection)
{
    // The worker has nothing left to do but end.
    m_detection.join();
    // m_eRunning still names the procedure that produced this detection; Finish clears it
    // afterwards.
    Apply(m_eRunning, detection);
}

void CConnection::Apply(EProcedure procedure, const CDetection& detection)
{
    switch (procedure) {
    case EProcedure::Startup: ApplyStartup(detection); break;
    case EProcedure::Arrival: ApplyArrival(detection); break;
    case EProcedure::Removal: ApplyRemoval(detection); break;
    case EProcedure::AfterUpdate: ApplyAfterUpdate(detection); break;
    case EProcedure::VolumeOnly: ApplyLaterMount(detection.volumes); break;
    case EProcedure::None: break;
    }
    Finish();
}

void CConnection::Finish()
{
    m_eRunning = EProcedure::None;
    // While held, the pending bits stay as they are; ReleaseAfterUpdate resumes from there.
    if (m_bHeldForUpdate)
        return;   // the events wait for the update's end
    // AfterUpdate comes first and also swallows a pending removal, then Startup, then removals
    // before arrivals.
    if (m_nPending & kPendingAfterUpdate) {
        m_nPending &= ~(kPendingAfterUpdate | kPendingRemoval);
        Start(EProcedure::AfterUpdate);
        return;
    }
    if (m_nPending & kPendingStartup) {
        m_nPending &= ~kPendingStartup;
        Start(EProcedure::Startup);
        return;
    }
    // Removal first: it decides whether a waiting arrival still matters.
    while (m_eRunning == EProcedure::None && m_nPending != 0) {
        const bool removal = (m_nPending & kPendingRemoval) != 0;
        m_nPending &= removal ? ~kPendingRemoval : ~kPendingArrival;
        Dispatch(removal ? DEVICE_REMOVE_COMPLETE : DEVICE_ARRIVAL);
    }
    // Idle is emitted only when nothing runs and nothing is pending, that is when IsBusy is false.
    if (m_eRunning == EProcedure::None)
        emit Idle();
}

void CConnection::ApplyStartup(const CDetection& detection)
{
    m_view.SetDeviceKind(detection.pedal.nKind);
    if (detection.pedal.nKind == KIND_NONE) {
        m_view.SetFirmwareVersion(QString());
        m_view.SetDriveRoot(QString());
        m_view.SetConnected(false);
        m_view.SetSelectedBank(-1);
        // Startup shows exactly one notice: a permission refusal outranks a keys fault, which
        // outranks plain "not connected"; cause carries the probe's failure text for the log.
        if (!detection.strRefusedNode.isEmpty())
            TellNoPermission(detection.strRefusedNode, detection.pedal.result);
        else if (!detection.pedal.keysError.isEmpty())
            TellKeysProblem(detection.pedal.keysError, detection.pedal.result);
        else
            m_view.ShowNotice({NotConnectedText(), std::nullopt, ENoticeIcon::None, detection.pedal.result.Cause()});
        return;
    }
    // An empty node re-arms the once-per-attachment permission notice.
    TellNoPermission({});
    m_strToldKeysError.clear();
    ShowFirmwareVersion(detection.pedal.version);
    m_view.SetConnected(true);
    // false: startup does not clear the view's bank rows before scanning.
    TakePedalVolume(detection.volumes, false);
}

void CConnection::ApplyArrival(const CDetection& detection)
{
    m_view.SetDeviceKind(detection.pedal.nKind);
    if (detection.pedal.nKind == KIND_NONE) {
        // Called even with an empty node, which re-arms the permission notice; the keys notice
        // shows only when no permission problem was found.
        TellNoPermission(detection.strRefusedNode, detection.pedal.result);
        if (detection.strRefusedNode.isEmpty() && !detection.pedal.keysError.isEmpty())
            TellKeysProblem(detection.pedal.keysError, detection.pedal.result);
        return;
    }
    TellNoPermission({});
    m_strToldKeysError.clear();
    m_view.SetConnected(true);
    ShowFirmwareVersion(detection.pedal.version);
    TakePedalVolume(detection.volumes, true);
    // The caption is an empty string rather than std::nullopt, which would stand for the
    // application's title.
    m_view.ShowNotice({ConnectedText(), QString(), ENoticeIcon::Information, {}});
}

void CConnection::ApplyRemoval(const CDetection& detection)
{
    m_view.SetDeviceKind(detection.pedal.nKind);
    // No pedal means a full disconnect; a pedal still there means at most its volume went away.
    if (detection.pedal.nKind == KIND_NONE)
        RunRemovalSteps();
    else
        ForgetVolumeIfGone(detection.volumes);
}

void CConnection::ForgetVolumeIfGone(const CVolumeFindings& findings)
{
    // Nothing is taken, or the taken root is still mounted: nothing to forget.
    if (m_strTakenRoot.isEmpty() || findings.volumes.roots.contains(m_strTakenRoot))
        return;
    // The pedal stays but its volume went: nothing may act on that path.
    m_strTakenRoot.clear();
    m_view.ResetBankRows();
    m_view.SetDriveRoot(QString());
}

void CConnection::ApplyAfterUpdate(const CDetection& detection)
{
    // When the view was left disconnected, the result is handled as a fresh arrival, the connect
    // notice included.
    if (!m_view.IsConnected()) {
        ApplyArrival(detection);
        return;
    }
    m_view.SetDeviceKind(detection.pedal.nKind);
    if (detection.pedal.nKind == KIND_NONE) {
        RunRemovalSteps();
        return;
    }
    ShowFirmwareVersion(detection.pedal.version);
    ForgetVolumeIfGone(detection.volumes);
}

void CConnection::ShowFirmwareVersion(const std::optional<QString>& version)
{
    // A failed query leaves the label and the member as they were.
    if (!version)
        return;
    m_view.SetStatusText(StatusText(*version));
    m_view.SetFirmwareVersion(*version);
}

void CConnection::TakePedalVolume(const CVolumeFindings& findings, bool resetList)
{
    // Cleared first, so an empty walk leaves no volume taken.
    m_strTakenRoot.clear();
    // Remembered so that later mounts cannot displace the pedal's own volume (see Dispatch and
    // ApplyLaterMount).
    m_bOwnVolume = !findings.volumes.strOwnRoot.isEmpty();
    DiscoverPedalVolume(PedalVolumeWalk(findings.volumes), findings.deviceWord, resetList);
}

// A volume mounted while the pedal is connected. The pedal's own volume is
// taken whenever it comes, in place of any other; another volume only while
// nothing is taken and the pedal's own storage cannot be told apart.
void CConnection::ApplyLaterMount(const CVolumeFindings& findings)
{
    const QString& own = findings.volumes.strOwnRoot;
    if (!own.isEmpty()) {
        // The own volume already taken: nothing to scan again.
        if (own != m_strTakenRoot)
            DiscoverPedalVolume({own}, findings.deviceWord, true);
        m_bOwnVolume = true;
    } else if (m_strTakenRoot.isEmpty() && !m_bOwnVolume) {
        DiscoverPedalVolume(PedalVolumeWalk(findings.volumes), findings.deviceWord, true);
    }
}

void CConnection::DiscoverPedalVolume(const QStringList& roots, const std::optional<QString>& deviceWord,
                                      bool resetList)
{
    // Each root in turn becomes the drive root and starts a scan, so with several roots the last
    // one stays taken; with resetList the rows are cleared before every root.
    for (const QString& root : roots) {
        if (resetList)
            m_view.ResetBankRows();
        m_view.SetDriveRoot(root);
        m_view.StartBankScan(root);
        m_strTakenRoot = root;
        ShowDeviceLogo(deviceWord);
    }
}

void CConnection::ShowDeviceLogo(const std::optional<QString>& deviceWord)
{
    // No model word leaves the logo as it is.
    if (deviceWord)
        m_view.ShowLogo(DeviceLogoPath(m_view.AppDir(), *deviceWord));
}

void CConnection::RunRemovalSteps()
{
    m_view.SetConnected(false);
    m_view.SetFirmwareVersion(QString());
    m_view.SetStatusText(QString());
    m_view.ResetBankRows();
    m_view.HideLogo();
    // Cleared with the own-volume flag, so the next arrival may take any volume again.
    m_strTakenRoot.clear();
    m_bOwnVolume = false;
    m_view.ShowNotice({RemovedText(), RemovedCaption(), ENoticeIcon::Information, {}});
}

void CConnection::TellNoPermission(const QString& node, const CResult& cause)
{
    // Once per attachment: every event of the same pedal would repeat it.
    if (!node.isEmpty() && !m_bToldNoPermission) {
        m_bToldNoPermission = true;
        m_view.ShowNotice({NoPermissionText(node), std::nullopt, ENoticeIcon::Warning, cause.Cause()});
    } else if (node.isEmpty()) {
        m_bToldNoPermission = false;
    }
}

void CConnection::TellKeysProblem(const QString& keysError, const CResult& cause)
{
    // Once per fault: every event while it holds would repeat it.
    if (keysError == m_strToldKeysError)
        return;
    m_strToldKeysError = keysError;
    m_view.ShowNotice({KeysProblemText(keysError), std::nullopt, ENoticeIcon::Warning, cause.Cause()});
}
