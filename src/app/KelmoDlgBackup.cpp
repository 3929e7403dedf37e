// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: backup and restore of every loop, from the list's menu. The
// core chooses, runs and tells; the window shows its progress.
#include "app/KelmoDlg.h"

void CKelmoDlg::OnBackupAll()
{
    m_core->Backup();
}

void CKelmoDlg::OnRestoreBackup()
{
    m_core->Restore();
}
