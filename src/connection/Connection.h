// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Connection tracking: whether a pedal is attached, established at start-up,
// again after a device arrives and withdrawn after one is removed.
#include "common/Notice.h"
#include "common/DeviceKind.h"
#include "common/Result.h"
#include "platform/VolumeDiscovery.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

// What a detection found on the command channel.
struct CPedalFindings {
    DeviceKind nKind = KIND_NONE;
    CResult result;                   // why no pedal answered; success with a kind
    std::optional<QString> version;   // the firmware version text, when it was read
    // Why the keys a pedal's handshake needs could not be used (file and
    // key named, never a value, or the placeholder keys refused); empty when
    // they were not needed or fine.
    QString keysError;
};

// The system as the connection procedures see it. Called on worker threads,
// one detection at a time.
class IConnectionProbe {
public:
    virtual ~IConnectionProbe() = default;
    // OpenDevice, then (kinds 1 to 3 and withVersion) QueryFirmwareVersion,
    // as one step on the link.
    virtual CPedalFindings DetectPedal(bool withVersion) = 0;
    // The HID node of a present pedal that this user may not open
    // ("/dev/hidraw3"); nothing when every pedal present may be opened.
    virtual std::optional<QString> PedalNodeWithoutPermission() = 0;
    // The removable volumes, with the pedal's own among them.
    virtual CPedalVolumes PedalVolumes() = 0;
    // True when an attached USB disk's caption holds one of the words; word
    // is then the matched word.
    virtual bool QueryUsbDiskModel(QString& word, const QStringList& deviceWords) = 0;
};

// The main window as the connection procedures see it. Every call comes on
// the GUI thread.
class IConnectionView {
public:
    virtual ~IConnectionView() = default;
    virtual bool IsConnected() const = 0;                    // m_bConnected
    virtual void SetConnected(bool connected) = 0;
    virtual void SetDeviceKind(DeviceKind kind) = 0;                // m_nDeviceKind
    virtual void SetFirmwareVersion(const QString& text) = 0; // m_strFirmwareVersion
    virtual void SetStatusText(const QString& text) = 0;     // status label, repainted at once
    virtual void SetDriveRoot(const QString& root) = 0;      // m_strDriveRoot
    virtual void SetSelectedBank(int bank) = 0;              // m_nSelectedBank
    virtual void ResetBankRows() = 0;                        // empty list, InsertInitialRows
    virtual void StartBankScan(const QString& root) = 0;     // catalogue scan of root on a worker
    virtual QStringList DeviceWords() const = 0;             // m_aModelNames
    virtual QString AppDir() const = 0;                      // m_strAppDir, ends in '/'
    virtual void ShowLogo(const QString& path) = 0;          // hide 1011, give the panel the path, show it
    virtual void HideLogo() = 0;
    // Modal; caption std::nullopt shows the application's title; the
    // notice's cause (why the pedal did not answer) goes to the details.
    virtual void ShowNotice(const CNotice& notice) = 0;
};

// Runs the connection procedures. Lives on the GUI thread: detections run on
// a worker thread of its own, one at a time, and their results are applied to
// the view on the GUI thread. Device events that come while a procedure runs
// are coalesced and handled when it has finished. Destroying it asks a running
// detection to stop and waits for it; its result is then dropped.
class CConnection : public QObject {
    Q_OBJECT
public:
    struct COptions {
        // After an arrival a pedal whose node is not yet accessible is tried
        // again this many times, this far apart.
        int nPermissionRetries = 8;
        int nPermissionRetryMs = 250;
    };

    CConnection(IConnectionView& view, std::shared_ptr<IConnectionProbe> probe, QObject* parent = nullptr);
    CConnection(IConnectionView& view, std::shared_ptr<IConnectionProbe> probe, COptions options,
                QObject* parent = nullptr);
    ~CConnection() override;

    // Starts the start-up procedure (after the one running, if any); returns
    // at once.
    void ConnectAtStartup();
    // The window's device-change handler: 0x8000 arrival, 0x8004 removal
    // complete; other events are ignored. Returns at once.
    void OnDeviceChange(unsigned int eventType);

    // True while a procedure runs or events wait.
    bool IsBusy() const;

    // A firmware update is about to use the link (the pedal may restart
    // meanwhile): no procedure starts until ReleaseAfterUpdate, and device
    // events are held. A procedure already running finishes first; the
    // update waits for the link.
    void HoldForUpdate();
    // The update has ended: the pedal is detected again (its version may
    // have changed, or it may be gone) and the held events are handled.
    void ReleaseAfterUpdate();

    // The texts this class shows.
    static QString NotConnectedText();
    static QString ConnectedText();
    static QString RemovedText();
    static QString RemovedCaption();
    // Names the node and the access rule that grants it.
    static QString NoPermissionText(const QString& node);
    // "Trellan not connected." with the keys file's fault and where the file
    // is looked for.
    static QString KeysProblemText(const QString& keysError);
    static QString StatusText(const QString& version);

signals:
    // A procedure has finished and no event waits.
    void Idle();

private:
    enum class EProcedure { None, Startup, Arrival, Removal, VolumeOnly, AfterUpdate };
    struct CVolumeFindings {
        CPedalVolumes volumes;
        std::optional<QString> deviceWord;
    };
    struct CDetection {
        CPedalFindings pedal;
        QString strRefusedNode;   // the pedal's node this user may not open
        CVolumeFindings volumes;
    };

    static CDetection Detect(IConnectionProbe& probe, EProcedure procedure, const QStringList& deviceWords,
                             const COptions& options, std::stop_token stop);
    void Start(EProcedure procedure);
    // On the GUI thread, with the result of the detection's worker.
    void OnDetectionDone(const CDetection& detection);
    void Dispatch(unsigned int eventType);
    void Apply(EProcedure procedure, const CDetection& detection);
    void Finish();

    void ApplyStartup(const CDetection& detection);
    void ApplyArrival(const CDetection& detection);
    void ApplyRemoval(const CDetection& detection);
    void ApplyAfterUpdate(const CDetection& detection);
    void ShowFirmwareVersion(const std::optional<QString>& version);
    void TakePedalVolume(const CVolumeFindings& findings, bool resetList);
    void ApplyLaterMount(const CVolumeFindings& findings);
    void ForgetVolumeIfGone(const CVolumeFindings& findings);
    void DiscoverPedalVolume(const QStringList& roots, const std::optional<QString>& deviceWord, bool resetList);
    void ShowDeviceLogo(const std::optional<QString>& deviceWord);
    void RunRemovalSteps();
    // Empty node: the refusal no longer holds. `cause`: why the detection
    // found no pedal, for the notice's details.
    void TellNoPermission(const QString& node, const CResult& cause = {});
    void TellKeysProblem(const QString& keysError, const CResult& cause);

    IConnectionView& m_view;
    std::shared_ptr<IConnectionProbe> m_probe;
    COptions m_options;
    EProcedure m_eRunning = EProcedure::None;
    unsigned int m_nPending = 0;         // bits of the events that wait
    bool m_bHeldForUpdate = false;       // a firmware update uses the link
    QString m_strTakenRoot;              // the volume taken since the pedal connected, while it stays mounted
    bool m_bOwnVolume = false;           // the pedal's own volume was taken: no other volume replaces it
    bool m_bToldNoPermission = false;    // the permission notice was shown and still holds
    QString m_strToldKeysError;          // the keys fault last shown, while it holds

    std::jthread m_detection;            // last: stopped and joined first on destruction
};
