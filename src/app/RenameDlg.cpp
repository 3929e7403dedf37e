// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RenameDlg.h"

#include "library/LoopOps.h"
#include "ui/CButtonST.h"
#include "ui/DialogUnits.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/Resources.h"
#include "ui/WindowBackground.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

namespace {
// The dialog and its controls take these numbers as their ids; the dialog's object name is 135.
constexpr int IDD_RENAME = 135;
constexpr int IDC_RENAME_PROMPT = 1019;
constexpr int IDC_RENAME_EDIT = 1009;
constexpr int IDC_RENAME_OK = 1007;
constexpr int IDC_RENAME_CANCEL = 1008;

// Both the main Return key and the keypad Enter count.
bool IsEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
}  // namespace

CRenameDlg::CRenameDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD_RENAME));
    setWindowTitle(QStringLiteral("Rename"));
    setFont(DialogFont(8));
    // Sizes and places are dialog units of this dialog's own 8-point font, not the main window's
    // kMainDialogUnits.
    const DialogUnitScale units = DialogUnitsOf(font());
    setFixedSize(MapDialogSize(297, 80, units));
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_wndPrompt = PlaceControl(units, new QLabel(QStringLiteral("Please enter a new name:"), this), IDC_RENAME_PROMPT, 29, 15, 130, 8);
    m_editName = PlaceControl(units, new QLineEdit(this), IDC_RENAME_EDIT, 35, 30, 227, 12);
    // What the name file keeps: typing stops there instead of losing the rest.
    m_editName->setMaxLength(kMaxRenameUnits);
    m_btnOK = PlaceControl(units, new CButtonST(this), IDC_RENAME_OK, 181, 59, 46, 14);
    m_btnCancel = PlaceControl(units, new CButtonST(this), IDC_RENAME_CANCEL, 240, 59, 44, 14);
    // OK may refuse, through ConfirmRename, and keep the dialog open; Cancel always rejects.
    connect(m_btnOK, &QPushButton::clicked, this, &CRenameDlg::ConfirmRename);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Without this filter, Enter in the edit would reach keyPressEvent, which swallows it; here it
    // confirms instead.
    m_editName->installEventFilter(this);
    OnInitDialog();
}

bool CRenameDlg::OnInitDialog()
{
    QPalette palette = m_wndPrompt->palette();
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::HighlightedText));
    m_wndPrompt->setPalette(palette);
    m_wndPrompt->setAutoFillBackground(false);
    m_btnOK->SetBitmaps(IDB_OK);
    m_btnCancel->SetBitmaps(IDB_CANCEL);
    // Neither button is a default button: Enter is decided by the key filter.
    m_btnOK->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);
    m_editName->setFocus();
    return true;
}

void CRenameDlg::ConfirmRename()
{
    // The text is first cut by LimitRenameText; a name that comes out empty brings up a message
    // and leaves the dialog open. m_strName is set only when the dialog is accepted.
    const QString name = LimitRenameText(m_editName->text());
    if (name.isEmpty()) {
        ShowMessageBox(this, EmptyNameText());
        return;
    }
    m_strName = name;
    accept();
}

bool CRenameDlg::eventFilter(QObject* watched, QEvent* event)
{
    return PreTranslateMessage(watched, event) || QDialog::eventFilter(watched, event);
}

bool CRenameDlg::PreTranslateMessage(QObject* receiver, QEvent* event)
{
    // Only key presses in the edit are examined, and only Enter is consumed, after confirming.
    if (receiver != m_editName || event->type() != QEvent::KeyPress)
        return false;
    if (!IsEnter(static_cast<QKeyEvent*>(event)->key()))
        return false;
    ConfirmRename();
    return true;
}

// Keys the controls leave: Escape closes (QDialog's own), Enter does nothing.
void CRenameDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter anywhere but the edit, on a focused button for example, does nothing.
    if (IsEnter(event->key())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CRenameDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The attribute set in the constructor means nothing is erased first, so the background is
    // painted over the whole rect on every paint.
    PaintWindowBackground(painter, rect());
}
