// SPDX-License-Identifier: GPL-3.0-or-later
// The import dialog, the progress window and an import through the window,
// offscreen, with the real ffmpeg beside a temporary program folder.
#include "app/CWaitDlg.h"
#include "app/KelmoDlg.h"
#include "app/WavConverterDlg.h"
#include "common/DataFolders.h"
#include "common/ProgramDir.h"
#include "import/ImportBatch.h"
#include "import/Loudness.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/LoopLibrary.h"
#include "pedal-sim/PedalSim.h"
#include "support/ImportFixtures.h"
#include "support/WindowTest.h"
#include "support/WavFixtures.h"
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/DialogUnits.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <functional>

namespace {

constexpr int kBank = 2;

class ImportDialog : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("bin")));
        ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable("ffmpeg"), m_dir.filePath("bin/ffmpeg")));
        // A bundle: the log goes beside the program.
        ASSERT_TRUE(QFile(m_dir.filePath(kBundleMarkerFile)).open(QIODevice::WriteOnly));
        SetProgramDirForTesting(m_dir.path());
        // The settings (the last loudness target) in the test's folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        OpenWindow();
        m_boxes.clear();
        m_strRoot = m_dir.filePath("volume/");
        ASSERT_TRUE(QDir().mkpath(m_strRoot));
        m_dlg->Core().State().SetDriveRoot(m_strRoot);
        m_dlg->Core().State().m_bConnected = 1;
        m_dlg->Core().State().m_nSelectedBank = kBank;
    }
    void TearDown() override
    {
        CWindowTest::TearDown();
        SetProgramDirForTesting({});
    }

    // Opens the import dialog (with `path` filled in) and runs `body` in it
    // once it is up; the dialog is closed afterwards.
    void WithImportDialog(const std::function<void(WavConverterDlg&)>& body, const QString& path = {})
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<WavConverterDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            body(*dlg);
            ran = true;
            dlg->reject();
        });
        m_dlg->OpenImportDialog(path);
        EXPECT_TRUE(ran);
    }
    // Drops `files` onto `row`, and presses Start in the import dialog the
    // drop opens, with the gain entry `gain`.
    void DropAndStart(const QStringList& files, int row, const QString& gain = QStringLiteral("0dB"))
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        mime.setUrls(urls);
        bool started = false;
        QTimer starter;
        QObject::connect(&starter, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<WavConverterDlg*>(QApplication::activeModalWidget());
            if (!dlg || started)
                return;
            started = true;
            EXPECT_EQ(dlg->SourcePaths(), files);
            dlg->m_comboGain->setCurrentIndex(dlg->m_comboGain->findText(gain));
            dlg->OnStart();
            dlg->reject();
        });
        starter.start(20);
        const QPoint point = RowPoint(row);
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(List().viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(List().viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        PumpUntil([&] { return started && QApplication::activeModalWidget() == nullptr; }, 120000);
        ASSERT_TRUE(Settle());
    }
    // Every text the progress window's file line shows while `run` runs.
    QStringList FileLinesDuring(const std::function<void()>& run)
    {
        QStringList seen;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            const QString text = FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_fileText->text();
            if (FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_fileText->isVisible() && (seen.isEmpty() || seen.last() != text))
                seen << text;
        });
        watcher.start(5);
        run();
        return seen;
    }
    QStringList Songs(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names) {
            paths << m_dir.filePath(name);
            EXPECT_TRUE(MakeMp3(paths.last(), 0.3));
        }
        return paths;
    }

    QTemporaryDir m_dir;
    QString m_strRoot;
};

TEST_F(ImportDialog, LaysOutTemplate164)
{
    WithImportDialog([](WavConverterDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Wav Converter"));
        // Taller than the template by the line naming the bank, in the units of its font.
        const DialogUnitScale units = DialogUnitsOf(dlg.font());
        EXPECT_EQ(dlg.size(), MapDialogSize(329, 66, units));
        EXPECT_EQ(dlg.m_editPath->geometry(), MapDialogRect(72, 13, 193, 12, units));
        EXPECT_EQ(dlg.m_wndTarget->text(), QStringLiteral("Imports into bank 2"));
        EXPECT_EQ(dlg.m_btnOpen->GetBitmapId(), 168);
        EXPECT_EQ(dlg.m_btnStart->GetBitmapId(), 169);
        EXPECT_EQ(dlg.findChild<QLabel*>("1038")->text(), QStringLiteral("File Path:"));
        EXPECT_EQ(dlg.findChild<QLabel*>("1039")->text(), QStringLiteral("Volume Control:"));
        ASSERT_EQ(dlg.m_comboGain->count(), 22);
        EXPECT_EQ(dlg.m_comboGain->itemText(0), QStringLiteral("Match loudness"));
        EXPECT_EQ(dlg.m_comboGain->itemText(1), QStringLiteral("10dB"));
        EXPECT_EQ(dlg.m_comboGain->itemText(21), QStringLiteral("-10dB"));
        EXPECT_EQ(dlg.m_comboGain->currentIndex(), 11);
        EXPECT_EQ(dlg.m_comboGain->currentText(), QStringLiteral("0dB"));
        EXPECT_TRUE(dlg.m_editPath->text().isEmpty());
    });
    const QStringList filters = ImportFileFilters();
    ASSERT_EQ(filters.size(), 5);
    EXPECT_TRUE(filters[0].startsWith("Audio files (") && filters[0].contains("*.flac") &&
                filters[0].contains("*.opus"));
    EXPECT_EQ(filters.mid(1), (QStringList{"wav File(*.wav)", "mp3 File(*.mp3)", "m4a File(*.m4a)",
                                           "wma File(*.wma)"}));
}

TEST_F(ImportDialog, OpenChoosesAFileOnlyWhileConnected)
{
    const QString chosen = m_dir.filePath("a.mp3");
    ASSERT_TRUE(MakeMp3(chosen, 0.3));
    WithImportDialog([&](WavConverterDlg& dlg) {
        m_dlg->Core().State().m_bConnected = 0;
        dlg.OnOpen();
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, QStringLiteral("Device not connected."));
        EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Notification"));
        EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Information);

        m_dlg->Core().State().m_bConnected = 1;
        QString title;
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            title = chooser->windowTitle();
            chooser->selectFile(chosen);
            static_cast<QDialog*>(chooser)->accept();
        });
        dlg.OnOpen();
        EXPECT_EQ(title, QStringLiteral("Open"));
        EXPECT_EQ(dlg.m_editPath->text(), chosen);
        EXPECT_EQ(dlg.Request().sourcePath, chosen);
    });
}

TEST_F(ImportDialog, StartRefusesWhatCannotBeImported)
{
    WithImportDialog([&](WavConverterDlg& dlg) {
        dlg.OnStart();
        dlg.m_editPath->setText(m_dir.filePath("missing.mp3"));
        dlg.OnStart();
    });
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("File path is not empty."));
    EXPECT_EQ(m_boxes[0].caption, QString(""));
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Error);
    EXPECT_TRUE(m_boxes[1].text.contains(m_dir.filePath("missing.mp3")));
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, kBank)));
}

// A firmware update or a missing volume refuses the import before anything runs.
TEST_F(ImportDialog, StartWaitsForTheUpdateAndNeedsAVolume)
{
    const QString song = m_dir.filePath("Song.mp3");
    ASSERT_TRUE(MakeMp3(song, 0.3));
    struct Case {
        const char* what;
        int updating;
        QString root;
        QString told;
    };
    const Case cases[] = {
        {"update running", 1, m_strRoot, CLoopLibrary::UpdateRunningText()},
        {"no volume", 0, QString(), CLoopLibrary::NoVolumeText()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.clear();
        m_dlg->Core().State().m_bUpdating = c.updating;
        m_dlg->Core().State().SetDriveRoot(c.root);
        WithImportDialog([&](WavConverterDlg& dlg) { dlg.OnStart(); }, song);
        EXPECT_EQ(BoxTexts(), QStringList{c.told});
        EXPECT_FALSE(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible());
        EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, kBank)));
        EXPECT_FALSE(QFileInfo::exists(BankFolderPath(QString(), kBank)));
    }
    m_dlg->Core().State().m_bUpdating = 0;
}

TEST_F(ImportDialog, ImportsThroughTheWindowAndStaysOpen)
{
    const QString song = m_dir.filePath("Song.mp3");
    ASSERT_TRUE(MakeMp3(song, 1.5));
    // The selected bank is playing: the first answer cancels, the second goes on.
    m_dlg->Core().PreviewState().m_nPlayingBank = kBank;
    m_dlg->Core().PreviewState().m_nPlayState = 0;
    m_answer = IDCANCEL;
    WithImportDialog(
        [&](WavConverterDlg& dlg) {
            dlg.m_comboGain->setCurrentIndex(dlg.m_comboGain->findText("3dB"));
            dlg.OnStart();
            EXPECT_EQ(BoxTexts(), QStringList{"You selected is playing, Import file will stop it.Continue?"});
            EXPECT_EQ(m_boxes[0].buttons, MsgButtons::OkCancel);
            EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, kBank)));

            m_answer = IDOK;
            m_boxes.clear();
            dlg.OnStart();
            EXPECT_EQ(BoxTexts(), (QStringList{"You selected is playing, Import file will stop it.Continue?",
                                                        "Done!"}));
            EXPECT_EQ(m_boxes.back().caption, QStringLiteral("Information"));
            EXPECT_FALSE(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible());
            EXPECT_EQ(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_convertText->text(), QStringLiteral("100%"));
            EXPECT_EQ(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_formatText->text(), QStringLiteral("7\\7"));
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.m_editPath->text(), song);
        },
        song);
    EXPECT_EQ(m_dlg->Core().LastImport().gainDb, 3);
    EXPECT_NE(m_dlg->Core().PreviewState().m_nPlayState, 0);   // the preview was stopped
    EXPECT_EQ(FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->GetItemText(kBank, 1), QStringLiteral("Song"));
    EXPECT_EQ(FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->GetItemText(kBank, 2), QStringLiteral("00:00:01"));
    EXPECT_EQ(m_dlg->Core().State().m_mapDurations.Lookup("Song"), 1);
    EXPECT_EQ(ReadLoopName(m_strRoot, kBank), QStringLiteral("Song"));
    // The log beside the program starts with the import path.
    const QStringList logs = QDir(m_dir.filePath("Log")).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QByteArray log = ReadBytes(m_dir.filePath("Log/") + logs[0]);
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData()), log.size() / 2)
                    .contains(QStringLiteral("获取导入路径 ") + song));
}

TEST_F(ImportDialog, ProgressWindowShowsStepsAndKeepsItsKeys)
{
    CWaitDlg& wait = *FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"));
    wait.PrepareRun();
    EXPECT_EQ(wait.size(), MapDialogSize(309, 49, DialogUnitsOf(wait.font())));
    EXPECT_TRUE(wait.windowFlags() & Qt::FramelessWindowHint);
    wait.SetConvertProgress(37);
    EXPECT_EQ(wait.m_convertBar->value(), 37);
    EXPECT_EQ(wait.m_convertText->text(), QStringLiteral("37%"));
    wait.SetFormatRange(7);
    wait.SetFormatStep(3);
    EXPECT_EQ(wait.m_formatBar->maximum(), 7);
    EXPECT_EQ(wait.m_formatBar->value(), 3);
    EXPECT_EQ(wait.m_formatText->text(), QStringLiteral("3\\7"));

    bool stayed = false;
    QTimer::singleShot(0, [&] {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(&wait, key);
        stayed = wait.isVisible();
        wait.RequestClose();
    });
    wait.RunModal();
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(wait.isVisible());

    // A close request that comes before the window is up is kept.
    wait.PrepareRun();
    EXPECT_TRUE(wait.m_convertText->text().isEmpty());
    wait.RequestClose();
    wait.RunModal();   // returns at once
    EXPECT_FALSE(wait.isVisible());
}

TEST_F(ImportDialog, ClosingTheWindowDuringAnImportEndsIt)
{
    const QString song = m_dir.filePath("Song.mp3");
    ASSERT_TRUE(MakeMp3(song, 0.5));
    ASSERT_TRUE(QFile::remove(m_dir.filePath("bin/ffmpeg")));
    ASSERT_TRUE(MakeFakeTranscoder(m_dir.filePath("bin/ffmpeg"),
                                   "echo '  Duration: 00:10:00.00, start'\nexec sleep 600"));
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible() && !FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_convertText->text().isEmpty())
            m_dlg->reject();
    });
    closer.start(20);
    WithImportDialog([&](WavConverterDlg& dlg) { dlg.OnStart(); }, song);
    closer.stop();
    m_dlg->Shutdown();
    EXPECT_EQ(m_dlg->RunningWorkerCount(), 0);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, kBank)));
}

TEST_F(ImportDialog, FileDroppedOnARowOpensTheDialogForItsBank)
{
    const QString song = m_dir.filePath("Dropped.mp3");
    ASSERT_TRUE(MakeMp3(song, 0.3));
    CListEx* list = FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS);
    const QPoint row7 = list->visualRect(list->model()->index(7, 1)).center();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(song)});

    QDragEnterEvent enter(row7, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());

    QString shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* dlg = qobject_cast<WavConverterDlg*>(QApplication::activeModalWidget())) {
            shown = dlg->m_editPath->text();
            dlg->reject();
        }
    });
    watcher.start(20);
    QDropEvent drop(row7, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 7);
    PumpUntil([&] { return !shown.isEmpty(); }, 10000);
    EXPECT_EQ(shown, song);

    // Below the rows nothing is taken.
    const QRect last = list->visualRect(list->model()->index(10, 1));
    QDragEnterEvent below(QPoint(last.center().x(), last.bottom() + 20), Qt::CopyAction, &mime,
                          Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &below);
    EXPECT_FALSE(below.isAccepted());
}

// Three files dropped onto row 9: banks 9 and 10 take the first two, the
// third is named as not fitting; one progress window counts the files.
TEST_F(ImportDialog, DropOfSeveralFilesFillsTheBanksFromItsRow)
{
    const QStringList songs = Songs({"First.mp3", "Second.mp3", "Third.mp3"});
    const QStringList lines = FileLinesDuring([&] { DropAndStart(songs, 9); });
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 9);
    EXPECT_TRUE(lines.contains("file 1 of 2")) << lines.join(", ").toStdString();
    EXPECT_TRUE(lines.contains("file 2 of 2")) << lines.join(", ").toStdString();
    ASSERT_EQ(m_boxes.size(), 1u) << BoxTexts().join("|").toStdString();
    EXPECT_TRUE(m_boxes[0].text.startsWith("2 of 3 files imported.")) << m_boxes[0].text.toStdString();
    EXPECT_TRUE(m_boxes[0].text.contains("No bank left for Third.mp3 (bank 10 is the last)."));
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Warning);
    EXPECT_FALSE(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible());
    EXPECT_EQ(Cell(9, 1), QStringLiteral("First"));
    EXPECT_EQ(Cell(10, 1), QStringLiteral("Second"));
    EXPECT_EQ(ReadLoopName(m_strRoot, 9), QStringLiteral("First"));
    EXPECT_EQ(ReadLoopName(m_strRoot, 10), QStringLiteral("Second"));
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 8)));
}

// A file that cannot be converted fails alone: the files before and after it
// are imported and its bank stays as it was.
TEST_F(ImportDialog, OneFailingFileCostsNothingOfTheOthers)
{
    QStringList files = Songs({"Intro.mp3"});
    files << m_dir.filePath("Broken.mp3");
    ASSERT_TRUE(MakeJunkFile(files.last()));
    files << Songs({"Outro.mp3"});
    DropAndStart(files, 2);
    ASSERT_EQ(m_boxes.size(), 1u) << BoxTexts().join("|").toStdString();
    EXPECT_TRUE(m_boxes[0].text.startsWith("2 of 3 files imported.")) << m_boxes[0].text.toStdString();
    EXPECT_TRUE(m_boxes[0].text.contains("Bank 3, Broken.mp3: ")) << m_boxes[0].text.toStdString();
    EXPECT_EQ(ReadLoopName(m_strRoot, 2), QStringLiteral("Intro"));
    EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, 3)));
    EXPECT_EQ(ReadLoopName(m_strRoot, 4), QStringLiteral("Outro"));
}

// Loops already there: one question names them; No leaves every bank as it
// was, Yes replaces them.
TEST_F(ImportDialog, AsksOnceBeforeReplacingLoops)
{
    const QByteArray old("old loop");
    for (const int bank : {3, 4}) {
        ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, bank)));
        ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, bank), old));
    }
    const QStringList songs = Songs({"One.mp3", "Two.mp3", "Three.mp3"});
    const QString question = ReplaceLoopsQuestion({3, 4}).text;
    EXPECT_EQ(question, QStringLiteral("Banks 3 and 4 already hold loops. Replace these 2 loops?"));

    m_answer = IDNO;
    DropAndStart(songs, 2);
    EXPECT_EQ(BoxTexts(), QStringList{question});
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 3)), old);
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 4)), old);
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 2)));

    m_answer = IDYES;
    m_boxes.clear();
    DropAndStart(songs, 2);
    ASSERT_EQ(m_boxes.size(), 2u) << BoxTexts().join("|").toStdString();
    EXPECT_EQ(m_boxes[0].text, question);
    EXPECT_EQ(m_boxes[1].text, QStringLiteral("3 of 3 files imported."));
    EXPECT_EQ(ReadLoopName(m_strRoot, 3), QStringLiteral("Two"));
    EXPECT_NE(ReadBytes(LoopWavPath(m_strRoot, 4)), old);
}

// One file into a bank that holds a loop: the dialog names the bank and the
// loop, Start asks before anything runs; No leaves the bank as it was.
TEST_F(ImportDialog, AsksBeforeOneFileReplacesTheBanksLoop)
{
    const QString song = m_dir.filePath("New.mp3");
    ASSERT_TRUE(MakeMp3(song, 0.3));
    const QByteArray old("old loop");
    ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, kBank)));
    ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, kBank), old));
    m_dlg->Core().State().SetRow(kBank, {QStringLiteral("Old Riff"), QStringLiteral("00:00:03")});
    const QString question = QStringLiteral("Replace 'Old Riff' in bank 2?");
    struct Case {
        MsgResult answer;
        bool replaced;
    };
    for (const Case& c : {Case{IDNO, false}, Case{IDYES, true}}) {
        SCOPED_TRACE(c.answer);
        m_boxes.clear();
        m_answer = c.answer;
        QString before, after;
        WithImportDialog(
            [&](WavConverterDlg& dlg) {
                before = dlg.m_wndTarget->text();
                dlg.OnStart();
                after = dlg.m_wndTarget->text();
            },
            song);
        EXPECT_EQ(before, QStringLiteral("Imports into bank 2, replacing 'Old Riff'"));
        EXPECT_EQ(after, c.replaced ? QStringLiteral("Imports into bank 2, replacing 'New'") : before);
        ASSERT_FALSE(m_boxes.empty());
        EXPECT_EQ(m_boxes[0].text, question);
        EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Question);
        EXPECT_EQ(BoxTexts().mid(1), c.replaced ? QStringList{"Done!"} : QStringList{});
        EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, kBank)) == old, !c.replaced);
    }
    EXPECT_EQ(ReadLoopName(m_strRoot, kBank), QStringLiteral("New"));
}

TEST(ImportTarget, TheDialogNamesTheBanksItImportsInto)
{
    struct Case {
        int bank;
        int files;
        QString loop;
        QString text;
    };
    const Case cases[] = {
        {3, 1, QString(), "Imports into bank 3"},
        {3, 0, QString(), "Imports into bank 3"},
        {3, 1, "Song", "Imports into bank 3, replacing 'Song'"},
        {3, 3, "Song", "Imports into banks 3 to 5"},
        {9, 5, QString(), "Imports into banks 9 to 10"},
        {10, 2, "Song", "Imports into bank 10, replacing 'Song'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportTargetText(c.bank, c.files, c.loop), c.text) << c.bank << ' ' << c.files;
}

// A batch is refused like one file while a firmware update runs.
TEST_F(ImportDialog, SeveralFilesWaitForTheUpdate)
{
    m_dlg->Core().State().m_bUpdating = 1;
    DropAndStart(Songs({"A.mp3", "B.mp3"}), 5);
    m_dlg->Core().State().m_bUpdating = 0;
    EXPECT_EQ(BoxTexts(), QStringList{CLoopLibrary::UpdateRunningText()});
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 5)));
}

// "Match loudness" imports to the last target set: the bank's loop reads
// within 1 LU of it.
TEST_F(ImportDialog, MatchLoudnessUsesTheLastTargetSet)
{
    RememberLoudnessTarget(-20.5);
    const QString quiet = m_dir.filePath("Quiet.wav");
    ASSERT_TRUE(MakeGraphWav(quiet, "anoisesrc=a=0.1:c=pink", 3));
    WithImportDialog(
        [&](WavConverterDlg& dlg) {
            dlg.m_comboGain->setCurrentIndex(dlg.m_comboGain->findText("Match loudness"));
            ASSERT_EQ(dlg.m_comboGain->currentIndex(), 0);
            EXPECT_EQ(dlg.Request().loudnessTarget, std::optional<double>(-20.5));
            dlg.OnStart();
        },
        quiet);
    EXPECT_EQ(BoxTexts().value(0), QStringLiteral("Done!"));
    const std::optional<MeasuredLoudness> measured = MeasureEbur128(LoopWavPath(m_strRoot, kBank));
    ASSERT_TRUE(measured.has_value());
    EXPECT_NEAR(measured->integrated, -20.5, 1.0);
    EXPECT_LT(measured->truePeak, -1.0);
}

// The open dialog takes several files: the edit box names each in quotation
// marks and Start reads them back in order.
TEST_F(ImportDialog, OpenTakesSeveralFiles)
{
    const QStringList songs = Songs({"a b.mp3", "c.mp3"});
    WithImportDialog([&](WavConverterDlg& dlg) {
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
            chooser->setDirectory(m_dir.path());
            chooser->selectFile(QStringLiteral("\"a b.mp3\" \"c.mp3\""));
            static_cast<QDialog*>(chooser)->accept();
        });
        dlg.OnOpen();
        EXPECT_EQ(dlg.m_editPath->text(), QStringLiteral("\"%1\" \"%2\"").arg(songs[0], songs[1]));
        EXPECT_EQ(dlg.SourcePaths(), songs);
        EXPECT_EQ(dlg.Request().sourcePath, songs[0]);
    });
}

}  // namespace
