#pragma once
#include <QDialog>

class CButtonST;
class CKelmoDlg;
class QComboBox;
class QLabel;
class QLineEdit;

// The import dialog (template 164): the file's path, Open, the gain list and
// Start. Start converts the file the edit box names into the main window's
// selected bank and shows the progress window until the run ends; the dialog
// stays open for another import.
class WavConverterDlg : public QDialog {
    Q_OBJECT
public:
    explicit WavConverterDlg(CKelmoDlg& mainDlg, QWidget* parent = nullptr);

    // Fills the edit box (a file dropped onto a bank row).
    void SetSourcePath(const QString& path);

    void OnOpen();
    void OnStart();

    CButtonST* m_btnOpen = nullptr;    // 1033
    CButtonST* m_btnStart = nullptr;   // 1034
    QLineEdit* m_editPath = nullptr;   // 1032
    QComboBox* m_comboGain = nullptr;  // 1037

protected:
    bool OnInitDialog();
    void paintEvent(QPaintEvent* event) override;

private:
    CKelmoDlg& m_mainDlg;
};

// The chooser's filters: all audio files first, then the four of the design.
QStringList ImportFileFilters();
