// trellanctl update FIRMWARE: detects the pedal, checks the file and runs
// the transfer the pedal's kind calls for.
#include "cli/CliCommand.h"
#include "cli/CliPedal.h"
#include "link/FirmwareFile.h"
#include "link/FirmwareUpdate.h"
#include "link/PedalLink.h"

#include <unistd.h>

namespace {

// The update's front end on a terminal: a bar on stderr when it is one, the
// result as text.
class CCliUpdateView : public IFirmwareUpdateView {
public:
    CCliUpdateView(std::vector<std::uint8_t>& image, bool drawBar) : m_image(image), m_bDrawBar(drawBar) {}

    void StopPlayback() override {}   // trellanctl plays nothing
    void SetDeviceKind(int) override {}
    void ShowProgressBar(bool shown) override
    {
        if (!shown && m_bBarDrawn) {
            CliErr() << '\n';
            CliErr().flush();
            m_bBarDrawn = false;
        }
    }
    void OnFirmwareProgress(int low, int high, int position) override
    {
        if (position == -1) {
            m_nLow = low;
            m_nHigh = high;
            return;
        }
        if (!m_bDrawBar || m_nHigh <= m_nLow || position <= 0)
            return;
        constexpr int kWidth = 40;
        const int done = std::min(kWidth, kWidth * (position - m_nLow) / (m_nHigh - m_nLow));
        CliErr() << '\r' << '[' << QString(done, u'#') << QString(kWidth - done, u' ') << "] "
                 << position << '/' << m_nHigh;
        CliErr().flush();
        m_bBarDrawn = true;
    }
    void ShowResult(const QString& text, EUpdateIcon icon) override
    {
        ShowProgressBar(false);
        if (icon == EUpdateIcon::Warning || text == CFirmwareUpdate::FailureText())
            CliFail(kCliFailure, text);
        else
            CliOut() << text << '\n';
    }
    void FreeFirmware() override { m_image.clear(); }

private:
    std::vector<std::uint8_t>& m_image;
    const bool m_bDrawBar;
    bool m_bBarDrawn = false;
    int m_nLow = 0;
    int m_nHigh = 0;
};

int FileRefused(const QString& path, EFirmwareFile result)
{
    switch (result) {
    case EFirmwareFile::CannotOpen: return CliFail(kCliUsage, QStringLiteral("cannot read ") + path);
    case EFirmwareFile::Empty: return CliFail(kCliUsage, path + QStringLiteral(" is empty"));
    default: return CliFail(kCliUsage, FirmwareFileMessage(result));
    }
}

int RunUpdate(const CliArgs& args)
{
    if (args.args.size() != 1)
        return CliUsage(QStringLiteral("update takes one FIRMWARE file"));
    CPedalLink& link = CPedalLink::GetInstance();
    const auto hold = link.Hold();
    DeviceKind kind = KIND_NONE;
    if (const auto failed = OpenPedalForCommand(link, args, kind))
        return *failed;
    if (kind == KIND_NONE) {
        link.CloseDevice();
        return CliFail(kCliNoPedal, QStringLiteral("no pedal found"));
    }
    const QString& path = args.args.constFirst();
    CFirmwareFile file = ReadFirmwareFile(path);
    if (file.result != EFirmwareFile::Loaded) {
        link.CloseDevice();
        return FileRefused(path, file.result);
    }
    CCliUpdateView view(file.image, isatty(STDERR_FILENO) == 1);
    CFirmwareUpdate update(view, link);
    const EUpdateOutcome outcome = update.Run(kind, file.image);
    link.CloseDevice();
    return outcome == EUpdateOutcome::Succeeded ? kCliOk : kCliFailure;
}

const bool registered =
    RegisterCliCommand({QStringLiteral("update"), QStringLiteral("update FIRMWARE"), &RunUpdate});

}  // namespace
