// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one interface through which the core talks to a front end (the window
// or trellanctl). Every call comes on the front end's own thread: the core
// hands a worker's calls over and waits for them.
#include "common/Notice.h"

#include <QString>

// The buttons of a question, and the one that answered it.
enum class EButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class EAnswer { Ok, Cancel, Yes, No };

// What the core asks the front end to choose.
enum class EChoice {
    FirmwareFile,    // the firmware file to send
    BackupFolder,    // the folder a backup goes into
    RestoreFolder,   // the backup to restore
    ExportFile,      // the file a bank's loop is copied to
    LoopName,        // the bank loop's new name
};

struct CChoice {
    EChoice what = EChoice::FirmwareFile;
    int bank = -1;            // the bank it is about, when one
    QString suggestion;       // a name or folder to start from
};

// What is under way; a report names the task, how far it is and a text.
enum class ETask {
    ImportFile,   // done: the file (1..), total: the files; text: "<path> -> bank <n>"
    Convert,      // percent
    Format,       // steps of the bank's write; done -1: the range alone, before the first step
    Files,        // files copied or checked by a backup or a restore
    Copy,         // bytes copied by a backup or a restore
    Check,        // bytes read back by a backup
    Export,       // percent of a loop's copy
    Update,       // blocks of a firmware transfer
    UpdateStep,   // text: what the update waits for; empty when the wait is over
};

struct CProgress {
    ETask task = ETask::Convert;
    qint64 done = 0;
    qint64 total = 0;
    QString text;
};

class IFrontEnd {
public:
    virtual ~IFrontEnd() = default;
    // A notice; returns once the user has seen it.
    virtual void Tell(const CNotice& notice) = 0;
    // A question with its buttons and the default one; the button chosen.
    virtual EAnswer Ask(const CNotice& question, EButtons buttons, EAnswer defaultAnswer) = 0;
    // A file, folder or name; empty when the user gave none.
    virtual QString Choose(const CChoice& choice) = 0;
    virtual void Progress(const CProgress& progress) = 0;
    // The state's row of the bank has changed.
    virtual void RowChanged(int bank) = 0;
    // The state record has changed (connection, busy, what shows).
    virtual void StateChanged() = 0;
};
