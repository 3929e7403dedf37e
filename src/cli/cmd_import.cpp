// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl import: converts audio files into consecutive banks, without a window.
#include "cli/CliCommand.h"
#include "cli/CliFrontEnd.h"
#include "cli/VolumeRoot.h"
#include "audio/LoopAnalysis.h"
#include "audio/LoopEdit.h"
#include "common/DeviceKind.h"
#include "import/ImportJob.h"
#include "import/Loudness.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"

#include <QFileInfo>
#include <cmath>
#include <cstring>
#include <utility>
#include <optional>

namespace {

// Parsed state of one import command line. gainGiven is kept beside gainDb because an explicit
// "--gain 0" and no --gain at all both leave gainDb at 0, and only the first must clash with
// --loudness.
struct ImportOptions {
    int bank = 0;
    QStringList files;
    int gainDb = 0;
    bool gainGiven = false;
    // Set by both the bare and the valued --loudness; loudnessTargetSet tells them apart.
    std::optional<double> loudnessTarget;
    bool loudnessTargetSet = false;   // --loudness=LUFS: kept as the window's target
    QString name;
    int kind = 0;   // 0: the detected pedal's
    CLoopEditOptions edit;
};

// Bounds for --trim in dBFS. A level outside them, or one that is not finite, is a usage error.
constexpr double kMinTrimDb = -120.0;
constexpr double kMaxTrimDb = -1.0;

// A whole number in [low, high] written in plain decimal (with a sign).
bool ParseNumber(const QString& text, int low, int high, int& value)
{
    // toInt in base 10 fails on non-digits and on overflow. The value is stored before the range
    // test, so a rejected number still lands in the caller's field; every caller returns a usage
    // error then.
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok && value >= low && value <= high;
}

// --loudness or --loudness=LUFS.
int ParseLoudnessOption(const QString& arg, ImportOptions& options)
{
    // For the bare "--loudness", mid past the end gives an empty text, which is never parsed
    // because the '=' test below fails.
    const QString value = arg.mid(int(std::strlen("--loudness=")));
    double target = kDefaultLoudnessTarget;
    // The bare form keeps kDefaultLoudnessTarget; "--loudness=-14" parses "-14".
    if (arg.contains(u'=') && !ParseLoudnessTarget(value, target))
        return CliUsage(QStringLiteral("loudness must be a target in LUFS from %1 to %2, not '%3'")
                            .arg(kMinLoudnessTarget)
                            .arg(kMaxLoudnessTarget)
                            .arg(value));
    options.loudnessTarget = target;
    // Kept apart from the target so that only an explicit LUFS value is remembered by RunImport.
    options.loudnessTargetSet = arg.contains(u'=');
    return kCliOk;
}

// The value after '=' of an option written --name=VALUE.
QString OptionValue(const QString& arg)
{
    // Without '=', indexOf gives -1 and the whole argument comes back.
    return arg.mid(arg.indexOf(u'=') + 1);
}

// Matches the exact name or the name followed by '=', so "--trimmed" is not taken for "--trim".
bool IsOption(const QString& arg, const char* name)
{
    return arg == QLatin1String(name) || arg.startsWith(QLatin1String(name) + u'=');
}

// --trim[=DB], --start=TIME, --end=TIME, --smooth-seam[=MS]; nothing when
// `arg` is none of them, else kCliOk or the usage error.
std::optional<int> ParseEditOption(const QString& arg, CLoopEditOptions& edit)
{
    const bool valued = arg.contains(u'=');
    if (IsOption(arg, "--trim")) {
        bool ok = true;
        const double db = valued ? OptionValue(arg).toDouble(&ok) : kDefaultSilenceDb;
        if (!ok || !std::isfinite(db) || db < kMinTrimDb || db > kMaxTrimDb)
            return CliUsage(QStringLiteral("--trim takes a level in dBFS from %1 to %2, not '%3'")
                                .arg(kMinTrimDb)
                                .arg(kMaxTrimDb)
                                .arg(OptionValue(arg)));
        edit.trimDb = db;
        return kCliOk;
    }
    if (IsOption(arg, "--smooth-seam")) {
        bool ok = true;
        // The bare --smooth-seam uses kDefaultSmoothSeamMs; "--smooth-seam=0" is refused as below
        // 1.
        const int ms = valued ? OptionValue(arg).toInt(&ok, 10) : kDefaultSmoothSeamMs;
        if (!ok || ms < 1 || ms > kMaxSmoothSeamMs)
            return CliUsage(QStringLiteral("--smooth-seam takes milliseconds from 1 to %1, not '%2'")
                                .arg(kMaxSmoothSeamMs)
                                .arg(OptionValue(arg)));
        edit.smoothSeamMs = ms;
        return kCliOk;
    }
    // Each pair binds an option name to the field it fills, so --start and --end share one parse.
    // The pointer writes straight into the caller's edit.
    for (const auto& [name, mark] : {std::pair{"--start", &edit.start}, std::pair{"--end", &edit.end}}) {
        if (!IsOption(arg, name))
            continue;
        std::int64_t samples = 0;
        // Both need a value: a bare "--start" is a usage error quoting an empty text.
        if (!valued || !ParseLoopTime(OptionValue(arg), samples))
            return CliUsage(QStringLiteral("%1 takes a time like 1.5, 0:01.5 or 250ms, not '%2'")
                                .arg(QLatin1String(name), valued ? OptionValue(arg) : QString()));
        *mark = samples;
        return kCliOk;
    }
    // Nothing here lets ParseImportArgs go on to try the remaining options.
    return std::nullopt;
}

// Reads the arguments once, left to right. The =-style options go to the helpers, --gain, --name
// and --kind take the next argument, and any other text not starting with "--" is positional. The
// rules between options are checked after the loop. For example, "3 a.wav --gain 2" gives bank 3,
// files [a.wav] and gainDb 2.
int ParseImportArgs(const QStringList& args, ImportOptions& options)
{
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--loudness" || a.startsWith(u"--loudness=")) {
            if (const int code = ParseLoudnessOption(a, options); code != kCliOk)
                return code;
            continue;
        }
        if (const std::optional<int> code = ParseEditOption(a, options.edit)) {
            if (*code != kCliOk)
                return *code;
            continue;
        }
        // These three take their value as the next argument only. "--gain=3" falls through to the
        // unknown-option error.
        const bool isOption = a == u"--gain" || a == u"--name" || a == u"--kind";
        if (!isOption) {
            if (a.startsWith(u"--"))
                return CliUsage(QStringLiteral("unknown option ") + a);
            positional << a;
            continue;
        }
        if (i + 1 >= args.size())
            return CliUsage(a + QStringLiteral(" needs a value"));
        // ++i consumes the value so it is not read as positional. A value that starts with "--",
        // as in "--name --x", is taken as it is.
        const QString& value = args[++i];
        if (a == u"--gain" && !ParseNumber(value, kMinGainDb, kMaxGainDb, options.gainDb))
            return CliUsage(QStringLiteral("gain must be a whole number of dB from -10 to 10, not '%1'").arg(value));
        // Once any --gain is seen the flag stays set, so "--gain 0 --loudness" is still refused.
        options.gainGiven = options.gainGiven || a == u"--gain";
        if (a == u"--kind" && !ParseNumber(value, KIND_RAW_HID, KIND_CMD_DIRECT, options.kind))
            return CliUsage(QStringLiteral("kind must be 1, 2 or 3, not '%1'").arg(value));
        if (a == u"--name") {
            // The name is tested after FitLoopName, so a name that fits to nothing is refused.
            options.name = FitLoopName(value);
            if (options.name.isEmpty())
                return CliUsage(QStringLiteral("the name must not be empty"));
        }
    }
    if (positional.size() < 2)
        return CliUsage(QStringLiteral("import needs BANK and FILE"));
    // toInt accepts a sign, so "+3" and "-0" would pass ParseNumber. Signs are refused here; "-0"
    // is not taken for an option because only "--" marks one.
    if (!ParseNumber(positional[0], 0, kBankCount - 1, options.bank) || positional[0].startsWith(u'+') ||
        positional[0].startsWith(u'-'))
        return CliUsage(QStringLiteral("bank must be a number from 0 to %1, not '%2'")
                            .arg(kBankCount - 1)
                            .arg(positional[0]));
    // loudnessTarget is set by both --loudness forms, so the bare form clashes with --gain too.
    if (options.gainGiven && options.loudnessTarget)
        return CliUsage(QStringLiteral("--gain and --loudness exclude each other"));
    // Checked only when both are given. An equal end is refused as well, e.g. --start=2 --end=2.
    if (options.edit.start && options.edit.end && *options.edit.end <= *options.edit.start)
        return CliUsage(QStringLiteral("--end must come after --start"));
    options.files = positional.mid(1);
    if (!options.name.isEmpty() && options.files.size() > 1)
        return CliUsage(QStringLiteral("--name names one FILE only"));
    return kCliOk;
}

// Parses, resolves the volume root, makes existing files absolute, remembers an explicit loudness
// target, detects the pedal unless --kind was given, then hands one shared request and all the
// files to the core's import.
int RunImport(const CliArgs& args)
{
    ImportOptions options;
    if (const int code = ParseImportArgs(args.args, options); code != kCliOk)
        return code;
    QString root;
    if (const int code = ResolveVolumeRoot(args, root); code != kCliOk)
        return code;
    QStringList sources;
    for (const QString& file : options.files)
        sources << (QFileInfo(file).isFile() ? QFileInfo(file).absoluteFilePath() : file);
    if (options.loudnessTargetSet)
        RememberLoudnessTarget(*options.loudnessTarget);
    CCliCore cli;
    cli.Front().bPrintRows = true;
    // The header variant of the pedal there is, unless --kind names one.
    if (options.kind == 0)
        static_cast<void>(cli.Core().DetectPedal(args.keysFile, false));
    cli.TakeVolume(root, options.bank);
    ImportRequest common;
    common.gainDb = options.gainDb;
    common.loudnessTarget = options.loudnessTarget;
    common.edit = options.edit;
    common.loopName = options.name;
    // An explicit --kind is passed on; otherwise the request carries KIND_NONE.
    common.deviceKind = options.kind != 0 ? options.kind : KIND_NONE;
    common.pauseMs = 0;
    // A refused import fails at once. Otherwise the exit code follows LastImportComplete, so an
    // import that stops partway also exits with kCliFailure.
    if (!cli.Core().Import(common, sources))
        return kCliFailure;
    return cli.Core().LastImportComplete() ? kCliOk : kCliFailure;
}

// Runs during static initialization; the bool only gives the call a place to happen.
const bool registered = RegisterCliCommand(
    {QStringLiteral("import"),
     QStringLiteral("import BANK FILE... [--gain DB | --loudness[=LUFS]] [--name NAME] [--kind 1|2|3]\n"
                    "    [--trim[=DB]] [--start=TIME] [--end=TIME] [--smooth-seam[=MS]]"),
     &RunImport});

}  // namespace
