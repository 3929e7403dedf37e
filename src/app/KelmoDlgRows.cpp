// Main window: the bank rows, the selection and the catalogue scan's writes.
#include "KelmoDlg.h"

#include "BankPaths.h"
#include "CListEx.h"
#include "ControlIds.h"

#include <QMenu>

namespace {
constexpr int kNameColumn = 1;
constexpr int kDurationColumn = 2;
}  // namespace

// Writes the scan's rows into the list on the GUI thread.
class CKelmoDlg::CBankRowSink : public IBankRowSink {
public:
    explicit CBankRowSink(CKelmoDlg& dlg) : m_dlg(dlg) {}

    void SetBankRow(int bank, const QString& name, const QString& duration) override
    {
        m_dlg.RunOnWindow([&] {
            m_dlg.m_listBanks->SetItemText(bank, kNameColumn, name);
            m_dlg.m_listBanks->SetItemText(bank, kDurationColumn, duration);
        });
    }

private:
    CKelmoDlg& m_dlg;
};

void CKelmoDlg::InsertInitialRows()
{
    for (int bank = 0; bank < kBankCount; ++bank)
        m_listBanks->InsertItem(bank, QString::number(bank));
}

bool CKelmoDlg::StartScanBanksThread(const QString& root)
{
    return StartWorker([this, root](std::stop_token) { ScanBanksThread(root); });
}

void CKelmoDlg::ScanBanksThread(const QString& root)
{
    CBankRowSink rows(*this);
    ScanBanks(root, m_mapDurations, rows);
}

bool CKelmoDlg::IsRowItem(int item) const
{
    return item >= 0 && item < m_listBanks->GetItemCount();
}

void CKelmoDlg::OnClickBankList(int item)
{
    if (IsRowItem(item))
        m_nSelectedBank = item;
}

void CKelmoDlg::OnDblclkBankList(int item)
{
    if (!IsRowItem(item))
        return;
    m_nSelectedBank = item;
    // Previewing a row whose Name cell is not empty comes with the preview feature.
}

void CKelmoDlg::OnRclickBankList(int item, QPoint globalPos)
{
    if (!IsRowItem(item))
        return;
    m_nSelectedBank = item;
    const bool holdsLoop = !m_listBanks->GetItemText(item, kNameColumn).isEmpty() ||
                           !m_listBanks->GetItemText(item, kDurationColumn).isEmpty();
    if (holdsLoop)
        ShowLoopMenu(globalPos);
}

// Menu 134: "Rename" and "Delete" for the selected row's loop.
void CKelmoDlg::ShowLoopMenu(QPoint globalPos)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("134"));
    menu.addAction(QStringLiteral("Rename"))->setData(ID_LOOP_RENAME);
    menu.addAction(QStringLiteral("Delete"))->setData(ID_LOOP_DELETE);
    activateWindow();
    if (const QAction* chosen = menu.exec(globalPos))
        OnCommand(chosen->data().toInt());
}
