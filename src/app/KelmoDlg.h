// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/StartOptions.h"
#include "core/TrellanCore.h"
#include "library/LibraryState.h"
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
class CWMPPlayer4;
class CDeviceWatcher;
class CListEx;
class CBankWatcher;
struct CNotice;
class CPng;
class CWavControlSlider;
class CWavVolSlider;
class CWaveformCtrl;
struct CLoopLook;
class CWindowMessage;
class QKeyEvent;
class QLabel;
class QProgressBar;

// The main window: the core's face (layout, painting, keys, accessibility)
// and its one front end. It shows the core's state record (m_state) and the
// preview's state (m_previewState); every flow is the core's.
class CKelmoDlg : public QDialog {
    Q_OBJECT
    // The window as the core's front end (KelmoDlgFrontEnd.cpp); made before the core.
    class CFrontEnd;
    std::unique_ptr<IFrontEnd> m_pFrontEnd;
    // What the program knows (connection, volume, selection, rows,
    // durations) and the preview's state: the core's; the window only shows them.
    std::unique_ptr<CTrellanCore> m_core;
    CLibraryState& m_state;
    CPreviewState& m_previewState;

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
                         ENoticeIcon icon = ENoticeIcon::None, MsgButtons buttons = MsgButtons::Ok);
    // Starts a worker thread of the core; false once the window is closing.
    bool StartWorker(std::function<void(std::stop_token)> work);
    // After the modal run: drop further requests, ask every worker to stop and
    // let the running ones finish. Called again by the destructor.
    void Shutdown();
    int RunningWorkerCount() const { return m_core->RunningWorkerCount(); }
    CTrellanCore& Core() { return *m_core; }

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

    // The import dialog for the selected bank, its edit box filled with `path`.
    void OpenImportDialog(const QString& path = {});
    // The same with several files (a drop of several files onto a row).
    void OpenImportDialog(const QStringList& paths);

    // True while the start-up detection has yet to start (it waits for the
    // first paint), a connection procedure runs or device events wait for one.
    bool IsConnectionBusy() const;

    static QString UpdateRunningText();
    // The pictures of the window's first frame, as the window reads them on
    // screens of device pixel ratio `dpr` (for a CArtPrefetch), in the order
    // it reads them.
    static QStringList FirstFrameArt(qreal dpr);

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

    // Backup and restore of every loop, from the list's menu (the core's flows).
    void OnBackupAll();
    void OnRestoreBackup();


    static QString DemoHintText();
    // What the window was given: the device words its logo is found by, its program folder.
    QStringList DeviceWords() const { return m_aModelNames.mid(0, m_nModelNameCount); }
    QString AppDir() const { return m_strAppDir; }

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
    // The preview's controls.
    class CPreviewView;
    // What the core's state shows on the controls; GUI thread.
    void ShowState();
    void ShowProgress(const CProgress& progress);
    QString Choose(const CChoice& choice);
    static std::unique_ptr<IFrontEnd> MakeFrontEnd(CKelmoDlg& dlg);
    int m_nFilesDone = 0;    // a backup's or a restore's files so far
    int m_nFilesTotal = 0;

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
    void SetUpTexts();
    void OnCtlColor();
    void OnDestroy();
    bool OnBankListDrag(QEvent* event);
    void CloseImportWindows();
    // Menu 134 of the selected row.
    void ShowLoopMenu(QPoint globalPos);
    // Menu 134: "Rename" and "Delete" when `loopEntries`, then backup and restore.
    void ShowBankListMenu(QPoint globalPos, bool loopEntries);
    // The choosers of the core's choices.
    QString ChooseExportFile(const QString& suggestion);
    QString ChooseFirmwareFile();
    QString m_strDemoFirmwareFolder;   // the demo's chooser folder, the user's setting kept as it was
    // The export's progress window, there while a copy runs.
    QPointer<QDialog> m_dlgCopyProgress;
    // The progress window shows for an import, a backup or a restore.
    bool m_bWaitShown = false;
    QString m_strShownLogo;
    // Changes to the bank folders made outside the window: the watcher of
    // the state's root reports them, the core reads those banks again.
    void WatchBanks(const QString& root);
    void OnBanksChanged(const QString& root, const QList<int>& banks);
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

    // The selected bank's waveform below the list's rows (KelmoDlgWaveform.cpp).
    void SetUpWaveform();
    void PlaceWaveform();
    void ShowSelectedLoop();
    void ShowLoopLook(int bank, const CLoopLook& look);
    // A newly selected bank, or `changedBank`'s row changed (-1: none).
    void FollowSelectionWithWaveform(int changedBank);
    bool PlayerHoldsWaveformLoop() const;
    void ShowPlayhead(int milliseconds);
    CWaveformCtrl* m_wndWaveform = nullptr;
    int m_nWaveformBank = -1;   // the bank whose loop the waveform shows or waits for

    std::map<int, QWidget*> m_mapControls;
    bool m_bBusy = false;
    bool m_bShutDown = false;
    bool m_bStartedUp = false;   // the steps that wait for the first paint have run
    std::unique_ptr<IPreviewView> m_pPreviewView;
    WavConverterDlg* m_pConverterDlg = nullptr;   // while the import dialog is open
    // The import dialog names the selected bank and the loop it holds.
    void ShowImportTarget();

    // Members, in the order of the design's member table. Controls are
    // children owned by the window.
    QIcon m_hIcon;
    QString m_strAppDir;
    CPng* m_wndLogo = nullptr;
    int m_nModelNameCount = 1;
    QStringList m_aModelNames{QStringLiteral("Kelmo")};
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
    // The progress window of an import, a backup or a restore: made after
    // the first paint (or when first needed), its Cancel asks the core.
    CWaitDlg& WaitDlg();
    CWaitDlg* m_waitDlg = nullptr;
    // Connection tracking: the device events that drive it.
    CDeviceWatcher* m_pDeviceWatcher = nullptr;
    // What a firmware update is doing meanwhile ("Preparing the pedal..."), under bar 1006.
    QLabel* m_wndUpdateStep = nullptr;

    // First-time use: while no pedal is connected (outside the demo) the
    // logo's place tells how to try the demo.
    QLabel* m_wndDemoHint = nullptr;
};
