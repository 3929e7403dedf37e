// SPDX-License-Identifier: GPL-3.0-or-later
// Backup and restore from the main window, offscreen, on a temporary volume:
// the list's menu, the folder chooser, the progress window, the result, the
// rows after a restore, the refusal while an import or an update runs, and
// the offer before a firmware update.
#include "app/CWaitDlg.h"
#include "app/ControlIds.h"
#include "app/KelmoDlg.h"
#include "common/DataFolders.h"
#include "common/ProgramDir.h"
#include "import/ImportJob.h"
#include "library/BackupController.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "link/FirmwareFile.h"
#include "link/PedalLink.h"
#include "support/BackupFixtures.h"
#include "support/ImportFixtures.h"
#include "support/LinkTestSupport.h"
#include "support/WavFixtures.h"
#include "support/WindowTest.h"
#include "ui/FileChooser.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

namespace {

const QString kBackUp = QStringLiteral("Back up all loops...");
const QString kRestore = QStringLiteral("Restore from backup...");

class BackupWindowTest : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath("data")));
        SetFileChooserHookForTesting([this](QWidget*, const CChooserRequest& request) {
            m_chooserCalls.push_back({request.kind, request.startFolder});
            return m_strChosen.isEmpty() ? QStringList() : QStringList{m_strChosen};
        });
        m_strRoot = m_dir.filePath("volume/");
        ASSERT_TRUE(QDir().mkpath(m_strRoot));
    }
    void TearDown() override
    {
        CWindowTest::TearDown();
        SetFileChooserHookForTesting({});
    }

    void ConnectFullPedal()
    {
        ASSERT_TRUE(MakeFullPedal(m_strRoot));
        OpenWindow();
        m_boxes.clear();
        ConnectVolume(m_strRoot);
        ASSERT_EQ(Cell(0, kNameColumn), FullPedalName(0));
    }
    // The texts of the menu that a right-click at `point` of the list opens; the menu is closed unused.
    QStringList MenuAt(QPoint point)
    {
        QStringList texts;
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            reader.stop();
            for (const QAction* action : menu->actions())
                texts << action->text();
            menu->close();
        });
        reader.start(10);
        QTest::mouseClick(List().viewport(), Qt::RightButton, {}, point);
        return texts;
    }
    // The backup folders made in `target`, hidden ones too.
    QStringList FoldersIn(const QString& target) const
    {
        return QDir(target).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList Names() const
    {
        QStringList names;
        for (int bank = 0; bank < kBankCount; ++bank)
            names << Cell(bank, kNameColumn);
        return names;
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
    QString m_strChosen;
    std::vector<std::pair<EChooserKind, QString>> m_chooserCalls;   // kind, start folder
};

TEST_F(BackupWindowTest, TheMenuOffersBackupAndRestoreOnEveryRowAndBelowThem)
{
    ASSERT_TRUE(WriteToneLoop(LoopWavPath(m_strRoot, 1), 1));
    OpenWindow();
    m_boxes.clear();
    ConnectVolume(m_strRoot);
    const QRect last = List().visualRect(List().model()->index(kBankCount - 1, 1));
    ASSERT_LT(last.bottom() + 3, List().viewport()->height()) << "no room below the rows";
    struct Case {
        const char* where;
        QPoint point;
        QStringList entries;
        int selected;   // the selection after the right-click
    };
    const Case cases[] = {
        {"a loop's row", RowPoint(1), {"Rename", "Delete", "", kBackUp, kRestore}, 1},
        {"an empty row", RowPoint(4), {kBackUp, kRestore}, 4},
        {"below the rows", QPoint(last.center().x(), last.bottom() + 3), {kBackUp, kRestore}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(MenuAt(c.point), c.entries);
        EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, c.selected);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// A backup and a restore from the menu: the chooser opens in the last backup
// folder, the progress window counts files, the result is shown and the
// restore asks once, naming the loops it replaces, and the rows follow.
TEST_F(BackupWindowTest, BackupAndRestoreFromTheMenu)
{
    ConnectFullPedal();
    const CFolderSnapshot before = SnapshotFolder(m_strRoot);
    const QStringList namesBefore = Names();
    const QString target = m_dir.filePath("backups");
    const QString firstFolder = LastBackupFolder();
    m_strChosen = target;
    ChooseFromMenu(10, kBackUp);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_chooserCalls.size(), 1u);
    EXPECT_EQ(m_chooserCalls[0].first, EChooserKind::Folder);
    EXPECT_EQ(m_chooserCalls[0].second, firstFolder);
    const QStringList made = FoldersIn(target);
    ASSERT_EQ(made.size(), 1) << made.join(", ").toStdString();
    const QString backup = target + u'/' + made[0];
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("The loops of 11 banks were backed up to\n") + backup);
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Information);
    EXPECT_FALSE(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible());
    EXPECT_EQ(LastBackupFolder(), target);

    // The pedal changes: a loop is deleted, another renamed, a third replaced.
    ASSERT_TRUE(WriteLoopName(m_strRoot, 5, QStringLiteral("Other")).Succeeded());
    ASSERT_TRUE(WriteToneLoop(LoopWavPath(m_strRoot, 6), 2));
    ConnectVolume(m_strRoot);
    m_answer = IDYES;
    ChooseFromMenu(3, QStringLiteral("Delete"));
    ASSERT_TRUE(Settle());   // the delete runs on a worker; a restore meanwhile is refused
    ASSERT_TRUE(Cell(3, kNameColumn).isEmpty());
    ASSERT_EQ(Cell(5, kNameColumn), QStringLiteral("Other"));

    m_boxes.clear();
    m_strChosen = backup;
    m_answer = IDYES;
    QStringList progressAtQuestion;   // the progress window as the question comes
    m_onBox = [&](const MessageBoxRequest& box) {
        const CWaitDlg& wait = *FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"));
        if (box.buttons == MsgButtons::YesNo)
            progressAtQuestion = {wait.isVisible() ? "shown" : "hidden", wait.m_convertCaption->text(),
                                  wait.m_convertText->text(), wait.m_formatCaption->text(), wait.m_formatText->text()};
    };
    ChooseFromMenu(0, kRestore);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_chooserCalls.size(), 2u);
    EXPECT_EQ(m_chooserCalls[1].first, EChooserKind::Folder);
    EXPECT_EQ(m_chooserCalls[1].second, target);
    ASSERT_EQ(m_boxes.size(), 2u) << BoxTexts().join(" | ").toStdString();
    EXPECT_EQ(m_boxes[0].text, CBackupController::RestoreQuestion(10).text);
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNo);
    // The whole backup is checked first: 32 files (bank 7 has no name file).
    EXPECT_EQ(progressAtQuestion, QStringList({"shown", "Check:", "100%", "Files:", "32/32"}));
    EXPECT_EQ(m_boxes[1].text, QStringLiteral("The loops of banks 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 were restored."));
    EXPECT_EQ(m_boxes[1].icon, ENoticeIcon::Information);
    EXPECT_EQ(SnapshotFolder(m_strRoot), before);
    EXPECT_EQ(Names(), namesBefore);
    EXPECT_FALSE(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible());
}

// The progress window of a backup offers "Cancel", reached from the keyboard:
// a click on it or Escape stops the backup while it copies, no backup folder
// is left (not even a hidden one) and the message says so. Enter stops nothing.
TEST_F(BackupWindowTest, CancelOrEscapeStopsABackupAndLeavesNoFolder)
{
    ConnectFullPedal();
    CWaitDlg& wait = *FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"));
    QProgressBar& copied = *FindControl<QProgressBar>(wait, 1006);
    enum class EKey { ClickCancel, Escape, Enter };
    const struct {
        const char* name;
        EKey how;
        bool stops;
    } cases[] = {{"Cancel clicked", EKey::ClickCancel, true}, {"Escape", EKey::Escape, true}, {"Enter", EKey::Enter, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = m_dir.filePath(QStringLiteral("backups-%1").arg(int(c.how)));
        m_strChosen = target;
        m_boxes.clear();
        bool acted = false;
        std::vector<QPushButton*> offered;
        QWidget* focused = nullptr;
        // Once the copy is under way: the window's own keys and buttons, as a user reaches them.
        const auto watch = QObject::connect(&copied, &QProgressBar::valueChanged, [&](int value) {
            if (acted || value == 0 || wait.m_convertCaption->text() != QStringLiteral("Copy:"))
                return;
            acted = true;
            offered = ShownButtonsNamed(QStringLiteral("Cancel"));
            focused = QApplication::focusWidget();
            QWidget* keys = focused ? focused : &wait;
            if (c.how == EKey::ClickCancel && offered.size() == 1)
                QTest::mouseClick(offered[0], Qt::LeftButton);
            else if (c.how == EKey::Escape)
                QTest::keyClick(keys, Qt::Key_Escape);
            else if (c.how == EKey::Enter)
                QTest::keyClick(keys, Qt::Key_Return);
        });
        ChooseFromMenu(10, kBackUp);
        ASSERT_TRUE(Settle());
        QObject::disconnect(watch);
        ASSERT_TRUE(acted);
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0]->window(), &wait);
        EXPECT_EQ(focused, offered[0]) << "the keyboard reaches Cancel";
        EXPECT_FALSE(wait.isVisible());
        const QStringList left = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (c.stops) {
            EXPECT_EQ(left, QStringList()) << "no partial backup folder";
            EXPECT_EQ(BoxTexts(), QStringList{CBackupController::BackupStoppedNotice().text});
            EXPECT_EQ(m_boxes.at(0).icon, ENoticeIcon::Warning);
        } else {
            ASSERT_EQ(left.size(), 1) << left.join(", ").toStdString();
            EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("The loops of 11 banks were backed up to\n") + target +
                                              u'/' + left[0]});
        }
        EXPECT_EQ(m_dlg->Core().Busy(), EBusy::None);
    }
}

// A restore the user does not confirm, and one of a damaged backup, change nothing.
TEST_F(BackupWindowTest, ARestoreNotConfirmedOrOfADamagedBackupChangesNothing)
{
    ConnectFullPedal();
    const QString target = m_dir.filePath("backups");
    m_strChosen = target;
    ChooseFromMenu(0, kBackUp);
    ASSERT_TRUE(Settle());
    const QString backup = target + u'/' + FoldersIn(target).value(0);
    ASSERT_TRUE(WriteLoopName(m_strRoot, 2, QStringLiteral("Kept")).Succeeded());
    ConnectVolume(m_strRoot);
    const CFolderSnapshot changed = SnapshotFolder(m_strRoot);
    m_strChosen = backup;

    m_boxes.clear();
    m_answer = IDNO;
    ChooseFromMenu(0, kRestore);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_boxes.size(), 1u) << BoxTexts().join(" | ").toStdString();
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(SnapshotFolder(m_strRoot), changed);

    QByteArray loop = ReadBytes(backup + "/BANK0/Looper.wav");
    loop[loop.size() - 1] = char(loop.back() ^ 1);
    ASSERT_TRUE(WriteBytes(backup + "/BANK0/Looper.wav", loop));
    m_boxes.clear();
    m_answer = IDYES;
    ChooseFromMenu(0, kRestore);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_boxes.size(), 1u) << BoxTexts().join(" | ").toStdString();
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("This backup cannot be restored; nothing was changed."));
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Error);
    EXPECT_EQ(SnapshotFolder(m_strRoot), changed);
    EXPECT_EQ(Cell(2, kNameColumn), QStringLiteral("Kept"));
}

// While an import (its progress window up, the transcoder running) or a
// firmware update runs, backup and restore are refused before any chooser.
TEST_F(BackupWindowTest, BackupAndRestoreWaitForAnImportOrAnUpdate)
{
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("bin")));
    const QString gate = m_dir.filePath("gate");
    ASSERT_TRUE(MakeFakeTranscoder(m_dir.filePath("bin/ffmpeg"),
                                   QStringLiteral("echo '  Duration: 00:10:00.00, start'\n"
                                                  "while [ ! -e '%1' ]; do sleep 0.05; done\nexit 1").arg(gate)));
    // A bundle: the import's log and working file stay beside the program.
    ASSERT_TRUE(WriteBytes(m_dir.filePath(kBundleMarkerFile), {}));
    SetProgramDirForTesting(m_dir.path());
    ConnectFullPedal();
    const CFolderSnapshot before = SnapshotFolder(m_strRoot);
    const QString refusal = CBackupController::RefusalNotice().text;

    QStringList duringImport;
    QTimer acting;
    QObject::connect(&acting, &QTimer::timeout, [&] {
        if (!FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible() || FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_convertText->text().isEmpty())
            return;
        acting.stop();
        m_boxes.clear();   // the import's own question before it
        m_dlg->OnBackupAll();
        m_dlg->OnRestoreBackup();
        duringImport = BoxTexts();
        ASSERT_TRUE(WriteBytes(gate, "go"));
    });
    acting.start(10);
    ImportRequest request;
    request.sourcePath = m_dir.filePath("song.mp3");
    ASSERT_TRUE(MakeMp3(request.sourcePath, 0.5));
    m_dlg->Core().State().m_nSelectedBank = 2;
    m_answer = IDYES;   // bank 2's loop is replaced; the run ends before the import returns
    ASSERT_TRUE(m_dlg->Core().Import(request, {request.sourcePath}));
    m_answer = IDOK;
    ASSERT_TRUE(Settle());
    SetProgramDirForTesting({});
    EXPECT_EQ(duringImport, QStringList({refusal, refusal}));

    m_boxes.clear();
    m_dlg->Core().State().m_bUpdating = 1;
    for (const QString& command : {kBackUp, kRestore}) {
        SCOPED_TRACE(command.toStdString());
        ChooseFromMenu(0, command);
    }
    m_dlg->Core().State().m_bUpdating = 0;
    EXPECT_EQ(BoxTexts(), QStringList({refusal, refusal}));
    EXPECT_TRUE(m_chooserCalls.empty());
    EXPECT_EQ(SnapshotFolder(m_strRoot), before);
}

// The offer before a firmware update: Yes backs up into the last backup
// folder and goes on only when that succeeded, No goes on and is not asked
// again in this run, Cancel ends the update there.
TEST_F(BackupWindowTest, TheUpdateOffersABackupFirst)
{
    const QString offer = CUpdateBackupOffer::Question().text;
    struct Case {
        const char* what;
        MsgResult answer;
        bool backupFails;
        bool backupMade;
        bool updateGoesOn;   // the update's own first step shows its box
    };
    const Case cases[] = {
        {"yes", IDYES, false, true, true},
        {"yes, and the backup fails", IDYES, true, false, false},
        {"no", IDNO, false, false, true},
        {"cancel", IDCANCEL, false, false, false},
    };
    // A file the update takes: the offer comes only after the file is checked.
    const QString firmware = m_dir.filePath("firmware.bin");
    const std::vector<std::uint8_t> image = FirmwareFileBytes(std::vector<std::uint8_t>(64, 0x5A));
    ASSERT_TRUE(WriteBytes(firmware, QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size()))));
    CPedalLink::GetInstance().SetKeysFile(WriteFile(m_dir, QStringLiteral("keys.conf"), TestKeysText()));
    m_strChosen = firmware;   // the firmware file chooser's answer
    ConnectFullPedal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString backups = m_dir.filePath(QStringLiteral("backups-%1").arg(c.what));
        if (c.backupFails) {
            ASSERT_TRUE(WriteBytes(backups, "a file, not a folder"));
        }
        RememberBackupFolder(backups);
        OpenWindow();   // a new run of the program: no answer remembered
        ConnectVolume(m_strRoot);
        m_boxes.clear();
        m_onBox = [&](const MessageBoxRequest& box) { m_answer = box.text == offer ? c.answer : IDOK; };
        m_dlg->OnUpdateFirmware();
        ASSERT_TRUE(Settle());
        ASSERT_FALSE(m_boxes.empty());
        EXPECT_EQ(m_boxes[0].text, offer);
        EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNoCancel);
        const bool made = QFileInfo(backups).isDir() && !FoldersIn(backups).isEmpty();
        EXPECT_EQ(made, c.backupMade);
        // After the offer (and the backup's result): the update's question.
        const std::size_t offerBoxes = c.answer == IDYES ? 2 : 1;
        EXPECT_EQ(m_boxes.size(), offerBoxes + (c.updateGoesOn ? 1 : 0)) << BoxTexts().join(" | ").toStdString();
        if (c.answer == IDNO) {
            m_boxes.clear();
            m_dlg->OnUpdateFirmware();
            ASSERT_FALSE(m_boxes.empty());
            EXPECT_NE(m_boxes[0].text, offer);
        }
    }
    CPedalLink::GetInstance().SetKeysFile(QString());
}

// A firmware file the update refuses is refused before any offer of a backup.
TEST_F(BackupWindowTest, ARefusedFirmwareFileComesBeforeTheOffer)
{
    const QString firmware = m_dir.filePath("firmware.bin");
    ASSERT_TRUE(WriteBytes(firmware, "not a firmware file"));
    m_strChosen = firmware;
    ConnectFullPedal();
    m_boxes.clear();
    m_dlg->OnUpdateFirmware();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_boxes.size(), 1u) << BoxTexts().join(" | ").toStdString();
    EXPECT_NE(m_boxes[0].text, CUpdateBackupOffer::Question().text);
    EXPECT_TRUE(FoldersIn(LastBackupFolder()).isEmpty());
}

}  // namespace
