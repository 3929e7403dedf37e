// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the link tests: a keys file with known values and a
// fixture that points the link and the virtual pedal at it.
#include "link/PedalLink.h"
#include "pedal-sim/PedalSim.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline const std::string kTestAccessToken = "Abcdefghijklmnopqrstuvwxyz012";
inline const std::string kTestClosingToken1 = "Q1w2E3r4T5y6U7i8O9p0AaSsDdFfGgHhJjKkLlZzXxCcVvBbNnMm1234567";
inline const std::string kTestClosingToken2 = "z9Y8x7W6v5U4t3S2r1Q0pPoOnNmMlLkKjJiIhHgGfFeEdDcCbBaA7654321";
// The virtual pedal's default challenge fields and the answer they give with
// the keys below (worked out by hand, independently of the link).
inline constexpr std::uint32_t kTestAnswer = 0x9F2240B3;

inline std::string TestKeysText(const std::string& k1 = "0x89ABCDEF",
                                const std::string& closingToken1 = kTestClosingToken1)
{
    return "# keys of the tests\n"
           "update_access_token = " + kTestAccessToken + "\n"
           "closing_token_1 = " + closingToken1 + "\n"
           "closing_token_2 = " + kTestClosingToken2 + "\n"
           "handshake_k0 = 0x01234567\n"
           "handshake_k1 = " + k1 + "\n"
           "handshake_k2 = 0xDEADBEEF\n"
           "unlock_value = 0xE315\n";
}

inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const std::string& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

inline std::vector<std::uint8_t> ParseHexBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 2 <= text.size(); i += 3)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The reports written to the virtual pedal, in order (report id first).
inline std::vector<std::vector<std::uint8_t>> WrittenReports()
{
    std::vector<std::vector<std::uint8_t>> reports;
    for (const auto& line : PedalSim::Trace())
        if (line.rfind("write ", 0) == 0 && line != "write error")
            reports.push_back(ParseHexBytes(line.substr(6)));
    return reports;
}

// Trace lines that start with one of the prefixes.
inline std::vector<std::string> TraceLines(std::initializer_list<std::string> prefixes)
{
    std::vector<std::string> lines;
    for (const auto& line : PedalSim::Trace())
        if (std::any_of(prefixes.begin(), prefixes.end(),
                        [&](const std::string& p) { return line.rfind(p, 0) == 0; }))
            lines.push_back(line);
    return lines;
}

// The link with no device and the test keys; the virtual pedal with the same
// keys, a virtual clock and an empty trace.
class CLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strKeys = WriteFile(m_dir, QStringLiteral("pedal-keys.conf"), TestKeysText());
        m_link.CloseDevice();
        m_link.SetKeysFile(m_strKeys);
        PedalSim::Reset();
        ASSERT_TRUE(PedalSim::Set("CLOCK", "virtual"));
        ASSERT_TRUE(PedalSim::Set("KEYS", m_strKeys.toStdString()));
    }
    void TearDown() override { m_link.CloseDevice(); }

    // Gives the virtual pedal keys that differ from the link's.
    void GivePedalKeys(const std::string& text)
    {
        ASSERT_TRUE(PedalSim::Set("KEYS", WriteFile(m_dir, QStringLiteral("pedal-side.conf"), text).toStdString()));
    }

    CPedalLink& m_link = CPedalLink::GetInstance();
    QTemporaryDir m_dir;
    QString m_strKeys;
};
