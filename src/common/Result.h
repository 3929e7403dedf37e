// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Dropping a result is an error wherever results are used, not a warning.
#pragma GCC diagnostic error "-Wunused-result"

#include <utility>

// The outcome of an operation that can fail, with its cause: the step that
// failed and why ("chunk 37 of 200" / "no reply in 500 ms"). Success carries
// nothing. Causes never hold keys, tokens or other secrets. A result must be
// looked at: dropping one does not compile, and it does not pass for a bool.
class [[nodiscard]] CResult {
public:
    CResult() = default;   // success

    static CResult Ok() { return {}; }
    static CResult Fail(QString step, QString reason)
    {
        CResult r;
        r.m_bFailed = true;
        r.m_strStep = std::move(step);
        r.m_strReason = std::move(reason);
        return r;
    }

    bool Succeeded() const { return !m_bFailed; }
    bool Failed() const { return m_bFailed; }

    const QString& Step() const { return m_strStep; }
    const QString& Reason() const { return m_strReason; }

    // "step: reason", or the reason alone when there is no step; empty on success.
    QString Cause() const
    {
        if (!m_bFailed)
            return {};
        if (m_strStep.isEmpty())
            return m_strReason;
        if (m_strReason.isEmpty())
            return m_strStep;
        return m_strStep + QStringLiteral(": ") + m_strReason;
    }

    // The same failure seen from an enclosing step: "outer: step: reason".
    // Success stays success.
    CResult Within(const QString& outerStep) const
    {
        if (!m_bFailed || outerStep.isEmpty())
            return *this;
        return Fail(m_strStep.isEmpty() ? outerStep : outerStep + QStringLiteral(": ") + m_strStep,
                    m_strReason);
    }

private:
    bool m_bFailed = false;
    QString m_strStep;
    QString m_strReason;
};
