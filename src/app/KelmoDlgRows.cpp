// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: the bank rows (the state's rows on the list), the selection
// and the catalogue scan's writes.
#include "app/KelmoDlg.h"

#include "ui/CListEx.h"
#include "app/ControlIds.h"
#include "library/BankPaths.h"

#include <QMenu>

void CKelmoDlg::ShowRow(int bank)
{
    // Only the name and duration columns are rewritten; the bank column keeps the number
    // InsertInitialRows gave it. Passing the bank makes the waveform reload if that bank is the
    // one shown.
    const CBankRow row = m_state.Row(bank);
    m_listBanks->SetItemText(bank, kNameColumn, row.name);
    m_listBanks->SetItemText(bank, kDurationColumn, row.duration);
    FollowSelectionWithWaveform(bank);
}

void CKelmoDlg::InsertInitialRows()
{
    // Rows are numbered from 0, one per bank, so row and bank index are the same.
    for (int bank = 0; bank < kBankCount; ++bank)
        m_listBanks->InsertItem(bank, QString::number(bank));
}

bool CKelmoDlg::StartScanBanksThread(const QString& root)
{
    return m_core->ScanBanks(root);
}

bool CKelmoDlg::IsRowItem(int item) const
{
    // An item of -1, or one at or past the row count, means the click landed below the rows.
    return item >= 0 && item < m_listBanks->GetItemCount();
}

void CKelmoDlg::OnClickBankList(int item)
{
    // A click below the rows keeps the selection. With -1, the waveform reloads only when the
    // selection differs from the bank it shows.
    if (IsRowItem(item))
        m_state.m_nSelectedBank = item;
    FollowSelectionWithWaveform(-1);
}

void CKelmoDlg::OnDblclkBankList(int item)
{
    if (!IsRowItem(item))
        return;
    m_state.m_nSelectedBank = item;
    FollowSelectionWithWaveform(-1);
    // A row with an empty name holds no loop, so a double click there selects it but plays
    // nothing.
    if (!m_state.Row(item).name.isEmpty())
        PlayBankAt(item);
}

// On a row the row is selected first; below the rows the selection stays.
void CKelmoDlg::OnRclickBankList(int item, QPoint globalPos)
{
    if (!IsRowItem(item)) {
        ShowBankListMenu(globalPos, false);
        return;
    }
    m_state.m_nSelectedBank = item;
    FollowSelectionWithWaveform(-1);
    ShowLoopMenu(globalPos);
}

void CKelmoDlg::ShowLoopMenu(QPoint globalPos)
{
    // The rename and delete entries appear only when the selected bank holds a loop.
    ShowBankListMenu(globalPos, m_state.HoldsLoop(m_state.m_nSelectedBank));
}

void CKelmoDlg::ShowBankListMenu(QPoint globalPos, bool loopEntries)
{
    // exec blocks until the menu closes. A dismissed menu returns null and runs nothing; a chosen
    // entry carries its command id in its data.
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("134"));
    if (loopEntries) {
        menu.addAction(QStringLiteral("Rename"))->setData(ID_LOOP_RENAME);
        menu.addAction(QStringLiteral("Delete"))->setData(ID_LOOP_DELETE);
        menu.addSeparator();
    }
    menu.addAction(QStringLiteral("Back up all loops..."))->setData(ID_BACKUP_ALL);
    menu.addAction(QStringLiteral("Restore from backup..."))->setData(ID_RESTORE_BACKUP);
    activateWindow();
    if (const QAction* chosen = menu.exec(globalPos))
        OnCommand(chosen->data().toInt());
}
