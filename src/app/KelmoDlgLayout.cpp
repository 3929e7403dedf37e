// SPDX-License-Identifier: GPL-3.0-or-later
// Main window: controls of template 102 and the start-up order.
#include "app/KelmoDlg.h"

#include "ui/CButtonST.h"
#include "ui/CHeaderCtrlEx.h"
#include "ui/CListEx.h"
#include "ui/CPng.h"
#include "ui/CWavControlSlider.h"
#include "ui/CWavVolSlider.h"
#include "platform/DeviceWatcher.h"
#include "playback/CWMPPlayer4.h"
#include "app/ControlIds.h"
#include "ui/DialogUnits.h"
#include "ui/Fonts.h"
#include "common/ProgramDir.h"
#include "ui/Resources.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QTimer>

namespace {
constexpr Qt::WindowFlags kWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// How long a shown window waits for its first paint before the deferred
// start-up runs anyway.
constexpr int kFirstPaintWaitMs = 1000;

struct BankColumn {
    const char* heading;
    int width;
};
constexpr BankColumn kBankColumns[] = {{"Bank", 165}, {"Name", 178}, {"Duration", 185}};

struct ButtonPicture {
    int id;
    int bitmap;
};
constexpr ButtonPicture kButtonPictures[] = {
    {IDC_BTN_IMPORT, IDB_IMPORT}, {IDC_BTN_EXPORT, IDB_EXPORT}, {IDC_BTN_UPDATE, IDB_UPDATE},
    {IDC_BTN_PLAY, IDB_PLAY},     {IDC_BTN_STOP, IDB_STOP},     {IDC_BTN_MUTE, IDB_VOLUME},
};

// Bitmaps of the first frame besides the buttons', in the order the window reads them.
constexpr int kSliderBitmaps[] = {IDB_POSITION_CHANNEL, IDB_SLIDER_THUMB, IDB_VOLUME_CHANNEL};
constexpr int kPaintedBitmaps[] = {IDB_HEADER_BAND, IDB_HEADER_LEFT_EDGE, IDB_HEADER_RIGHT_EDGE, IDB_BACKGROUND};

QColor HighlightTextColour()
{
    return QApplication::palette().color(QPalette::HighlightedText);
}
}  // namespace

CKelmoDlg::CKelmoDlg(QWidget* parent) : CKelmoDlg(CStartOptions{}, parent) {}

CKelmoDlg::CKelmoDlg(const CStartOptions& options, QWidget* parent)
    : QDialog(parent, kWindowFlags),
      m_pFrontEnd(MakeFrontEnd(*this)),
      m_core(std::make_unique<CTrellanCore>(*m_pFrontEnd, CTrellanCore::COptions{false, {}, false, ProgramDir()})),
      m_state(m_core->State()),
      m_previewState(m_core->PreviewState())
{
    setWindowTitle(options.bDemo ? QStringLiteral("Trellan V1.0.0 (demo)") : QStringLiteral("Trellan V1.0.0"));
    setFont(DialogFont(9));
    setFixedSize(MapDialogSize(543, 321));
    // The background bitmap covers the whole client area: nothing is erased.
    setAttribute(Qt::WA_OpaquePaintEvent);
    CreateControls();
    CreateConnection(options);
    CreateUpdate(options);
    CreatePreview();
    MessageMap();
    OnInitDialog();
}

// Buttons and sliders read their 1x pictures (and the sharp ones when they
// are first painted on a sharper screen); the rest are read for the screen.
QStringList CKelmoDlg::FirstFrameArt(qreal dpr)
{
    QStringList paths{ScaledArtPath(BitmapPath(IDB_MAKER_LOGO), dpr)};
    paths << AppIconPaths();
    for (int id : kSliderBitmaps)
        paths << BitmapPath(id);
    for (const ButtonPicture& picture : kButtonPictures)
        paths << BitmapPath(picture.bitmap);
    paths << HandCursorPath(dpr);
    for (int id : kPaintedBitmaps)
        paths << ScaledArtPath(BitmapPath(id), dpr);
    return paths;
}

CKelmoDlg::~CKelmoDlg()
{
    Shutdown();
    qApp->removeEventFilter(this);
    // The core (its preview among it) goes while the views it reports to are whole.
    m_core.reset();
}

template <typename T>
T* CKelmoDlg::AddControl(int id, T* control, int x, int y, int w, int h)
{
    PlaceControl(kMainDialogUnits, control, id, x, y, w, h);
    m_mapControls[id] = control;
    return control;
}

QWidget* CKelmoDlg::GetDlgItem(int id) const
{
    const auto it = m_mapControls.find(id);
    return it == m_mapControls.end() ? nullptr : it->second;
}

// The controls of template 102 in its order, bound to their members.
void CKelmoDlg::CreateControls()
{
    m_listBanks = AddControl(IDC_LIST_BANKS, new CListEx(this), 234, 27, 302, 255);
    m_btnImport = AddControl(IDC_BTN_IMPORT, new CButtonST(this), 15, 7, 46, 12);
    m_btnExport = AddControl(IDC_BTN_EXPORT, new CButtonST(this), 86, 7, 46, 12);
    m_btnUpdate = AddControl(IDC_BTN_UPDATE, new CButtonST(this), 69, 223, 30, 14);
    m_progressUpdate = AddControl(IDC_PROGRESS_UPDATE, new QProgressBar(this), 20, 243, 128, 6);
    m_wndMakerLogo = AddControl(IDC_MAKER_LOGO, new QLabel(this), 470, 7, 66, 15);
    m_wndLogoPlace = AddControl(IDC_LOGO_PLACE, new QLabel(this), 9, 90, 155, 125);
    m_btnPlay = AddControl(IDC_BTN_PLAY, new CButtonST(this), 26, 295, 16, 15);
    m_btnStop = AddControl(IDC_BTN_STOP, new CButtonST(this), 54, 295, 16, 15);
    m_sliderVolume = AddControl(IDC_SLIDER_VOLUME, new CWavVolSlider(this), 125, 301, 52, 15);
    m_sliderPosition = AddControl(IDC_SLIDER_POSITION, new CWavControlSlider(this), 295, 301, 151, 15);
    m_wndTimeText = AddControl(IDC_TIME_TEXT, new QLabel(this), 452, 299, 52, 8);
    m_btnMute = AddControl(IDC_BTN_MUTE, new CButtonST(this), 115, 299, 6, 6);
    m_wndStatusText = AddControl(IDC_STATUS_TEXT, new QLabel(this), 291, 10, 171, 8);

    m_progressUpdate->setTextVisible(false);
    m_progressUpdate->hide();
    m_wndMakerLogo->setPixmap(LoadBitmap(IDB_MAKER_LOGO));
    m_wndMakerLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_wndLogoPlace->hide();
    m_wndTimeText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_wndStatusText->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_sliderVolume->SetRange(0, 100);
    m_sliderPosition->SetRange(0, 100);
    // Audio files dropped onto a row are imported into its bank.
    m_listBanks->setAcceptDrops(true);
    SetUpWaveform();
    OnCtlColor();
}

bool CKelmoDlg::OnInitDialog()
{
    m_previewState.m_nPlayState = 2;
    m_previewState.m_bSeeking = 0;
    m_sliderVolume->SetRange(0, 100);
    m_sliderVolume->SetPos(100);
    m_hIcon = LoadAppIcon();
    setWindowIcon(m_hIcon);
    m_strAppDir = ProgramDir();
    SetUpBankList();
    InsertInitialRows();
    ScheduleDeferredStartUp();   // the start-up connect among them
    SetUpTexts();
    SetUpSliders();
    SetUpButtons();
    SetUpLogoPanel();
    SetUpKeyboardAccess();
    m_listBanks->GetHeaderCtrl()->setEnabled(false);
    return true;
}

// What can wait for the first paint: the progress window, the hidden logo
// placeholder's picture, the start-up detection, the device watcher's set-up and the media player (its backend
// takes longer to load than the whole first paint). It runs right after the first paint; a window that
// is not shown (tests, benchmarks) runs it at the first turn of the event loop.
void CKelmoDlg::ScheduleDeferredStartUp()
{
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            RunDeferredStartUp();
        else   // the first paint runs it; this in case none comes (an unmapped window)
            QTimer::singleShot(kFirstPaintWaitMs, this, &CKelmoDlg::RunDeferredStartUp);
    });
}

void CKelmoDlg::RunDeferredStartUp()
{
    if (m_bStartedUp || m_core->IsClosing())
        return;
    m_bStartedUp = true;
    WaitDlg();
    m_wndLogoPlace->setPixmap(LoadBitmap(IDB_LOGO_PLACEHOLDER));
    // The media backend first: its set-up does not run beside the detection.
    m_player->Prepare();
    m_pDeviceWatcher->Start();
    m_core->Connection()->ConnectAtStartup();
}

void CKelmoDlg::SetUpBankList()
{
    for (int col = 0; col < int(std::size(kBankColumns)); ++col)
        m_listBanks->InsertColumn(col, QString::fromLatin1(kBankColumns[col].heading),
                                  kBankColumns[col].width);
    m_listBanks->SetBkColor(QColor(38, 25, 48));
    m_listBanks->SetTextColor(HighlightTextColour());
}

void CKelmoDlg::SetUpTexts()
{
    m_wndTimeText->setText(QStringLiteral("00:00:00"));
}

void CKelmoDlg::SetUpSliders()
{
    for (CBitmapSlider* slider : {static_cast<CBitmapSlider*>(m_sliderPosition),
                                  static_cast<CBitmapSlider*>(m_sliderVolume)}) {
        slider->SetVerticalLayout(false);
        slider->SetShowFocus(false);
    }
    m_sliderPosition->SetBitmaps(IDB_POSITION_CHANNEL, IDB_SLIDER_THUMB);
    m_sliderVolume->SetBitmaps(IDB_VOLUME_CHANNEL, IDB_SLIDER_THUMB);
}

void CKelmoDlg::SetUpButtons()
{
    for (const ButtonPicture& picture : kButtonPictures)
        static_cast<CButtonST*>(GetDlgItem(picture.id))->SetBitmaps(picture.bitmap);
    for (const ButtonPicture& picture : kButtonPictures)
        static_cast<CButtonST*>(GetDlgItem(picture.id))->SetBtnCursor(IDC_HAND);
    // The transport symbols' rings reach the pictures' edges.
    m_btnPlay->ShowWholeBitmap();
    m_btnStop->ShowWholeBitmap();
}

void CKelmoDlg::SetUpLogoPanel()
{
    m_wndLogo = new CPng(this);
    m_wndLogo->setObjectName(QStringLiteral("logo"));
    m_wndLogo->setGeometry(m_wndLogoPlace->geometry());
    m_wndLogo->hide();
}

// Texts 1017 and 1026 draw on the window's background (no fill of their own)
// in their own colours; every other control keeps its default.
void CKelmoDlg::OnCtlColor()
{
    const std::pair<QLabel*, QColor> texts[] = {
        {m_wndTimeText, HighlightTextColour()},
        {m_wndStatusText, QColor(84, 96, 150)},
    };
    for (const auto& [label, colour] : texts) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        label->setAutoFillBackground(false);
    }
}
