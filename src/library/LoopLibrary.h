// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Notice.h"
#include "library/LibraryState.h"
#include "library/LoopOps.h"

#include <QString>
#include <functional>
#include <optional>

// The buttons of a question: Yes/No (No ends the command) or OK/Cancel.
enum class EQuestionButtons { YesNo, OkCancel };

// What the loop operations ask of their front end: the window answers with
// its dialogs and the preview, trellanctl with its arguments.
class ILoopLibraryView {
public:
    virtual ~ILoopLibraryView() = default;
    // True when the user goes on (Yes or OK).
    virtual bool Ask(const CNotice& question, EQuestionButtons buttons) = 0;
    virtual void ShowNotice(const CNotice& notice) = 0;
    // The bank loop's new name (at most 30 units); empty when cancelled.
    virtual QString AskNewName(int bank) = 0;
    // The file the bank's loop is copied to; empty when cancelled.
    virtual QString AskExportTarget(int bank) = 0;
    // The preview plays the bank's loop now.
    virtual bool IsBankPlaying(int bank) const = 0;
    virtual void StopPlayback() = 0;
    // The preview lets go of the bank's file (playing, paused or stopped).
    virtual void ReleaseBankFile(int bank) = 0;
    // The state's row of the bank has changed.
    virtual void ShowRow(int bank) = 0;
    // Runs `copy` and then `done` with its outcome. The window copies on a
    // worker, with a progress window once it lasts more than a moment, and
    // calls `done` on its own thread later; by default both run in line.
    virtual void RunCopy(std::function<CExportOutcome(const ExportProgress&)> copy,
                         std::function<void(const CExportOutcome&)> done)
    {
        done(copy({}));
    }
    // Runs a rename's or a delete's write and then `done` with its result,
    // the same way (the window: on a worker, `done` on its own thread later).
    virtual void RunWrite(std::function<CResult()> write, std::function<void(const CResult&)> done)
    {
        done(write());
    }
};

enum class ELoopOutcome {
    Done,
    Cancelled,   // the user said no or closed a dialog
    Refused,     // a guard stopped it before anything was touched; the user was told
    Failed,      // the volume was touched and the operation failed; the user was told
    Running,     // goes on in the background; the user is told its end
};

// Rename, delete and export of one bank's loop on the state's volume, and
// the guards every write to the volume passes: a volume must be there, no
// firmware update may run (the pedal may restart and take its volume with
// it), and after every question the volume must still be the one the
// operation began on. The state's row and duration map follow each change.
class CLoopLibrary {
public:
    CLoopLibrary(CLibraryState& state, ILoopLibraryView& view) : m_state(state), m_view(view) {}

    ELoopOutcome Rename(int bank);
    ELoopOutcome Delete(int bank);
    ELoopOutcome Export(int bank);

    // The volume a write starts on, taken now; std::nullopt (the user told
    // why) while a firmware update runs or when there is no volume.
    std::optional<CVolumeId> TakeVolumeForWrite();
    // The volume a read starts on; std::nullopt (the user told) when none.
    std::optional<CVolumeId> TakeVolume();
    // The state's volume is still `volume`; the user is told when it is not.
    bool IsStillVolume(const CVolumeId& volume);
    // IsStillVolume, and no firmware update has begun meanwhile.
    bool CanStillWrite(const CVolumeId& volume);
    // The bank's row (and duration map) as ReadBankRow finds the bank now.
    void RescanBank(const QString& root, int bank);

    // The last failure or refusal the user was told, with its cause.
    const CNotice& LastNotice() const { return m_lastNotice; }

    static QString NoVolumeText();
    static QString VolumeChangedText();
    static QString UpdateRunningText();

private:
    void Tell(const CNotice& notice);
    ELoopOutcome ReportExport(const CExportOutcome& outcome, const QString& target);
    bool IsUpdateRunning();   // tells the user when it is
    ELoopOutcome Fail(const QString& text, const QString& cause);
    // Runs the write the view's way; the outcome once it has ended in line,
    // else Running.
    ELoopOutcome RunWrite(std::function<CResult()> write, std::function<ELoopOutcome(const CResult&)> done);

    CLibraryState& m_state;
    ILoopLibraryView& m_view;
    CNotice m_lastNotice;
};
