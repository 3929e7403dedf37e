// SPDX-License-Identifier: GPL-3.0-or-later
// The import dialog, the progress window and an import through the window,
// offscreen, with the real ffmpeg beside a temporary program folder.
#include "app/CWaitDlg.h"
#include "app/KelmoDlg.h"
#include "app/WavConverterDlg.h"
#include "audio/LoopAnalysis.h"
#include "audio/LoopSamples.h"
#include "common/DataFolders.h"
#include "core/ImportSource.h"
#include "common/ProgramDir.h"
#include "import/ImportBatch.h"
#include "import/Loudness.h"
#include "library/BankFiles.h"
#include "library/BankPaths.h"
#include "library/LoopLibrary.h"
#include "pedal-sim/PedalSim.h"
#include "support/AccessibilityTesting.h"
#include "support/ImportFixtures.h"
#include "support/UiTestSupport.h"
#include "support/WindowTest.h"
#include "support/WavFixtures.h"
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CWaveformCtrl.h"
#include "ui/DialogUnits.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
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

// Tests the import dialog, the progress window and whole imports driven through the main window,
// against a temporary program folder whose bin entry links to the system ffmpeg. The ImportDialog
// fixture builds that folder, points settings into it and fakes a connected volume with a selected
// bank. Opening the dialog blocks in a modal loop, so the helpers arm timers first; each timer
// finds the active modal widget, acts on it and rejects it. Tests read the message boxes the code
// raised from m_boxes and set the reply to questions in m_answer before acting. kBank is the bank
// selected at setup.
constexpr int kBank = 2;

// Fixture that opens the main window over a temporary program folder and volume; the helpers below
// drive the modal import dialog and drops onto the bank list from timers.
class ImportDialog : public CWindowTest {
protected:
    void SetUp() override
    {
        CWindowTest::SetUp();
        // A fatal failure in SetUp stops the test body from running, so later steps can rely on
        // the folder existing.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("bin")));
        // findExecutable returns an empty path when ffmpeg is not installed, so the link fails and
        // the test stops here. NoteTranscoderRuns and UseFfmpeg replace this bin/ffmpeg entry
        // later.
        ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable("ffmpeg"), m_dir.filePath("bin/ffmpeg")));
        // A bundle: the log goes beside the program.
        ASSERT_TRUE(QFile(m_dir.filePath(kBundleMarkerFile)).open(QIODevice::WriteOnly));
        // From here the program looks for its bin folder, bundle marker and Log folder in m_dir;
        // TearDown resets it to empty.
        SetProgramDirForTesting(m_dir.path());
        // The settings (the last loudness target) in the test's folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
        OpenWindow();
        // Drops any boxes left from opening the window, so each test counts only its own.
        m_boxes.clear();
        // The volume root keeps its trailing slash.
        m_strRoot = m_dir.filePath("volume/");
        ASSERT_TRUE(QDir().mkpath(m_strRoot));
        // Fakes a mounted, connected pedal with kBank selected, which is the state the dialog and
        // Start check before importing.
        m_dlg->Core().State().SetDriveRoot(m_strRoot);
        m_dlg->Core().State().m_bConnected = 1;
        m_dlg->Core().State().m_nSelectedBank = kBank;
    }
    void TearDown() override
    {
        // The window is torn down while the test's program folder is still set; only then is the
        // override cleared.
        CWindowTest::TearDown();
        SetProgramDirForTesting({});
    }

    // Opens the import dialog (with `path` filled in) and runs `body` in it
    // once it is up; the dialog is closed afterwards.
    void WithImportDialog(const std::function<void(WavConverterDlg&)>& body, const QString& path = {})
    {
        // Stays false if the timer never found the dialog or a check inside returned early, and
        // the EXPECT after OpenImportDialog reports that.
        bool ran = false;
        // A zero timeout fires from the event loop that OpenImportDialog's modal dialog runs, so
        // the dialog is already the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<WavConverterDlg*>(QApplication::activeModalWidget());
            // An ASSERT inside the lambda only returns from the lambda, leaving ran false.
            ASSERT_NE(dlg, nullptr);
            body(*dlg);
            ran = true;
            // Closing the dialog is what lets OpenImportDialog return.
            dlg->reject();
        });
        m_dlg->OpenImportDialog(path);
        EXPECT_TRUE(ran);
    }
    // Drops `files` onto `row`, and presses Start in the import dialog the
    // drop opens, with the gain entry `gain`.
    void DropAndStart(const QStringList& files, int row, const QString& gain = QStringLiteral("0dB"))
    {
        // Lives on the stack until both events below have been sent, because they only point at
        // it.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        mime.setUrls(urls);
        bool started = false;
        // A repeating 20 ms timer, because the dialog opens inside the drop's sendEvent and may
        // not be up on the first tick; started makes it act only once.
        QTimer starter;
        QObject::connect(&starter, &QTimer::timeout, [&] {
            auto* dlg = qobject_cast<WavConverterDlg*>(QApplication::activeModalWidget());
            if (!dlg || started)
                return;
            started = true;
            // The dialog must have received exactly the dropped files, in drop order.
            EXPECT_EQ(dlg->SourcePaths(), files);
            dlg->m_comboGain->setCurrentIndex(dlg->m_comboGain->findText(gain));
            // OnStart blocks while the import runs, then reject closes the dialog so the drop's
            // sendEvent can return.
            dlg->OnStart();
            dlg->reject();
        });
        starter.start(20);
        const QPoint point = RowPoint(row);
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The drag must be accepted on entry, or the view never takes the drop that follows.
        QCoreApplication::sendEvent(List().viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(List().viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        // Waits up to two minutes for the timer to have run and the dialog to have closed. The
        // result is not checked here; Settle asserts that the work has ended.
        PumpUntil([&] { return started && QApplication::activeModalWidget() == nullptr; }, 120000);
        ASSERT_TRUE(Settle());
    }
    // Every text the progress window's file line shows while `run` runs.
    QStringList FileLinesDuring(const std::function<void()>& run)
    {
        // Polls every 5 ms while run blocks in its modal loops. A text is added only while the
        // line is visible and only when it differs from the last one kept, so "file 1 of 2" seen
        // on twenty ticks is kept once.
        QStringList seen;
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // "158" is the progress window's object name, used throughout to find it.
            const QString text = FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_fileText->text();
            if (FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_fileText->isVisible() && (seen.isEmpty() || seen.last() != text))
                seen << text;
        });
        watcher.start(5);
        run();
        return seen;
    }
    // Makes a 0.3 s mp3 for each name in m_dir and returns the paths in the order given. A file
    // that fails to be made is reported, but its path is still returned.
    QStringList Songs(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names) {
            paths << m_dir.filePath(name);
            EXPECT_TRUE(MakeMp3(paths.last(), 0.3));
        }
        return paths;
    }

    // Opens the dialog with `path` and runs `body` once the file's waveform shows.
    void WithDecodedFile(const QString& path, const std::function<void(WavConverterDlg&)>& body)
    {
        // Waits up to a minute for the dialog to decode the file (Source() stops being null); on
        // timeout the part label's text, where a decode error shows, is printed.
        WithImportDialog(
            [&](WavConverterDlg& dlg) {
                ASSERT_TRUE(PumpUntil([&] { return dlg.Source() != nullptr; }, 60000))
                    << dlg.m_wndPart->text().toStdString();
                body(dlg);
            },
            path);
    }
    // A loop in the pedal's format made by sox with `effects`.
    QString SoxFile(const QString& name, const QStringList& effects)
    {
        // Failure to make the file is reported, but the path is returned anyway.
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(MakeSoxLoop(path, effects));
        return path;
    }

    // The program's transcoder becomes one that notes each run in `marker`
    // and then runs ffmpeg; UseFfmpeg puts ffmpeg itself back.
    bool NoteTranscoderRuns(const QString& marker)
    {
        // Replaces the link with a shell script that creates the empty file `marker` and then
        // execs the real ffmpeg with the same arguments, so a marker on disk proves a transcoder
        // run. Each step short-circuits, and the owner-only execute bit makes the script runnable.
        QFile script(m_dir.filePath("bin/ffmpeg"));
        return script.remove() && script.open(QIODevice::WriteOnly) &&
               script.write(QStringLiteral("#!/bin/sh\n: > '%1'\nexec '%2' \"$@\"\n")
                                .arg(marker, QStandardPaths::findExecutable("ffmpeg"))
                                .toUtf8()) > 0 &&
               script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Swaps the script back for a link to ffmpeg, returning false if either the removal or the
    // link fails.
    bool UseFfmpeg()
    {
        return QFile::remove(m_dir.filePath("bin/ffmpeg")) &&
               QFile::link(QStandardPaths::findExecutable("ffmpeg"), m_dir.filePath("bin/ffmpeg"));
    }

    // QTemporaryDir removes itself with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    QString m_strRoot;
};

// Where a sample of the file is a zero crossing as the marks use it.
bool IsZeroCrossing(const QString& path, std::int64_t position)
{
    // Opening fails on an unreadable file, and that counts as no crossing. Positions at or before
    // the first sample and at or past the count count as crossings, since a mark may sit at either
    // end.
    CLoopSamples samples;
    if (samples.Open(path) != WAV_OK)
        return false;
    if (position <= 0 || position >= samples.Count())
        return true;
    // Reads the value just before the mark and the value at it. For example -0.2 then 0.1 is a
    // crossing; 0.3 then 0.0 is one as well, but 0.0 then 0.2 is not.
    const std::vector<float> pair = samples.ReadFloats(position - 1, 2);
    return pair.size() == 2 && (pair[1] == 0 || (pair[0] < 0) != (pair[1] < 0));
}

// Checks the dialog against its dialog template: title, size and edit box in dialog units scaled
// by the font, button bitmaps, labels and the gain list.
TEST_F(ImportDialog, LaysOutTemplate164)
{
    WithImportDialog([](WavConverterDlg& dlg) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Wav Converter"));
        // Taller than the template by the line naming the bank and the file's
        // waveform, in the units of its font.
        const DialogUnitScale units = DialogUnitsOf(dlg.font());
        EXPECT_EQ(dlg.size(), MapDialogSize(329, 166, units));
        EXPECT_EQ(dlg.m_editPath->geometry(), MapDialogRect(72, 13, 193, 12, units));
        EXPECT_EQ(dlg.m_wndTarget->text(), QStringLiteral("Imports into bank 2"));
        EXPECT_EQ(dlg.m_btnOpen->GetBitmapId(), 168);
        EXPECT_EQ(dlg.m_btnStart->GetBitmapId(), 169);
        EXPECT_EQ(dlg.findChild<QLabel*>("1038")->text(), QStringLiteral("File Path:"));
        EXPECT_EQ(dlg.findChild<QLabel*>("1039")->text(), QStringLiteral("Volume Control:"));
        // One "Match loudness" entry, then 10 dB down to -10 dB in 1 dB steps: 21 entries at
        // indices 1 to 21, which puts 0 dB at index 11, the default.
        ASSERT_EQ(dlg.m_comboGain->count(), 22);
        EXPECT_EQ(dlg.m_comboGain->itemText(0), QStringLiteral("Match loudness"));
        EXPECT_EQ(dlg.m_comboGain->itemText(1), QStringLiteral("10dB"));
        EXPECT_EQ(dlg.m_comboGain->itemText(21), QStringLiteral("-10dB"));
        EXPECT_EQ(dlg.m_comboGain->currentIndex(), 11);
        EXPECT_EQ(dlg.m_comboGain->currentText(), QStringLiteral("0dB"));
        EXPECT_TRUE(dlg.m_editPath->text().isEmpty());
    });
    // The open dialog's filters: one combined audio entry, then one entry per single format.
    const QStringList filters = ImportFileFilters();
    ASSERT_EQ(filters.size(), 5);
    EXPECT_TRUE(filters[0].startsWith("Audio files (") && filters[0].contains("*.flac") &&
                filters[0].contains("*.opus"));
    EXPECT_EQ(filters.mid(1), (QStringList{"wav File(*.wav)", "mp3 File(*.mp3)", "m4a File(*.m4a)",
                                           "wma File(*.wma)"}));
}

// The gain list opens in the dialog's dark look: the popup's rows and its
// frame are dark, not the desktop's white.
TEST_F(ImportDialog, GainListOpensInTheDarkLook)
{
    // Opens the popup for real and samples its pixels from a screenshot, so the test sees the
    // palette as it is drawn.
    WithImportDialog([](WavConverterDlg& dlg) {
        QComboBox& gain = *dlg.m_comboGain;
        gain.showPopup();
        QAbstractItemView& view = *gain.view();
        ASSERT_TRUE(PumpUntil([&] { return view.isVisible(); }, 10000));
        QWidget& popup = *view.window();
        ASSERT_NE(&popup, &dlg);
        const QImage shown = Screenshot(popup);
        // Right of the text, in the row below the current one (not
        // highlighted), and in the popup's frame around the rows.
        const QRect row = view.visualRect(gain.model()->index(gain.currentIndex() + 1, 0));
        ASSERT_FALSE(row.isEmpty());
        // Four pixels inside the viewport's right edge, clear of the row's text, mapped into the
        // popup's coordinates.
        const QPoint inRow = view.viewport()->mapTo(&popup, QPoint(view.viewport()->width() - 4, row.center().y()));
        // The popup's rightmost column, halfway down, lies in its frame.
        const QPoint inFrame(popup.width() - 1, popup.height() / 2);
        for (const QPoint at : {inRow, inFrame}) {
            ASSERT_TRUE(popup.rect().contains(at)) << at.x() << "," << at.y();
            // The screenshot is in device pixels, so the point is scaled by its device pixel
            // ratio.
            const QColor colour = shown.pixelColor(at * shown.devicePixelRatio());
            // Lightness runs from 0 to 255; below 96 is taken as dark.
            EXPECT_LT(colour.lightness(), 96) << at.x() << "," << at.y() << ": " << colour.name().toStdString();
        }
        EXPECT_EQ(view.palette().color(QPalette::Base), DarkLookPalette().color(QPalette::Base));
        gain.hidePopup();
    });
}

TEST_F(ImportDialog, OpenChoosesAFileOnlyWhileConnected)
{
    const QString chosen = m_dir.filePath("a.mp3");
    ASSERT_TRUE(MakeMp3(chosen, 0.3));
    WithImportDialog([&](WavConverterDlg& dlg) {
        // Disconnected, Open only shows a notice and opens no file chooser; the single box
        // recorded proves it.
        m_dlg->Core().State().m_bConnected = 0;
        dlg.OnOpen();
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].text, QStringLiteral("Device not connected."));
        EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Notification"));
        EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Information);

        m_dlg->Core().State().m_bConnected = 1;
        QString title;
        // Armed before OnOpen because the chooser runs modally inside it; this timer picks the
        // file and accepts.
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
        // The chosen file reaches both the edit box and the request Start would send.
        EXPECT_EQ(dlg.Request().sourcePath, chosen);
    });
}

TEST_F(ImportDialog, StartRefusesWhatCannotBeImported)
{
    WithImportDialog([&](WavConverterDlg& dlg) {
        // First Start with an empty path, then with a file that does not exist; each is refused
        // with its own box.
        dlg.OnStart();
        dlg.m_editPath->setText(m_dir.filePath("missing.mp3"));
        dlg.OnStart();
    });
    // Read after the dialog has closed; both refusals left a box, and neither created the bank's
    // folder.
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
    // Each case sets the update flag and the drive root, then names the box text Start must show.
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
        // The second case clears the flag again, so the state is clean once the loop ends.
        m_dlg->Core().State().m_bUpdating = c.updating;
        // An empty root stands for no mounted volume.
        m_dlg->Core().State().SetDriveRoot(c.root);
        WithImportDialog([&](WavConverterDlg& dlg) { dlg.OnStart(); }, song);
        EXPECT_EQ(BoxTexts(), QStringList{c.told});
        // Refused before the progress window was ever shown.
        EXPECT_FALSE(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible());
        EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, kBank)));
        // Also checks that nothing was made under a bank path built from an empty root.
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
    // The first answer cancels, so no loop is written.
    m_answer = IDCANCEL;
    WithImportDialog(
        [&](WavConverterDlg& dlg) {
            dlg.m_comboGain->setCurrentIndex(dlg.m_comboGain->findText("3dB"));
            dlg.OnStart();
            EXPECT_EQ(BoxTexts(), QStringList{"You selected is playing, Import file will stop it.Continue?"});
            EXPECT_EQ(m_boxes[0].buttons, MsgButtons::OkCancel);
            EXPECT_FALSE(QFileInfo::exists(LoopWavPath(m_strRoot, kBank)));

            // Now the answer is OK: the same question appears again and the import runs through to
            // "Done!".
            m_answer = IDOK;
            m_boxes.clear();
            dlg.OnStart();
            EXPECT_EQ(BoxTexts(), (QStringList{"You selected is playing, Import file will stop it.Continue?",
                                                        "Done!"}));
            EXPECT_EQ(m_boxes.back().caption, QStringLiteral("Information"));
            EXPECT_FALSE(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible());
            // The progress window kept its final state: conversion at 100% and all 7 format steps
            // done.
            EXPECT_EQ(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_convertText->text(), QStringLiteral("100%"));
            EXPECT_EQ(FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_formatText->text(), QStringLiteral("7\\7"));
            // The dialog stays open after a successful import, with its path still filled in.
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.m_editPath->text(), song);
        },
        song);
    // The 3 dB picked in the gain list is what the import used.
    EXPECT_EQ(m_dlg->Core().LastImport().gainDb, 3);
    EXPECT_NE(m_dlg->Core().PreviewState().m_nPlayState, 0);   // the preview was stopped
    EXPECT_EQ(FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->GetItemText(kBank, 1), QStringLiteral("Song"));
    // A 1.5 s song shows as 00:00:01 in the list and as 1 in the duration map.
    EXPECT_EQ(FindControl<CListEx>(*m_dlg, IDC_LIST_BANKS)->GetItemText(kBank, 2), QStringLiteral("00:00:01"));
    EXPECT_EQ(m_dlg->Core().State().m_mapDurations.Lookup("Song"), 1);
    EXPECT_EQ(ReadLoopName(m_strRoot, kBank), QStringLiteral("Song"));
    // The log beside the program starts with the import path.
    const QStringList logs = QDir(m_dir.filePath("Log")).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QByteArray log = ReadBytes(m_dir.filePath("Log/") + logs[0]);
    // The log is read as UTF-16: the byte count is halved to get code units. It must contain the
    // fixed prefix the code writes, followed by the song's path.
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(log.constData()), log.size() / 2)
                    .contains(QStringLiteral("获取导入路径 ") + song));
}

TEST_F(ImportDialog, ProgressWindowShowsStepsAndKeepsItsKeys)
{
    CWaitDlg& wait = *FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"));
    // PrepareRun readies the window before it is shown; its size is 309 by 49 dialog units in its
    // font.
    wait.PrepareRun();
    EXPECT_EQ(wait.size(), MapDialogSize(309, 49, DialogUnitsOf(wait.font())));
    EXPECT_TRUE(wait.windowFlags() & Qt::FramelessWindowHint);
    wait.SetConvertProgress(37);
    EXPECT_EQ(wait.m_convertBar->value(), 37);
    EXPECT_EQ(wait.m_convertText->text(), QStringLiteral("37%"));
    // The range is set before the step; the text shows them as step\range, here "3\7".
    wait.SetFormatRange(7);
    wait.SetFormatStep(3);
    EXPECT_EQ(wait.m_formatBar->maximum(), 7);
    EXPECT_EQ(wait.m_formatBar->value(), 3);
    EXPECT_EQ(wait.m_formatText->text(), QStringLiteral("3\\7"));

    bool stayed = false;
    // Runs inside RunModal's loop: Return, Enter and Escape must not close the window, and only
    // RequestClose ends RunModal.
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
    // A close requested before RunModal starts is kept, so RunModal returns without waiting.
    wait.RequestClose();
    wait.RunModal();   // returns at once
    EXPECT_FALSE(wait.isVisible());
}

TEST_F(ImportDialog, ClosingTheWindowDuringAnImportEndsIt)
{
    const QString song = m_dir.filePath("Song.mp3");
    ASSERT_TRUE(MakeMp3(song, 0.5));
    // The fake transcoder reports ten minutes of audio and then sleeps, so the import stays busy
    // until it is stopped.
    ASSERT_TRUE(QFile::remove(m_dir.filePath("bin/ffmpeg")));
    ASSERT_TRUE(MakeFakeTranscoder(m_dir.filePath("bin/ffmpeg"),
                                   "echo '  Duration: 00:10:00.00, start'\nexec sleep 600"));
    QTimer closer;
    // Closes the main window only once the progress window is up and shows a conversion value,
    // which means the import is under way.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->isVisible() && !FindControl<CWaitDlg>(*m_dlg, QStringLiteral("158"))->m_convertText->text().isEmpty())
            m_dlg->reject();
    });
    closer.start(20);
    WithImportDialog([&](WavConverterDlg& dlg) { dlg.OnStart(); }, song);
    closer.stop();
    // After Shutdown no worker may still be running; there are no boxes and no bank folder, so the
    // import ended without writing.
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
    // The centre of row 7 in the name column, where the drop lands.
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
    // The drop selects the row's bank before the dialog opens.
    EXPECT_EQ(m_dlg->Core().State().m_nSelectedBank, 7);
    // The watcher reads the dialog's path and rejects it; this waits up to ten seconds for that.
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
    // Banks 9 and 10 take First and Second; Third has no bank past 10. The file line counts only
    // the two files that fit, so it reads "file 1 of 2" and "file 2 of 2".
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
    // The bank above the drop row is left untouched.
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 8)));
}

// A file that cannot be converted fails alone: the files before and after it
// are imported and its bank stays as it was.
TEST_F(ImportDialog, OneFailingFileCostsNothingOfTheOthers)
{
    // Intro, Broken and Outro go to banks 2, 3 and 4 by position. When Broken fails, bank 3 stays
    // empty and Outro still lands in bank 4, not 3.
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
    // Banks 3 and 4 hold an old loop on disk and a name in the list, which is what the single
    // question names.
    for (const int bank : {3, 4}) {
        ASSERT_TRUE(QDir().mkpath(BankFolderPath(m_strRoot, bank)));
        ASSERT_TRUE(WriteBytes(LoopWavPath(m_strRoot, bank), old));
    }
    const QStringList songs = Songs({"One.mp3", "Two.mp3", "Three.mp3"});
    m_dlg->Core().State().SetRow(3, {QStringLiteral("Riff"), QStringLiteral("00:00:03")});
    m_dlg->Core().State().SetRow(4, {QStringLiteral("Song"), QStringLiteral("00:00:04")});
    const QString question = QStringLiteral("Replace 2 loops: 'Riff' in bank 3 and 'Song' in bank 4?");

    // No refuses the whole drop: banks 3 and 4 keep their bytes, and bank 2, which was empty, is
    // not created either.
    m_answer = IDNO;
    DropAndStart(songs, 2);
    EXPECT_EQ(BoxTexts(), QStringList{question});
    EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 3)), old);
    EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, 4)), old);
    EXPECT_FALSE(QFileInfo::exists(BankFolderPath(m_strRoot, 2)));

    // Yes runs all three files: One into 2, Two into 3, Three into 4.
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
    // No first, then Yes; the Yes case runs last, which is why the check after the loop expects
    // 'New'.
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
        // After Yes, bank 2 holds the new loop, so the target line names 'New' as the loop it
        // would now replace; after No the text stays as before.
        EXPECT_EQ(after, c.replaced ? QStringLiteral("Imports into bank 2, replacing 'New'") : before);
        ASSERT_FALSE(m_boxes.empty());
        EXPECT_EQ(m_boxes[0].text, question);
        EXPECT_EQ(m_boxes[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Question);
        EXPECT_EQ(BoxTexts().mid(1), c.replaced ? QStringList{"Done!"} : QStringList{});
        // The loop's bytes are unchanged exactly when the answer was No.
        EXPECT_EQ(ReadBytes(LoopWavPath(m_strRoot, kBank)) == old, !c.replaced);
    }
    EXPECT_EQ(ReadLoopName(m_strRoot, kBank), QStringLiteral("New"));
}

// The loops the import replaces and the files no bank is left for are named
// before Start.
TEST(ImportTarget, TheDialogNamesTheBanksAndTheLoopsItReplaces)
{
    // Loop names indexed by bank; an empty name means an empty bank.
    QStringList loops(kBankCount);
    loops[3] = "Song";
    loops[6] = "Riff";
    loops[7] = "Take 2";
    loops[10] = "Last";
    // Paths /m/A.mp3, /m/B.mp3 and so on, one per file.
    const auto files = [](int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << QStringLiteral("/m/%1.mp3").arg(QChar(u'A' + i));
        return paths;
    };
    struct Case {
        int bank;
        int files;
        QString text;
    };
    // For example, bank 8 with five files: banks 8 to 10 take A, B and C, the loop in bank 10 is
    // replaced, and D and E are left over. No files still names the single bank.
    const Case cases[] = {
        {4, 1, "Imports into bank 4"},
        {4, 0, "Imports into bank 4"},
        {3, 1, "Imports into bank 3, replacing 'Song'"},
        {4, 2, "Imports into banks 4 to 5"},
        {5, 3, "Imports into banks 5 to 7, replacing 'Riff' in bank 6 and 'Take 2' in bank 7"},
        {3, 5, "Imports into banks 3 to 7, replacing 'Song' in bank 3, 'Riff' in bank 6 and 'Take 2' in bank 7"},
        {8, 5, "Imports into banks 8 to 10, replacing 'Last' in bank 10\n"
               "No bank left for D.mp3 and E.mp3 (bank 10 is the last)."},
        {10, 2, "Imports into bank 10, replacing 'Last'\nNo bank left for B.mp3 (bank 10 is the last)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportTargetText(c.bank, files(c.files), loops), c.text) << c.bank << ' ' << c.files;
}

// Three files from bank 9 in the dialog: before Start it names the loop
// replaced and the file left over.
TEST_F(ImportDialog, SeveralFilesNameTheLoopsReplacedBeforeStart)
{
    // Three files from bank 9: First and Second go to banks 9 and 10, replacing Old Riff in 10,
    // and Third is named as left over.
    const QStringList songs = Songs({"First.mp3", "Second.mp3", "Third.mp3"});
    m_dlg->Core().State().SetRow(10, {QStringLiteral("Old Riff"), QStringLiteral("00:00:03")});
    m_dlg->Core().State().m_nSelectedBank = 9;
    WithImportDialog([&](WavConverterDlg& dlg) {
        // Setting the paths directly refreshes the target line without going through the chooser.
        dlg.SetSourcePaths(songs);
        EXPECT_EQ(dlg.m_wndTarget->text(), QStringLiteral("Imports into banks 9 to 10, replacing 'Old Riff' in bank "
                                                          "10\nNo bank left for Third.mp3 (bank 10 is the last)."));
        // No waveform of several files; each file is trimmed alone.
        EXPECT_EQ(dlg.Source(), nullptr);
        EXPECT_FALSE(dlg.m_wndWaveform->HasLoop());
        dlg.m_checkTrim->setChecked(true);
        dlg.m_checkSmooth->setChecked(true);
        EXPECT_EQ(dlg.m_wndPart->text(), QStringLiteral("Several files: each is imported with its silence trimmed."));
        const ImportRequest request = dlg.Request();
        // With several files, Trim and Smooth send only their defaults and no start or end mark,
        // since each file is trimmed on its own.
        EXPECT_EQ(request.edit.trimDb, std::optional<double>(kDefaultSilenceDb));
        EXPECT_EQ(request.edit.smoothSeamMs, std::optional<int>(kDefaultSmoothSeamMs));
        EXPECT_FALSE(request.edit.start || request.edit.end);
    });
}

// A batch is refused like one file while a firmware update runs.
TEST_F(ImportDialog, SeveralFilesWaitForTheUpdate)
{
    // The flag is cleared right after the drop, so the next test starts without it.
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
    // Stored in the settings that SetUp redirected into the test's folder.
    RememberLoudnessTarget(-20.5);
    const QString quiet = m_dir.filePath("Quiet.wav");
    // Three seconds of pink noise at amplitude 0.1, a level to be moved to the target.
    ASSERT_TRUE(MakeGraphWav(quiet, "anoisesrc=a=0.1:c=pink", 3));
    WithImportDialog(
        [&](WavConverterDlg& dlg) {
            dlg.m_comboGain->setCurrentIndex(dlg.m_comboGain->findText("Match loudness"));
            ASSERT_EQ(dlg.m_comboGain->currentIndex(), 0);
            // "Match loudness" is index 0 and sends the remembered target.
            EXPECT_EQ(dlg.Request().loudnessTarget, std::optional<double>(-20.5));
            dlg.OnStart();
        },
        quiet);
    EXPECT_EQ(BoxTexts().value(0), QStringLiteral("Done!"));
    const std::optional<MeasuredLoudness> measured = MeasureEbur128(LoopWavPath(m_strRoot, kBank));
    ASSERT_TRUE(measured.has_value());
    // The loop's integrated loudness is within 1 LU of -20.5, and its true peak stays below -1.
    EXPECT_NEAR(measured->integrated, -20.5, 1.0);
    EXPECT_LT(measured->truePeak, -1.0);
}

// The open dialog takes several files: the edit box names each in quotation
// marks and Start reads them back in order.
TEST_F(ImportDialog, OpenTakesSeveralFiles)
{
    // A name with a space shows why the edit box quotes each path.
    const QStringList songs = Songs({"a b.mp3", "c.mp3"});
    WithImportDialog([&](WavConverterDlg& dlg) {
        QTimer::singleShot(0, [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
            chooser->setDirectory(m_dir.path());
            // Several names in one string, each quoted, which is how the chooser takes a multiple
            // selection.
            chooser->selectFile(QStringLiteral("\"a b.mp3\" \"c.mp3\""));
            static_cast<QDialog*>(chooser)->accept();
        });
        dlg.OnOpen();
        // The edit box shows the full paths, each in quotation marks, and SourcePaths splits them
        // back in order; the request's single source is the first.
        EXPECT_EQ(dlg.m_editPath->text(), QStringLiteral("\"%1\" \"%2\"").arg(songs[0], songs[1]));
        EXPECT_EQ(dlg.SourcePaths(), songs);
        EXPECT_EQ(dlg.Request().sourcePath, songs[0]);
    });
}

// 300 ms of silence, 220.25 cycles of 440 Hz (its seam clicks), 200 ms of
// silence: trimming moves the marks onto the sound and says what it cut;
// smoothing makes the seam quiet, and the bank's loop is what was shown.
TEST_F(ImportDialog, TrimAndSmoothShowThePartAndItsSeamBeforeStart)
{
    const QString padded = SoxFile("Padded.wav", {"synth", "22075s", "sine", "440", "pad", "0.3", "0.2"});
    // At 44100 Hz: 0.3 s of silence is 13230 samples, the tone 22075 and 0.2 s is 8820, 44125 in
    // all. That is 1.00057 s, shown as 0:01.001.
    const std::int64_t whole = 13230 + 22075 + 8820;
    WithDecodedFile(padded, [&](WavConverterDlg& dlg) {
        EXPECT_EQ(dlg.Source()->Count(), whole);
        EXPECT_TRUE(dlg.m_wndWaveform->HasLoop());
        EXPECT_EQ(dlg.StartMark(), 0);
        EXPECT_EQ(dlg.EndMark(), whole);
        EXPECT_EQ(dlg.m_wndPart->text(), QStringLiteral("Imports 0:01.001 of 0:01.001"));
        EXPECT_EQ(dlg.m_wndSeam->text(), QStringLiteral("Seam: no click"));   // silence meets silence
        EXPECT_FALSE(dlg.Request().edit.Any());

        // Trim puts the marks at 13230 and 35305. The 22075 samples of tone are 0.50057 s, shown
        // as 0:00.501.
        dlg.m_checkTrim->setChecked(true);
        EXPECT_EQ(dlg.StartMark(), 13230);
        EXPECT_EQ(dlg.EndMark(), 13230 + 22075);
        EXPECT_EQ(dlg.m_wndPart->text(),
                  QStringLiteral("Imports 0:00.501 of 0:01.001; cut 0.30 s at the start, 0.20 s at the end"));
        // With the marks on the tone, its two ends meet at the seam and it clicks.
        EXPECT_EQ(dlg.m_wndSeam->text(), QStringLiteral("Seam: a click"));
        ImportRequest request = dlg.Request();
        EXPECT_EQ(request.edit.start, std::optional<std::int64_t>(13230));
        EXPECT_EQ(request.edit.end, std::optional<std::int64_t>(13230 + 22075));
        EXPECT_FALSE(request.edit.smoothSeamMs);

        dlg.m_checkSmooth->setChecked(true);
        EXPECT_EQ(dlg.m_wndSeam->text(), QStringLiteral("Seam: no click (crossfaded over 10 ms)"));
        EXPECT_EQ(dlg.Request().edit.smoothSeamMs, std::optional<int>(kDefaultSmoothSeamMs));
        dlg.OnStart();
        // The done message repeats what trimming cut.
        EXPECT_EQ(BoxTexts().value(0), QStringLiteral("Done!\ncut 0.30 s at the start, 0.20 s at the end"))
            << BoxTexts().join("|").toStdString();

        // Unchecked, the marks take the whole file again.
        dlg.m_checkTrim->setChecked(false);
        EXPECT_EQ(dlg.StartMark(), 0);
        EXPECT_EQ(dlg.EndMark(), whole);
    });
    // After the dialog closes, the bank holds exactly the trimmed tone, and its seam measures no
    // click after smoothing.
    CLoopSamples loop;
    ASSERT_EQ(loop.Open(LoopWavPath(m_strRoot, kBank)), WAV_OK);
    EXPECT_EQ(loop.Count(), 22075);
    const std::optional<CSeamMeasure> seam = MeasureSeam(loop, 0, loop.Count());
    ASSERT_TRUE(seam);
    EXPECT_EQ(seam->verdict, ESeamVerdict::NoClick);
}

TEST_F(ImportDialog, AnAllSilentFileIsShownWhole)
{
    // 1.5 s of silence at 44100 Hz is 66150 samples; Trim finds no sound, so the marks keep the
    // whole file and the request carries no edit.
    const QString silent = SoxFile("Silent.wav", {"trim", "0", "1.5"});
    WithDecodedFile(silent, [&](WavConverterDlg& dlg) {
        dlg.m_checkTrim->setChecked(true);
        EXPECT_EQ(dlg.StartMark(), 0);
        EXPECT_EQ(dlg.EndMark(), 66150);
        EXPECT_EQ(dlg.m_wndPart->text(),
                  QStringLiteral("Imports 0:01.500 of 0:01.500; the file is silent throughout: it is imported whole"));
        EXPECT_FALSE(dlg.Request().edit.Any());
    });
}

// The marks follow the mouse and the keys, always onto a zero crossing and
// never past each other; the length shown and the request follow them.
TEST_F(ImportDialog, MarksMoveByMouseAndKeysOntoZeroCrossings)
{
    const QString tone = SoxFile("Tone.wav", {"synth", "1", "sine", "110"});
    WithDecodedFile(tone, [&](WavConverterDlg& dlg) {
        CWaveformCtrl& wave = *dlg.m_wndWaveform;
        const std::int64_t n = dlg.Source()->Count();
        // One second of a 110 Hz tone at 44100 Hz.
        ASSERT_EQ(n, 44100);
        const auto expectShown = [&] {
            EXPECT_TRUE(IsZeroCrossing(tone, dlg.StartMark())) << dlg.StartMark();
            EXPECT_TRUE(IsZeroCrossing(tone, dlg.EndMark())) << dlg.EndMark();
            EXPECT_EQ(dlg.m_wndPart->text(), QStringLiteral("Imports %1 of 0:01.000; cut %2 s at the start, %3 s at the end")
                                                 .arg(FormatLoopDuration(dlg.EndMark() - dlg.StartMark()))
                                                 .arg(double(dlg.StartMark()) / 44100, 0, 'f', 2)
                                                 .arg(double(n - dlg.EndMark()) / 44100, 0, 'f', 2));
            const ImportRequest request = dlg.Request();
            EXPECT_EQ(request.edit.start, std::optional<std::int64_t>(dlg.StartMark()));
            EXPECT_EQ(request.edit.end, std::optional<std::int64_t>(dlg.EndMark()));
        };
        // A press moves the nearer mark, a drag carries it (a 110 Hz cycle
        // crosses zero every 200 samples: the nearest is at most 100 away).
        const int x = wave.width() / 4;
        QTest::mousePress(&wave, Qt::LeftButton, {}, QPoint(2, wave.height() / 2));
        QTest::mouseMove(&wave, QPoint(x, wave.height() / 2));
        QTest::mouseRelease(&wave, Qt::LeftButton, {}, QPoint(x, wave.height() / 2));
        // The sample under x; for example, a width of 400 puts x at 100 and atX at 11025.
        const std::int64_t atX = x * n / wave.width();
        EXPECT_NEAR(double(dlg.StartMark()), double(atX), 101);
        QTest::mouseClick(&wave, Qt::LeftButton, {}, QPoint(wave.width() - x, wave.height() / 2));
        // The end is placed by a click at width - x, which can land up to one pixel's worth of
        // samples away; n / width adds that, 110 samples at a width of 400.
        EXPECT_NEAR(double(dlg.EndMark()), double(n - atX), 101 + double(n) / wave.width());
        expectShown();

        // By the keys: Tab brings the start mark, Tab again the end mark.
        dlg.m_checkTrim->setFocus(Qt::TabFocusReason);
        wave.setFocus(Qt::TabFocusReason);
        ASSERT_EQ(wave.ActiveMark(), EWaveMark::Start);
        struct Step {
            EWaveMark mark;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int towards;   // samples the key asks for
        };
        // Plain arrows ask for 441 samples (10 ms at 44100 Hz), Shift arrows for 44.
        const Step steps[] = {
            {EWaveMark::Start, Qt::Key_Right, Qt::NoModifier, 441},
            {EWaveMark::Start, Qt::Key_Left, Qt::NoModifier, -441},
            {EWaveMark::Start, Qt::Key_Right, Qt::ShiftModifier, 44},
            {EWaveMark::End, Qt::Key_Left, Qt::NoModifier, -441},
            {EWaveMark::End, Qt::Key_Left, Qt::ShiftModifier, -44},
            {EWaveMark::End, Qt::Key_Right, Qt::ShiftModifier, 44},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.towards);
            // Tab switches between the two marks while focus stays on the waveform.
            if (wave.ActiveMark() != step.mark)
                QTest::keyClick(&wave, Qt::Key_Tab);
            ASSERT_EQ(wave.ActiveMark(), step.mark);
            EXPECT_EQ(QApplication::focusWidget(), &wave);
            const std::int64_t before = step.mark == EWaveMark::Start ? dlg.StartMark() : dlg.EndMark();
            QTest::keyClick(&wave, step.key, step.modifiers);
            const std::int64_t after = step.mark == EWaveMark::Start ? dlg.StartMark() : dlg.EndMark();
            // At least one sample its way, and to the crossing nearest to where it was sent.
            EXPECT_EQ(after > before, step.towards > 0) << before << " -> " << after;
            EXPECT_NE(after, before);
            // Within 200 samples of where the key sent it, the spacing of the tone's crossings.
            EXPECT_LE(std::abs(after - (before + step.towards)), 200) << before << " -> " << after;
            expectShown();
        }
        // The accessible description says where the marks are.
        EXPECT_TRUE(wave.accessibleDescription().startsWith(
            QStringLiteral("End mark at %1").arg(FormatLoopDuration(dlg.EndMark()))))
            << wave.accessibleDescription().toStdString();

        // The start never passes the end.
        wave.setFocus(Qt::TabFocusReason);
        QTest::mousePress(&wave, Qt::LeftButton, {}, QPoint(x, wave.height() / 2));
        QTest::mouseMove(&wave, QPoint(wave.width() - 1, wave.height() / 2));
        QTest::mouseRelease(&wave, Qt::LeftButton, {}, QPoint(wave.width() - 1, wave.height() / 2));
        EXPECT_LT(dlg.StartMark(), dlg.EndMark());
    });
}

// Tab goes path, Open, gain, Start, then the part's controls; each has a
// name a screen reader reads.
TEST_F(ImportDialog, TabOrderAndAccessibleNames)
{
    const QString tone = SoxFile("Tone.wav", {"synth", "1", "sine", "440"});
    // Accessibility is switched on with a handler that ignores events; the previous handler is put
    // back at the end.
    const QAccessible::UpdateHandler previous = StartAccessibilityForTesting([](QAccessibleEvent*) {});
    WithDecodedFile(tone, [&](WavConverterDlg& dlg) {
        // The dialog must be the active window for Tab to move focus within it.
        QApplication::setActiveWindow(&dlg);
        dlg.m_editPath->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), dlg.m_editPath);
        QStringList order;
        // Nine stops: the dialog's eight focus stops, and the ninth comes back to File Path.
        for (int i = 0; i < 9; ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
            ASSERT_NE(accessible, nullptr);
            // A drop-down list is named by its label, as screen readers take it.
            const auto labels = accessible->relations(QAccessible::Label);
            QString name = accessible->role() == QAccessible::ComboBox && !labels.isEmpty()
                               ? labels.first().first->text(QAccessible::Name)
                               : accessible->text(QAccessible::Name);
            // The waveform takes two Tab stops, one per mark, so the active mark is added to tell
            // them apart.
            if (focus == dlg.m_wndWaveform)
                name += dlg.m_wndWaveform->ActiveMark() == EWaveMark::Start ? " (start)" : " (end)";
            order << name;
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        EXPECT_EQ(order, (QStringList{"File Path", "Open", "Volume Control:", "Start", "Trim silence",
                                      "Waveform of the file (start)", "Waveform of the file (end)", "Smooth the seam",
                                      "File Path"}));
        // Labels that take no focus still need a name a screen reader can read.
        for (QWidget* shown : std::initializer_list<QWidget*>{dlg.m_wndPart, dlg.m_wndSeam, dlg.m_wndTarget}) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shown);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << shown->objectName().toStdString();
        }
        const QString description = QAccessible::queryAccessibleInterface(dlg.m_wndWaveform)->text(QAccessible::Description);
        // The Tabs left the end mark the one the keys move.
        EXPECT_TRUE(description.startsWith(QStringLiteral("End mark at 0:01.000"))) << description.toStdString();
        // The description ends with the description of the decoded file's loop analysis.
        EXPECT_TRUE(description.endsWith(LoopDescription(dlg.Source()->Analysis()))) << description.toStdString();
    });
    StopAccessibilityForTesting(previous);
}

// The import takes the audio the dialog decoded for the waveform instead of
// decoding the file again, while the file is unchanged and neither gain nor
// loudness matching applies; a transcoder that notes its runs tells which.
TEST_F(ImportDialog, TheImportTakesTheDecodedFileOnlyWhileItStandsForTheFile)
{
    struct Case {
        const char* name;
        const char* gain;
        bool fileChanged;    // written anew after the decode (half as long)
        bool decodedAgain;
    };
    const Case cases[] = {
        {"unchanged, no gain", "0dB", false, false},
        {"gain", "3dB", false, true},
        {"loudness matching", "Match loudness", false, true},
        {"changed since the decode", "0dB", true, true},
    };
    // Each case uses its own bank and tone file, so one case's loop never stands in for the next
    // one's.
    int bank = kBank;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dlg->Core().State().m_nSelectedBank = bank;
        const QString tone = SoxFile(QStringLiteral("Tone%1.wav").arg(bank), {"synth", "1", "sine", "440"});
        const QString ran = m_dir.filePath(QStringLiteral("transcoder-ran-%1").arg(bank));
        m_boxes.clear();
        WithDecodedFile(tone, [&](WavConverterDlg& dlg) {
            // The transcoder is swapped after the decode, so only a run made by the import itself
            // creates the marker.
            ASSERT_TRUE(NoteTranscoderRuns(ran));
            if (c.fileChanged) {
                // Rewritten at 0.5 s after the decode, so the file no longer matches what the
                // dialog holds.
                ASSERT_TRUE(MakeSoxLoop(tone, {"synth", "0.5", "sine", "440"}));
            }
            dlg.m_comboGain->setCurrentIndex(dlg.m_comboGain->findText(QString::fromLatin1(c.gain)));
            dlg.OnStart();
        });
        // Puts ffmpeg back before the next case's decode.
        ASSERT_TRUE(UseFfmpeg());
        EXPECT_TRUE(BoxTexts().value(0).startsWith(QStringLiteral("Done!"))) << BoxTexts().join("|").toStdString();
        EXPECT_EQ(QFileInfo::exists(ran), c.decodedAgain);
        CLoopSamples loop;
        ASSERT_EQ(loop.Open(LoopWavPath(m_strRoot, bank)), WAV_OK);
        // Half a second is 22050 samples: a loop of that length proves the import read the new
        // file and not the decoded audio.
        EXPECT_EQ(loop.Count(), c.fileChanged ? 22050 : 44100);
        ++bank;
    }
}

// A file the transcoder cannot read says why where the waveform would be;
// the dialog goes on working.
TEST_F(ImportDialog, AFileThatCannotBeReadSaysWhy)
{
    const QString junk = m_dir.filePath("Junk.mp3");
    ASSERT_TRUE(MakeJunkFile(junk));
    WithImportDialog(
        [&](WavConverterDlg& dlg) {
            // Waits up to a minute for the decode error to show in the part label.
            ASSERT_TRUE(PumpUntil([&] { return dlg.m_wndPart->text().startsWith("The waveform cannot be shown: "); },
                                  60000))
                << dlg.m_wndPart->text().toStdString();
            EXPECT_EQ(dlg.Source(), nullptr);
            EXPECT_FALSE(dlg.m_wndWaveform->HasLoop());
            dlg.m_checkTrim->setChecked(true);
            // Trim still works without a waveform: it sends only its silence level.
            EXPECT_EQ(dlg.Request().edit.trimDb, std::optional<double>(kDefaultSilenceDb));
        },
        junk);
    // Checks that the work the dialog started has ended before the fixture tears down.
    EXPECT_TRUE(Settle());
}

}  // namespace
