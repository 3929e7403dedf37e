// SPDX-License-Identifier: GPL-3.0-or-later
// The one file chooser: the dialog each kind of request opens, the folder it
// opens in and keeps, and the test hook that answers it.
#include "support/TestApp.h"
#include "ui/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class FileChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(m_config.isValid());
        ASSERT_TRUE(m_files.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QSettings(QStringLiteral("trellan"), QStringLiteral("trellan")).clear();
    }
    void TearDown() override { SetFileChooserHookForTesting({}); }

    // Runs the chooser and acts on the dialog it opens.
    QStringList ChooseWith(const CChooserRequest& request, const std::function<void(QFileDialog&)>& act)
    {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            act(*dialog);
        });
        const QStringList chosen = ChooseFiles(nullptr, request);
        EXPECT_TRUE(seen);
        return chosen;
    }
    QString Folder(const QString& name)
    {
        QDir(m_files.path()).mkpath(name);
        return m_files.filePath(name);
    }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
};

TEST_F(FileChooserTest, EachKindOpensItsDialog)
{
    struct Case {
        EChooserKind kind;
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
    };
    const Case cases[] = {
        {EChooserKind::OpenFile, QFileDialog::ExistingFile, QFileDialog::AcceptOpen},
        {EChooserKind::OpenFiles, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen},
        {EChooserKind::SaveFile, QFileDialog::AnyFile, QFileDialog::AcceptSave},
        {EChooserKind::Folder, QFileDialog::Directory, QFileDialog::AcceptOpen},
    };
    const QString folder = Folder(QStringLiteral("start"));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        CChooserRequest request;
        request.kind = c.kind;
        request.caption = QStringLiteral("Pick");
        request.objectName = QStringLiteral("Picker");
        request.startFolder = folder;
        request.nameFilters = QStringList{QStringLiteral("wav File(*.wav)")};
        request.confirmOverwrite = false;
        const QStringList chosen = ChooseWith(request, [&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.fileMode(), c.mode);
            EXPECT_EQ(dialog.acceptMode(), c.accept);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pick"));
            EXPECT_EQ(dialog.objectName(), QStringLiteral("Picker"));
            EXPECT_EQ(QDir(dialog.directory()).canonicalPath(), QDir(folder).canonicalPath());
            // The desktop's chooser is allowed; offscreen there is none, so
            // Qt's own shows.
            EXPECT_FALSE(dialog.testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
            EXPECT_EQ(dialog.nameFilters(), request.nameFilters);
            dialog.reject();
        });
        EXPECT_TRUE(chosen.isEmpty());
    }
}

// A save chooser offers the suggested name in its start folder; the typed
// name comes back absolute, with the default suffix.
TEST_F(FileChooserTest, SaveOffersTheSuggestedName)
{
    CChooserRequest request;
    request.kind = EChooserKind::SaveFile;
    request.startFolder = Folder(QStringLiteral("music"));
    request.suggestedName = QStringLiteral("Take one.wav");
    request.defaultSuffix = QStringLiteral("wav");
    const QStringList chosen = ChooseWith(request, [&](QFileDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QStringLiteral("Take one.wav"));
        name->setText(QStringLiteral("take2"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(chosen, QStringList{QDir(request.startFolder).filePath(QStringLiteral("take2.wav"))});
}

// A chooser with a settings key opens where it was last answered, as long as
// that folder exists; else in its start folder, else the home folder. Keys
// keep apart.
TEST_F(FileChooserTest, KeptFolderPerChooser)
{
    const QString start = Folder(QStringLiteral("start"));
    const QString picked = Folder(QStringLiteral("picked"));
    QStringList folders;
    QString answer;
    SetFileChooserHookForTesting([&](QWidget*, const CChooserRequest& request) {
        folders << request.startFolder;
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    });
    CChooserRequest exportChooser;
    exportChooser.settingsKey = QStringLiteral("export");
    exportChooser.startFolder = start;
    CChooserRequest otherChooser = exportChooser;
    otherChooser.settingsKey = QStringLiteral("import");
    CChooserRequest noStart = exportChooser;
    noStart.startFolder = m_files.filePath(QStringLiteral("missing"));
    noStart.settingsKey = QStringLiteral("firmware");

    EXPECT_TRUE(ChooseFile(nullptr, exportChooser).isEmpty());   // cancelled: nothing kept
    answer = QDir(picked).filePath(QStringLiteral("a.wav"));
    EXPECT_EQ(ChooseFile(nullptr, exportChooser), answer);
    answer.clear();
    ChooseFile(nullptr, exportChooser);
    ChooseFile(nullptr, otherChooser);
    ChooseFile(nullptr, noStart);
    ASSERT_TRUE(QDir(picked).removeRecursively());
    ChooseFile(nullptr, exportChooser);
    EXPECT_EQ(folders, (QStringList{start, start, picked, start, QDir::homePath(), start}));
}

}  // namespace
