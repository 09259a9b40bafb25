#!/usr/bin/env python3
"""Draws the program's pictures and writes the skins that carry them:

- skins/*.skn: every skin of the skin chooser but mxskin56.skn and mxskin24.skn (written by
  hand): a Qt style sheet of our ".skn" format with a face tile and a radio knob, each skin
  in colours and a face pattern of its own;
- splash.png: the picture of the start-up window.

Run it from this folder after changing the art; the build ships what it writes."""

import base64
import math
import struct
import zlib


def png(width, height, pixel):
    """A 24-bit PNG of pixel(x, y) -> (r, g, b)."""
    rows = b"".join(
        b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# Face patterns of a 64 x 64 tile between two colours.
PATTERNS = {
    "vertical": lambda x, y: y / 63,
    "horizontal": lambda x, y: x / 63,
    "brushed": lambda x, y: 0.5 + 0.5 * math.sin(y * 1.7 + math.sin(x * 0.3) * 2) * 0.6,
    "pinstripes": lambda x, y: 1.0 if y % 4 == 0 else 0.15,
    "diagonal": lambda x, y: 1.0 if (x + y) % 16 < 6 else 0.0,
    "checker": lambda x, y: 1.0 if (x // 16 + y // 16) % 2 else 0.0,
    "dots": lambda x, y: 1.0 if (x % 8 - 4) ** 2 + (y % 8 - 4) ** 2 < 5 else 0.0,
    "radial": lambda x, y: math.hypot(x - 32, y - 32) / 45,
    "waves": lambda x, y: 0.5 + 0.5 * math.sin((x + 6 * math.sin(y / 5)) / 4),
    "scanlines": lambda x, y: 1.0 if y % 2 == 0 else 0.0,
    "grid": lambda x, y: 1.0 if x % 16 == 0 or y % 16 == 0 else 0.0,
}


def face(pattern, a, b):
    return png(64, 64, lambda x, y: mix(a, b, PATTERNS[pattern](x, y)))


def knob(colour, ring):
    def pixel(x, y):
        d = math.hypot(x - 7.5, y - 7.5)
        if d > 7.5:
            return (0, 0, 0)
        if d > 6:
            return ring
        return mix(colour, (255, 255, 255), 0.5 - d / 12)
    return png(16, 16, pixel)


def b64_lines(data):
    text = base64.b64encode(data).decode()
    return "\n".join(text[i:i + 76] for i in range(0, len(text), 76))


# File, shown name, face pattern, and the colours: window, text, face a/b, accent, button,
# edit field, border, LED background, LED light; and the button corners' radius.
SKINS = [
    ("iTunes.skn", "Silver Jukebox", "brushed",
     "#d8dade #1c1c1c #cfd2d8 #eef0f3 #2f7de1 #f4f5f7 #ffffff #8e939c #101820 #5ab0ff", 9),
    ("macos.skn", "Aqua Glass", "pinstripes",
     "#e9ecef #111111 #dfe3e8 #f7f8fa #1e90ff #e6f2ff #ffffff #a4adb8 #0d1a26 #4fc3ff", 11),
    ("mxskin60.skn", "Ember", "vertical",
     "#231210 #f2d6c8 #3a1510 #120806 #ff6a1a #4a2018 #150a08 #7a3424 #1a0500 #ff8c1a", 2),
    ("mxskin28.skn", "Forest", "waves",
     "#1b2d1f #d8ecd6 #1f3a25 #2c5233 #8fd14f #2e4a32 #122016 #4f7a54 #081208 #a6ff5a", 4),
    ("mxskin29.SKN", "Violet Night", "dots",
     "#221633 #e4d8f5 #2a1a40 #3d2660 #c061ff #3a2952 #160e22 #6a4f94 #0e0718 #e08cff", 6),
    ("mxskin30.skn", "Sand Dune", "diagonal",
     "#e6d5b0 #3a2a12 #dcc89c #ead9b4 #b5651d #f3e6c8 #fffaf0 #a8926a #2a1e0c #ffb24a", 3),
    ("mxskin35.skn", "Arctic", "radial",
     "#eef6fb #0f2a3d #ffffff #cfe6f3 #00a3d9 #ffffff #ffffff #9cc3d8 #06202e #4fe0ff", 7),
    ("mxskin40.skn", "Steel Rack", "grid",
     "#5c6166 #f0f0f0 #666b70 #4a4e52 #f2c230 #70757a #3a3d40 #2a2c2e #141414 #ffd83a", 0),
    ("mxskin47.skn", "Ocean Deep", "horizontal",
     "#0b2438 #cfe8f5 #0a2a44 #0f4a5e #19c3b5 #134060 #071827 #2a6a8a #02121c #35f0e0", 5),
    ("mxskin59.skn", "Rose Studio", "checker",
     "#f3d9df #4a1624 #f0cfd7 #e9bfca #c2185b #fbe8ec #fff7f9 #c48a99 #2a0812 #ff5c8a", 8),
    ("mxskin67.skn", "Amber Terminal", "scanlines",
     "#0a0804 #ffb000 #140f05 #050402 #ffb000 #1a1408 #000000 #805800 #000000 #ffc840", 0),
]

STYLE = """\
QWidget {{ background-color: {window}; color: {text}; selection-background-color: {accent}; selection-color: {window}; }}
QWidget[vclClass="TForm"] {{ background-image: url(skin:face.png); }}
QPushButton, QToolButton {{ background-color: {button}; color: {text}; border: 1px solid {border}; border-radius: {radius}px; padding: 3px 8px; }}
QPushButton:pressed, QToolButton:checked {{ background-color: {accent}; color: {window}; }}
QPushButton:disabled, QToolButton:disabled {{ color: {border}; }}
QCheckBox:disabled, QRadioButton:disabled {{ color: {border}; }}
QLineEdit, QPlainTextEdit, QComboBox, QSpinBox, QDateTimeEdit, QListWidget, QTreeWidget {{
  background-color: {edit}; color: {text}; border: 1px solid {border}; }}
QGroupBox {{ border: 1px solid {border}; border-radius: {radius}px; margin-top: 12px; padding-top: 4px; }}
QGroupBox::title {{ subcontrol-origin: margin; left: 8px; color: {accent}; }}
QTabWidget::pane {{ border: 1px solid {border}; }}
QTabBar::tab {{ background: {button}; color: {text}; padding: 4px 10px; border: 1px solid {border}; }}
QTabBar::tab:selected {{ background: {accent}; color: {window}; }}
QHeaderView::section {{ background-color: {button}; color: {text}; border: 1px solid {border}; padding: 2px; }}
QProgressBar {{ background-color: {edit}; border: 1px solid {border}; }}
QProgressBar::chunk {{ background-color: {accent}; }}
QMenuBar, QMenu {{ background-color: {button}; color: {text}; }}
QMenuBar::item:selected, QMenu::item:selected {{ background-color: {accent}; color: {window}; }}
*[vclClass="TMMLEDLabel"], *[vclClass="TMMLEDDigit"], *[vclClass="TMMLEDPanel"], *[vclClass="TMMLEDMode"], *[vclClass="TMMLEDSpin"] {{
  background-color: {led}; selection-background-color: {lit}; }}
*[vclClass="TMMBitmapSlider"], *[vclClass="TMMSlider"], *[vclClass="TMMWheel"], *[vclClass="TMMSwitch"], *[vclClass="TMMLevelScale"] {{
  background-color: transparent; color: {text}; selection-background-color: {accent}; }}
QCheckBox::indicator, QRadioButton::indicator {{ width: 12px; height: 12px; border: 1px solid {text}; background: {edit}; }}
QCheckBox::indicator:checked {{ background: {accent}; }}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled {{ border-color: {border}; background: {window}; }}
QCheckBox::indicator:checked:disabled {{ background: {border}; }}
QRadioButton::indicator {{ border-radius: 6px; }}
QRadioButton::indicator:checked {{ image: url(skin:knob.png); border: none; background: transparent; }}
"""


def write_skin(file_name, shown_name, pattern, colours, radius):
    names = ["window", "text", "face_a", "face_b", "accent", "button", "edit", "border", "led", "lit"]
    c = dict(zip(names, colours.split()))
    with open("skins/" + file_name, "w", newline="\n") as out:
        out.write("AURALUX-SKIN 1\n# A skin of auralux studio: a Qt style sheet and the pictures it names.\n")
        out.write("name: %s\n" % shown_name)
        out.write("@image face.png\n%s\n@end\n" % b64_lines(face(pattern, rgb(c["face_a"]), rgb(c["face_b"]))))
        out.write("@image knob.png\n%s\n@end\n" % b64_lines(knob(rgb(c["accent"]), rgb(c["border"]))))
        out.write("@style\n%s@end\n" % STYLE.format(radius=radius, **c))


def write_splash():
    """Bars of an equalizer in front of a dusk sky, 420 x 150."""
    width, height = 420, 150
    top, bottom = rgb("#0b1030"), rgb("#3a1c5c")
    bars = [0.35, 0.5, 0.62, 0.74, 0.8, 0.72, 0.6, 0.55, 0.66, 0.78, 0.86, 0.8, 0.68, 0.52, 0.44, 0.5,
            0.6, 0.7, 0.62, 0.48, 0.38, 0.3, 0.26, 0.22]
    bar_width, gap, left = 14, 3, 6

    def pixel(x, y):
        sky = mix(top, bottom, y / (height - 1))
        i, offset = divmod(x - left, bar_width + gap)
        if 0 <= i < len(bars) and offset < bar_width:
            level = bars[i] * (height - 20)
            from_bottom = height - 10 - y
            if 0 <= from_bottom < level and from_bottom % 6 < 4:
                return mix(rgb("#2fd07a"), rgb("#ffcf3a"), from_bottom / (height - 20))
        return sky
    with open("splash.png", "wb") as out:
        out.write(png(width, height, pixel))


if __name__ == "__main__":
    for skin in SKINS:
        write_skin(*skin)
    write_splash()
