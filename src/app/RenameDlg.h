// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDialog>
#include <QString>

class CButtonST;
class QLabel;
class QLineEdit;

// Rename dialog (template 135): asks for a loop's new name. The box takes at
// most 30 UTF-16 units; OK, or Enter in the edit box, accepts a name that is
// not empty; Cancel and Escape close it without a name. Enter elsewhere does
// nothing.
class CRenameDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRenameDlg(QWidget* parent = nullptr);

    // The accepted name (empty until OK accepted one).
    QString GetName() const { return m_strName; }

    QLineEdit* m_editName = nullptr;   // 1009
    CButtonST* m_btnOK = nullptr;      // 1007
    CButtonST* m_btnCancel = nullptr;  // 1008

protected:
    bool OnInitDialog();
    void ConfirmRename();
    // Enter in the edit box confirms; any other Enter is swallowed.
    bool PreTranslateMessage(QObject* receiver, QEvent* event);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_wndPrompt = nullptr;     // 1019
    QString m_strName;
};
