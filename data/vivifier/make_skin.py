#!/usr/bin/env python3
"""Draws the plug-in's built-in skin, vivifier_skin.bmp: a 275 x 275 bitmap, 8 bits with a
palette. Rows 0..231 are the window face; below it lie the Power and Boost off looks, the
volume marker and the two rows of eleven knobs. Run it from this folder after changing the
art; the build ships the bitmap it writes."""

import struct

W, H = 275, 275

# A 5 x 7 pixel font, one string of five bits per row.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "_": ["00000", "00000", "00000", "00000", "00000", "00000", "11111"],
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    " ": ["00000"] * 7,
}

BACK = (24, 28, 38)
PANEL = (36, 42, 58)
TITLE = (52, 70, 110)
TEXT = (210, 220, 235)
DIM = (96, 110, 140)
TRACK = (14, 16, 22)
TRACK_EDGE = (70, 82, 110)
LIT = (60, 150, 90)
UNLIT = (70, 70, 76)

pixels = [[BACK] * W for _ in range(H)]


def fill(x, y, w, h, colour):
    for yy in range(y, y + h):
        for xx in range(x, x + w):
            pixels[yy][xx] = colour


def frame(x, y, w, h, colour):
    fill(x, y, w, 1, colour)
    fill(x, y + h - 1, w, 1, colour)
    fill(x, y, 1, h, colour)
    fill(x + w - 1, y, 1, h, colour)


def text(x, y, s, colour):
    for ch in s:
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    pixels[y + row][x + col] = colour
        x += 6


def text_width(s):
    return 6 * len(s) - 1


# The face: title bar with menu icon, minimise and close boxes.
fill(0, 0, W, 232, PANEL)
frame(0, 0, W, 232, TRACK_EDGE)
fill(0, 0, W, 13, TITLE)
fill(3, 3, 7, 1, TEXT)
fill(3, 6, 7, 1, TEXT)
fill(3, 9, 7, 1, TEXT)
text((W - text_width("VIVIFIER 0.17")) // 2, 3, "VIVIFIER 0.17", TEXT)
frame(252, 2, 10, 9, TEXT)
fill(254, 8, 6, 1, TEXT)
frame(263, 2, 10, 9, TEXT)
text(265, 3, "X", TEXT)

# Tracks, labelled inside on the right so the knob passes over the left part.
LABELS = ["VOLUME", "HARM BASS", "BASS RANGE", "DRUM BASS", "DRUM RANGE", "DRY SIGNAL",
          "HARM TREBLE", "TREBLE RANGE", "AMBIENCE", "AMBIENCE RANGE"]
for i, label in enumerate(LABELS):
    y0 = 22 + 19 * i
    fill(13, y0, 248, 12, TRACK)
    frame(13, y0, 248, 12, TRACK_EDGE)
    text(258 - text_width(label), y0 + 3, label, DIM)

# The button row, lit.
BUTTONS = [("POWER", 13), ("BOOST", 63), ("PRESETS", 114), ("HELP", 165), ("ABOUT", 215)]
for name, x in BUTTONS:
    fill(x, 208, 47, 15, BACK)
    frame(x, 208, 47, 15, TRACK_EDGE)
    colour = LIT if name in ("POWER", "BOOST") else TEXT
    text(x + (47 - text_width(name)) // 2, 212, name, colour)

# Power and Boost off looks.
for name, x in (("POWER", 13), ("BOOST", 63)):
    fill(x, 234, 47, 15, BACK)
    frame(x, 234, 47, 15, TRACK_EDGE)
    text(x + (47 - text_width(name)) // 2, 238, name, UNLIT)

# The volume set-point marker: a bright bar with a notch.
fill(249, 243, 25, 10, (0, 0, 0))
fill(260, 243, 3, 10, (255, 200, 40))

# Eleven knobs, plain and highlighted: 0 is off, 1..10 the level steps.
def knob_colour(k, bright):
    if k == 0:
        base = (90, 90, 96)
    else:
        t = (k - 1) / 9.0
        base = (int(40 + 200 * t), int(200 - 80 * t), 60)
    if bright:
        base = tuple(min(255, c + 60) for c in base)
    return base

for row, bright in ((254, False), (265, True)):
    for k in range(11):
        x = 25 * k
        fill(x, row, 25, 10, knob_colour(k, bright))
        frame(x, row, 25, 10, (230, 235, 245) if bright else (20, 20, 24))
        fill(x + 12, row + 2, 1, 6, (20, 20, 24))

palette = sorted(set(c for line in pixels for c in line))
assert len(palette) <= 256
index = {c: i for i, c in enumerate(palette)}
stride = (W + 3) & ~3
image = bytearray()
for line in reversed(pixels):
    image += bytes(index[c] for c in line) + bytes(stride - W)
table = bytearray()
for r, g, b in palette:
    table += bytes((b, g, r, 0))
table += bytes(4 * (256 - len(palette)))
offset = 14 + 40 + len(table)
header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, len(image), 2835, 2835, 256, 0)
with open("vivifier_skin.bmp", "wb") as out:
    out.write(header + info + table + image)
