// SPDX-License-Identifier: GPL-3.0-or-later
// Every test program keeps its cache (waveform summaries, the import's work
// files, the demo) in a temporary folder of its own, never in the user's.
#include <QTemporaryDir>
#include <memory>

#include <gtest/gtest.h>

namespace {

class CPrivateCacheHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid()) << m_folder->errorString().toStdString();
        qputenv("XDG_CACHE_HOME", m_folder->path().toUtf8());
    }
    // The variable stays (workers may still read it); the folder goes.
    void TearDown() override { m_folder.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

[[maybe_unused]] ::testing::Environment* const kPrivateCacheHome =
    ::testing::AddGlobalTestEnvironment(new CPrivateCacheHome);

}  // namespace
