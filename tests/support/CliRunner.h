// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Outcome of one run of the bundle's trellanctl.
struct CCliRun {
    int exitCode = -1;   // -1 when the program did not end normally
    QString out;
    QString err;
};

// The bundle's trellanctl.
QString TrellanctlPath();

// Runs the bundle's trellanctl with args and env (by default this process's
// environment, so a testbed's preload carries over); stdin is closed. A run
// that does not end normally within a minute is killed and adds a failure.
CCliRun RunTrellanctl(const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
// The same for any program (a copy of the bundle's, say).
CCliRun RunProgram(const QString& program, const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
