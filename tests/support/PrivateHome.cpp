// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program keeps its cache (waveform summaries, the import's work
// files, the demo), settings, logs and data in a temporary home of its own,
// never in the user's. The programs it starts inherit it.
#include <QTemporaryDir>
#include <utility>
#include <memory>

#include <gtest/gtest.h>

namespace {

class CPrivateHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid()) << m_folder->errorString().toStdString();
        for (const auto& [variable, folder] : kFolders)
            qputenv(variable, (m_folder->path() + u'/' + QLatin1StringView(folder)).toUtf8());
    }
    // The variables stay (workers may still read them); the folders go.
    void TearDown() override { m_folder.reset(); }

private:
    static constexpr std::pair<const char*, const char*> kFolders[] = {
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_DATA_HOME", "data"},
    };
    std::unique_ptr<QTemporaryDir> m_folder;
};

[[maybe_unused]] ::testing::Environment* const kPrivateHome = ::testing::AddGlobalTestEnvironment(new CPrivateHome);

}  // namespace
