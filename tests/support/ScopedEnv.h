// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

// An environment variable a test changes, as it was again when the test ends
// (set to its value, or unset), so that later tests of the program see the
// private home and not the user's.
class CScopedEnv {
public:
    explicit CScopedEnv(const char* name)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name))
    {
    }
    ~CScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

    void Set(const QByteArray& value) const { qputenv(m_name, value); }
    void Unset() const { qunsetenv(m_name); }

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_saved;
};
