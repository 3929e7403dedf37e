// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CWaitDlg.h"

#include "app/DialogLook.h"
#include "ui/DialogUnits.h"
#include "ui/Fonts.h"
#include "ui/WindowBackground.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace {
// Set as the dialog's object name in the constructor.
constexpr int IDD_WAIT = 158;
constexpr int IDCANCEL_BUTTON = 2;
// Width and height in dialog units. The constructor turns them into pixels through the scale of
// its font.
constexpr int kWidth = 309;
constexpr int kHeight = 49;
constexpr int kFileTextHeight = 12;   // the extra room of a run of several files
constexpr int kCancelRowHeight = 18;  // the extra room of the Cancel button, the file count beside it

// Places a label at dialog-unit coordinates and gives it the shared dialog text look.
QLabel* AddText(QWidget* parent, const DialogUnitScale& units, int id, const QString& text, int x, int y, int w,
                int h)
{
    auto* label = PlaceControl(units, new QLabel(text, parent), id, x, y, w, h);
    SetDialogTextLook(label);
    return label;
}

// Each new bar starts at 0 of a 0..100 range with its built-in percentage text hidden, since a
// label beside it shows the value.
QProgressBar* AddBar(QWidget* parent, const DialogUnitScale& units, int id, int x, int y, int w, int h)
{
    auto* bar = PlaceControl(units, new QProgressBar(parent), id, x, y, w, h);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

bool IsEnter(const QKeyEvent* key)
{
    // Covers both the main Return key and the keypad Enter.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

bool IsEnterOrEscape(const QKeyEvent* key)
{
    return IsEnter(key) || key->key() == Qt::Key_Escape;
}
}  // namespace

CWaitDlg::CWaitDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QString::number(IDD_WAIT));
    // Must come before DialogUnitsOf(font()), since the pixel size of every control and of all
    // three window sizes follows from this font.
    setFont(DialogFont(8));
    const DialogUnitScale units = DialogUnitsOf(font());
    m_sizeOneFile = MapDialogSize(kWidth, kHeight, units);
    m_sizeSeveralFiles = MapDialogSize(kWidth, kHeight + kFileTextHeight, units);
    m_sizeWithCancel = MapDialogSize(kWidth, kHeight + kCancelRowHeight, units);
    setFixedSize(m_sizeOneFile);
    setModal(true);
    // The bitmap covers the client area: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_convertCaption = AddText(this, units, 1024, QString(), 7, 11, 30, 8);
    m_convertBar = AddBar(this, units, 1006, 39, 8, 227, 14);
    m_convertText = AddText(this, units, 1022, QString(), 269, 11, 31, 8);
    m_formatCaption = AddText(this, units, 1025, QString(), 9, 30, 26, 8);
    m_formatBar = AddBar(this, units, 1021, 39, 25, 227, 14);
    m_formatText = AddText(this, units, 1023, QString(), 269, 30, 31, 8);
    m_fileText = AddText(this, units, 1040, QString(), 39, 45, 205, 8);
    m_fileText->setObjectName(QStringLiteral("fileCount"));
    m_fileText->hide();
    // Enter never presses it: only a click, Space or Escape cancels.
    m_btnCancel = PlaceControl(units, new QPushButton(QStringLiteral("Cancel"), this), IDCANCEL_BUTTON, 250, 46, 50, 14);
    m_btnCancel->setAccessibleName(QStringLiteral("Cancel"));
    m_btnCancel->setAccessibleDescription(QStringLiteral("Stops the work at its next safe point"));
    // Without this a focused push button would become the default and Enter could press it.
    m_btnCancel->setAutoDefault(false);
    m_btnCancel->hide();
    connect(m_btnCancel, &QPushButton::clicked, this, &CWaitDlg::OnCancel);
    SetCaptions(QStringLiteral("Convert:"), QStringLiteral("Format:"));
}

void CWaitDlg::PrepareRun()
{
    // Clears a close request left over from the last run, which would otherwise make RunModal
    // return at once.
    m_bCloseRequested = false;
    m_fileText->hide();
    m_fileText->clear();
    m_btnCancel->hide();
    // Called after hiding the file count and the button, so the window shrinks back to the
    // one-file size.
    FitSize();
    SetCaptions(QStringLiteral("Convert:"), QStringLiteral("Format:"));
    ResetBars();
}

void CWaitDlg::SetCaptions(const QString& first, const QString& second)
{
    m_convertCaption->setText(first);
    m_formatCaption->setText(second);
}

void CWaitDlg::SetCopyProgress(bool checking, int filesDone, int filesTotal, qint64 bytesDone, qint64 bytesTotal)
{
    SetCaptions(checking ? QStringLiteral("Check:") : QStringLiteral("Copy:"), QStringLiteral("Files:"));
    // Worked in qint64 before dividing, e.g. 512 of 2048 bytes gives 25. A total of zero shows 0
    // instead of dividing by zero.
    SetConvertProgress(bytesTotal > 0 ? int(bytesDone * 100 / bytesTotal) : 0);
    m_formatBar->setRange(0, filesTotal);
    m_formatBar->setValue(filesDone);
    // For example "3/10" beside a bar whose range is 0..10.
    m_formatText->setText(QStringLiteral("%1/%2").arg(filesDone).arg(filesTotal));
}

QString CWaitDlg::FileCountText(int index, int count)
{
    return QStringLiteral("file %1 of %2").arg(index).arg(count);
}

void CWaitDlg::BeginFile(int index, int count)
{
    ResetBars();
    m_fileText->setText(FileCountText(index, count));
    // Resizes only the first time the count appears, not for every file.
    if (m_fileText->isHidden()) {
        m_fileText->show();
        FitSize();
    }
}

void CWaitDlg::OfferCancel(bool offered)
{
    // Re-enabled on every call, so a cancel that was already asked for can be offered again.
    m_btnCancel->setEnabled(true);
    m_btnCancel->setVisible(offered);
    FitSize();
}

bool CWaitDlg::IsCancelOffered() const
{
    // Uses isHidden, not isVisible, so the answer is right before the window is shown. After one
    // click the button is disabled and this returns false until OfferCancel.
    return !m_btnCancel->isHidden() && m_btnCancel->isEnabled();
}

// Asked once: the button stays disabled until the run is over.
void CWaitDlg::OnCancel()
{
    if (!IsCancelOffered())
        return;
    m_btnCancel->setEnabled(false);
    emit CancelRequested();
}

void CWaitDlg::FitSize()
{
    // The Cancel size wins over the file-count size because the count sits beside the button on
    // the same row.
    if (!m_btnCancel->isHidden())
        setFixedSize(m_sizeWithCancel);
    else
        setFixedSize(m_fileText->isHidden() ? m_sizeOneFile : m_sizeSeveralFiles);
}

void CWaitDlg::ResetBars()
{
    // The Format range goes back to 0..100, but m_nFormatSteps keeps the value SetFormatStep
    // writes until SetFormatRange is called again.
    m_convertBar->setRange(0, 100);
    m_convertBar->setValue(0);
    m_formatBar->setRange(0, 100);
    m_formatBar->setValue(0);
    m_convertText->clear();
    m_formatText->clear();
}

void CWaitDlg::RunModal()
{
    // Without this check, a RequestClose that came before the window was shown would leave exec()
    // waiting with nothing left to close it.
    if (m_bCloseRequested)
        return;
    exec();
}

void CWaitDlg::RequestClose()
{
    m_bCloseRequested = true;
    // When the window is not shown yet, only the flag is set, and RunModal then returns at once.
    if (isVisible())
        reject();
}

void CWaitDlg::SetConvertProgress(int percent)
{
    m_convertBar->setValue(percent);
    // For example 42 shows "42%".
    m_convertText->setText(QString::asprintf("%d%%", percent));
}

void CWaitDlg::SetFormatRange(int steps)
{
    m_nFormatSteps = steps;
    m_formatBar->setRange(0, steps);
}

void CWaitDlg::SetFormatStep(int step)
{
    m_formatBar->setValue(step);
    // Writes the step and the total with a backslash between them, e.g. "3\12".
    m_formatText->setText(QString::asprintf("%d\\%d", step, m_nFormatSteps));
}

bool CWaitDlg::event(QEvent* event)
{
    // Enter and Escape come here as key presses, before any shortcut or default button.
    if (event->type() == QEvent::ShortcutOverride && IsEnterOrEscape(static_cast<QKeyEvent*>(event))) {
        // Accepting the override stops Qt from handling the key as a shortcut or default-button
        // press, so keyPressEvent receives it instead.
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

// Enter never closes the window; Escape cancels when a Cancel is offered.
void CWaitDlg::keyPressEvent(QKeyEvent* event)
{
    if (IsEnterOrEscape(event)) {
        event->accept();
        // Auto-repeat is skipped, so holding Escape asks only once. A key that reaches here is
        // never passed on, so QDialog's own Escape handling never closes the window.
        if (!IsEnter(event) && !event->isAutoRepeat())
            OnCancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CWaitDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is painted over the whole rect, which is why the constructor sets the
    // opaque-paint attribute. The labels draw over it without filling their own background.
    PaintWindowBackground(painter, rect());
}
