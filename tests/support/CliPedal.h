// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// trellanctl from the bundle with the virtual pedal preloaded in place of
// hidapi. The test target defines PEDAL_SIM_LIBRARY (the library's path).
#include "support/CliRunner.h"

#include <QProcessEnvironment>
#include <QStringList>

// The environment of a trellanctl run with the virtual pedal: pedalSettings
// are "NAME=value" (PEDAL_SIM_NAME); the clock is virtual unless they say
// otherwise. env: the environment to start from.
inline QProcessEnvironment PedalEnvironment(const QStringList& pedalSettings,
                                            QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    for (const QString& name : env.keys())
        if (name.startsWith(QStringLiteral("PEDAL_SIM_")))
            env.remove(name);
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PEDAL_SIM_LIBRARY));
    // Sanitizer builds: the preloaded library comes before the runtime.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    env.insert(QStringLiteral("PEDAL_SIM_CLOCK"), QStringLiteral("virtual"));
    for (const QString& setting : pedalSettings)
        env.insert(QStringLiteral("PEDAL_SIM_") + setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return env;
}

inline CCliRun RunWithPedal(const QStringList& args, const QStringList& pedalSettings,
                            QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    return RunTrellanctl(args, PedalEnvironment(pedalSettings, std::move(env)));
}
