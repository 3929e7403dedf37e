// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <memory>
#include <thread>
#include <type_traits>

// Resource ids. Bitmaps are PNG files compiled into the program (res/bmp/<id>.png),
// each with a twice as large <id>@2x.png for screens of device pixel ratio 2.
constexpr int IDI_APP = 128;               // window icon
constexpr int IDB_HEADER_RIGHT_EDGE = 131; // 2 x 22, right edge of a header column
constexpr int IDB_HEADER_BAND = 132;       // 1 x 22, header band, separators, top line
constexpr int IDB_HEADER_LEFT_EDGE = 133;  // 2 x 22, left edge of the leftmost column
constexpr int IDR_LOOP_MENU = 134;         // loop context menu ("Rename", "Delete")
constexpr int IDB_LOGO_PLACEHOLDER = 137;  // 272 x 219, hidden placeholder picture
constexpr int IDB_EXPORT = 138;            // 88 x 24, export button
constexpr int IDC_HAND = 139;              // hand cursor over the bitmap buttons
constexpr int IDB_MAKER_LOGO = 140;        // 116 x 27, maker's logo
constexpr int IDB_IMPORT = 141;            // 88 x 24, import button
constexpr int IDB_BACKGROUND = 142;        // 723 x 617, window background
constexpr int IDB_VOLUME_CHANNEL = 143;    // 120 x 27, volume slider channel
constexpr int IDB_SLIDER_THUMB = 144;      // 6 x 6, thumb of both sliders
constexpr int IDB_POSITION_CHANNEL = 145;  // 255 x 27, position slider channel
constexpr int IDB_VOLUME = 146;            // 13 x 12, loudspeaker (mute button)
constexpr int IDB_PAUSE = 147;             // 30 x 31, pause symbol
constexpr int IDB_PLAY = 148;              // 30 x 31, play symbol
constexpr int IDB_STOP = 149;              // 30 x 31, stop symbol
constexpr int IDB_UPDATE = 150;            // 66 x 36, firmware update button
constexpr int IDB_MUTED = 153;             // 13 x 12, crossed-out loudspeaker
constexpr int IDB_OK = 156;                // rename dialog OK button
constexpr int IDB_CANCEL = 157;            // rename dialog Cancel button
constexpr int IDB_OPEN = 168;              // import dialog Open button
constexpr int IDB_START = 169;             // import dialog Start button

// Resource path of a bitmap id (":/bmp/<id>.png").
QString BitmapPath(int id);
// The picture file to show on a surface of device pixel ratio `dpr`: above 1
// the path's @2x name ("logo.png" -> "logo@2x.png"), otherwise the path.
QString ScaledArtPath(const QString& path, qreal dpr);

// The bitmap of `id` as 24-bit RGB pixels at its own size (device pixel
// ratio 1); a null image when there is none.
QImage LoadBitmapImage(int id);
// The bitmap of `id` for a surface of device pixel ratio `dpr`: above 1 the
// @2x picture (its devicePixelRatio 2, so it covers the same logical size),
// otherwise the 1x one. Sizes in logical pixels are the same either way.
QImage LoadBitmapImage(int id, qreal dpr);
// What `read(scale)` gives for the art scale of `dpr` (2 above 1, else 1),
// read on the first call at that scale and kept for the program's life: a
// painter that needs the same pictures at every paint reads them once. Each
// call site keeps its own two.
template <typename Read>
const std::invoke_result_t<Read, qreal>& ReadOncePerArtScale(qreal dpr, Read read)
{
    if (dpr > 1.0) {
        static const std::invoke_result_t<Read, qreal> sharp = read(2.0);
        return sharp;
    }
    static const std::invoke_result_t<Read, qreal> plain = read(1.0);
    return plain;
}
// LoadBitmapImage for the screens' device pixel ratio, as a pixmap; a null
// pixmap when there is none.
QPixmap LoadBitmap(int id);

QIcon LoadAppIcon();      // icon 128
// The files of icon 128, one per size.
QStringList AppIconPaths();
// The file of cursor 139 for a surface of device pixel ratio `dpr`.
QString HandCursorPath(qreal dpr);
// Cursor 139 for the screens' device pixel ratio (its @2x picture above 1).
QCursor LoadHandCursor();

// Decodes the pictures at `paths` (resource paths, as BitmapPath,
// ScaledArtPath, AppIconPaths and HandCursorPath give them) on a thread of its
// own, so that their decoding overlaps the building of a window. The thread
// runs at idle priority: it takes only processor time that the window's
// thread and the X server leave. While it lives, the functions above take
// those pictures from it, waiting at most 10 ms for one not decoded yet;
// after such a wait has run out they decode what it has not reached
// themselves, so a starved prefetch never holds a window up. One at a time;
// made and destroyed on the GUI thread.
class CArtPrefetch {
public:
    explicit CArtPrefetch(const QStringList& paths);
    ~CArtPrefetch();   // waits for the picture its thread is decoding
    CArtPrefetch(const CArtPrefetch&) = delete;
    CArtPrefetch& operator=(const CArtPrefetch&) = delete;

    struct CStore;

private:
    std::thread m_thread;
};
