// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The firmware update as the window drives it, without widgets: the chosen
// file is read and checked, what needs no pedal is checked, the user is
// asked, and the update runs on a worker with the payload this object keeps.
#include "link/FirmwareUpdate.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CPedalLink;

// The front end of the window's update. The IFirmwareUpdateView calls come
// on the worker; the others on the GUI thread, except OnUpdateEnded.
class IUpdateControllerView : public IFirmwareUpdateView {
public:
    // A Yes/No question with No as the default; true for Yes.
    virtual bool ConfirmUpdate(const QString& question) = 0;
    // Runs work on a worker of the front end; false when none can start
    // (the window is closing).
    virtual bool StartWorker(std::function<void()> work) = 0;
    // Around the worker: the connection leaves the pedal alone meanwhile.
    virtual void OnUpdateStarting() = 0;
    virtual void OnUpdateEnded() = 0;   // on the worker, after the update
};

class CUpdateController {
public:
    // updating: the state record's flag, 1 from the start of an update
    // until its worker ends.
    CUpdateController(IUpdateControllerView& view, CPedalLink& link, std::atomic<int>& updating);

    // The file chosen for the pedal of deviceKind: read and checked (a
    // refusal is shown), then the checks that need no pedal, then
    // `afterCheck` (false stops here: the offer of a backup first), then the
    // question; on Yes the update starts on a worker. True when it started.
    bool Start(const QString& path, int deviceKind, const std::function<bool()>& afterCheck = {});

    // True while a payload is kept (from a start until the transfer frees it).
    bool HoldsPayload() const;

    static QString QuestionText(const QString& path);

private:
    class CWorkerView;
    void RunUpdate(int deviceKind);   // on the worker
    void FreePayload();

    IUpdateControllerView& m_view;
    CPedalLink& m_link;
    std::atomic<int>& m_bUpdating;
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_payload;   // guarded by m_mutex
};
