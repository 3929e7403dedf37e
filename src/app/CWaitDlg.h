// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The import's progress window (template 158): no title bar, the Convert bar
// in percent and the Format bar in steps of m_nFormatSteps. Enter does not
// close it; the run closes it with RequestClose, also when that comes before
// the window is shown. A run of several files shows "file i of N" under the
// bars. Work that can stop part-way offers "Cancel" below the bars: the
// button or Escape asks once (CancelRequested); Escape does nothing otherwise.
class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWaitDlg(QWidget* parent = nullptr);

    // A new import: both bars at 0, both texts empty, the Format bar 0..100,
    // no close request pending.
    void PrepareRun();
    // Shows the window modally until RequestClose; returns at once when the
    // close request came first.
    void RunModal();
    void RequestClose();

    // File `index` (1..count) of several starts: both bars back at 0 and
    // "file i of N" shown.
    void BeginFile(int index, int count);
    static QString FileCountText(int index, int count);

    void SetConvertProgress(int percent);
    void SetFormatRange(int steps);   // the bar's range 0..steps and m_nFormatSteps
    void SetFormatStep(int step);

    // A backup or a restore: the first bar counts the bytes copied ("Copy:",
    // or "Check:" while a backup is checked) in percent, the second the files.
    // PrepareRun gives the bars their import captions back.
    void SetCopyProgress(bool checking, int filesDone, int filesTotal, qint64 bytesDone, qint64 bytesTotal);

    // The run can be cancelled: "Cancel" shows, enabled. PrepareRun takes it away.
    void OfferCancel(bool offered);
    bool IsCancelOffered() const;

    int m_nFormatSteps = 0;
    QProgressBar* m_convertBar = nullptr;   // 1006
    QProgressBar* m_formatBar = nullptr;    // 1021
    QLabel* m_convertText = nullptr;        // 1022
    QLabel* m_formatText = nullptr;         // 1023
    QLabel* m_fileText = nullptr;           // "file i of N", hidden for one file
    QLabel* m_convertCaption = nullptr;     // 1024
    QLabel* m_formatCaption = nullptr;      // 1025

signals:
    // "Cancel" (or Escape) was chosen; the run stops at its next safe point.
    void CancelRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void ResetBars();
    void SetCaptions(const QString& first, const QString& second);
    void OnCancel();
    // The size for the file count and the Cancel button shown.
    void FitSize();

    bool m_bCloseRequested = false;
    QSize m_sizeOneFile;        // in the dialog units of its font
    QSize m_sizeSeveralFiles;   // with room for "file i of N"
    QSize m_sizeWithCancel;     // with room for the Cancel button (and the file count beside it)
    QPushButton* m_btnCancel = nullptr;
};
