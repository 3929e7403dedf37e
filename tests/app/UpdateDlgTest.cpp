// SPDX-License-Identifier: GPL-3.0-or-later
// The window's firmware update: the button's guards, the file check, the
// question, the chooser's folder, the worker with bar 1006 and the pedal's
// pause shown under it, the result, device events and closing meanwhile.
#include "link/UpdateController.h"
#include "link/FirmwareFile.h"
#include "link/PedalLink.h"
#include "platform/DeviceWatcher.h"
#include "support/LinkTestSupport.h"
#include "support/QtPrinters.h"
#include "support/WindowTest.h"
#include "ui/FileChooser.h"
#include "ui/CButtonST.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/stat.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A firmware file of the writer's making; another tag spoils its header.
std::string FirmwareText(const Bytes& image, const std::string& tag = "SPL-2")
{
    // The bytes from offset 16 are overwritten with `tag`; the default tag leaves a file the
    // update accepts, while "SPL-1" gives "Firmware not match your device.".
    const Bytes bytes = FirmwareFileBytes(image);
    std::string text(bytes.begin(), bytes.end());
    text.replace(16, tag.size(), tag);
    return text;
}

Bytes Image(std::size_t size)
{
    // Each byte is i * 3 + 1 cut to 8 bits, so the image is not uniform: 1, 4, 7, ..., and i = 85
    // gives 256, stored as 0.
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::uint8_t>(i * 3 + 1);
    return image;
}

// Counts the times a widget is shown (also while its window is not).
class CShowCounter : public QObject {
public:
    // ShowToParent comes whenever the widget itself is shown, even while its window is hidden, so
    // a brief show of the bar is counted. Returning false lets the event through unchanged.
    bool eventFilter(QObject*, QEvent* event) override
    {
        shows += event->type() == QEvent::ShowToParent;
        return false;
    }
    std::atomic<int> shows{0};
};

class UpdateDlgTest : public CWindowTest {
protected:
    // The base SetUp runs first, then the config folder, the keys, the simulator's clock, the
    // default answer and the hooks are set before any test opens a window.
    void SetUp() override
    {
        CWindowTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        // The chooser's folder is kept in the settings under here.
        static QTemporaryDir config;
        // Being static, this folder lasts for the whole test program, so every test of the fixture
        // shares one settings folder, and a setting written by one window is read by the next.
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // The same keys file goes to the link and to the simulator, so both sides use the same
        // keys.
        const QString keys = WriteFile(m_dir, QStringLiteral("keys.conf"), TestKeysText());
        CPedalLink::GetInstance().SetKeysFile(keys);
        ASSERT_TRUE(PedalSim::Set("CLOCK", "virtual"));
        ASSERT_TRUE(PedalSim::Set("KEYS", keys.toStdString()));
        m_answer = IDYES;   // to the question before an update
        // Each message box records whether the update bar was showing as it came; the `m_dlg`
        // check covers boxes raised while no window exists.
        m_onBox = [this](const MessageBoxRequest&) {
            m_barShownAtBox.push_back(m_dlg && !FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->isHidden());
        };
        // The file chooser is replaced: each call is counted and its start folder kept, and an
        // empty `m_strChosen` answers like a cancelled chooser.
        SetFileChooserHookForTesting([this](QWidget*, const CChooserRequest& request) {
            ++m_nChooserCalls;
            m_chooserFolders.push_back(request.startFolder);
            return m_strChosen.isEmpty() ? QStringList() : QStringList{m_strChosen};
        });
    }
    void TearDown() override
    {
        // An update still running is waited for before the base tears the window down.
        if (m_dlg)
            WaitForUpdate();
        CWindowTest::TearDown();
        // The hook and the keys file are cleared after the window has gone, so later tests start
        // without them.
        SetFileChooserHookForTesting({});
        CPedalLink::GetInstance().SetKeysFile(QString());
    }

    // Opens the window with the pedals `ids` present; the boxes of its
    // start-up are dropped.
    void OpenWindow(const char* ids)
    {
        ASSERT_TRUE(PedalSim::Set("IDS", ids));
        CWindowTest::OpenWindow();
        // The filter is installed only once the window is open, so `m_barShows` counts shows after
        // start-up; start-up boxes are dropped as well.
        FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->installEventFilter(&m_barShows);
        m_boxes.clear();
        m_barShownAtBox.clear();
    }
    void Choose(const std::string& content)
    {
        // The content is written to fw.bin, and that path becomes the chooser's answer.
        m_strChosen = WriteFile(m_dir, QStringLiteral("fw.bin"), content);
    }
    void ClickUpdate() { QTest::mouseClick(FindControl<CButtonST>(*m_dlg, IDC_BTN_UPDATE), Qt::LeftButton); }
    void WaitForUpdate()
    {
        // Both must hold: the update's flag clears, and the connection is no longer busy, before a
        // test reads the results.
        PumpUntil([&] { return !m_dlg->Core().State().m_bUpdating && !m_dlg->IsConnectionBusy(); });
    }

    QTemporaryDir m_dir;
    std::vector<bool> m_barShownAtBox;
    CShowCounter m_barShows;
    int m_nChooserCalls = 0;
    QStringList m_chooserFolders;
    QString m_strChosen;
};

// The expected question names only the file, without its folder.
QString Question(const QString& path)
{
    return QStringLiteral("Update the pedal's firmware to %1? Do not unplug the pedal until it is done.")
        .arg(QFileInfo(path).fileName());
}

TEST_F(UpdateDlgTest, WithoutAPedalTheButtonSaysSoAndAsksForNoFile)
{
    OpenWindow("none");
    ClickUpdate();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, QStringLiteral("Device not connected."));
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Notification"));
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Information);
    // With no pedal, the chooser is never opened.
    EXPECT_EQ(m_nChooserCalls, 0);
}

// One file the update refuses: its content, whether the chooser is cancelled, the boxes expected,
// and whether it is a FIFO.
struct RefusalCase {
    const char* name;
    std::string content;       // empty with `cancel`: the chooser is cancelled
    bool cancel;
    std::vector<std::string> boxes;   // PATH: the chosen file's path
    bool fifo = false;                 // the file chosen is a FIFO with no writer
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class UpdateRefusalTest : public UpdateDlgTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UpdateRefusalTest, StartsNothing)
{
    const RefusalCase& c = GetParam();
    OpenWindow("84fe:0018");
    if (c.fifo) {
        m_strChosen = m_dir.filePath(QStringLiteral("fifo.bin"));
        // The FIFO has no writer, so opening it for reading would wait for one.
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_strChosen).constData(), 0600), 0);
    } else if (!c.cancel)
        Choose(c.content);
    ClickUpdate();   // returns: a FIFO must not hold the window
    WaitForUpdate();
    EXPECT_EQ(m_nChooserCalls, 1);
    QStringList expected;
    // "PATH" in an expected text becomes the chosen file's path.
    for (const auto& text : c.boxes)
        expected << QString::fromStdString(text).replace(QStringLiteral("PATH"), m_strChosen);
    EXPECT_EQ(BoxTexts(), expected);
    for (const auto& box : m_boxes) {
        EXPECT_EQ(box.caption, ApplicationTitle());
        EXPECT_EQ(box.icon, ENoticeIcon::None);
    }
    // Nothing started: no payload is held, the bar was never shown, and no line of the simulator's
    // trace starts with the update frame.
    EXPECT_FALSE(m_dlg->Core().Update().HoldsPayload());
    EXPECT_EQ(m_barShows.shows.load(), 0);
    EXPECT_TRUE(TraceLines({"write 00 13"}).empty()) << "no update frame was sent";
}

// Refused cases: a cancelled chooser gives no box; an empty file, a wrong tag, a ten-byte file, a
// header with no image and a FIFO each give one box.
INSTANTIATE_TEST_SUITE_P(
    Files, UpdateRefusalTest,
    ::testing::Values(RefusalCase{"Cancelled", "", true, {}},
                      RefusalCase{"Empty", "", false, {"The firmware file PATH is empty."}},
                      RefusalCase{"WrongVersion", FirmwareText(Image(40), "SPL-1"), false,
                                  {"Firmware not match your device."}},
                      RefusalCase{"TenBytes", "0123456789", false, {"Firmware not match your device."}},
                      RefusalCase{"HeaderOnly", FirmwareText({}), false,
                                  {"The firmware file holds no firmware image."}},
                      RefusalCase{"Fifo", "", false, {"Cannot read the firmware file PATH: not a regular file."}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateDlgTest, UpdateShowsTheBarThenTheResultAndTheNewVersion)
{
    OpenWindow("84fe:0018");
    const Bytes image = Image(45);
    Choose(FirmwareText(image));
    ClickUpdate();
    ASSERT_TRUE(PedalSim::Set("VERSION", "1.1.0"));   // what the pedal reports after the update
    WaitForUpdate();

    // Exactly two boxes: the Yes/No question, then the result.
    EXPECT_EQ(BoxTexts(), (QStringList{Question(m_strChosen), QStringLiteral("Update firmware successful")}));
    EXPECT_EQ(m_boxes.at(0).buttons, MsgButtons::YesNo);
    EXPECT_EQ(m_boxes.at(0).icon, ENoticeIcon::Question);
    EXPECT_EQ(m_boxes.at(1).icon, ENoticeIcon::None);
    EXPECT_EQ(m_boxes.at(1).caption, ApplicationTitle());
    // The question comes before the bar shows, and the result after it is hidden again.
    EXPECT_EQ(m_barShownAtBox, (std::vector<bool>{false, false})) << "the bar is hidden before the result";
    EXPECT_EQ(m_barShows.shows.load(), 1);
    EXPECT_TRUE(FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->isHidden());
    // 800 bytes make 40 chunks, so a chunk is 20 bytes, and the 45-byte image takes 3 (20 + 20 +
    // 5). The bar's maximum is that count, and its value is back at 0 afterwards.
    EXPECT_EQ(FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->maximum(), 3);
    EXPECT_EQ(FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->value(), 0);
    EXPECT_FALSE(m_dlg->Core().Update().HoldsPayload());
    // The last chunk is padded with 0xFF, so the pedal holds 60 bytes: the 45 of the image and 15
    // of padding.
    Bytes written = image;
    written.resize(60, 0xFF);
    EXPECT_EQ(PedalSim::WrittenImage(), written);
    // The version the pedal reports after the update shows in the status line, and the pedal stays
    // connected.
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, IDC_STATUS_TEXT)->text(), QStringLiteral("Firmware Version: 1.1.0"));
    EXPECT_TRUE(m_dlg->Core().State().m_bConnected);
}

TEST_F(UpdateDlgTest, DuringAnUpdateClicksAndDeviceEventsWaitAndTheWindowStaysOpen)
{
    // A pedal that takes its time, on the real clock.
    ASSERT_TRUE(PedalSim::Set("CLOCK", "real"));
    ASSERT_TRUE(PedalSim::Set("LATENCY", "5"));
    OpenWindow("84fe:0018");
    Choose(FirmwareText(Image(800)));   // 40 chunks
    ClickUpdate();
    // The clicks and events below come only once the bar shows, so they land while the update
    // runs.
    ASSERT_TRUE(PumpUntil([&] { return !FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->isHidden(); }));

    // A transfer stopped half way leaves the pedal without firmware: no Cancel, and Escape stops nothing.
    EXPECT_TRUE(ShownButtonsNamed(QStringLiteral("Cancel")).empty());
    EXPECT_FALSE(m_dlg->Core().CanCancel());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_dlg.get(), Qt::Key_Escape);
    // With no file chosen, a chooser opened now would be cancelled; the count staying at 1 shows
    // that it was not opened.
    m_strChosen.clear();
    ClickUpdate();
    EXPECT_EQ(m_nChooserCalls, 1) << "a second click does nothing";
    // A removal and an arrival of the device during the update must not end it.
    m_dlg->OnDeviceChange(DEVICE_REMOVE_COMPLETE);
    m_dlg->OnDeviceChange(DEVICE_ARRIVAL);
    m_dlg->reject();   // the close box
    // The first box is the question; the second is the warning raised by trying to close.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].text, CKelmoDlg::UpdateRunningText());
    EXPECT_EQ(m_boxes[1].icon, ENoticeIcon::Warning);

    WaitForUpdate();
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("Update firmware successful"));
    // RunOnWindow only succeeds on a window that still exists.
    EXPECT_TRUE(m_dlg->RunOnWindow([] {})) << "the window did not close";
    // Between the update's first frame and its end nobody else opened the pedal.
    const auto trace = PedalSim::Trace();
    // `rfind(x, 0) == 0` tests for a prefix. The span runs from the first update frame to "note
    // finished", and no "open " line may appear within it.
    const auto first = std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l.rfind("write 00 13", 0) == 0; });
    const auto last = std::find_if(first, trace.end(), [](const std::string& l) { return l.rfind("note finished", 0) == 0; });
    ASSERT_NE(last, trace.end());
    EXPECT_EQ(std::count_if(first, last, [](const std::string& l) { return l.rfind("open ", 0) == 0; }), 0);
    EXPECT_TRUE(m_dlg->Core().State().m_bConnected);
}

TEST_F(UpdateDlgTest, NoToTheQuestionStartsNothing)
{
    OpenWindow("84fe:0018");
    Choose(FirmwareText(Image(40)));
    // The answer is No, so the click ends at the question.
    m_answer = IDNO;
    ClickUpdate();
    WaitForUpdate();
    EXPECT_EQ(BoxTexts(), QStringList{Question(m_strChosen)});
    EXPECT_FALSE(m_dlg->Core().Update().HoldsPayload());
    EXPECT_EQ(m_barShows.shows.load(), 0);
    EXPECT_TRUE(TraceLines({"write 00 13"}).empty()) << "no update frame was sent";
}

TEST_F(UpdateDlgTest, UnusableKeysAreToldBeforeTheQuestion)
{
    OpenWindow("84fe:0018");
    // The keys file is changed only after the window opens, so the failure comes from the click,
    // and no question follows it.
    CPedalLink::GetInstance().SetKeysFile(m_dir.filePath(QStringLiteral("absent.conf")));
    Choose(FirmwareText(Image(40)));
    ClickUpdate();
    WaitForUpdate();
    ASSERT_EQ(m_boxes.size(), 1u) << "no question";
    EXPECT_TRUE(m_boxes[0].text.startsWith(
        QStringLiteral("The firmware update needs the keys file, and the keys could not be used:\n")))
        << m_boxes[0].text.toStdString();
    EXPECT_EQ(m_boxes[0].icon, ENoticeIcon::Warning);
    EXPECT_TRUE(TraceLines({"write 00 13"}).empty());
}

TEST_F(UpdateDlgTest, TheChooserOpensInTheLastFolderUsed)
{
    OpenWindow("84fe:0018");
    // Answering No ends each click after the question, so a second click opens the chooser again.
    m_answer = IDNO;
    Choose(FirmwareText(Image(40)));
    ClickUpdate();
    ClickUpdate();
    ASSERT_EQ(m_chooserFolders.size(), 2);
    // The first chooser starts in the home folder; the second starts in the folder of the file
    // chosen before.
    EXPECT_EQ(m_chooserFolders[0], QDir::homePath()) << "the first time";
    EXPECT_EQ(m_chooserFolders[1], m_dir.path());
    // Kept for the next window.
    m_dlg.reset();
    OpenWindow("84fe:0018");
    ClickUpdate();
    EXPECT_EQ(m_chooserFolders.back(), m_dir.path());
}

TEST_F(UpdateDlgTest, ThePedalsRestartPauseIsShownUnderTheBar)
{
    // Prepared, then 2 s of restart before it is opened again, on the real clock.
    ASSERT_TRUE(PedalSim::Set("CLOCK", "real"));
    OpenWindow("84fe:0017");
    Choose(FirmwareText(Image(40)));
    ClickUpdate();
    // The wait is for the "updateStep" label, which shows only during the pedal's pause; the bar
    // must be showing beside it.
    ASSERT_TRUE(PumpUntil([&] { return !FindControl<QLabel>(*m_dlg, QStringLiteral("updateStep"))->isHidden(); }));
    EXPECT_EQ(FindControl<QLabel>(*m_dlg, QStringLiteral("updateStep"))->text(), QStringLiteral("Preparing the pedal..."));
    EXPECT_FALSE(FindControl<QProgressBar>(*m_dlg, IDC_PROGRESS_UPDATE)->isHidden()) << "beside the bar";
    WaitForUpdate();
    // Once the update ends, the label is hidden again, and the success box is the last one.
    EXPECT_TRUE(FindControl<QLabel>(*m_dlg, QStringLiteral("updateStep"))->isHidden());
    EXPECT_EQ(BoxTexts().back(), QStringLiteral("Update firmware successful"));
}

}  // namespace
