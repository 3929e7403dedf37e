// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WavConverterDlg.h"

#include "app/DialogLook.h"
#include "audio/LoopAnalysis.h"
#include "core/ImportSource.h"
#include "import/ImportBatch.h"
#include "import/Loudness.h"
#include "library/BankPaths.h"
#include "ui/CButtonST.h"
#include "ui/DialogUnits.h"
#include "ui/FileChooser.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/Resources.h"
#include "ui/CWaveformCtrl.h"
#include "ui/WindowBackground.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>

namespace {
constexpr int IDD_WAV_CONVERTER = 164;
constexpr int kMatchLoudnessEntry = 0;
constexpr int kFirstGainEntry = 1;                           // "10dB" ... "-10dB" follow
// One entry for each whole dB from kMaxGainDb down to kMinGainDb; with the 10 to -10 range named
// above that is 21 entries.
constexpr int kGainEntries = kMaxGainDb - kMinGainDb + 1;
// Entry k shows kMaxGainDb - (k - kFirstGainEntry) dB, so this index is the 0dB entry (11 for the
// 10 to -10 range).
constexpr int kZeroGainEntry = kFirstGainEntry + kMaxGainDb;
constexpr int kDecodeDelayMs = 300;   // typing in the edit box settles first

// Gives a check box's text the highlighted-text colour of the application palette, so it reads on
// the dialog's painted background.
void SetCheckBoxLook(QCheckBox* box)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::HighlightedText));
    box->setPalette(palette);
}
}  // namespace

QString ImportTargetText(int bank, const QStringList& files, const QStringList& loopNames)
{
    // An empty file list is planned as if one unnamed file were given, so the text still names the
    // target bank.
    const ImportBatchPlan plan = PlanImportBatch(files.isEmpty() ? QStringList{QString()} : files, bank);
    // The last planned item's bank ends the range; with nothing planned the range is the target
    // bank alone.
    const int lastBank = plan.items.empty() ? bank : plan.items.back().bank;
    QString text;
    if (lastBank == bank) {
        const QString loopName = loopNames.value(bank);
        text = loopName.isEmpty() ? QStringLiteral("Imports into bank %1").arg(bank)
                                  : QStringLiteral("Imports into bank %1, replacing '%2'").arg(bank).arg(loopName);
    } else {
        text = QStringLiteral("Imports into banks %1 to %2").arg(bank).arg(lastBank);
        std::vector<int> replaced;
        QStringList names;
        // Only banks that already hold a loop (a non-empty name) are listed as replaced, each with
        // its name in the same order.
        for (const ImportBatchPlan::Item& item : plan.items) {
            if (!loopNames.value(item.bank).isEmpty()) {
                replaced.push_back(item.bank);
                names << loopNames.value(item.bank);
            }
        }
        if (!replaced.empty())
            text += QStringLiteral(", replacing ") + LoopsInBanksText(replaced, names);
    }
    // Files the plan could not place go on a second line.
    if (!plan.notFitting.isEmpty())
        text += u'\n' + NoBankLeftText(plan.notFitting);
    return text;
}

QString MatchLoudnessText()
{
    return QStringLiteral("Match loudness");
}

QStringList ImportFileFilters()
{
    return {QStringLiteral("Audio files (*.wav *.mp3 *.m4a *.wma *.flac *.ogg *.opus *.aac)"),
            QStringLiteral("wav File(*.wav)"), QStringLiteral("mp3 File(*.mp3)"),
            QStringLiteral("m4a File(*.m4a)"), QStringLiteral("wma File(*.wma)")};
}

WavConverterDlg::WavConverterDlg(std::function<bool()> isConnected, StartHandler onStart, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_isConnected(std::move(isConnected)), m_onStart(std::move(onStart))
{
    setObjectName(QString::number(IDD_WAV_CONVERTER));
    setWindowTitle(QStringLiteral("Wav Converter"));
    setFont(DialogFont(8));
    const DialogUnitScale units = DialogUnitsOf(font());
    // Sizes and positions are given in dialog units of the 8-point dialog font, so the layout
    // scales with that font.
    setFixedSize(MapDialogSize(329, 166, units));
    SetDialogTextLook(PlaceControl(units, new QLabel(QStringLiteral("File Path:"), this), 1038, 40, 14, 31, 8));
    m_editPath = PlaceControl(units, new QLineEdit(this), 1032, 72, 13, 193, 12);
    m_btnOpen = PlaceControl(units, new CButtonST(this), 1033, 275, 13, 47, 13);
    m_btnStart = PlaceControl(units, new CButtonST(this), 1034, 275, 33, 47, 13);
    m_comboGain = PlaceControl(units, new QComboBox(this), 1037, 73, 33, 80, 24);
    auto* gainLabel = PlaceControl(units, new QLabel(QStringLiteral("Volume Control:"), this), 1039, 17, 35, 54, 8);
    SetDialogTextLook(gainLabel);
    gainLabel->setBuddy(m_comboGain);
    m_wndTarget = PlaceControl(units, new QLabel(this), 1040, 17, 50, 305, 17);
    SetDialogTextLook(m_wndTarget);
    m_wndTarget->setWordWrap(true);
    m_wndTarget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_wndWaveform = PlaceControl(units, new CWaveformCtrl(this), 1041, 17, 70, 305, 56);
    m_wndPart = PlaceControl(units, new QLabel(this), 1042, 17, 129, 305, 8);
    m_wndSeam = PlaceControl(units, new QLabel(this), 1043, 17, 139, 305, 8);
    m_checkTrim = PlaceControl(units, new QCheckBox(QStringLiteral("Trim silence"), this), 1044, 17, 151, 90, 10);
    m_checkSmooth = PlaceControl(units, new QCheckBox(QStringLiteral("Smooth the seam"), this), 1045, 110, 151, 110, 10);
    // The two status lines and the two check boxes get the same text looks as the other labels.
    for (QLabel* label : {m_wndPart, m_wndSeam})
        SetDialogTextLook(label);
    for (QCheckBox* box : {m_checkTrim, m_checkSmooth})
        SetCheckBoxLook(box);
    m_wndWaveform->SetMarksEditable(true);
    m_wndWaveform->setAccessibleName(QStringLiteral("Waveform of the file"));
    m_editPath->setAccessibleName(QStringLiteral("File Path"));
    m_btnOpen->setAccessibleName(QStringLiteral("Open"));
    m_comboGain->setAccessibleName(QStringLiteral("Volume Control"));
    m_btnStart->setAccessibleName(QStringLiteral("Start"));
    m_wndTarget->setAccessibleName(QStringLiteral("Where the import goes"));
    m_wndPart->setAccessibleName(QStringLiteral("Part to import"));
    m_wndSeam->setAccessibleName(QStringLiteral("Seam"));
    m_checkTrim->setAccessibleName(m_checkTrim->text());
    m_checkTrim->setAccessibleDescription(
        QStringLiteral("Moves the marks past the silence below -60 dBFS at either end"));
    m_checkSmooth->setAccessibleName(m_checkSmooth->text());
    m_checkSmooth->setAccessibleDescription(
        QStringLiteral("Crossfades the loop's end into its start over %1 ms").arg(kDefaultSmoothSeamMs));
    // Path, Open, gain and Start first; then what shapes the part.
    setTabOrder(m_editPath, m_btnOpen);
    setTabOrder(m_btnOpen, m_comboGain);
    setTabOrder(m_comboGain, m_btnStart);
    setTabOrder(m_btnStart, m_checkTrim);
    setTabOrder(m_checkTrim, m_wndWaveform);
    setTabOrder(m_wndWaveform, m_checkSmooth);
    // A drop-down list shows only its closed height; it opens in the
    // dialog's dark look, not the desktop's white.
    m_comboGain->setFixedHeight(m_comboGain->sizeHint().height());
    m_comboGain->view()->setPalette(DarkLookPalette());
    m_comboGain->view()->window()->setPalette(DarkLookPalette());
    m_comboGain->addItem(MatchLoudnessText());
    // Entry text counts down from kMaxGainDb; Request turns the index back into dB with the
    // inverse formula.
    for (int i = 0; i < kGainEntries; ++i)
        m_comboGain->addItem(QStringLiteral("%1dB").arg(kMaxGainDb - i));
    // A single-shot timer that restarts on each keystroke, so a decode starts only after typing
    // has paused for kDecodeDelayMs.
    m_decodeTimer.setSingleShot(true);
    m_decodeTimer.setInterval(kDecodeDelayMs);
    connect(m_btnOpen, &QPushButton::clicked, this, &WavConverterDlg::OnOpen);
    connect(m_btnStart, &QPushButton::clicked, this, &WavConverterDlg::OnStart);
    // Both slots run on each change: the target line updates at once, while the decode waits for
    // the timer.
    connect(m_editPath, &QLineEdit::textChanged, this, &WavConverterDlg::ShowTarget);
    connect(m_editPath, &QLineEdit::textChanged, this, &WavConverterDlg::OnSourceTextChanged);
    connect(&m_decodeTimer, &QTimer::timeout, this, &WavConverterDlg::DecodeSource);
    connect(m_checkTrim, &QCheckBox::toggled, this, &WavConverterDlg::OnTrimToggled);
    connect(m_checkSmooth, &QCheckBox::toggled, this, &WavConverterDlg::ShowPart);
    connect(m_wndWaveform, &CWaveformCtrl::MarkRequested, this, &WavConverterDlg::OnMarkRequested);
    OnInitDialog();
}

WavConverterDlg::~WavConverterDlg()
{
    // Stops any decode still running; its completion callback is guarded separately by a QPointer.
    m_decodeStop.request_stop();
}

bool WavConverterDlg::OnInitDialog()
{
    // The dialog opens with 0dB selected.
    m_comboGain->setCurrentIndex(kZeroGainEntry);
    m_btnStart->SetBitmaps(IDB_START);
    m_btnOpen->SetBitmaps(IDB_OPEN);
    m_btnStart->SetBtnCursor(IDC_HAND);
    m_btnOpen->SetBtnCursor(IDC_HAND);
    // Starts with no waveform, no marks and empty part and seam lines.
    ForgetSource({});
    return true;
}

void WavConverterDlg::SetSourceDecoder(SourceDecoder decoder)
{
    m_decodeSource = std::move(decoder);
    // A decoder that arrives after a path has been typed decodes that path at once.
    DecodeSource();
}

void WavConverterDlg::SetTargetBank(int bank, const QStringList& loopNames)
{
    m_nTargetBank = bank;
    m_aLoopNames = loopNames;
    ShowTarget();
}

void WavConverterDlg::ShowTarget()
{
    // m_nTargetBank starts at -1, and the line stays empty until SetTargetBank gives a bank
    // IsValidBank accepts.
    if (!IsValidBank(m_nTargetBank)) {
        m_wndTarget->clear();
        return;
    }
    m_wndTarget->setText(ImportTargetText(m_nTargetBank, SourcePaths(), m_aLoopNames));
}

void WavConverterDlg::SetSourcePath(const QString& path)
{
    m_editPath->setText(path);
    DecodeSource();
}

void WavConverterDlg::SetSourcePaths(const QStringList& paths)
{
    // A single file is written unquoted, so SourcePaths takes it as one plain path even if it
    // contains spaces.
    if (paths.size() == 1) {
        SetSourcePath(paths.first());
        return;
    }
    QStringList quoted;
    for (const QString& path : paths)
        quoted << u'"' + path + u'"';
    m_editPath->setText(quoted.join(u' '));
    DecodeSource();
}

QStringList WavConverterDlg::SourcePaths() const
{
    // Paths are made absolute with QFileInfo, so a relative path resolves against the current
    // working directory.
    const QString text = m_editPath->text().trimmed();
    if (text.isEmpty())
        return {};
    // Text that does not begin with a quotation mark is one path as a whole, even if it contains
    // quotation marks further on.
    if (!text.startsWith(u'"'))
        return {QFileInfo(m_editPath->text()).absoluteFilePath()};
    // Each quoted non-empty run becomes one path; text outside the quotes, and a quote that is
    // never closed, is ignored.
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    QStringList paths;
    for (const QRegularExpressionMatch& match : quoted.globalMatch(text))
        paths << QFileInfo(match.captured(1)).absoluteFilePath();
    return paths;
}

void WavConverterDlg::OnOpen()
{
    // Without a connected device no chooser opens.
    if (!m_isConnected()) {
        ShowMessageBox(this, QStringLiteral("Device not connected."), QStringLiteral("Notification"),
                       ENoticeIcon::Information);
        return;
    }
    CChooserRequest request;
    request.kind = EChooserKind::OpenFiles;
    request.caption = QStringLiteral("Open");
    request.objectName = QStringLiteral("OpenAudioFile");
    request.settingsKey = QStringLiteral("import");
    request.startFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    request.nameFilters = ImportFileFilters();
    request.defaultSuffix = QStringLiteral("wav");
    const QStringList chosen = ChooseFiles(this, request);
    // Cancelling the chooser leaves the edit box as it was.
    if (!chosen.isEmpty())
        SetSourcePaths(chosen);
}

ImportRequest WavConverterDlg::Request() const
{
    ImportRequest request;
    const QStringList paths = SourcePaths();
    if (!paths.isEmpty()) {
        request.sourcePath = paths.first();
        request.loopName = ImportLoopName(paths.first());
    }
    // Index 0 asks for loudness matching to the last target set; every other index gives a fixed
    // gain. For example, index kZeroGainEntry gives kMaxGainDb - kMaxGainDb = 0 dB.
    if (m_comboGain->currentIndex() == kMatchLoudnessEntry)
        request.loudnessTarget = LastLoudnessTarget();
    else
        request.gainDb = kMaxGainDb - (m_comboGain->currentIndex() - kFirstGainEntry);
    // The marks shown are where the import cuts; without them (several
    // files, or the file not read yet) the import trims each file itself.
    if (SourceIsCurrent()) {
        request.decoded = m_source->Decoded();
        // A start mark at 0 and an end mark at Count() mean the whole file, so those edit fields
        // stay unset.
        if (m_nStartMark > 0)
            request.edit.start = m_nStartMark;
        if (m_nEndMark < m_source->Count())
            request.edit.end = m_nEndMark;
    } else if (m_checkTrim->isChecked()) {
        request.edit.trimDb = kDefaultSilenceDb;
    }
    if (m_checkSmooth->isChecked())
        request.edit.smoothSeamMs = kDefaultSmoothSeamMs;
    return request;
}

void WavConverterDlg::OnStart()
{
    const QStringList paths = SourcePaths();
    if (paths.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("File path is not empty."), QString(), ENoticeIcon::Error);
        return;
    }
    // The files converted are the ones the edit box names.
    for (const QString& path : paths) {
        if (!QFileInfo(path).isFile()) {
            const CNotice missing = ImportMessageFor(ImportMessage::SourceMissing, path);
            ShowMessageBox(this, missing.text, missing.caption, ENoticeIcon::Warning);
            return;
        }
    }
    // The request carries only the first file; the handler gets every path in edit-box order.
    m_onStart(Request(), paths);
}

void WavConverterDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWindowBackground(painter, rect());
}

// ---- The waveform and the part of the file the import takes ----

void WavConverterDlg::OnSourceTextChanged()
{
    // Restarts the settle delay, so only the last keystroke's text is decoded.
    m_decodeTimer.start();
}

bool WavConverterDlg::SourceIsCurrent() const
{
    const QStringList paths = SourcePaths();
    // True only for exactly one named file that equals the decoded file's path.
    return m_source && paths.size() == 1 && paths.first() == m_source->Path();
}

// One file named: it is decoded on a worker (a decode still running for
// another is stopped); several or none: no waveform.
void WavConverterDlg::DecodeSource()
{
    // Stops a pending timer so that a direct call does not trigger a second decode later.
    m_decodeTimer.stop();
    const QStringList paths = SourcePaths();
    // Only exactly one existing file gets a waveform; otherwise the path is empty.
    const QString path = paths.size() == 1 && QFileInfo(paths.first()).isFile() ? paths.first() : QString();
    // The same file as the one being decoded or shown keeps its waveform and marks.
    if (!path.isEmpty() && path == m_strDecoding)
        return;   // being decoded, or shown
    // Stops the old decode, then makes a fresh stop_source, since the old one stays stopped and
    // its token would cancel the new decode at once.
    m_decodeStop.request_stop();
    m_decodeStop = std::stop_source();
    // Without a decoder nothing is recorded as decoding, so a decoder set later does not mistake
    // this path for one already shown.
    m_strDecoding = m_decodeSource ? path : QString();
    if (m_strDecoding.isEmpty()) {
        ForgetSource(NoWaveformText());
        return;
    }
    ForgetSource(QStringLiteral("Reading the file..."));
    // The callback may run after the dialog is gone; the QPointer turns it into a no-op then.
    QPointer<WavConverterDlg> self(this);
    const bool started = m_decodeSource(path, m_decodeStop.get_token(),
                                        [self](std::shared_ptr<CImportSource> source, const CResult& result) {
                                            if (self)
                                                self->OnSourceDecoded(std::move(source), result);
                                        });
    // A decode that did not start clears the "Reading the file..." line.
    if (!started)
        ForgetSource({});
}

QString WavConverterDlg::NoWaveformText() const
{
    // Zero or one file gives an empty line; only several files get a note, which depends on Trim
    // silence.
    if (SourcePaths().size() < 2)
        return {};
    return m_checkTrim->isChecked() ? QStringLiteral("Several files: each is imported with its silence trimmed.")
                                    : QStringLiteral("Several files: each is imported whole.");
}

void WavConverterDlg::ForgetSource(const QString& why)
{
    // Dropping the source also zeroes the marks, so Request and the accessors never see marks from
    // an earlier file.
    m_source.reset();
    m_nStartMark = 0;
    m_nEndMark = 0;
    m_wndWaveform->ClearLoop();
    m_wndWaveform->SetMarks(std::nullopt, std::nullopt);
    m_wndPart->setText(why);
    m_wndSeam->clear();
}

void WavConverterDlg::OnSourceDecoded(std::shared_ptr<CImportSource> source, const CResult& result)
{
    // A failed decode shows the cause from the result in place of the waveform.
    if (!source) {
        ForgetSource(QStringLiteral("The waveform cannot be shown: %1").arg(result.Cause()));
        return;
    }
    m_source = std::move(source);
    m_wndWaveform->SetLoop(m_source->Summary(), LoopDescription(m_source->Analysis()));
    // Sets the first marks from the Trim silence state at the time the decode finishes.
    OnTrimToggled(m_checkTrim->isChecked());
}

// Trimming moves the marks past the silence at either end; without it they
// take the whole file.
void WavConverterDlg::OnTrimToggled(bool on)
{
    // With no source, only the line below the waveform changes, and only when no decode is
    // running, so "Reading the file..." stays until the decode finishes.
    if (!m_source) {
        if (m_strDecoding.isEmpty())
            m_wndPart->setText(NoWaveformText());
        return;
    }
    const CLoopCut& trimmed = m_source->Trimmed();
    // Trim on takes the marks from the decoded file's trimmed cut; Trim off spans [0, Count()).
    m_nStartMark = on ? trimmed.start : 0;
    m_nEndMark = on ? trimmed.end : m_source->Count();
    ShowPart();
}

// A mark goes to the zero crossing nearest to where it is asked to go, never
// past the other mark; a key moves it at least one sample its way.
void WavConverterDlg::OnMarkRequested(EWaveMark mark, std::int64_t sample, int direction)
{
    if (!m_source)
        return;
    const bool start = mark == EWaveMark::Start;
    const std::int64_t current = start ? m_nStartMark : m_nEndMark;
    // The start mark stays in [0, end - 1] and the end mark in [start + 1, Count()], so the part
    // is never empty.
    std::int64_t low = start ? 0 : m_nStartMark + 1;
    std::int64_t high = start ? m_nEndMark - 1 : m_source->Count();
    // A key press narrows the range to one side of the current mark. For example, start at 200 and
    // end at 1000 moving forward gives [201, 999], so the snap cannot land back on 200.
    if (direction > 0)
        low = std::max(low, current + 1);
    if (direction < 0)
        high = std::min(high, current - 1);
    // The mark cannot move that way (for example, the start is already just before the end), so
    // nothing changes.
    if (low > high)
        return;
    // The request is clamped into the range, then snapped to a zero crossing inside that same
    // range.
    const std::int64_t to = m_source->SnapToZeroCrossing(std::clamp(sample, low, high), low, high);
    (start ? m_nStartMark : m_nEndMark) = to;
    ShowPart();
}

void WavConverterDlg::ShowPart()
{
    // With no source this falls back to the text-only path of OnTrimToggled, which calls back here
    // only when a source exists.
    if (!m_source)
        return OnTrimToggled(m_checkTrim->isChecked());
    CLoopCut cut;
    const std::optional<int> smooth =
        m_checkSmooth->isChecked() ? std::optional<int>(kDefaultSmoothSeamMs) : std::nullopt;
    // If Cut fails, the seam line is cleared while the marks and the part line keep their previous
    // state.
    if (!m_source->Cut(m_nStartMark, m_nEndMark, smooth, cut)) {
        m_wndSeam->clear();
        return;
    }
    // The import moves the marks as Cut does: show them where it will cut.
    m_nStartMark = cut.start;
    m_nEndMark = cut.end;
    m_wndWaveform->SetMarks(cut.start, cut.end);
    QString part = QStringLiteral("Imports %1 of %2")
                       .arg(FormatLoopDuration(cut.Length()), FormatLoopDuration(m_source->Count()));
    // When Trim silence is on but the file is all silence, that is said instead of the cut note.
    if (m_checkTrim->isChecked() && m_source->Trimmed().allSilent)
        part += QStringLiteral("; the file is silent throughout: it is imported whole");
    else if (const QString note = LoopCutNote(cut); !note.isEmpty())
        part += QStringLiteral("; ") + note;
    m_wndPart->setText(part);
    const std::optional<CSeamMeasure> seam = m_source->SeamOf(cut);
    // The seam line stays empty when SeamOf gives no measure, and names the crossfade length when
    // smoothing is on.
    m_wndSeam->setText(!seam ? QString()
                       : smooth ? QStringLiteral("Seam: %1 (crossfaded over %2 ms)")
                                      .arg(SeamVerdictText(seam->verdict))
                                      .arg(*smooth)
                                : QStringLiteral("Seam: %1").arg(SeamVerdictText(seam->verdict)));
}
