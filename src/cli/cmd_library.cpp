// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl commands of the loop library: list, wav-info, rename, delete, export.
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/Catalogue.h"
#include "cli/CliCommand.h"
#include "library/LoopLibrary.h"
#include "library/LoopOps.h"
#include "cli/VolumeRoot.h"
#include "audio/WavReader.h"

#include <QFileInfo>
#include <array>

namespace {

// A bank number in plain decimal, 0 to 10.
bool ParseBank(const QString& text, int& bank)
{
    if (text.isEmpty() || text.size() > 2)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bank = text.toInt();
    return IsValidBank(bank);
}

int BadBank(const QString& text)
{
    return CliUsage(QStringLiteral("bank must be a number from 0 to %1, not '%2'")
                        .arg(kBankCount - 1)
                        .arg(text));
}

// Checks the argument count, then resolves the root and the bank in args[0].
int PrepareBankCommand(const CliArgs& args, int argCount, QString& root, int& bank)
{
    if (args.args.size() != argCount)
        return CliUsage(QStringLiteral("wrong number of arguments"));
    if (const int code = ResolveVolumeRoot(args, root); code != kCliOk)
        return code;
    if (!ParseBank(args.args[0], bank))
        return BadBank(args.args[0]);
    return kCliOk;
}

class CRowTable : public IBankRowSink {
public:
    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_aRows[bank] = {name, duration};
    }
    const std::array<std::pair<QString, QString>, kBankCount>& Rows() const { return m_aRows; }

private:
    std::array<std::pair<QString, QString>, kBankCount> m_aRows;
};

int RunList(const CliArgs& args)
{
    if (!args.args.isEmpty())
        return CliUsage(QStringLiteral("list takes no arguments"));
    QString root;
    if (const int code = ResolveVolumeRoot(args, root); code != kCliOk)
        return code;
    CDurationMap durations;
    CRowTable rows;
    ScanBanks(root, durations, rows);
    for (int bank = 0; bank < kBankCount; ++bank) {
        const auto& [name, duration] = rows.Rows()[bank];
        CliOut() << bank << '\t' << name << '\t' << duration << '\n';
    }
    return kCliOk;
}

int RunWavInfo(const CliArgs& args)
{
    if (args.args.size() != 1)
        return CliUsage(QStringLiteral("wav-info needs one FILE"));
    WavInfo info;
    const int result = ReadWavFile(args.args[0], info, false);
    CliOut() << "result: " << result << '\n'
             << "channels: " << info.nChannels << '\n'
             << "rate: " << info.nSamplesPerSec << '\n'
             << "bits: " << info.wBitsPerSample << '\n'
             << "data: " << info.dwDataLength << '\n';
    if (result != WAV_OK)
        return CliFail(kCliFailure, QStringLiteral("%1 is not a loop in the pedal's format (result %2)")
                                        .arg(args.args[0])
                                        .arg(result));
    return kCliOk;
}

// The loop library's front end for one command: the answers are the
// command's arguments, every question is answered yes, nothing plays.
class CCliLibraryView : public ILoopLibraryView {
public:
    CCliLibraryView(QString name, QString target) : m_strName(std::move(name)), m_strTarget(std::move(target)) {}

    bool Ask(const CNotice&, EQuestionButtons) override { return true; }
    void ShowNotice(const CNotice&) override {}
    QString AskNewName(int) override { return m_strName; }
    QString AskExportTarget(int) override { return m_strTarget; }
    bool IsBankPlaying(int) const override { return false; }
    void StopPlayback() override {}
    void ReleaseBankFile(int) override {}
    void ShowRow(int) override {}

private:
    const QString m_strName;
    const QString m_strTarget;
};

enum class ELoopCommand { Rename, Delete, Export };

// Runs one loop operation on the bank of args[0] under the command's root;
// the failure's text and cause go to stderr.
int RunLoopCommand(const CliArgs& args, ELoopCommand command)
{
    QString root;
    int bank = 0;
    const int argCount = command == ELoopCommand::Delete ? 1 : 2;
    if (const int code = PrepareBankCommand(args, argCount, root, bank); code != kCliOk)
        return code;
    const QString second = argCount == 2 ? args.args[1] : QString();
    if (command == ELoopCommand::Rename && LimitRenameText(second).isEmpty())
        return CliUsage(EmptyNameText());
    // A name belongs to a loop: an empty bank has nothing to rename.
    if (command == ELoopCommand::Rename && !QFileInfo(LoopWavPath(root, bank)).isFile())
        return CliFail(kCliFailure, QStringLiteral("bank %1 holds no loop").arg(bank));
    CLibraryState state;
    state.SetDriveRoot(root);
    state.m_bConnected = 1;
    state.m_nSelectedBank = bank;
    CCliLibraryView view(command == ELoopCommand::Rename ? second : QString(),
                         command == ELoopCommand::Export ? second : QString());
    CLoopLibrary library(state, view);
    const ELoopOutcome outcome = command == ELoopCommand::Rename   ? library.Rename(bank)
                                 : command == ELoopCommand::Delete ? library.Delete(bank)
                                                                   : library.Export(bank);
    if (outcome == ELoopOutcome::Done)
        return kCliOk;
    const CNotice& notice = library.LastNotice();
    return CliFail(kCliFailure, notice.cause.isEmpty() ? notice.text : notice.text + QStringLiteral(" (") +
                                                                           notice.cause + u')');
}

int RunRename(const CliArgs& args)
{
    return RunLoopCommand(args, ELoopCommand::Rename);
}

int RunDelete(const CliArgs& args)
{
    return RunLoopCommand(args, ELoopCommand::Delete);
}

int RunExport(const CliArgs& args)
{
    return RunLoopCommand(args, ELoopCommand::Export);
}

const bool g_bRegistered =
    RegisterCliCommand({QStringLiteral("list"), QStringLiteral("list"), &RunList}) &&
    RegisterCliCommand({QStringLiteral("wav-info"), QStringLiteral("wav-info FILE"), &RunWavInfo}) &&
    RegisterCliCommand({QStringLiteral("rename"), QStringLiteral("rename BANK NAME"), &RunRename}) &&
    RegisterCliCommand({QStringLiteral("delete"), QStringLiteral("delete BANK"), &RunDelete}) &&
    RegisterCliCommand({QStringLiteral("export"), QStringLiteral("export BANK FILE"), &RunExport});

}  // namespace
