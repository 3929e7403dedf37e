// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "audio/LooperWavHeader.h"
#include "common/Result.h"
#include "library/BackupJob.h"
#include "library/BackupHashing.h"
#include "library/BackupManifest.h"
#include "library/Catalogue.h"
#include "library/LibraryState.h"
#include "library/VolumeLock.h"

#include <QHash>
#include <QString>
#include <memory>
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
    // The loop header of the pedal restored onto, when one answered (its
    // family's, link/PedalFamily.h).
    std::optional<ELoopHeader> loopHeader{};
};

// A bank of the backup that was not chosen and is damaged: left alone, and named.
struct CBankDamage {
    int bank = 0;
    CResult cause;   // the file or folder and what is wrong with it
};

struct CRestoreOutcome {
    CResult result;
    bool cancelled = false;
    bool verified = false;       // the backup passed its check (so banks were written)
    std::vector<int> restored;   // the banks that now hold the backup's files
    int files = 0;
    qint64 bytes = 0;
    int headersConverted = 0;       // loops whose header was made for the pedal's kind
    bool readBackFromDisk = false;  // every file was read back from the pedal's disk, none from memory
    std::vector<CBankDamage> damagedOthers;   // banks not chosen that the check found damaged
};

// Puts a backup's banks back on the pedal. The whole backup is checked
// first (manifest.json and every file it lists, by size and SHA-256); a
// missing or damaged file is named by its manifest path and nothing is
// written; a backup that lists no file holds no loops and is refused. When
// banks were chosen, only theirs refuse the restore: a damaged bank that was
// not chosen is left alone and named (DamagedOthers). The
// job holds the volume's lock (library/VolumeLock.h) from the check to its
// end, so another backup or restore is refused meanwhile. Then bank by bank,
// each only while the volume is still the one the check began on (a volume
// gone and its mount folder left behind is not written to) and into a bank
// folder whose parent is there (never made): the bank's files are written
// beside the old ones, each block read back from the disk once the disk holds
// it and compared with the bytes written (library/BackupHashing.h), the bytes
// read from the backup fingerprinted against those the check hashed (a
// backup changed since the check is refused at its bank), and only then
// committed all or nothing (library/BankCommit.h), so each bank holds wholly
// the backup's files or wholly its own; a bank file that the backup's bank
// does not have (a loop the pedal recorded has no name file) is removed in
// the same commit. Banks the backup does not hold, or that were not chosen,
// are left alone.
//
// Pedal kinds: a kind-1 pedal's loops carry another header over the same
// samples (audio/LooperWavHeader.h). When the pedal's kind is known, a loop
// whose header is either form is written with the form of the pedal's kind,
// so that it plays there; the read-back compares the header written, the
// hash takes the backup's.
class CRestoreJob {
public:
    CRestoreJob(CRestoreRequest request, IRestoreView& view);

    // Reads the manifest and checks every file it lists; writes nothing.
    CResult Verify(std::stop_token stop = {});
    // After Verify: the banks that Run restores, ascending.
    const std::vector<int>& Banks() const { return m_aBanks; }
    // After Verify: how many of those banks hold a loop on the pedal now.
    int LoopsToReplace() const;
    // After Verify: the banks of the backup not chosen that are damaged.
    const std::vector<CBankDamage>& DamagedOthers() const { return m_damagedOthers; }

    // Verify (unless done), then restore bank by bank. A failure leaves the
    // failing bank and the ones after it as they were.
    CRestoreOutcome Run(std::stop_token stop = {});

    // After Verify: the step and reason a failure names when the volume is
    // no longer the one the check began on.
    static QString VolumeGoneText();

private:
    struct CStagedBank;
    CResult CheckVolume(int bank) const;
    // A failed check of a bank of the backup: a refusal, unless the bank was
    // not chosen (then it is only named); Ok to go on.
    CResult Damaged(int bank, CResult cause);
    bool IsDamagedOther(int bank) const;
    CResult StageBank(int bank, std::stop_token stop, CHashingCopier& copier, CStagedBank& staged);
    CResult CommitBank(CStagedBank& staged, CRestoreOutcome& outcome);
    std::optional<CReplacedStart> HeaderFor(const CBackupFileEntry& file) const;

    CRestoreRequest m_request;
    IRestoreView& m_view;
    CBackupManifest m_manifest;
    std::vector<int> m_aBanks;
    std::vector<CBankDamage> m_damagedOthers;
    bool m_bVerified = false;
    CBackupProgress m_counts;
    CFingerprintKey m_fingerprintKey;
    QHash<QString, QByteArray> m_fingerprints;  // of the bytes the check read, by manifest path
    CVolumeId m_volume;                         // the volume the check began on
    std::unique_ptr<CVolumeLock> m_pVolumeLock;
};
