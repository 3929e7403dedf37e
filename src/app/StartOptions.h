// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// trellan's command line:
//   trellan [--root DIR]   DIR is the pedal's volume instead of the discovered one
//   trellan --demo         the virtual pedal and the demo volume
//   trellan --help | --version
// Toolkit options (-platform ...) are not taken; the toolkit's environment
// variables (QT_QPA_PLATFORM ...) are.
#include <QString>
#include <QStringList>
#include <optional>

struct CStartOptions {
    QString strRoot;     // the volume root, ending in '/', or empty for discovery
    bool bDemo = false;
};

// Reads the arguments after the program name. Returns the exit code when the
// program should end at once (help and version print to stdout: 0; a usage
// error prints why and the usage to stderr: 2), else std::nullopt.
std::optional<int> ParseStartOptions(const QStringList& args, CStartOptions& options);
