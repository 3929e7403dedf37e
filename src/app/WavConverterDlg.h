// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "core/TrellanCore.h"
#include "import/ImportJob.h"

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

class CButtonST;
class CImportSource;
class CWaveformCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
enum class EWaveMark;

// The import dialog (template 164): the file's path, Open, the gain list and
// Start. Start hands the import request of the file(s) the edit box names to
// its owner, which runs it; the dialog stays open for another import. Several
// files stand in the edit box each in quotation marks ("a.wav" "b.mp3").
//
// Below them: the chosen file's waveform (decoded on a worker by the source
// decoder) with the part the import takes between two marks, which the mouse
// and the keys move, each to a zero crossing; the length of that part and
// what is cut at either end; the seam's verdict; "Trim silence" and "Smooth
// the seam". The request carries the marks and the crossfade.
class WavConverterDlg : public QDialog {
    Q_OBJECT
public:
    // The request (the first file as its source) and every file named, in order.
    using StartHandler = std::function<void(const ImportRequest&, const QStringList&)>;
    // Decodes a file for the waveform (CTrellanCore::DecodeImportSource).
    using SourceDecoder =
        std::function<bool(const QString& path, std::stop_token stop, CTrellanCore::ImportSourceHandler done)>;
    // `isConnected` guards the Open button; `onStart` receives each request
    // Start makes (source, gain or loudness target, loop name filled in).
    WavConverterDlg(std::function<bool()> isConnected, StartHandler onStart, QWidget* parent = nullptr);
    ~WavConverterDlg() override;

    // Without a decoder no waveform shows and the import trims by itself.
    void SetSourceDecoder(SourceDecoder decoder);

    // The bank the import goes into, and the loop names of the banks (empty
    // for a bank without a loop): the dialog names the bank, and the loops
    // the import replaces.
    void SetTargetBank(int bank, const QStringList& loopNames);

    // Fills the edit box (a file dropped onto a bank row).
    void SetSourcePath(const QString& path);
    // Fills the edit box with several files, each in quotation marks.
    void SetSourcePaths(const QStringList& paths);
    // The files the edit box names (absolute): one plain path, or each quoted one.
    QStringList SourcePaths() const;
    // The request of the dialog's fields: the edit box's first file, the gain
    // chosen ("Match loudness": the last loudness target set), the loop name
    // the file gives, the part of it to take, and the file as decoded for
    // the waveform, which the import takes instead of decoding it again
    // when it may.
    ImportRequest Request() const;

    // The decoded file the waveform shows (null while there is none), and
    // the marks on it.
    const CImportSource* Source() const { return m_source.get(); }
    std::int64_t StartMark() const { return m_nStartMark; }
    std::int64_t EndMark() const { return m_nEndMark; }

    void OnOpen();
    void OnStart();

    CButtonST* m_btnOpen = nullptr;    // 1033
    CButtonST* m_btnStart = nullptr;   // 1034
    QLineEdit* m_editPath = nullptr;   // 1032
    QComboBox* m_comboGain = nullptr;  // 1037
    QLabel* m_wndTarget = nullptr;     // the bank(s) imported into
    CWaveformCtrl* m_wndWaveform = nullptr;
    QLabel* m_wndPart = nullptr;       // the part's length and what is cut
    QLabel* m_wndSeam = nullptr;       // the seam's verdict
    QCheckBox* m_checkTrim = nullptr;
    QCheckBox* m_checkSmooth = nullptr;

protected:
    bool OnInitDialog();
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowTarget();
    void OnSourceTextChanged();
    void DecodeSource();
    void OnSourceDecoded(std::shared_ptr<CImportSource> source, const CResult& result);
    void ForgetSource(const QString& why);
    // What the line under the empty waveform says (several files).
    QString NoWaveformText() const;
    // The decoded file is the one Start would import.
    bool SourceIsCurrent() const;
    void OnTrimToggled(bool on);
    void OnMarkRequested(EWaveMark mark, std::int64_t sample, int direction);
    // The marks made the part the import takes; the waveform and the lines show it.
    void ShowPart();

    std::function<bool()> m_isConnected;
    int m_nTargetBank = -1;
    QStringList m_aLoopNames;
    StartHandler m_onStart;
    SourceDecoder m_decodeSource;
    QTimer m_decodeTimer;              // typing settles before a decode starts
    std::stop_source m_decodeStop;     // the running decode's
    QString m_strDecoding;             // the file being decoded or shown
    std::shared_ptr<CImportSource> m_source;
    std::int64_t m_nStartMark = 0;
    std::int64_t m_nEndMark = 0;
};

// Where `files` starting at `bank` go, given the banks' loop names (empty: no
// loop): "Imports into bank 3", "Imports into bank 3, replacing 'Song'",
// "Imports into banks 3 to 5, replacing 'Riff' in bank 4", and on a second
// line the files for which no bank is left.
QString ImportTargetText(int bank, const QStringList& files, const QStringList& loopNames);

// The gain list's first entry.
QString MatchLoudnessText();

// The chooser's filters: all audio files first, then the four of the design.
QStringList ImportFileFilters();
