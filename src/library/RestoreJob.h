// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Result.h"
#include "library/BackupJob.h"
#include "library/BackupManifest.h"
#include "library/Catalogue.h"

#include <QString>
#include <optional>
#include <stop_token>
#include <vector>

// What a restore shows: its progress (the check of the backup, then the
// copy) and each bank's new row once the bank is restored.
class IRestoreView : public IBackupProgress, public IBankRowSink {};

struct CRestoreRequest {
    QString backupFolder;                    // a folder a backup made
    QString root;                            // the pedal's volume, ending in '/'
    std::optional<std::vector<int>> banks;   // the banks to restore; all the backup holds when unset
};

struct CRestoreOutcome {
    CResult result;
    bool cancelled = false;
    bool verified = false;       // the backup passed its check (so banks were written)
    std::vector<int> restored;   // the banks that now hold the backup's files
    int files = 0;
    qint64 bytes = 0;
};

// Puts a backup's banks back on the pedal. The whole backup is checked
// first (manifest.json and every file it lists, by size and SHA-256); a
// missing or damaged file is named by its manifest path and nothing is
// written. Then bank by bank: the bank's files are written beside the old
// ones and committed all or nothing (library/BankCommit.h), so each bank
// holds wholly the backup's files or wholly its own; a bank file that the
// backup's bank does not have (a loop the pedal recorded has no name file) is
// removed in the same commit. Banks the backup does not hold, or that were
// not chosen, are left alone.
class CRestoreJob {
public:
    CRestoreJob(CRestoreRequest request, IRestoreView& view);

    // Reads the manifest and checks every file it lists; writes nothing.
    CResult Verify(std::stop_token stop = {});
    // After Verify: the banks that Run restores, ascending.
    const std::vector<int>& Banks() const { return m_aBanks; }
    // After Verify: how many of those banks hold a loop on the pedal now.
    int LoopsToReplace() const;

    // Verify (unless done), then restore bank by bank. A failure leaves the
    // failing bank and the ones after it as they were.
    CRestoreOutcome Run(std::stop_token stop = {});

private:
    CResult RestoreBank(int bank, std::stop_token stop, CRestoreOutcome& outcome);

    CRestoreRequest m_request;
    IRestoreView& m_view;
    CBackupManifest m_manifest;
    std::vector<int> m_aBanks;
    bool m_bVerified = false;
    CBackupProgress m_counts;
};
