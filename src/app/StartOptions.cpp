// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StartOptions.h"

#include "platform/VolumeDiscovery.h"

#include <cstdio>

namespace {

// The exit code that every usage error returns; help and version return 0 instead.
constexpr int kUsageExit = 2;

const char kUsage[] =
    "usage: trellan [--root DIR]\n"
    "       trellan --demo\n"
    "  --root DIR  take DIR as the pedal's volume instead of the removable disks\n"
    "  --demo      try Trellan with a virtual pedal and a demo volume\n";

// Prints the reason and then the whole usage text to stderr, and returns the usage exit code so
// that callers can return it as it is.
int UsageError(const QString& message)
{
    std::fprintf(stderr, "trellan: %s\n%s", qPrintable(message), kUsage);
    return kUsageExit;
}

}  // namespace

std::optional<int> ParseStartOptions(const QStringList& args, CStartOptions& options)
{
    // Arguments are read left to right and help or version ends the loop at once, so an error in
    // an earlier argument is reported instead of a later --help.
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == u"--version") {
            std::printf("trellan %s\n", TRELLAN_VERSION);
            return 0;
        }
        if (arg == u"--demo") {
            options.bDemo = true;
        } else if (arg == u"--root") {
            // --root given as the last argument has no value, which is a usage error rather than
            // an empty root.
            if (i + 1 >= args.size())
                return UsageError(QStringLiteral("--root needs a value"));
            const QString& given = args[++i];
            if (!GivenVolumeRoot(given, options.strRoot))
                return UsageError(QStringLiteral("cannot read the volume root %1").arg(given));
        } else {
            return UsageError(QStringLiteral("unknown argument %1").arg(arg));
        }
    }
    // Checked only after every argument is read, so the order of --demo and --root makes no
    // difference.
    if (options.bDemo && !options.strRoot.isEmpty())
        return UsageError(QStringLiteral("--demo brings its own volume; leave out --root"));
    return std::nullopt;
}
