// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: changes made to the bank folders outside the window (another
// program, trellanctl) show in the rows. The bank watcher reports them; the
// core reads the changed banks again.
#include "app/KelmoDlg.h"

#include "library/BankWatcher.h"

void CKelmoDlg::WatchBanks(const QString& root)
{
    if (!m_pBankWatcher) {
        m_pBankWatcher = new CBankWatcher(this);
        connect(m_pBankWatcher, &CBankWatcher::BanksChanged, this, &CKelmoDlg::OnBanksChanged);
    }
    if (root != m_pBankWatcher->Root())
        m_pBankWatcher->Watch(root);
}

void CKelmoDlg::OnBanksChanged(const QString& root, const QList<int>& banks)
{
    m_core->RescanBanks(root, banks);
}
