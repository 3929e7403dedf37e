// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: what the keyboard does, the Tab order, and what screen readers
// read of the controls.
#include "app/KelmoDlg.h"

#include "app/ControlIds.h"
#include "library/Catalogue.h"
#include "ui/CButtonST.h"
#include "ui/CListEx.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"

#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

namespace {
enum class KeyScope {
    Window,   // anywhere in the window
    List,     // while the bank list has the focus
};


struct AccessibleText {
    const char* name;
    const char* description;
};
} // namespace

// The window's keys. Enter and Escape are swallowed by PreTranslateMessage.
bool CKelmoDlg::OnKeyDown(QWidget* receiver, const QKeyEvent& key)
{
    struct KeyBinding {
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyScope scope;
        void (CKelmoDlg::*handler)();
    };
    static const KeyBinding kKeyBindings[] = {
        {Qt::Key_I, Qt::ControlModifier, KeyScope::Window, &CKelmoDlg::OnImport},
        {Qt::Key_E, Qt::ControlModifier, KeyScope::Window, &CKelmoDlg::OnExport},
        {Qt::Key_Space, Qt::NoModifier, KeyScope::List, &CKelmoDlg::OnPlay},
        {Qt::Key_F2, Qt::NoModifier, KeyScope::List, &CKelmoDlg::RenameSelectedLoop},
        {Qt::Key_Delete, Qt::NoModifier, KeyScope::List, &CKelmoDlg::DeleteSelectedLoop},
        {Qt::Key_Menu, Qt::NoModifier, KeyScope::List, &CKelmoDlg::ShowSelectedRowMenu},
        {Qt::Key_F10, Qt::ShiftModifier, KeyScope::List, &CKelmoDlg::ShowSelectedRowMenu},
    };
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool inList = receiver == m_listBanks || receiver == m_listBanks->viewport();
    for (const KeyBinding& binding : kKeyBindings) {
        if (binding.key != key.key() || binding.modifiers != modifiers)
            continue;
        if (binding.scope == KeyScope::List && !inList)
            return false;
        (this->*binding.handler)();
        return true;
    }
    return false;
}

// Rename and delete act on a selected row with a loop, as the entries of the
// row's menu do.
void CKelmoDlg::RenameSelectedLoop()
{
    if (m_state.HoldsLoop(m_state.m_nSelectedBank))
        OnRename();
}

void CKelmoDlg::DeleteSelectedLoop()
{
    if (m_state.HoldsLoop(m_state.m_nSelectedBank))
        OnDelete();
}

// The menu a right-click opens: at the selected row, or at the top of the
// list (the menu of the area below the rows) when no row is selected.
void CKelmoDlg::ShowSelectedRowMenu()
{
    const int bank = m_state.m_nSelectedBank;
    QWidget* rows = m_listBanks->viewport();
    if (!IsRowItem(bank)) {
        ShowBankListMenu(rows->mapToGlobal(QPoint(rows->width() / 2, 0)), false);
        return;
    }
    const QRect row = m_listBanks->visualRect(m_listBanks->model()->index(bank, kNameColumn));
    ShowLoopMenu(rows->mapToGlobal(row.center()));
}

// Tab goes list, play, stop, mute, volume, position, import, export, update;
// every control has a name (and a description where it helps) for screen readers.
void CKelmoDlg::SetUpKeyboardAccess()
{
    const std::pair<QWidget*, AccessibleText> controls[] = {
        {m_listBanks, {"Banks", "The pedal's loop banks: bank, name and duration. Space plays, F2 renames, "
                                "Delete deletes, the menu key opens the loop menu."}},
        {m_btnPlay, {"Play", "Plays or pauses the selected bank's loop."}},
        {m_btnStop, {"Stop", "Stops the preview."}},
        {m_btnMute, {"Mute", "Mutes or unmutes the preview."}},
        {m_sliderVolume, {"Volume", "The preview's volume."}},
        {m_sliderPosition, {"Position", "The position in the loop; moving it seeks."}},
        {m_btnImport, {"Import", "Imports an audio file into the selected bank (Ctrl+I)."}},
        {m_btnExport, {"Export", "Saves the selected bank's loop as a WAV file (Ctrl+E)."}},
        {m_btnUpdate, {"Update firmware", "Updates the pedal's firmware from a file."}},
    };
    QWidget* previous = nullptr;
    for (const auto& [control, text] : controls) {
        control->setAccessibleName(QString::fromUtf8(text.name));
        control->setAccessibleDescription(QString::fromUtf8(text.description));
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
    m_progressUpdate->setAccessibleName(QStringLiteral("Firmware update progress"));
    m_wndTimeText->setAccessibleDescription(QStringLiteral("Position in the loop"));
    m_sliderVolume->SetLineStep(1);
    m_sliderVolume->SetPageStep(10);
    m_sliderPosition->SetLineStep(1000);
    m_sliderPosition->SetPageStep(10000);
}

// The play button names what it does next; its description says what the
// preview does now, which screen readers hear as it changes.
void CKelmoDlg::ShowPreviewState(bool playing)
{
    m_btnPlay->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    QString state = QStringLiteral("Stopped");
    if (playing)
        state = QStringLiteral("Playing bank %1").arg(m_state.m_nSelectedBank);
    else if (m_previewState.m_nPlayState == 1)
        state = QStringLiteral("Paused");
    m_btnPlay->setAccessibleDescription(state);
}

// While the thumb is dragged the time text follows it.
void CKelmoDlg::ShowDraggedPosition(int milliseconds)
{
    m_wndTimeText->setText(FormatDuration(milliseconds / 1000));
}
