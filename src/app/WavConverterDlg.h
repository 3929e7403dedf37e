// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "import/ImportJob.h"

#include <QDialog>
#include <functional>

class CButtonST;
class QComboBox;
class QLabel;
class QLineEdit;

// The import dialog (template 164): the file's path, Open, the gain list and
// Start. Start hands the import request of the file(s) the edit box names to
// its owner, which runs it; the dialog stays open for another import. Several
// files stand in the edit box each in quotation marks ("a.wav" "b.mp3").
class WavConverterDlg : public QDialog {
    Q_OBJECT
public:
    // The request (the first file as its source) and every file named, in order.
    using StartHandler = std::function<void(const ImportRequest&, const QStringList&)>;
    // `isConnected` guards the Open button; `onStart` receives each request
    // Start makes (source, gain or loudness target, loop name filled in).
    WavConverterDlg(std::function<bool()> isConnected, StartHandler onStart, QWidget* parent = nullptr);

    // The bank the import goes into, and the loop names of the banks (empty
    // for a bank without a loop): the dialog names the bank, and the loop a
    // single file replaces.
    void SetTargetBank(int bank, const QStringList& loopNames);

    // Fills the edit box (a file dropped onto a bank row).
    void SetSourcePath(const QString& path);
    // Fills the edit box with several files, each in quotation marks.
    void SetSourcePaths(const QStringList& paths);
    // The files the edit box names (absolute): one plain path, or each quoted one.
    QStringList SourcePaths() const;
    // The request of the dialog's fields: the edit box's first file, the gain
    // chosen ("Match loudness": the last loudness target set) and the loop
    // name the file gives.
    ImportRequest Request() const;

    void OnOpen();
    void OnStart();

    CButtonST* m_btnOpen = nullptr;    // 1033
    CButtonST* m_btnStart = nullptr;   // 1034
    QLineEdit* m_editPath = nullptr;   // 1032
    QComboBox* m_comboGain = nullptr;  // 1037
    QLabel* m_wndTarget = nullptr;     // the bank(s) imported into

protected:
    bool OnInitDialog();
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowTarget();

    std::function<bool()> m_isConnected;
    int m_nTargetBank = -1;
    QStringList m_aLoopNames;
    StartHandler m_onStart;
};

// Where `fileCount` files starting at `bank` go: "Imports into bank 3",
// "Imports into bank 3, replacing 'Song'" (the bank's loop, `loopName`),
// "Imports into banks 3 to 5".
QString ImportTargetText(int bank, int fileCount, const QString& loopName);

// The gain list's first entry.
QString MatchLoudnessText();

// The chooser's filters: all audio files first, then the four of the design.
QStringList ImportFileFilters();
