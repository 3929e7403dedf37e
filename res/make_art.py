#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws Trellan's bitmaps, icon, cursor and logo into res/.

The PNG files it writes are committed, so a build never runs this script.
Run it again after changing the artwork: /usr/bin/python3 res/make_art.py
Every picture the window shows is written twice: <name>.png at its size and
<name>@2x.png with twice as many pixels for screens of device pixel ratio 2.
Flat pixel art is doubled pixel for pixel; drawn artwork is drawn again at 2x.
Needs Pillow (Debian: python3-pil) and fonts-dejavu-core.
"""
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

RES = Path(__file__).resolve().parent
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_PLAIN = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SS = 4  # supersampling factor for drawn artwork

WINDOW = (21, 10, 29)
BUTTON = (29, 14, 41)
BAR_EDGE = (43, 29, 54)
LIGHT = (231, 231, 231)
WHITE = (255, 255, 255)
GREY90 = (90, 90, 90)
GREY128 = (128, 128, 128)
RED = (237, 28, 36)


def at_scale(name, k):
    """File name of a picture drawn at scale k (1 or 2): Qt's @2x naming."""
    stem, dot, ext = name.rpartition(".")
    return name if k == 1 else f"{stem}@{k}x{dot}{ext}"


def save_bitmap(ident, img, k=1):
    """Bitmaps are 24-bit RGB files named after their resource id."""
    img.convert("RGB").save(RES / "bmp" / at_scale(f"{ident}.png", k), optimize=True)


def save_pixel_art(ident, img):
    """Flat pixel art at 1x and, every pixel doubled, at 2x."""
    save_bitmap(ident, img)
    save_bitmap(ident, img.resize((img.width * 2, img.height * 2), Image.NEAREST), 2)


def rows(width, colours):
    """An image whose every row has one colour, given top to bottom."""
    img = Image.new("RGB", (width, len(colours)))
    for y, colour in enumerate(colours):
        for x in range(width):
            img.putpixel((x, y), colour)
    return img


def supersampled(size, background, draw_fn, k=1):
    """Draws at SS times the size (times the scale k) and shrinks, for smooth
    edges. draw_fn gets the pixels per unit of `size`."""
    w, h = size
    big = Image.new("RGBA", (w * k * SS, h * k * SS), background)
    draw_fn(ImageDraw.Draw(big), k * SS)
    return big.resize((w * k, h * k), Image.LANCZOS)


# Header pieces -------------------------------------------------------------

def header_bitmaps():
    save_pixel_art(131, Image.new("RGB", (2, 22), GREY90))
    save_pixel_art(132, rows(1, [GREY90 if y in (0, 11) else GREY128 for y in range(22)]))
    left = Image.new("RGB", (2, 22), (91, 91, 91))
    for xy, colour in {(0, 3): (90, 90, 90), (1, 7): (92, 92, 92), (0, 12): (92, 92, 92),
                       (1, 16): (90, 90, 90), (0, 19): (91, 91, 89)}.items():
        left.putpixel(xy, colour)
    save_pixel_art(133, left)


# Window background and slider images ------------------------------------------

def plain_bitmaps():
    save_pixel_art(142, Image.new("RGB", (723, 617), WINDOW))
    volume = [WINDOW] * 3 + [LIGHT] + [WINDOW] * 3 + [WHITE] * 20
    save_pixel_art(143, rows(120, volume))
    position = [BAR_EDGE, BUTTON, BUTTON, LIGHT, BUTTON, BUTTON, BAR_EDGE] + [WHITE] * 20
    save_pixel_art(145, rows(255, position))
    thumb = [
        [(26, 15, 34), (140, 136, 144), (218, 217, 218), (216, 215, 217), (140, 135, 143), (26, 15, 34)],
        [(135, 130, 138)] + [LIGHT] * 4 + [(138, 133, 141)],
        [(219, 219, 220)] + [LIGHT] * 4 + [(215, 215, 216)],
        [(219, 219, 220)] + [LIGHT] * 4 + [(215, 215, 216)],
        [(135, 130, 139)] + [LIGHT] * 4 + [(139, 134, 142)],
        [(26, 15, 34), (141, 137, 145), (218, 217, 218), (217, 216, 218), (140, 136, 144), (26, 15, 34)],
    ]
    img = Image.new("RGB", (6, 6))
    for y, row in enumerate(thumb):
        for x, colour in enumerate(row):
            img.putpixel((x, y), colour)
    save_pixel_art(144, img)


# Word buttons ---------------------------------------------------------------

def word_button(size, word, font_px, k):
    def draw(d, s):
        w, h = size
        d.rounded_rectangle([s, s, w * s - s - 1, h * s - s - 1], radius=4 * s,
                            outline=(120, 112, 140), width=s, fill=(44, 28, 60))
        font = ImageFont.truetype(FONT_BOLD, font_px * s)
        d.text((w * s / 2, h * s / 2), word, font=font, fill=LIGHT, anchor="mm")
    return supersampled(size, BUTTON, draw, k)


def word_buttons():
    for ident, size, word, px in [(141, (88, 24), "Import", 12), (138, (88, 24), "Export", 12),
                                  (150, (66, 36), "Update", 12), (156, (69, 23), "OK", 11),
                                  (157, (66, 23), "Cancel", 11), (168, (71, 21), "Open", 11),
                                  (169, (71, 21), "Start", 11)]:
        for k in (1, 2):
            save_bitmap(ident, word_button(size, word, px, k), k)


# Transport symbols ------------------------------------------------------------

def ring_button(symbol, k):
    def draw(d, s):
        d.ellipse([1 * s, 1 * s, 29 * s - 1, 30 * s - 1], outline=WHITE, width=2 * s)
        cx, cy = 15 * s, 15.5 * s
        if symbol == "play":
            d.polygon([(cx - 4 * s, cy - 6 * s), (cx - 4 * s, cy + 6 * s), (cx + 6 * s, cy)], fill=WHITE)
        elif symbol == "pause":
            d.rectangle([cx - 5 * s, cy - 6 * s, cx - 2 * s, cy + 6 * s], fill=WHITE)
            d.rectangle([cx + 2 * s, cy - 6 * s, cx + 5 * s, cy + 6 * s], fill=WHITE)
        else:
            d.rectangle([cx - 5 * s, cy - 5 * s, cx + 5 * s, cy + 5 * s], fill=WHITE)
    return supersampled((30, 31), BUTTON, draw, k)


def loudspeaker(crossed, k):
    grey = (200, 200, 200)

    def draw(d, s):
        d.rectangle([1 * s, 4 * s, 3 * s, 8 * s - 1], fill=grey)
        d.polygon([(3 * s, 4 * s), (7 * s, 1 * s), (7 * s, 11 * s), (3 * s, 8 * s)], fill=grey)
        if crossed:
            d.line([(1 * s, 11 * s), (12 * s, 1 * s)], fill=RED, width=2 * s)
        else:
            d.arc([5 * s, 3 * s, 11 * s, 9 * s], start=-60, end=60, fill=grey, width=s)
            d.arc([5 * s, 1 * s, 13 * s - 1, 11 * s], start=-60, end=60, fill=grey, width=s)
    return supersampled((13, 12), BUTTON, draw, k)


def transport_bitmaps():
    for k in (1, 2):
        save_bitmap(147, ring_button("pause", k), k)
        save_bitmap(148, ring_button("play", k), k)
        save_bitmap(149, ring_button("stop", k), k)
        save_bitmap(146, loudspeaker(False, k), k)
        save_bitmap(153, loudspeaker(True, k), k)


# Logos, placeholder, icon and cursor ------------------------------------------------

def loop_glyph(d, box, colour, width):
    """A circular arrow: the looper's sign."""
    x0, y0, x1, y1 = box
    d.arc(box, start=40, end=330, fill=colour, width=width)
    r = (x1 - x0) / 2
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    tip = (cx + r * 0.87, cy - r * 0.5)
    d.polygon([(tip[0] - width * 1.6, tip[1] - width * 0.2), (tip[0] + width * 1.6, tip[1] - width * 0.2),
               (tip[0], tip[1] + width * 1.8)], fill=colour)


def maker_logo():
    def draw(d, s):
        loop_glyph(d, [3 * s, 4 * s, 22 * s, 23 * s], LIGHT, 2 * s)
        font = ImageFont.truetype(FONT_BOLD, 17 * s)
        d.text((27 * s, 13.5 * s), "KELMO", font=font, fill=LIGHT, anchor="lm")
    for k in (1, 2):
        save_bitmap(140, supersampled((116, 27), WINDOW, draw, k), k)


def placeholder():
    def draw(d, s):
        d.rectangle([0, 0, 272 * s - 1, 219 * s - 1], outline=(60, 45, 75), width=s)
        loop_glyph(d, [106 * s, 80 * s, 166 * s, 140 * s], (60, 45, 75), 4 * s)
    for k in (1, 2):
        save_bitmap(137, supersampled((272, 219), WINDOW, draw, k), k)


def panel_logo():
    """img/Kelmo_log.png: pedal drawing with a transparent border."""
    def draw(d, s):
        d.rounded_rectangle([56 * s, 18 * s, 216 * s, 200 * s], radius=14 * s,
                            fill=(52, 36, 70, 255), outline=(150, 140, 175, 255), width=3 * s)
        d.ellipse([96 * s, 40 * s, 176 * s, 120 * s], outline=(231, 231, 231, 255), width=4 * s)
        loop_glyph(d, [110 * s, 54 * s, 162 * s, 106 * s], (231, 231, 231, 255), 4 * s)
        d.rounded_rectangle([86 * s, 150 * s, 186 * s, 186 * s], radius=8 * s, fill=(90, 78, 112, 255))
        font = ImageFont.truetype(FONT_BOLD, 20 * s)
        d.text((136 * s, 135 * s), "KELMO", font=font, fill=(231, 231, 231, 255), anchor="mm")
    for k in (1, 2):
        supersampled((272, 219), (0, 0, 0, 0), draw, k).save(RES / "img" / at_scale("Kelmo_log.png", k),
                                                              optimize=True)


def app_icon():
    """Icon 128 at the window's sizes (16, 32, 64) and the desktop's (48 to 256)."""
    for px in (16, 32, 48, 64, 128, 256):
        def draw(d, s, px=px):
            d.rounded_rectangle([0, 0, px * s - 1, px * s - 1], radius=px * s // 6, fill=(52, 36, 70, 255))
            m = px * s // 5
            loop_glyph(d, [m, m, px * s - m, px * s - m], (231, 231, 231, 255), max(s, px * s // 12))
        supersampled((px, px), (0, 0, 0, 0), draw).save(RES / "icon" / f"128_{px}.png", optimize=True)


def hand_cursor():
    """32 x 32 pointing hand (and 64 x 64 at 2x); its hot spot, the fingertip,
    is at (11, 1) in the 1x picture's pixels."""
    outline = [(10, 1), (13, 1), (14, 3), (14, 11), (22, 12), (25, 14), (25, 22), (22, 29),
               (13, 29), (6, 20), (6, 17), (8, 16), (10, 18), (10, 3)]

    def draw(d, s):
        d.polygon([(x * s, y * s) for x, y in outline], fill=(255, 255, 255, 255),
                  outline=(0, 0, 0, 255), width=s)
        for x in (17, 20):
            d.line([(x * s, 13 * s), (x * s, 19 * s)], fill=(0, 0, 0, 255), width=s)
    for k in (1, 2):
        supersampled((32, 32), (0, 0, 0, 0), draw, k).save(RES / "icon" / at_scale("139.png", k), optimize=True)


def main():
    (RES / "bmp").mkdir(exist_ok=True)
    (RES / "img").mkdir(exist_ok=True)
    (RES / "icon").mkdir(exist_ok=True)
    header_bitmaps()
    plain_bitmaps()
    word_buttons()
    transport_bitmaps()
    maker_logo()
    placeholder()
    panel_logo()
    app_icon()
    hand_cursor()


if __name__ == "__main__":
    main()
