// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl update FIRMWARE: checks the file, detects the pedal and runs the
// transfer the pedal's kind calls for. INT, TERM, HUP and QUIT stop it while
// the pedal is unchanged; from the erase (or the raw-HID unlock) on they are
// held until the transfer has ended. PIPE is ignored for the whole command: a
// terminal or pipe that went away (`2>&1 | tee log`, and tee ended by Ctrl-C)
// fails a write to it, never the transfer.
#include "cli/CliCommand.h"
#include "cli/CliFrontEnd.h"
#include "cli/CliProgressBar.h"
#include "cli/StopOnSignals.h"
#include "link/FirmwareFile.h"
#include "link/FirmwareUpdate.h"
#include "link/PedalLink.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// The update's front end on a terminal: the bar on stderr when it is one;
// the result is kept for the command to print.
class CCliUpdateView : public IFirmwareUpdateView {
public:
    explicit CCliUpdateView(std::vector<std::uint8_t>& image) : m_image(image) {}

    void StopPlayback() override {}   // trellanctl plays nothing
    void SetDeviceKind(int) override {}
    void ShowProgressBar(bool shown) override
    {
        if (!shown)
            m_bar.End();
    }
    void OnFirmwareProgress(int low, int high, int position) override
    {
        if (position == -1) {
            m_nLow = low;
            m_nHigh = high;
            return;
        }
        if (position > 0)
            m_bar.Draw(QStringLiteral("Update"), position - m_nLow, m_nHigh - m_nLow,
                       QStringLiteral("%1/%2").arg(position).arg(m_nHigh));
    }
    void ShowStep(const QString& text) override
    {
        if (m_bar.OnTerminal() && !text.isEmpty()) {
            CliErr() << text << '\n';
            CliErr().flush();
        }
    }
    void ShowResult(const CNotice& notice) override
    {
        m_bar.End();
        m_result = notice;
    }
    void FreeFirmware() override { m_image.clear(); }

    const CNotice& Result() const { return m_result; }

private:
    std::vector<std::uint8_t>& m_image;
    CCliProgressBar m_bar;
    int m_nLow = 0;
    int m_nHigh = 0;
    CNotice m_result;
};

// PIPE ignored while it lives: a write to a reader that has gone returns
// EPIPE instead of ending the process.
class CIgnoreBrokenPipe {
public:
    CIgnoreBrokenPipe()
    {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &m_previous);
    }
    ~CIgnoreBrokenPipe() { ::sigaction(SIGPIPE, &m_previous, nullptr); }
    CIgnoreBrokenPipe(const CIgnoreBrokenPipe&) = delete;
    CIgnoreBrokenPipe& operator=(const CIgnoreBrokenPipe&) = delete;

private:
    struct sigaction m_previous{};
};

// Signals during the run: a stop while the pedal is unchanged; afterwards
// the first one is told that the update goes on.
class CUpdateSignals {
public:
    CUpdateSignals() : m_signals([this](int) { OnSignal(); }, {SIGQUIT}) {}
    CUpdateStop& Stop() { return m_stop; }

private:
    void OnSignal()
    {
        if (m_stop.RequestStop() || m_bTold.exchange(true))
            return;
        // From the signal thread: straight to the descriptor, one write.
        static constexpr char kText[] = "\ntrellanctl: the update cannot be interrupted safely and will finish\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kText, sizeof kText - 1);
    }

    CIgnoreBrokenPipe m_brokenPipe;
    CUpdateStop m_stop;
    std::atomic<bool> m_bTold{false};
    CStopOnSignals m_signals;   // last: its thread may call OnSignal at once
};

int ExitCode(EUpdateOutcome outcome)
{
    return outcome == EUpdateOutcome::Succeeded ? kCliOk : kCliFailure;
}

int RunUpdate(const CliArgs& args)
{
    if (args.args.size() != 1)
        return CliUsage(QStringLiteral("update takes one FIRMWARE file"));
    CUpdateSignals interrupts;
    // The file first: a file that cannot be used needs no pedal.
    const QString& path = args.args.constFirst();
    std::vector<std::uint8_t> image;
    if (const CResult read = ReadFirmwareFile(path, image); read.Failed())
        return CliFail(kCliUsage, FirmwareFileMessage(read, path));

    CPedalLink& link = CPedalLink::GetInstance();
    CPedalFindings pedal;
    {
        // Front-end calls of the detection need no core of their own: none come.
        CCliFrontEnd front;
        CTrellanCore::COptions options;
        options.bInline = true;
        pedal = CTrellanCore(front, options).DetectPedal(args.keysFile, false);
    }
    // Only a handshake needs the keys; a bad keys file is then the real cause.
    if (const QString keysError = link.KeysError(); !keysError.isEmpty())
        return CliFail(kCliFailure, QStringLiteral("keys file: ") + keysError);
    const int kind = pedal.nKind;
    if (kind == KIND_NONE)
        return CliFail(kCliNoPedal, pedal.result.Cause());
    if (interrupts.Stop().StopRequested())
        return CliFail(kCliFailure, CFirmwareUpdate::StoppedText());
    const auto hold = link.Hold();
    CCliUpdateView view(image);
    CFirmwareUpdate update(view, link, {}, &interrupts.Stop());
    const EUpdateOutcome outcome = update.Run(kind, image);
    link.CloseDevice();
    if (outcome == EUpdateOutcome::Succeeded) {
        CliOut() << view.Result().text << '\n';
        return kCliOk;
    }
    return CliFail(ExitCode(outcome), view.Result());
}

const bool registered =
    RegisterCliCommand({QStringLiteral("update"), QStringLiteral("update FIRMWARE"), &RunUpdate});

}  // namespace
