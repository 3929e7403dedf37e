// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl commands of the loop library: list, wav-info, waveform, rename,
// delete, export.
#include "audio/WavReader.h"
#include "cli/CliCommand.h"
#include "cli/CliFrontEnd.h"
#include "cli/VolumeRoot.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/LoopOps.h"
#include "audio/WaveformPicture.h"
#include "cli/LoopReport.h"
#include "library/WaveformCache.h"
#include "common/PrintableText.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <optional>

namespace {

// A bank number in plain decimal, 0 to 10.
bool ParseBank(const QString& text, int& bank)
{
    // At most two characters, all digits, so "+3", " 3" and "010" never reach toInt. IsValidBank
    // then decides the range.
    if (text.isEmpty() || text.size() > 2)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bank = text.toInt();
    return IsValidBank(bank);
}

// Shared wording for a refused BANK argument.
int BadBank(const QString& text)
{
    return CliUsage(QStringLiteral("bank must be a number from 0 to %1, not '%2'")
                        .arg(kBankCount - 1)
                        .arg(text));
}

// Checks the argument count, then resolves the root and the bank in args[0].
int PrepareBankCommand(const CliArgs& args, int argCount, QString& root, int& bank)
{
    // The count is checked first, so a wrong count is a usage error even without a volume. The
    // root is then resolved before the bank is parsed, so a bad root is reported before a bad
    // bank.
    if (args.args.size() != argCount)
        return CliUsage(QStringLiteral("wrong number of arguments"));
    if (const int code = ResolveVolumeRoot(args, root); code != kCliOk)
        return code;
    if (!ParseBank(args.args[0], bank))
        return BadBank(args.args[0]);
    return kCliOk;
}

// Every bank as the core reads it; a bank that cannot be read says why on stderr.
int RunList(const CliArgs& args)
{
    if (!args.args.isEmpty())
        return CliUsage(QStringLiteral("list takes no arguments"));
    QString root;
    if (const int code = ResolveVolumeRoot(args, root); code != kCliOk)
        return code;
    CCliCore cli;
    // The volume is handed to the core before the scan. A failed scan ends the command before
    // anything is printed.
    cli.TakeVolume(root);
    if (!cli.Core().ScanBanks(root))
        return CliFail(kCliFailure, QStringLiteral("the banks could not be read"));
    QStringList refused;
    // Every bank gets a row, including unreadable ones; their causes are collected so the listing
    // stays unbroken.
    for (int bank = 0; bank < kBankCount; ++bank) {
        const CBankRow row = cli.Core().State().Row(bank);
        PrintBankRow(bank, row.name, row.duration);
        if (!row.problem.isEmpty())
            refused << row.problem;
    }
    // stdout is flushed first, so on a shared terminal the refusals appear after the whole list.
    CliOut().flush();
    for (const QString& cause : refused)
        CliErr() << "trellanctl: not read: " << PrintableText(cause) << '\n';
    return kCliOk;
}

int RunWavInfo(const CliArgs& args)
{
    if (args.args.size() != 1)
        return CliUsage(QStringLiteral("wav-info needs one FILE"));
    WavInfo info;
    // The header fields are printed even when the read fails, so a rejected file still shows what
    // was found in it.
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
    // The loop report's own result becomes the exit code.
    return PrintLoopReport(args.args[0]);
}

constexpr int kDefaultPictureWidth = 800;
constexpr int kDefaultPictureHeight = 160;
// Upper bound for --width and --height; the lower bound is 1.
constexpr int kMaxPictureSide = 16384;

// Parsed waveform command line. Texts that are not options collect in positional for the bank
// parser.
struct WaveformOptions {
    QStringList positional;
    QString png;
    int width = kDefaultPictureWidth;
    int height = kDefaultPictureHeight;
    bool force = false;
};

// --force is a flag, while --png, --width and --height take the next argument. A repeated option
// keeps its last value. --png is required, and its path is checked later by PictureTargetFault.
int ParseWaveformArgs(const QStringList& args, WaveformOptions& options)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--force") {
            options.force = true;
            continue;
        }
        if (a != u"--png" && a != u"--width" && a != u"--height") {
            if (a.startsWith(u"--"))
                return CliUsage(QStringLiteral("unknown option ") + a);
            options.positional << a;
            continue;
        }
        if (i + 1 >= args.size())
            return CliUsage(a + QStringLiteral(" needs a value"));
        const QString& value = args[++i];
        if (a == u"--png") {
            options.png = value;
            continue;
        }
        bool ok = false;
        const int pixels = value.toInt(&ok, 10);
        if (!ok || pixels < 1 || pixels > kMaxPictureSide)
            return CliUsage(QStringLiteral("%1 takes a number of pixels from 1 to %2, not '%3'")
                                .arg(a)
                                .arg(kMaxPictureSide)
                                .arg(value));
        (a == u"--width" ? options.width : options.height) = pixels;
    }
    if (options.png.isEmpty())
        return CliUsage(QStringLiteral("waveform needs --png FILE"));
    return kCliOk;
}

// Why the picture may not be written to `path`, or nothing.
std::optional<QString> PictureTargetFault(const QString& path, bool force)
{
    // An argument decoded with replacement characters would not name the file that was typed, so
    // it is refused.
    if (path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("the path %1 is not valid UTF-8").arg(path);
    const QFileInfo target(path);
    // The parent folder must already exist; nothing is created here.
    if (!QFileInfo(target.absolutePath()).isDir())
        return QStringLiteral("the folder %1 does not exist").arg(target.absolutePath());
    if (target.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    // isSymLink is tested too because QFileInfo::exists follows links, and a dangling link reports
    // as absent.
    if ((target.exists() || target.isSymLink()) && !force)
        return QStringLiteral("%1 exists; give --force to replace it").arg(path);
    return std::nullopt;
}

// Renames `from` to `to` unless something is there; on a file system that
// cannot say so in one step, after a look.
int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // RENAME_NOREPLACE makes renameat2 fail with EEXIST when the target is there. EINVAL and
    // ENOSYS mean the flag or the call is unsupported, and only those fall back. Any other failure
    // returns -1 with errno as renameat2 left it.
    const int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (renamed == 0 || (errno != EINVAL && errno != ENOSYS))
        return renamed;
    struct stat status {};
    // lstat does not follow links, so a dangling link at the target also counts as present.
    if (::lstat(to.constData(), &status) == 0) {
        // EEXIST is set so the caller shows the same message as on the one-step path.
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

// Writes `bytes` to `path` whole or not at all: a temporary file beside it,
// renamed over it only with `force`, else renamed only where nothing is.
CResult WritePictureFile(const QString& path, const QByteArray& bytes, bool force)
{
    const QFileInfo target(path);
    // The temporary file sits in the target's folder so that the rename stays on one file system.
    // Its name starts with a dot.
    QTemporaryFile file(target.absolutePath() + QStringLiteral("/.waveform-XXXXXX.png"));
    const auto failed = [&path](const QString& reason) { return CResult::Fail(QStringLiteral("write %1").arg(path), reason); };
    // A short write or a failed flush aborts. Auto-removal is still on, so the temporary file goes
    // away on this path and on every failure below.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return failed(file.errorString());
    // As a file made by the user's programs is: readable by others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    // Native byte paths for the POSIX calls.
    const QByteArray from = QFile::encodeName(file.fileName());
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    // With force, a plain rename replaces the target in one step. errno is read right after the
    // failed call, before anything can change it.
    if ((force ? ::rename(from.constData(), to.constData()) : RenameNoReplace(from, to)) != 0)
        return failed(errno == EEXIST ? QStringLiteral("it exists; give --force to replace it")
                                      : QString::fromLocal8Bit(std::strerror(errno)));
    // Auto-removal is turned off only once the rename has succeeded.
    file.setAutoRemove(false);
    return CResult::Ok();
}

// Parses the options, runs the positional texts through the bank checks, vets the PNG path before
// any loop is read, and refuses linked bank folders or files. It then renders the cached summary,
// encodes the PNG in memory and writes it whole.
int RunWaveform(const CliArgs& args)
{
    WaveformOptions options;
    if (const int code = ParseWaveformArgs(args.args, options); code != kCliOk)
        return code;
    // Copied so that the global fields stay the same while only the positional texts are parsed as
    // the bank.
    CliArgs bankArgs = args;
    bankArgs.args = options.positional;
    QString root;
    int bank = 0;
    if (const int code = PrepareBankCommand(bankArgs, 1, root, bank); code != kCliOk)
        return code;
    if (const std::optional<QString> fault = PictureTargetFault(options.png, options.force))
        return CliFail(kCliFailure, *fault);
    const QString loop = LoopWavPath(root, bank);
    // Bank folders and files are read where they are, never through a link.
    if (QFileInfo(BankFolderPath(root, bank)).isSymLink() || QFileInfo(loop).isSymLink())
        return CliFail(kCliFailure, QStringLiteral("bank %1 is a link; it is not read").arg(bank));
    if (!QFileInfo(loop).isFile())
        return CliFail(kCliFailure, QStringLiteral("bank %1 holds no loop").arg(bank));
    CLoopLook look;
    if (const CResult looked = UserWaveformCache().Look(loop, ELookDepth::Summary, look); looked.Failed())
        return CliFail(kCliFailure, QStringLiteral("cannot read bank %1: %2").arg(bank).arg(looked.Cause()));
    const QImage picture = RenderWaveform(look.summary, QSize(options.width, options.height), 1.0);
    QByteArray bytes;
    // Encoding into memory first means the file is written whole or not at all.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return CliFail(kCliFailure, QStringLiteral("the picture could not be made"));
    if (const CResult written = WritePictureFile(options.png, bytes, options.force); written.Failed())
        return CliFail(kCliFailure, QStringLiteral("the picture was not written: ") + written.Cause());
    return kCliOk;
}

enum class ELoopCommand { Rename, Delete, Export };

// Runs one loop operation on the bank of args[0] under the command's root;
// the failure's text and cause go to stderr. An export replaces a file only
// when `replace` says so.
int RunLoopCommand(const CliArgs& args, ELoopCommand command, bool replace = false)
{
    QString root;
    int bank = 0;
    // Delete takes BANK only; Rename and Export take BANK plus a name or a file.
    const int argCount = command == ELoopCommand::Delete ? 1 : 2;
    if (const int code = PrepareBankCommand(args, argCount, root, bank); code != kCliOk)
        return code;
    // Empty for Delete.
    const QString second = argCount == 2 ? args.args[1] : QString();
    // The name is judged after LimitRenameText, so one that limits to nothing is refused.
    if (command == ELoopCommand::Rename && LimitRenameText(second).isEmpty())
        return CliUsage(EmptyNameText());
    // A name belongs to a loop: an empty bank has nothing to rename.
    if (command == ELoopCommand::Rename && !QFileInfo(LoopWavPath(root, bank)).isFile())
        return CliFail(kCliFailure, QStringLiteral("bank %1 holds no loop").arg(bank));
    // The same link-aware test as for pictures; for Export, second is the target file.
    if (const QFileInfo target(second); command == ELoopCommand::Export && !replace && (target.exists() || target.isSymLink()))
        return CliFail(kCliFailure, QStringLiteral("%1 exists; give --force to replace it").arg(second));
    CCliCore cli;
    cli.TakeVolume(root, bank);
    // Both choices carry the second argument; for Delete it is empty.
    cli.Front().choices = {{EChoice::LoopName, second}, {EChoice::ExportFile, second}};
    // The core tells a failure with its cause; the row it reads first names the loop.
    cli.Core().State().SetRow(bank, ReadBankRow(root, bank, cli.Core().State().m_mapDurations));
    const QString before = QuotedLoopName(cli.Core().State().Row(bank).name);
    // Taken before Delete runs; it picks the message below.
    const bool heldLoop = QFileInfo(LoopWavPath(root, bank)).isFile();
    const ELoopOutcome outcome = command == ELoopCommand::Rename   ? cli.Core().Rename(bank)
                                 : command == ELoopCommand::Delete ? cli.Core().Delete(bank)
                                                                   : cli.Core().Export(bank);
    if (outcome != ELoopOutcome::Done)
        return kCliFailure;
    if (command == ELoopCommand::Rename)
        CliSay(QStringLiteral("bank %1: %2 renamed to %3").arg(bank).arg(before, QuotedLoopName(LimitRenameText(second))));
    if (command == ELoopCommand::Delete)
        CliSay(heldLoop ? QStringLiteral("bank %1: %2 deleted").arg(bank).arg(before)
                        : QStringLiteral("bank %1: emptied; it held no loop").arg(bank));
    return kCliOk;
}

int RunRename(const CliArgs& args)
{
    return RunLoopCommand(args, ELoopCommand::Rename);
}

int RunDelete(const CliArgs& args)
{
    return RunLoopCommand(args, ELoopCommand::Delete);
}

// An existing FILE is replaced only with --force.
int RunExport(const CliArgs& args)
{
    CliArgs exportArgs = args;
    // --force is removed wherever it stands and however often it appears. What remains must still
    // be exactly BANK FILE.
    const bool force = exportArgs.args.removeAll(QStringLiteral("--force")) > 0;
    return RunLoopCommand(exportArgs, ELoopCommand::Export, force);
}

// && runs the registrations in order and stops at the first one that returns false.
const bool g_bRegistered =
    RegisterCliCommand({QStringLiteral("list"), QStringLiteral("list"), &RunList}) &&
    RegisterCliCommand({QStringLiteral("wav-info"), QStringLiteral("wav-info FILE"), &RunWavInfo}) &&
    RegisterCliCommand({QStringLiteral("waveform"),
                        QStringLiteral("waveform BANK --png FILE [--width N] [--height N] [--force]"), &RunWaveform}) &&
    RegisterCliCommand({QStringLiteral("rename"), QStringLiteral("rename BANK NAME"), &RunRename}) &&
    RegisterCliCommand({QStringLiteral("delete"), QStringLiteral("delete BANK"), &RunDelete}) &&
    RegisterCliCommand({QStringLiteral("export"), QStringLiteral("export BANK FILE [--force]"), &RunExport});

}  // namespace
