// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of every window shows whole: each label's, button's and list
// entry's text, measured with its own font, against the room its control
// gives it, at the default application font and at a 14 pt one.
#include "app/CWaitDlg.h"
#include "app/RenameDlg.h"
#include "app/WavConverterDlg.h"
#include "library/BankPaths.h"
#include "link/FirmwareUpdate.h"
#include "support/WindowTest.h"
#include "ui/CButtonST.h"
#include "ui/DialogUnits.h"
#include "ui/Fonts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <climits>
#include <functional>
#include <memory>
#include <tuple>

namespace {

// A loop name as long as the name file keeps, in ordinary words.
const QString kLongLoopName = QStringLiteral("Sunday Morning Bass Groove Tk2");

// Why the text of `text` does not fit in `room` with `font`; empty when it does.
QString Overflow(const QString& what, const QString& text, const QFont& font, const QRect& room, bool wrap)
{
    // Measures inside a rectangle of the room's width but nearly unlimited height, so with
    // wrapping the text breaks at the room's width and the height it then needs is compared.
    // Example: a wrapped label needing three 15 px lines needs 45 px down and fails in a 30 px
    // high room.
    const QFontMetrics metrics(font);
    const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2),
                                              wrap ? int(Qt::TextWordWrap) : 0, text);
    // Fits in both directions: the empty string is removed later by ClippedTexts.
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(what, text)
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// Collects one message per clipped text among the window's visible children: labels, combo box
// entries and plain buttons, each checked its own way.
QStringList ClippedTexts(const QWidget& window)
{
    QStringList clipped;
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        // Hidden children are skipped, such as a step label that is not shown in this state.
        if (!child->isVisibleTo(&window))
            continue;
        const QString what = QStringLiteral("%1 %2").arg(child->metaObject()->className(), child->objectName());
        if (const auto* label = qobject_cast<const QLabel*>(child); label && !label->text().isEmpty()) {
            // The label's margin is taken off each side of its contents rectangle before
            // measuring.
            const int margin = label->margin();
            clipped << Overflow(what, label->text(), label->font(),
                                label->contentsRect().adjusted(margin, margin, -margin, -margin), label->wordWrap());
        } else if (const auto* combo = qobject_cast<const QComboBox*>(child)) {
            // The style's edit-field rectangle is the room every entry gets, measured without
            // wrapping.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            for (int i = 0; i < combo->count(); ++i)
                clipped << Overflow(what, combo->itemText(i), combo->font(), field, false);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(child);
                   button && !qobject_cast<const CButtonST*>(child) && !button->text().isEmpty()) {
            if (button->sizeHint().width() > button->width())
                clipped << QStringLiteral("%1 \"%2\": needs %3 px across, has %4")
                               .arg(what, button->text())
                               .arg(button->sizeHint().width())
                               .arg(button->width());
        }
    }
    // Drops the empty results of texts that fit, so an empty list means nothing was clipped.
    clipped.removeAll(QString());
    return clipped;
}

// The parameter is 0 for the default application font, otherwise a point size for it.
class WindowTextTest : public CWindowTestBase<::testing::TestWithParam<int>> {
protected:
    void SetUp() override
    {
        CWindowTestBase::SetUp();
        // Saved before any change so TearDown can restore it for later tests.
        m_defaultFont = QApplication::font();
        if (GetParam() != 0) {
            QFont font = m_defaultFont;
            font.setPointSize(GetParam());
            QApplication::setFont(font);
        }
    }
    void TearDown() override
    {
        CWindowTestBase::TearDown();
        // Restored after the base tear-down, so every window closed there keeps the test's font.
        QApplication::setFont(m_defaultFont);
    }

    QFont m_defaultFont;
};

// Keeps a screenshot of `window` in window-text-artifacts/ of the test's
// working folder (its build folder under ctest), so a cut text can be seen.
void KeepScreenshot(QWidget& window, const QString& name)
{
    // The current working folder.
    QDir here;
    const QString folder = QStringLiteral("window-text-artifacts");
    ASSERT_TRUE(here.mkpath(folder));
    QString file = name;
    // Each run of other characters becomes one dash, e.g. "rename dialog 14 pt" gives
    // "rename-dialog-14-pt".
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    EXPECT_TRUE(window.grab().save(here.filePath(folder + u'/' + file + QStringLiteral(".png"))));
}

struct WindowCase {
    const char* name;
    // Builds the window in the state that shows its longest texts.
    std::function<QWidget*(std::unique_ptr<QWidget>&)> build;
};

TEST_P(WindowTextTest, EveryTextShowsWhole)
{
    OpenWindow();
    CKelmoDlg& dlg = *m_dlg;
    // The import dialogs get a connection check that reports no connection and a start callback
    // that does nothing.
    const auto noConnection = [] { return false; };
    const auto noStart = [](const ImportRequest&, const QStringList&) {};
    const WindowCase cases[] = {
        {"main window without a pedal",
         [&](std::unique_ptr<QWidget>&) -> QWidget* {
             // Values meant to give the widest texts these labels show.
             FindControl<QLabel>(dlg, IDC_STATUS_TEXT)->setText(QStringLiteral("Firmware Version: 255.255.255"));
             FindControl<QLabel>(dlg, IDC_TIME_TEXT)->setText(QStringLiteral("00:59:59"));
             FindControl<QLabel>(dlg, QStringLiteral("updateStep"))->setText(CFirmwareUpdate::PreparingText());
             // Shown by hand so ClippedTexts, which skips hidden children, measures it.
             FindControl<QLabel>(dlg, QStringLiteral("updateStep"))->show();
             // Without a pedal the demo's hint shows as well.
             EXPECT_TRUE(FindControl<QLabel>(dlg, QStringLiteral("demoHint"))->isVisibleTo(&dlg));
             return &dlg;
         }},
        {"import dialog, one file into a bank with a loop",
         [&](std::unique_ptr<QWidget>& owned) -> QWidget* {
             auto* converter = new WavConverterDlg(noConnection, noStart);
             // The test owns the dialog, so it is deleted when the case ends; the main window
             // belongs to the fixture and is not.
             owned.reset(converter);
             // kBankCount empty names; only bank 10, the target, holds the long name.
             QStringList names(kBankCount);
             names[10] = kLongLoopName;
             converter->SetTargetBank(10, names);
             converter->SetSourcePath(QStringLiteral("/home/me/Music/take.wav"));
             converter->m_comboGain->setCurrentText(MatchLoudnessText());
             return converter;
         }},
        {"import dialog, several files",
         [&](std::unique_ptr<QWidget>& owned) -> QWidget* {
             auto* converter = new WavConverterDlg(noConnection, noStart);
             owned.reset(converter);
             converter->SetTargetBank(8, QStringList(kBankCount));
             converter->SetSourcePaths({QStringLiteral("/a.wav"), QStringLiteral("/b.wav"), QStringLiteral("/c.wav")});
             return converter;
         }},
        {"progress window, last file of several, with Cancel",
         [&](std::unique_ptr<QWidget>& owned) -> QWidget* {
             auto* wait = new CWaitDlg;
             owned.reset(wait);
             wait->PrepareRun();
             // Both arguments are 11, so this is the last file of several, as the case name says.
             wait->BeginFile(11, 11);
             wait->OfferCancel(true);
             wait->SetConvertProgress(100);
             wait->SetFormatRange(7);
             wait->SetFormatStep(7);
             return wait;
         }},
        {"rename dialog",
         [&](std::unique_ptr<QWidget>& owned) -> QWidget* {
             owned = std::make_unique<CRenameDlg>();
             return owned.get();
         }},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared in the loop, so each case's own window is deleted before the next case builds
        // one.
        std::unique_ptr<QWidget> owned;
        QWidget* window = c.build(owned);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QStringList clipped = ClippedTexts(*window);
        // The failure message lists every clipped text, one per line.
        EXPECT_TRUE(clipped.isEmpty()) << clipped.join(u'\n').toStdString();
        const QString font = GetParam() == 0 ? QStringLiteral("default font") : QStringLiteral("%1 pt").arg(GetParam());
        KeepScreenshot(*window, QString::fromUtf8(c.name) + u' ' + font);
        // Hidden so the next window is measured and grabbed on its own.
        window->hide();
    }
}

// The dialogs' units follow their font where it is wider than the design's
// and never shrink below it.
TEST(DialogUnits, FollowAWiderFontAndNeverShrink)
{
    // Ensures an application exists before fonts are measured.
    TestApp();
    const DialogUnitScale& design = kSmallDialogUnits;
    for (const int points : {4, 8, 20}) {
        SCOPED_TRACE(points);
        const DialogUnitScale units = DialogUnitsOf(DialogFont(points));
        // Compared as fractions, across and down.
        EXPECT_GE(units.xNum * design.xDen, design.xNum * units.xDen);
        EXPECT_GE(units.yNum * design.yDen, design.yNum * units.yDen);
    }
    // At 4 pt the font is narrower than the design's, so the units must equal the design exactly,
    // never less.
    const DialogUnitScale small = DialogUnitsOf(DialogFont(4));
    EXPECT_EQ(std::tie(small.xNum, small.xDen, small.yNum, small.yDen),
              std::tie(design.xNum, design.xDen, design.yNum, design.yDen));
    // A quarter of the large font's average character across, an eighth of its height down.
    const QFont large = DialogFont(20);
    const QFontMetrics metrics(large);
    const int average =
        (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    const DialogUnitScale big = DialogUnitsOf(large);
    EXPECT_EQ(std::make_tuple(big.xNum, big.xDen, big.yNum, big.yDen), std::make_tuple(average, 4, metrics.height(), 8));
}

// Runs every TEST_P once at the default font and once at 14 pt.
INSTANTIATE_TEST_SUITE_P(Fonts, WindowTextTest, ::testing::Values(0, 14),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // Gives the instances the names "DefaultFont" and "Font14pt".
                             return info.param == 0 ? std::string("DefaultFont") : "Font" + std::to_string(info.param) + "pt";
                         });

}  // namespace
