// trellanctl: Trellan's headless front end.
#include "cli/CliCommand.h"

#include <QCoreApplication>

namespace {

// Takes the global options out of the argument list; false on a bad option.
// Other options after the command's name are the command's own.
bool ParseGlobalOptions(QStringList& args, CliArgs& parsed, QString& error)
{
    bool commandSeen = false;
    for (int i = 0; i < args.size();) {
        const QString& a = args[i];
        if (a == u"--keys" || a == u"--root") {
            if (i + 1 >= args.size()) {
                error = a + QStringLiteral(" needs a value");
                return false;
            }
            (a == u"--keys" ? parsed.keysFile : parsed.root) = args[i + 1];
            args.remove(i, 2);
        } else if (a.startsWith(u"--") && a != u"--" && !commandSeen) {
            error = QStringLiteral("unknown option ") + a;
            return false;
        } else {
            commandSeen = commandSeen || !a.startsWith(u"--");
            ++i;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--help")})
        return CliHelp();
    if (args == QStringList{QStringLiteral("--version")})
        return CliVersion();
    CliArgs parsed;
    QString error;
    if (!ParseGlobalOptions(args, parsed, error))
        return CliUsage(error);
    if (args.isEmpty())
        return CliUsage();
    const QString name = args.takeFirst();
    parsed.args = args;
    for (const auto& command : CliCommands()) {
        if (command.name == name) {
            const int code = command.run(parsed);
            CliOut().flush();
            return code;
        }
    }
    return CliUsage(QStringLiteral("unknown command ") + name);
}
