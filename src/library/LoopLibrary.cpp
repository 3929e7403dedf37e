// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/LoopLibrary.h"

#include "common/FaultPoint.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/LoopOps.h"

#include <memory>

namespace {
const QString kNotification = QStringLiteral("Notification");
}  // namespace

QString CLoopLibrary::NoVolumeText()
{
    return QStringLiteral("No pedal volume found: connect the pedal and wait until its volume is mounted.");
}

QString CLoopLibrary::VolumeChangedText()
{
    return QStringLiteral("The pedal's volume has changed meanwhile: nothing was done.");
}

QString CLoopLibrary::UpdateRunningText()
{
    return QStringLiteral("The firmware is being updated. Please wait until the update has finished.");
}

// Every notice told through here is also kept in m_lastNotice before the view shows it.
void CLoopLibrary::Tell(const CNotice& notice)
{
    m_lastNotice = notice;
    m_view.ShowNotice(notice);
}

// Shows the text as a warning with the cause as its detail, and returns Failed so callers can
// return it directly.
ELoopOutcome CLoopLibrary::Fail(const QString& text, const QString& cause)
{
    Tell({text, kNotification, ENoticeIcon::Warning, cause});
    return ELoopOutcome::Failed;
}

// Asking also tells the user about a running update, as a side effect.
bool CLoopLibrary::IsUpdateRunning()
{
    if (!m_state.m_bUpdating)
        return false;
    Tell({UpdateRunningText(), kNotification, ENoticeIcon::Warning, QStringLiteral("a firmware update runs")});
    return true;
}

// The update is checked before the volume, so during an update only the update notice is shown.
std::optional<CVolumeId> CLoopLibrary::TakeVolumeForWrite()
{
    if (IsUpdateRunning())
        return std::nullopt;
    return TakeVolume();
}

// Short-circuits: when the volume has changed, only that notice is shown and the update is not
// checked.
bool CLoopLibrary::CanStillWrite(const CVolumeId& volume)
{
    return IsStillVolume(volume) && !IsUpdateRunning();
}

std::optional<CVolumeId> CLoopLibrary::TakeVolume()
{
    const CVolumeId volume = m_state.Volume();
    if (volume.IsEmpty()) {
        Tell({NoVolumeText(), kNotification, ENoticeIcon::Warning, QStringLiteral("no volume root")});
        return std::nullopt;
    }
    return volume;
}

bool CLoopLibrary::IsStillVolume(const CVolumeId& volume)
{
    const CVolumeId now = m_state.Volume();
    // The same root on another device counts as changed, and so does a volume gone since it was
    // taken.
    if (now == volume && !now.IsEmpty())
        return true;
    Tell({VolumeChangedText(), kNotification, ENoticeIcon::Warning,
          QStringLiteral("the volume root was %1 and is now '%2'").arg(volume.root, now.root)});
    return false;
}

void CLoopLibrary::RescanBank(const QString& root, int bank)
{
    // Takes the generation current at the call, so the row is dropped only when a reset or scan
    // begins between reading the generation and storing the row.
    m_state.SetRowOfGeneration(m_state.RowsGeneration(), bank, ReadBankRow(root, bank, m_state.m_mapDurations));
    m_view.ShowRow(bank);
}

ELoopOutcome CLoopLibrary::RunWrite(std::function<CResult()> write, std::function<ELoopOutcome(const CResult&)> done)
{
    // The outcome starts as Running. If the view calls done before RunWrite returns, the caller
    // gets done's outcome; otherwise it gets Running. The shared pointer keeps the slot alive for
    // a later callback.
    auto outcome = std::make_shared<ELoopOutcome>(ELoopOutcome::Running);
    m_view.RunWrite(std::move(write), [outcome, done = std::move(done)](const CResult& written) { *outcome = done(written); });
    return *outcome;
}

// The name file first: the row and the duration map follow only a name the
// volume holds.
ELoopOutcome CLoopLibrary::Rename(int bank)
{
    if (!IsValidBank(bank))
        return ELoopOutcome::Refused;
    const std::optional<CVolumeId> volume = TakeVolumeForWrite();
    if (!volume)
        return ELoopOutcome::Refused;
    // An empty result from LimitRenameText counts as cancelled, and no notice is shown.
    const QString name = LimitRenameText(m_view.AskNewName(bank));
    if (name.isEmpty())
        return ELoopOutcome::Cancelled;
    // The volume and the update are checked again, since either may have changed while the dialog
    // was open.
    if (!CanStillWrite(*volume))
        return ELoopOutcome::Refused;
    const QString root = volume->root;
    return RunWrite(
        [root, bank, name] {
            FaultPoint("rename.write");
            return WriteLoopName(root, bank, name);
        },
        [this, root, bank, name](const CResult& written) {
            if (written.Failed())
                return Fail(QStringLiteral("Rename failed: the new name could not be written to the device."),
                            QStringLiteral("could not store the name in %1: %2")
                                .arg(LoopNamePath(root, bank), written.Cause()));
            // The row is read again when the write ends. The duration moves from the old name to
            // the new one, and an entry already under the new name keeps its own duration.
            CBankRow row = m_state.Row(bank);
            m_state.m_mapDurations.Rename(row.name, name);
            row.name = name;
            m_state.SetRow(bank, row);
            m_view.ShowRow(bank);
            return ELoopOutcome::Done;
        });
}

ELoopOutcome CLoopLibrary::Delete(int bank)
{
    if (!IsValidBank(bank))
        return ELoopOutcome::Refused;
    const std::optional<CVolumeId> volume = TakeVolumeForWrite();
    if (!volume)
        return ELoopOutcome::Refused;
    // The question quotes the row's name as it stands before anything is written.
    const CNotice question{QStringLiteral("Are you sure delete '%1' from your device?").arg(m_state.Row(bank).name),
                           QStringLiteral("Question"), ENoticeIcon::Question, {}};
    if (!m_view.Ask(question, EQuestionButtons::YesNo))
        return ELoopOutcome::Cancelled;
    if (!CanStillWrite(*volume))
        return ELoopOutcome::Refused;
    // Playback is stopped and the file released before the bank's files are removed.
    if (m_view.IsBankPlaying(bank))
        m_view.StopPlayback();
    // A paused or stopped preview of the bank still holds its file.
    m_view.ReleaseBankFile(bank);
    // The row is emptied before the delete runs. On failure, RescanBank reads back what is left on
    // the volume; on success the row stays empty and the duration map is not touched.
    m_state.SetRow(bank, {});
    m_view.ShowRow(bank);
    const QString root = volume->root;
    return RunWrite([root, bank] { return DeleteBank(root, bank); },
                    [this, root, bank](const CResult& deleted) {
                        if (deleted.Succeeded())
                            return ELoopOutcome::Done;
                        RescanBank(root, bank);
                        return Fail(QStringLiteral("Delete failed: some files of bank %1 could not be removed.").arg(bank),
                                    QStringLiteral("could not empty %1: %2").arg(BankFolderPath(root, bank), deleted.Cause()));
                    });
}

// An empty bank is refused before the chooser opens. The copy runs where the
// view runs it (in the window, on a worker); its end is told then.
ELoopOutcome CLoopLibrary::Export(int bank)
{
    // Export only reads the volume, so it uses TakeVolume and can run during a firmware update.
    // The connection is checked before the bank and the volume.
    if (!m_state.m_bConnected) {
        Tell({QStringLiteral("Device not connected."), kNotification, ENoticeIcon::Information, {}});
        return ELoopOutcome::Refused;
    }
    if (!IsValidBank(bank)) {
        Tell({QStringLiteral("You are not select any item."), kNotification, ENoticeIcon::Information, {}});
        return ELoopOutcome::Refused;
    }
    const std::optional<CVolumeId> volume = TakeVolume();
    if (!volume)
        return ELoopOutcome::Refused;
    // A bank without a loop file is refused before the chooser opens, with the SourceMissing text.
    if (!HasLoopFile(volume->root, bank)) {
        Tell({ExportResultText({ExportResult::SourceMissing, {}}, {}), kNotification, ENoticeIcon::Warning,
              QStringLiteral("no loop file in %1").arg(BankFolderPath(volume->root, bank))});
        return ELoopOutcome::Refused;
    }
    if (m_view.IsBankPlaying(bank)) {
        const CNotice question{QStringLiteral("You selected is playing, Import file will stop it. Continue?"),
                               QString(), ENoticeIcon::Information, {}};
        if (!m_view.Ask(question, EQuestionButtons::OkCancel))
            return ELoopOutcome::Cancelled;
        m_view.StopPlayback();
    }
    const QString target = m_view.AskExportTarget(bank);
    if (target.isEmpty())
        return ELoopOutcome::Cancelled;
    // The volume is compared again because the chooser may have stayed open across an unmount.
    // There is no update check here.
    if (!IsStillVolume(*volume))
        return ELoopOutcome::Refused;
    // Same pattern as RunWrite: the returned outcome is Running unless RunCopy finishes before
    // returning.
    auto outcome = std::make_shared<ELoopOutcome>(ELoopOutcome::Running);
    m_view.RunCopy(
        [root = volume->root, bank, target](const ExportProgress& progress) {
            return ExportLoop(root, bank, target, progress);
        },
        [this, target, outcome](const CExportOutcome& copied) { *outcome = ReportExport(copied, target); });
    return *outcome;
}

ELoopOutcome CLoopLibrary::ReportExport(const CExportOutcome& outcome, const QString& target)
{
    const QString text = ExportResultText(outcome, target);
    // Done and Stopped go straight to the view and leave m_lastNotice unchanged; Stopped counts as
    // Cancelled. Every other result goes through Fail, which records the notice and returns
    // Failed.
    switch (outcome.result) {
    case ExportResult::Done:
        m_view.ShowNotice({text, QStringLiteral("Information"), ENoticeIcon::Information, {}});
        return ELoopOutcome::Done;
    case ExportResult::Stopped:
        m_view.ShowNotice({text, kNotification, ENoticeIcon::Warning, {}});
        return ELoopOutcome::Cancelled;
    default:
        return Fail(text, outcome.cause.Cause());
    }
}
