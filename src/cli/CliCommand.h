// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "common/Notice.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

// Exit codes of trellanctl.
enum CliExit {
    kCliOk = 0,
    kCliFailure = 1,   // the command ran and failed; message on stderr
    kCliUsage = 2,     // bad arguments; usage on stderr
    kCliNoPedal = 3,   // no pedal (or no pedal volume) found
};

// Options and arguments after the global options were taken out.
struct CliArgs {
    QString keysFile;    // --keys FILE, empty for the first found keys file
    QString root;        // --root DIR, empty when not given
    bool demo = false;   // --demo: the demo's virtual pedal and volume
    bool quiet = false;  // --quiet: no line saying what changed, no information (errors still)
    QStringList args;    // the command's own arguments
};

struct CliCommand {
    QString name;
    QString synopsis;    // e.g. "rename BANK NAME"
    std::function<int(const CliArgs&)> run;
};

// Commands register themselves from their own source file:
//   static const bool registered = RegisterCliCommand({"info", "info", &RunInfo});
bool RegisterCliCommand(CliCommand command);
const std::vector<CliCommand>& CliCommands();

QTextStream& CliOut();
QTextStream& CliErr();

// Prints "trellanctl: <message>" on stderr and returns code. Messages and
// causes are printed with their control characters escaped, line feeds kept.
int CliFail(int code, const QString& message);
// The notice's text the same way, then its cause on a line of its own
// ("trellanctl: cause: <step>: <reason>") when it has one.
int CliFail(int code, const CNotice& notice);
// --quiet for the whole run: CliSay and the information notices print nothing.
void SetCliQuiet(bool quiet);
bool IsCliQuiet();
// One line on stdout saying what changed ("bank 3: 'riff' renamed to 'solo'"),
// escaped (common/PrintableText.h); nothing with --quiet.
void CliSay(const QString& line);
// One bank's row on stdout, "<bank>\t<name>\t<duration>", the name with its
// control characters escaped (common/PrintableText.h).
void PrintBankRow(int bank, const QString& name, const QString& duration);
// Every argument must be UTF-8 text: a path of other bytes would reach the
// file system as another name (U+FFFD in place of the bytes). kCliOk, or the
// usage error naming the argument.
int CheckArgumentsAreUtf8(int argc, const char* const argv[]);
// Prints the usage text on stderr and returns kCliUsage.
int CliUsage(const QString& message = {});
// trellanctl --help: the usage text on stdout; returns kCliOk.
int CliHelp();
// trellanctl --version: "trellanctl <version>" on stdout; returns kCliOk.
int CliVersion();
// trellanctl --list-ids: the pedal's USB ids, one "vvvv:pppp" a line in the
// order detection tries them; returns kCliOk.
int CliListIds();
