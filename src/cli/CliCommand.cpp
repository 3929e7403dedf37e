// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliCommand.h"
#include "common/DeviceKind.h"
#include "common/PrintableText.h"
#include "link/PedalFamily.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstdio>

// The list sits in a function-local static so that commands registering from other files' static
// initializers find it already built, whatever order those files are initialized in.
std::vector<CliCommand>& Registry()
{
    static std::vector<CliCommand> commands;
    return commands;
}

bool RegisterCliCommand(CliCommand command)
{
    // Names are not checked, so registering the same name twice leaves two entries and two usage
    // lines.
    Registry().push_back(std::move(command));
    // Always true, so a registration can initialize a namespace-scope bool, as cmd_backup.cpp
    // does.
    return true;
}

const std::vector<CliCommand>& CliCommands()
{
    auto& commands = Registry();
    // Sorts the shared list in place on every call, so the usage text lists commands by name
    // whatever order they registered in; "restore" registered before "backup" still prints after
    // it.
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.name < b.name; });
    return commands;
}

QTextStream& CliOut()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream& CliErr()
{
    static QTextStream err(stderr);
    return err;
}

int CliFail(int code, const QString& message)
{
    // Flushing stdout first keeps buffered output ahead of the error when both streams reach the
    // same terminal.
    CliOut().flush();
    CliErr() << "trellanctl: " << PrintableLines(message) << Qt::endl;
    return code;
}

int CliFail(int code, const CNotice& notice)
{
    // Goes through the QString overload so the text gets the same prefix and escaping; the cause
    // follows only when there is one.
    CliFail(code, notice.text);
    if (!notice.cause.isEmpty())
        CliErr() << "trellanctl: cause: " << PrintableLines(notice.cause) << Qt::endl;
    return code;
}

namespace {
void WriteUsage(QTextStream& out)
{
    out << "usage: trellanctl [--keys FILE] [--quiet] [--root DIR | --demo] COMMAND [ARGS...]\n"
           "commands:\n";
    for (const auto& c : CliCommands())
        out << "  " << c.synopsis << "\n";
    out.flush();
}
}  // namespace

int CliUsage(const QString& message)
{
    CliOut().flush();
    auto& err = CliErr();
    // With an empty message only the usage text is printed.
    if (!message.isEmpty())
        err << "trellanctl: " << PrintableLines(message) << "\n";
    WriteUsage(err);
    return kCliUsage;
}

namespace {
bool g_bQuiet = false;
}  // namespace

void SetCliQuiet(bool quiet)
{
    g_bQuiet = quiet;
}

bool IsCliQuiet()
{
    return g_bQuiet;
}

void CliSay(const QString& line)
{
    // Quiet drops only these lines; CliFail and the usage text still print.
    if (g_bQuiet)
        return;
    CliOut() << PrintableText(line) << '\n';
    CliOut().flush();
}

void PrintBankRow(int bank, const QString& name, const QString& duration)
{
    // Not flushed here: callers such as CCliFrontEnd::RowChanged flush after the row.
    CliOut() << bank << '\t' << PrintableText(name) << '\t' << duration << '\n';
}

int CheckArgumentsAreUtf8(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray bytes(argv[i]);
        // Stateless: each argument is decoded on its own, so a bad tail in one argument does not
        // carry into the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            continue;
        // The index counts from argv[1], so "argument 1" is the first word after the program name;
        // the decoded text shows U+FFFD where the bytes were invalid.
        return CliUsage(QStringLiteral("argument %1 (%2) is not UTF-8 text; name files and folders in UTF-8")
                            .arg(i)
                            .arg(PrintableText(text)));
    }
    return kCliOk;
}

int CliHelp()
{
    WriteUsage(CliOut());
    return kCliOk;
}

int CliVersion()
{
    CliOut() << "trellanctl " << TRELLAN_VERSION << Qt::endl;
    return kCliOk;
}

int CliListIds()
{
    // Printed in the order PedalFamilyIds returns them, one id per line, flushed once at the end.
    for (const CUsbId& id : PedalFamilyIds())
        CliOut() << UsbIdText(id).c_str() << '\n';
    CliOut().flush();
    return kCliOk;
}
