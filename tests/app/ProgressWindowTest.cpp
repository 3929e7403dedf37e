// SPDX-License-Identifier: GPL-3.0-or-later
// The progress window of an import in the main window: the result of a run
// is read without the progress under it.
#include "common/DataFolders.h"
#include "common/ProgramDir.h"
#include "support/ImportFixtures.h"
#include "support/WindowTest.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ProgressWindowTest : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("bin")));
        ASSERT_TRUE(QFile(m_dir.filePath(kBundleMarkerFile)).open(QIODevice::WriteOnly));
        SetProgramDirForTesting(m_dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
    }
    void TearDown() override
    {
        CWindowTest::TearDown();
        SetProgramDirForTesting({});
    }
    CWaitDlg& Wait() const { return *FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158")); }

    QTemporaryDir m_dir;
};

// A transcoder that fails: "Convert Error! Please try again!" shows once the
// progress window (its Convert bar at 100 %) has gone.
TEST_F(ProgressWindowTest, AFailedConversionsMessageShowsWithoutTheProgress)
{
    ASSERT_TRUE(MakeFakeTranscoder(m_dir.filePath("bin/ffmpeg"), QStringLiteral("echo 'no codec' >&2\nexit 1")));
    OpenWindow();
    m_boxes.clear();
    const QString root = m_dir.filePath("volume/");
    ASSERT_TRUE(QDir().mkpath(root));
    m_dlg->Core().State().SetDriveRoot(root);
    m_dlg->Core().State().m_bConnected = 1;
    m_dlg->Core().State().m_nSelectedBank = 2;
    const QString song = m_dir.filePath("song.wav");
    ASSERT_TRUE(MakeJunkFile(song));
    bool progressShown = false;
    bool progressUnderTheBox = true;
    m_onBox = [&](const MessageBoxRequest&) { progressUnderTheBox = Wait().isVisible(); };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { progressShown = progressShown || Wait().isVisible(); });
    watch.start(5);
    ImportRequest request;
    request.pauseMs = 0;
    ASSERT_TRUE(m_dlg->Core().Import(request, {song}));
    ASSERT_TRUE(Settle());
    watch.stop();
    ASSERT_FALSE(m_boxes.empty());
    EXPECT_TRUE(m_boxes.front().text.startsWith(QStringLiteral("Convert Error! Please try again!")))
        << m_boxes.front().text.toStdString();
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(progressUnderTheBox);
    EXPECT_FALSE(Wait().isVisible());
}

}  // namespace
