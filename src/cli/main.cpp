// SPDX-License-Identifier: GPL-3.0-or-later
// trellanctl: Trellan's headless front end.
#include "cli/CliCommand.h"
#include "common/DataFolders.h"
#include "library/Demo.h"
#include "library/DemoVolume.h"
#include "link/FirmwareFile.h"
#include "link/PedalKeysFile.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Takes the global options out of the argument list; false on a bad option.
// Other options after the command's name are the command's own.
bool ParseGlobalOptions(QStringList& args, CliArgs& parsed, QString& error)
{
    // Before the command name, an unknown "--" option is an error; after it, such options stay for
    // the command. --keys, --root and --quiet are taken out anywhere, while --demo is taken only
    // before the command name.
    bool commandSeen = false;
    for (int i = 0; i < args.size();) {
        const QString& a = args[i];
        // The option and its value are removed in place, so i is not advanced.
        if (a == u"--keys" || a == u"--root") {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            // An empty value ("$UNSET") must not fall back to the found pedal or keys.
            if (args[i + 1].isEmpty()) {
                error = a + QStringLiteral(" needs a value, not an empty text");
                return false;
            }
            (a == u"--keys" ? parsed.keysFile : parsed.root) = args[i + 1];
            args.remove(i, 2);
        } else if (a == u"--demo" && !commandSeen) {
            parsed.demo = true;
            args.remove(i, 1);
        } else if (a == u"--quiet") {
            parsed.quiet = true;
            args.remove(i, 1);
        } else if (a.startsWith(u"--") && a != u"--" && !commandSeen) {
            error = QStringLiteral("unknown option ") + a;
            return false;
        } else {
            // The first argument without "--" marks the command. For example, in "--quiet list
            // --x", --quiet is removed, "list" sets commandSeen and --x stays for the command.
            commandSeen = commandSeen || !a.startsWith(u"--");
            ++i;
        }
    }
    if (parsed.demo && !parsed.root.isEmpty()) {
        error = QStringLiteral("--demo and --root cannot be used together");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Checked before any argument is read as text.
    if (const int code = CheckArgumentsAreUtf8(argc, argv); code != kCliOk)
        return code;
    if (!EnsureHomeFolder())
        return CliFail(kCliFailure, NoHomeFolderText());
    QStringList args = app.arguments().mid(1);
    // Only these exact one-argument forms are recognized. "--help list" goes through
    // ParseGlobalOptions and fails as an unknown option.
    if (args == QStringList{QStringLiteral("--help")})
        return CliHelp();
    if (args == QStringList{QStringLiteral("--version")})
        return CliVersion();
    if (args == QStringList{QStringLiteral("--list-ids")})
        return CliListIds();
    CliArgs parsed;
    QString error;
    if (!ParseGlobalOptions(args, parsed, error))
        return CliUsage(error);
    if (args.isEmpty())
        return CliUsage();
    // The first argument left after the global options is the command's name; the rest are its
    // own.
    const QString name = args.takeFirst();
    parsed.args = args;
    SetCliQuiet(parsed.quiet);
    const auto& commands = CliCommands();
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const CliCommand& c) { return c.name == name; });
    if (command == commands.end())
        return CliUsage(QStringLiteral("unknown command ") + name);
    // The demo's volume is kept between commands, so that their changes show.
    if (parsed.demo && !EnterDemo(argv, EDemoVolume::Kept, FindPedalKeysFile(parsed.keysFile), FirmwareFileBytes(DemoFirmwareImage()),
                                    parsed.root, error))
        return CliFail(kCliFailure, error);
    // The demo is entered only after the command name is found, so an unknown command leaves the
    // demo's volume untouched.
    const int code = command->run(parsed);
    // stdout is flushed before the exit code is returned.
    CliOut().flush();
    return code;
}
