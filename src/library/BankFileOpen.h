// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"

#include <QString>

class QFile;

// Bank folders and bank files are never reached through a symbolic link: a
// volume, a backup or a --root folder may hold links that lead anywhere
// (another bank, the user's files, /etc). Paths here are a bank folder
// ("<folder>BANK<n>") or a bank file ("<folder>BANK<n>/<name>") under a
// volume's (or a backup's) folder; that folder itself is the user's choice
// and is opened as given.

// Fails when the bank folder exists as a symbolic link or as anything but a
// folder ("BANK3: the bank folder is a symbolic link, which is never
// followed"); a folder that is not there passes (it is created as a folder).
CResult CheckBankFolder(const QString& folder);

// Opens a bank file for reading: the bank folder relative to its parent's
// descriptor and the file relative to the bank folder's, both with
// O_NOFOLLOW, and only a regular file (a FIFO or device neither blocks the
// open nor is read). Returns the descriptor (close-on-exec, blocking), else
// -1 and `cause` ("open BANK3/Looper.wav: it is a symbolic link, which is
// never followed"; "...: No such file or directory").
int OpenBankFileFd(const QString& path, CResult& cause);

// The same into `file`, which then owns the descriptor (read-only).
CResult OpenBankFile(const QString& path, QFile& file);

// "BANK3/Looper.wav" of a bank file's path, as causes name it.
QString BankFileLabel(const QString& path);
