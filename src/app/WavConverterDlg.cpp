// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WavConverterDlg.h"

#include "app/DialogLook.h"
#include "import/Loudness.h"
#include "library/BankPaths.h"
#include "ui/CButtonST.h"
#include "ui/DialogUnits.h"
#include "ui/FileChooser.h"
#include "ui/Fonts.h"
#include "ui/MessageBox.h"
#include "ui/Resources.h"
#include "ui/WindowBackground.h"

#include <QComboBox>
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
constexpr int kGainEntries = kMaxGainDb - kMinGainDb + 1;
constexpr int kZeroGainEntry = kFirstGainEntry + kMaxGainDb;
}  // namespace

QString ImportTargetText(int bank, int fileCount, const QString& loopName)
{
    const int lastBank = std::min(bank + std::max(fileCount, 1) - 1, kBankCount - 1);
    if (lastBank > bank)
        return QStringLiteral("Imports into banks %1 to %2").arg(bank).arg(lastBank);
    if (loopName.isEmpty())
        return QStringLiteral("Imports into bank %1").arg(bank);
    return QStringLiteral("Imports into bank %1, replacing '%2'").arg(bank).arg(loopName);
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
    setFixedSize(MapDialogSize(329, 66, units));
    SetDialogTextLook(PlaceControl(units, new QLabel(QStringLiteral("File Path:"), this), 1038, 40, 14, 31, 8));
    m_editPath = PlaceControl(units, new QLineEdit(this), 1032, 72, 13, 193, 12);
    m_btnOpen = PlaceControl(units, new CButtonST(this), 1033, 275, 13, 47, 13);
    m_btnStart = PlaceControl(units, new CButtonST(this), 1034, 275, 33, 47, 13);
    m_comboGain = PlaceControl(units, new QComboBox(this), 1037, 73, 33, 80, 24);
    SetDialogTextLook(PlaceControl(units, new QLabel(QStringLiteral("Volume Control:"), this), 1039, 17, 35, 54, 8));
    m_wndTarget = PlaceControl(units, new QLabel(this), 1040, 17, 52, 305, 8);
    SetDialogTextLook(m_wndTarget);
    // A drop-down list shows only its closed height.
    m_comboGain->setFixedHeight(m_comboGain->sizeHint().height());
    m_comboGain->addItem(MatchLoudnessText());
    for (int i = 0; i < kGainEntries; ++i)
        m_comboGain->addItem(QStringLiteral("%1dB").arg(kMaxGainDb - i));
    connect(m_btnOpen, &QPushButton::clicked, this, &WavConverterDlg::OnOpen);
    connect(m_btnStart, &QPushButton::clicked, this, &WavConverterDlg::OnStart);
    connect(m_editPath, &QLineEdit::textChanged, this, &WavConverterDlg::ShowTarget);
    OnInitDialog();
}

bool WavConverterDlg::OnInitDialog()
{
    m_comboGain->setCurrentIndex(kZeroGainEntry);
    m_btnStart->SetBitmaps(IDB_START);
    m_btnOpen->SetBitmaps(IDB_OPEN);
    m_btnStart->SetBtnCursor(IDC_HAND);
    m_btnOpen->SetBtnCursor(IDC_HAND);
    return true;
}

void WavConverterDlg::SetTargetBank(int bank, const QStringList& loopNames)
{
    m_nTargetBank = bank;
    m_aLoopNames = loopNames;
    ShowTarget();
}

void WavConverterDlg::ShowTarget()
{
    if (!IsValidBank(m_nTargetBank)) {
        m_wndTarget->clear();
        return;
    }
    m_wndTarget->setText(ImportTargetText(m_nTargetBank, int(SourcePaths().size()), m_aLoopNames.value(m_nTargetBank)));
}

void WavConverterDlg::SetSourcePath(const QString& path)
{
    m_editPath->setText(path);
}

void WavConverterDlg::SetSourcePaths(const QStringList& paths)
{
    if (paths.size() == 1) {
        SetSourcePath(paths.first());
        return;
    }
    QStringList quoted;
    for (const QString& path : paths)
        quoted << u'"' + path + u'"';
    m_editPath->setText(quoted.join(u' '));
}

QStringList WavConverterDlg::SourcePaths() const
{
    const QString text = m_editPath->text().trimmed();
    if (text.isEmpty())
        return {};
    if (!text.startsWith(u'"'))
        return {QFileInfo(m_editPath->text()).absoluteFilePath()};
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
    QStringList paths;
    for (const QRegularExpressionMatch& match : quoted.globalMatch(text))
        paths << QFileInfo(match.captured(1)).absoluteFilePath();
    return paths;
}

void WavConverterDlg::OnOpen()
{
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
    if (m_comboGain->currentIndex() == kMatchLoudnessEntry)
        request.loudnessTarget = LastLoudnessTarget();
    else
        request.gainDb = kMaxGainDb - (m_comboGain->currentIndex() - kFirstGainEntry);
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
    m_onStart(Request(), paths);
}

void WavConverterDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintWindowBackground(painter, rect());
}
