// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/StartOptions.h"
#include "common/WorkerPool.h"
#include "import/DiagnosticLog.h"
#include "library/BackupController.h"
#include "library/LibraryState.h"
#include "library/LoopOps.h"
#include "link/UpdateController.h"
#include "playback/Preview.h"
#include "ui/MessageBox.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>

class CButtonST;
class CWaitDlg;
class WavConverterDlg;
class CConnection;
class CPreview;
class CWMPPlayer4;
class CDeviceWatcher;
class CListEx;
class CLoopLibrary;
class CBankWatcher;
class ILoopLibraryView;
struct CNotice;
struct ImportRequest;
struct ImportBatchPlan;
class CPng;
class IConnectionView;
class CWavControlSlider;
class CWavVolSlider;
class CWindowMessage;
class QKeyEvent;
class QLabel;
class QProgressBar;

// The main window: a view of the state record (m_state) and of the preview's
// state (m_previewState) that adapts the controllers (connection, preview,
// loop library, import, update) to its controls. Worker threads change its
// controls only through RunOnWindow.
class CKelmoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKelmoDlg(QWidget* parent = nullptr);
    // `options`: the volume given in place of the discovery, and the demo.
    explicit CKelmoDlg(const CStartOptions& options, QWidget* parent = nullptr);
    ~CKelmoDlg() override;

    // Runs `request` on the GUI thread and waits for it. Dropped (false) once
    // the window is closing, so late requests of workers never reach it.
    bool RunOnWindow(const std::function<void()>& request);
    // A message box owned by this window, from any thread; dropped like
    // RunOnWindow once the window is closing.
    MsgResult MessageBox(const QString& text, const std::optional<QString>& caption = std::nullopt,
                         MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok);
    // Starts a worker thread of the window; false once the window is closing.
    bool StartWorker(std::function<void(std::stop_token)> work);
    // After the modal run: drop further requests, ask every worker to stop and
    // let the running ones finish. Called again by the destructor.
    void Shutdown();
    int RunningWorkerCount() const { return m_workers.RunningCount(); }

    // The control with dialog id `id` (the ids of ControlIds.h), or null.
    QWidget* GetDlgItem(int id) const;

    // List rows: the list shows the state's rows.
    void InsertInitialRows();
    // The list's row shows the state's row of the bank. GUI thread.
    void ShowRow(int bank);
    // The state's volume root; a root that changes stops the preview, which
    // lets go of the old volume's file. GUI thread.
    void SetDriveRoot(const QString& root);
    // Scans the banks under `root` (ending in '/') on a worker thread. Its
    // rows are dropped once the rows are reset or a later scan starts.
    bool StartScanBanksThread(const QString& root);

    // Import. The dialog's Start hands over here: the run goes on a worker
    // with the request's source, gain and loop name into the selected bank
    // of this moment. False when it was refused or could not start.
    bool StartImport(ImportRequest request);
    // Several files into the banks from the request's bank on (as far as
    // there are banks), one after the other with one progress window and a
    // summary at the end. The request gives what every file shares.
    bool StartImportBatch(ImportRequest common, const QStringList& files);
    // The import dialog for the selected bank, its edit box filled with `path`.
    void OpenImportDialog(const QString& path = {});
    // The same with several files (a drop of several files onto a row).
    void OpenImportDialog(const QStringList& paths);

    // True while the start-up detection has yet to start (it waits for the
    // first paint), a connection procedure runs or device events wait for one.
    bool IsConnectionBusy() const;

    // Firmware update: m_pUpdate (the controller) keeps the payload and runs
    // the update on a worker; the window only adapts it. OnFirmwareProgress
    // moves bar 1006 from any thread (position -1: range low..high).
    void OnFirmwareProgress(int low, int high, int position);
    static QString UpdateRunningText();

    // Routed handlers.
    void OnImport();
    void OnExport();
    void OnUpdateFirmware();
    void OnPlay();
    void OnStop();
    void OnMute();
    // Preview of a bank's loop from its beginning (double-click on a row with a name).
    void PlayBankAt(int row);
    // Stops the preview, which lets go of its file, and resets its display.
    // Any thread; waits for the GUI thread.
    void StopPlayback();
    // StopPlayback when the player holds the bank's file. Any thread.
    void ReleaseBankFile(int bank);
    // The bank's loop is the one playing in the preview.
    bool IsBankPlaying(int bank) const;
    // Passes of the preview's position tracking so far (benchmark).
    long TrackingPasses() const;
    void OnRename();
    void OnDelete();
    // 0x8000 arrival, 0x8004 removal complete; always accepts the event.
    bool OnDeviceChange(unsigned eventType);
    void OnClickBankList(int item);
    void OnDblclkBankList(int item);
    void OnRclickBankList(int item, QPoint globalPos);

    // Custom messages; each returns the message's result.
    std::intptr_t OnSeekStart(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnSeekTo(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnSetVolume(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnBusyBegin(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnBusyEnd(std::uintptr_t wParam, std::intptr_t lParam);

    // Backup and restore of every loop (KelmoDlgBackup.cpp), from the list's
    // menu: a folder chooser, then the run on a worker with the progress
    // window; the result is shown once the progress window has closed, and the
    // rows are rescanned after a restore. Both are refused while an import or
    // a firmware update runs. GUI thread.
    void OnBackupAll();
    void OnRestoreBackup();
    // The backup into `folder`; true when a complete backup was made.
    bool RunBackup(const QString& folder);
    // Before a firmware update: the offer to back the loops up first. True
    // when the update may go on (Yes and the backup succeeded, or No).
    bool OfferBackupBeforeUpdate();

    // A notice of a controller as a message box of this window.
    MsgResult ShowNotice(const CNotice& notice, MsgButtons buttons = MsgButtons::Ok);

    // What the program knows (connection, volume, selection, rows,
    // durations) and the preview's state; the window only shows them.
    CLibraryState m_state;
    CPreviewState m_previewState;

    // Members, in the order of the design's member table. Controls are
    // children owned by the window.
    QIcon m_hIcon;
    QString m_strAppDir;
    CPng* m_wndLogo = nullptr;
    int m_nModelNameCount = 1;
    QStringList m_aModelNames{QStringLiteral("Kelmo")};
    // The last import started: its file, gain and loop name.
    QString m_strSourcePath;
    int m_nGainDb = 0;
    QString m_strLoopName;
    CListEx* m_listBanks = nullptr;
    CWMPPlayer4* m_player = nullptr;   // control 1003, no user interface of its own
    QProgressBar* m_progressUpdate = nullptr;
    CWavVolSlider* m_sliderVolume = nullptr;
    CWavControlSlider* m_sliderPosition = nullptr;
    CButtonST* m_btnImport = nullptr;
    CButtonST* m_btnExport = nullptr;
    CButtonST* m_btnUpdate = nullptr;
    CButtonST* m_btnPlay = nullptr;
    CButtonST* m_btnStop = nullptr;
    CButtonST* m_btnMute = nullptr;
    // Texts and pictures of the template that the design leaves unnamed.
    QLabel* m_wndStatusText = nullptr;  // 1026
    QLabel* m_wndTimeText = nullptr;    // 1017
    QLabel* m_wndMakerLogo = nullptr;   // 1010
    QLabel* m_wndLogoPlace = nullptr;   // 1011
    // Import: the progress window and the diagnostic log.
    CWaitDlg* m_waitDlg = nullptr;
    LogContext m_log;
    // Connection tracking: the procedures and the device events that drive them.
    CDeviceWatcher* m_pDeviceWatcher = nullptr;
    // Firmware update: the controller and what the update is doing meanwhile
    // ("Preparing the pedal..."), under bar 1006.
    std::unique_ptr<IUpdateControllerView> m_pUpdateView;
    std::unique_ptr<CUpdateController> m_pUpdate;
    QLabel* m_wndUpdateStep = nullptr;

    // First-time use: while no pedal is connected (outside the demo) the
    // logo's place tells how to try the demo. Before an import replaces a
    // bank's loop the user is asked (Yes/No, No the default).
    QLabel* m_wndDemoHint = nullptr;
    static QString DemoHintText();
    bool ConfirmReplace(const CNotice& question);
    QString BankLoopName(int bank, const QString& root) const;
    void ShowImportTarget();

protected:
    bool OnInitDialog();
    void MessageMap();
    // Enter and Escape key-downs anywhere in the window are swallowed; the
    // window's keys (OnKeyDown) act before the focused control sees them.
    bool PreTranslateMessage(QObject* receiver, QEvent* event);

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void done(int result) override;

private:
    // Writes a bank's row from any thread unless the rows were reset since
    // `rowsGeneration` was taken.
    void SetBankRowOfGeneration(int rowsGeneration, int bank, const QString& name, const QString& duration);
    class CBankRowSink;
    class CLibraryView;
    class CImportView;
    class CImportBatchView;
    class CConnectionView;
    class CPreviewView;
    class CUpdateView;

    void CreateControls();
    void SetUpBankList();
    void SetUpSliders();
    void SetUpButtons();
    void SetUpLogoPanel();
    void CreateConnection(const CStartOptions& options);
    void CreateUpdate(const CStartOptions& options);
    void ScheduleDeferredStartUp();
    void RunDeferredStartUp();
    void CreatePreview();
    void ResetBankRows();
    void SetUpTexts();
    void OnCtlColor();
    void OnDestroy();
    void ConvertAudio(const struct ImportRequest& request, std::stop_token workerStop,
                      std::stop_source importStop, int rowsGeneration);
    bool OnBankListDrag(QEvent* event);
    void CloseImportWindows();
    // The import dialog's Start with its request and its files.
    void OnImportStart(ImportRequest request, const QStringList& files);
    void OnImportBatchStart(ImportRequest common, const QStringList& files);
    bool TakeImportVolume(ImportRequest& request, const CVolumeId& volume);
    // The run's settings every import shares, the progress window reset and
    // a new stop source; false for a request with no bank or volume.
    bool PrepareImportRun(ImportRequest& request);
    void ConvertAudioBatch(const ImportRequest& common, const ImportBatchPlan& plan,
                           std::stop_token workerStop, std::stop_source importStop, int rowsGeneration);
    void ScanBanksThread(const QString& root, int rowsGeneration);
    // Menu 134 of the selected row.
    void ShowLoopMenu(QPoint globalPos);
    // Menu 134: "Rename" and "Delete" when `loopEntries`, then backup and restore.
    void ShowBankListMenu(QPoint globalPos, bool loopEntries);
    // Backup and restore: the run on a worker behind the progress window.
    class CBackupView;
    struct CBackupRun;
    bool IsImportOrUpdateRunning() const;
    bool RunBackupOperation(const std::shared_ptr<CBackupRun>& run);
    CUpdateBackupOffer m_updateBackupOffer;
    void CreateLoopLibrary();
    // Export: the chooser, and the copy on a worker with its progress window
    // (there while a copy runs; the window takes no other export meanwhile).
    QString ChooseExportFile(int bank);
    void RunLoopCopy(std::function<CExportOutcome(const ExportProgress&)> copy,
                     std::function<void(const CExportOutcome&)> done);
    void ShowCopyProgress(int percent);
    QPointer<QDialog> m_dlgCopyProgress;
    // Changes to the bank folders made outside the window: the watcher of
    // the state's root reports them, a worker reads those banks again.
    void WatchBanks(const QString& root);
    void OnBanksChanged(const QString& root, const QList<int>& banks);
    void RescanBanksThread(const QString& root, const QList<int>& banks, int rowsGeneration);
    CBankWatcher* m_pBankWatcher = nullptr;
    void OnCommand(int commandId);
    std::intptr_t OnWindowMessage(const CWindowMessage& message);
    bool IsRowItem(int item) const;
    template <typename T>
    T* AddControl(int id, T* control, int x, int y, int w, int h);

    // Keyboard and screen readers: the window's keys (a table of key ->
    // handler; PreTranslateMessage asks it first), the Tab order, the names
    // and descriptions screen readers read, and the preview's state told to them.
    bool OnKeyDown(QWidget* receiver, const QKeyEvent& key);
    void ShowSelectedRowMenu();
    void RenameSelectedLoop();
    void DeleteSelectedLoop();
    void SetUpKeyboardAccess();
    void ShowPreviewState(bool playing);
    void ShowDraggedPosition(int milliseconds);

    std::map<int, QWidget*> m_mapControls;
    bool m_bBusy = false;
    bool m_bShutDown = false;
    bool m_bStartedUp = false;   // the steps that wait for the first paint have run
    std::unique_ptr<IConnectionView> m_pConnectionView;
    std::unique_ptr<CConnection> m_pConnection;
    std::unique_ptr<IPreviewView> m_pPreviewView;
    CPreview* m_pPreview = nullptr;
    std::unique_ptr<ILoopLibraryView> m_pLibraryView;
    std::unique_ptr<CLoopLibrary> m_pLoopLibrary;
    WavConverterDlg* m_pConverterDlg = nullptr;   // while the import dialog is open
    std::stop_source m_importStop;                 // the running import's, asked on closing
    CWorkerPool m_workers;
};
