// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: rename, delete and export of the selected bank's loop, the
// core's flows; the window answers their questions (KelmoDlgFrontEnd.cpp).
#include "app/KelmoDlg.h"

void CKelmoDlg::OnRename()
{
    m_core->Rename(m_state.m_nSelectedBank);
}

void CKelmoDlg::OnDelete()
{
    m_core->Delete(m_state.m_nSelectedBank);
}

void CKelmoDlg::OnExport()
{
    m_core->Export(m_state.m_nSelectedBank);
}
