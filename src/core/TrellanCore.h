// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core: the state record, the worker pool and every flow of the program
// (detection, preview, import, loop operations, backup, restore, update and
// the bank rescans), without a widget. It talks to its front end through
// IFrontEnd; the window and trellanctl are its two front ends.
#include "common/WorkerPool.h"
#include "connection/Connection.h"
#include "core/FrontEnd.h"
#include "import/DiagnosticLog.h"
#include "import/ImportJob.h"
#include "library/BackupController.h"
#include "library/LibraryState.h"
#include "library/LoopLibrary.h"
#include "library/WaveformEntry.h"
#include "playback/Preview.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class CImportSource;
class IPlayer;
class CUpdateController;
struct ImportBatchSummary;

// What the core is doing, one task at a time; a firmware update is the
// state's m_bUpdating beside it.
enum class EBusy { None, Import, Backup, Restore, Export, Write };

class CTrellanCore {
public:
    struct COptions {
        // Work runs on the calling thread instead of a worker (trellanctl),
        // stopped by `stop`.
        bool bInline = false;
        std::stop_token stop;
        // An import tells each file's result when it ends (trellanctl);
        // otherwise one file tells its messages and several one summary.
        bool bReportEachFile = false;
        QString appDir;   // the program's folder, ending in '/'
        // The rows stay on show: they are read again after a restore.
        bool bRowsStay = true;
    };

    CTrellanCore(IFrontEnd& front, COptions options);
    ~CTrellanCore();
    CTrellanCore(const CTrellanCore&) = delete;
    CTrellanCore& operator=(const CTrellanCore&) = delete;

    CLibraryState& State() { return m_state; }
    const CLibraryState& State() const { return m_state; }
    CPreviewState& PreviewState() { return m_previewState; }
    LogContext& Log() { return m_log; }

    // What runs now; IsBusy also while a firmware update runs.
    EBusy Busy() const { return m_eBusy.load(); }
    bool IsBusy() const;

    // Cancel of long work, safe from any thread at any time. CancelTask
    // stops the running backup, restore, import (one file or several) or
    // export at its next safe point: every bank holds wholly its old or
    // wholly its new loop, a stopped backup leaves no folder and a stopped
    // export no file. The task then tells what it did and what it did not
    // (the banks restored, the files imported, that no backup was made).
    // Nothing happens while no task or one that cannot be cancelled runs: a
    // firmware transfer (the pedal would be left without firmware) and a
    // rename's or delete's short write. trellanctl's Ctrl-C reaches the same
    // points through COptions::stop.
    void CancelTask();
    // The running task stops when cancelled (a front end shows its Cancel).
    bool CanCancel() const;

    // Workers: started on the pool (inline for trellanctl); refused once the
    // core shuts down. Shutdown asks every worker to stop and lets them end;
    // the front end's requests they make meanwhile are dropped.
    bool StartWorker(std::function<void(std::stop_token)> work);
    void Shutdown();
    bool IsClosing() const { return m_workers.IsStopping(); }
    int RunningWorkerCount() const { return m_workers.RunningCount(); }
    // Runs `request` on the front end's thread and waits; false once closing.
    bool RunOnFrontEnd(const std::function<void()>& request);

    // Connection tracking over `probe`: the start-up, arrival and removal
    // procedures; the front end learns what they found through StateChanged.
    void StartConnection(std::shared_ptr<IConnectionProbe> probe, QStringList deviceWords, bool demo);
    CConnection* Connection() { return m_pConnection.get(); }
    bool IsConnectionBusy() const;
    void OnDeviceChange(unsigned eventType);
    // One detection of the pedal with `keysFile` (empty: the first found),
    // its firmware version when `withVersion`; the device is closed again and
    // the state record takes the kind and version.
    CPedalFindings DetectPedal(const QString& keysFile, bool withVersion);
    // What the connection shows: the status text and the pedal's logo
    // (empty: none), and whether to hint at the demo.
    QString StatusText() const;
    QString LogoPath() const;
    bool ShowsDemoHint() const;
    // The firmware update's progress bar shows.
    bool ShowsUpdateBar() const;

    // The preview: a player and the view of its controls.
    void AttachPreview(IPlayer& player, IPreviewView& view);
    CPreview* Preview() { return m_pPreview.get(); }
    // From any thread; waits for the front end's thread.
    void StopPlayback();
    void ReleaseBankFile(int bank);
    bool IsBankPlaying(int bank) const;

    // Rows. The root a volume change brings stops the preview, which lets go
    // of the old volume's file.
    void SetDriveRoot(const QString& root);
    void ResetRows();
    // Reads every bank under `root` on a worker into rows of a new generation.
    bool ScanBanks(const QString& root);
    // Reads `banks` again on a worker (they changed outside the program).
    bool RescanBanks(const QString& root, const QList<int>& banks);

    // Import of `files` into the selected bank (several go into the banks
    // after it), with the request's gain, loudness target and name. The
    // questions first, then the run on a worker. False when refused.
    bool Import(ImportRequest common, const QStringList& files);
    // A bank is selected for an import; the user is told when none is.
    bool CheckImportTarget();
    // Stops the running import (closing the window): its bank stays as it was.
    void StopImport();
    // The file chosen for an import, decoded as the import will decode it, on
    // a worker: `done` gets it (or the cause it could not be read, and no
    // source) on the front end's thread, unless `stop` was asked first. From
    // then on the source is the front end's alone. False when refused.
    using ImportSourceHandler = std::function<void(std::shared_ptr<CImportSource>, const CResult&)>;
    bool DecodeImportSource(const QString& path, std::stop_token stop, ImportSourceHandler done);
    // The last import started (first file, gain, loop name), and whether its
    // run of several files imported every one.
    ImportRequest LastImport() const;
    bool LastImportComplete() const;

    // The selected bank's loop: renamed, deleted, exported. The write runs
    // on a worker; its end is told.
    ELoopOutcome Rename(int bank);
    ELoopOutcome Delete(int bank);
    ELoopOutcome Export(int bank);
    // The last failure or refusal of a loop operation, with its cause.
    const CNotice& LastLoopNotice() const;

    // Backup and restore of every loop; an empty folder is chosen first.
    // True when the run started (inline: when it succeeded).
    bool Backup(const QString& folder = {});
    bool Restore(const QString& backupFolder = {}, std::optional<std::vector<int>> banks = {});
    // The last backup's or restore's outcome (when it ran to an end).
    std::optional<CBackupOutcome> LastBackup() const;
    std::optional<CRestoreOutcome> LastRestore() const;
    // The banks the last restore was to write, in order.
    std::vector<int> LastRestoreBanks() const;

    // The firmware update: the file (chosen when empty) is read and checked,
    // the backup offered, the user asked; the transfer runs on a worker.
    bool UpdateFirmware(const QString& path = {});
    CUpdateController& Update() { return *m_pUpdate; }

    // The look of the bank's loop (its waveform and numbers) through the
    // user's waveform cache, read on a worker: `shown` gets it on the front
    // end's thread, and again once its loudness is measured. A later look (or
    // DropBankLook) drops what an earlier one has yet to show. False when the
    // bank holds no loop or no worker started.
    using LookShown = std::function<void(int bank, const CLoopLook& look)>;
    bool LookAtBank(int bank, LookShown shown);
    void DropBankLook();

    static QString NoSelectionText();
    static QString PlayingImportText();
    // What a stopped import tells: one file's bank is as it was; of several,
    // the files imported and those not (their banks as they were).
    static CNotice ImportStoppedNotice(int bank);
    static CNotice BatchStoppedNotice(const ImportBatchSummary& summary);

private:
    class CFrontViews;
    class CConnectionView;
    class CUpdateView;
    friend class CFrontViews;
    friend class CConnectionView;
    friend class CUpdateView;

    // Front-end calls from any thread.
    void Tell(const CNotice& notice);
    EAnswer Ask(const CNotice& question, EButtons buttons, EAnswer defaultAnswer);
    QString Choose(const CChoice& choice);
    void Report(const CProgress& progress);
    void ShowRow(int bank);
    void StateChanged();

    // A task begins (refused, told, while another runs) and ends.
    bool BeginTask(EBusy task);
    void EndTask();
    // The running task's stop, asked by CancelTask; a task's worker stops
    // it too when stopped itself (shut-down, trellanctl's Ctrl-C).
    std::stop_source TaskStop() const;
    // A worker of the running task: `work` gets the task's stop.
    bool StartTaskWorker(std::function<void(std::stop_token)> work);
    std::optional<CNotice> BusyRefusal() const;
    // A task runs: the user is told (the refusal's notice).
    bool RefusedForTask();

    void WriteRowOfGeneration(int generation, int bank, const CBankRow& row);
    void ReadBanks(const QString& root, const QList<int>& banks, int generation);

    bool TakeImportVolume(ImportRequest& request, const QString& firstFile, const CVolumeId& volume);
    bool StartImportRun(ImportRequest common, const QStringList& files);
    // The run on a worker, awaited; true when it succeeded. Its result is
    // told once the progress has gone.
    bool RunBackupTask(EBusy task, std::function<bool(IBackupView&, std::stop_token)> work);
    // Until the running task has ended (the front end's events go on meanwhile).
    void AwaitTask();
    bool OfferBackupBeforeUpdate();
    bool TakeNewestBackupIn(QString& folder);

    IFrontEnd& m_front;
    const COptions m_options;
    CLibraryState m_state;
    CPreviewState m_previewState;
    LogContext m_log;
    std::atomic<EBusy> m_eBusy{EBusy::None};
    QObject m_context;   // the front end's thread
    CWorkerPool m_workers;

    mutable std::mutex m_mutex;   // guards what follows
    ImportRequest m_lastImport;
    bool m_lastImportComplete = false;
    std::optional<CBackupOutcome> m_lastBackup;
    std::optional<CRestoreOutcome> m_lastRestore;
    std::vector<int> m_lastRestoreBanks;
    QString m_strStatusText;
    QString m_strLogoPath;
    bool m_bDemo = false;
    std::atomic<bool> m_bConnectionKnown{false};   // the connection has told whether a pedal is there

    std::stop_source m_bankLookStop;   // the look at a bank under way (guarded)
    std::stop_source m_taskStop;   // the running task's (CancelTask, shut-down), a new one for each
    std::unique_ptr<CFrontViews> m_pViews;
    std::unique_ptr<CLoopLibrary> m_pLoops;
    std::unique_ptr<CUpdateView> m_pUpdateView;
    std::unique_ptr<CUpdateController> m_pUpdate;
    CUpdateBackupOffer m_updateBackupOffer;
    std::unique_ptr<CPreview> m_pPreview;
    std::unique_ptr<CConnectionView> m_pConnectionView;
    std::unique_ptr<CConnection> m_pConnection;
};
