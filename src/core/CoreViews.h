// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The core's side of the controllers' views: each turns a controller's call
// into the core's state and front-end calls. Private to the core.
#include "connection/Connection.h"
#include "core/TrellanCore.h"
#include "library/LoopLibrary.h"
#include "link/UpdateController.h"

// The loop library's questions, rows, preview and workers.
class CTrellanCore::CFrontViews : public ILoopLibraryView {
public:
    explicit CFrontViews(CTrellanCore& core) : m_core(core) {}

    bool Ask(const CNotice& question, EQuestionButtons buttons) override;
    void ShowNotice(const CNotice& notice) override { m_core.Tell(notice); }
    QString AskNewName(int bank) override;
    QString AskExportTarget(int bank) override;
    bool IsBankPlaying(int bank) const override { return m_core.IsBankPlaying(bank); }
    void StopPlayback() override { m_core.StopPlayback(); }
    void ReleaseBankFile(int bank) override { m_core.ReleaseBankFile(bank); }
    void ShowRow(int bank) override { m_core.ShowRow(bank); }
    void RunCopy(std::function<CExportOutcome(const ExportProgress&)> copy,
                 std::function<void(const CExportOutcome&)> done) override;
    void RunWrite(std::function<CResult()> write, std::function<void(const CResult&)> done) override;

private:
    CTrellanCore& m_core;
};

// The firmware update's front end: its progress and step, its question, the
// result; the connection leaves the pedal alone meanwhile.
class CTrellanCore::CUpdateView : public IUpdateControllerView {
public:
    explicit CUpdateView(CTrellanCore& core) : m_core(core) {}

    void StopPlayback() override { m_core.StopPlayback(); }
    void SetDeviceKind(int kind) override { m_core.m_state.m_nDeviceKind = kind; }
    void ShowProgressBar(bool shown) override;
    void OnFirmwareProgress(int low, int high, int position) override;
    void ShowStep(const QString& text) override;
    void ShowResult(const CNotice& notice) override { m_core.Tell(notice); }
    void FreeFirmware() override {}   // the controller keeps the payload and frees it itself
    bool ConfirmUpdate(const QString& question) override;
    bool StartWorker(std::function<void()> work) override;
    void OnUpdateStarting() override;
    void OnUpdateEnded() override;

    bool IsBarShown() const { return m_bBarShown.load(); }

private:
    CTrellanCore& m_core;
    std::atomic<bool> m_bBarShown{false};
    int m_nLow = 0;
    int m_nHigh = 0;
};

// What the connection procedures find goes into the state record; what they
// show, into the core's shown texts. Every call comes on the front end's thread.
class CTrellanCore::CConnectionView : public IConnectionView {
public:
    CConnectionView(CTrellanCore& core, QStringList deviceWords) : m_core(core), m_deviceWords(std::move(deviceWords)) {}

    bool IsConnected() const override { return m_core.m_state.m_bConnected != 0; }
    void SetConnected(bool connected) override;
    void SetDeviceKind(DeviceKind kind) override { m_core.m_state.m_nDeviceKind = kind; }
    void SetFirmwareVersion(const QString& text) override { m_core.m_state.SetFirmwareVersion(text); }
    void SetStatusText(const QString& text) override;
    void SetDriveRoot(const QString& root) override { m_core.SetDriveRoot(root); }
    void SetSelectedBank(int bank) override { m_core.m_state.m_nSelectedBank = bank; }
    void ResetBankRows() override { m_core.ResetRows(); }
    void StartBankScan(const QString& root) override { m_core.ScanBanks(root); }
    QStringList DeviceWords() const override { return m_deviceWords; }
    QString AppDir() const override { return m_core.m_options.appDir; }
    void ShowLogo(const QString& path) override;
    void HideLogo() override { ShowLogo({}); }
    void ShowNotice(const CNotice& notice) override { m_core.Tell(notice); }

private:
    CTrellanCore& m_core;
    const QStringList m_deviceWords;
};
