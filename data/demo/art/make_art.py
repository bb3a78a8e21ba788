#!/usr/bin/env python3
"""Draws the demo's sprite sheet and bitmap font (flat colours, a 5 x 7 pixel alphabet) and writes
their PNG images and JSON descriptions into data/demo/images and data/demo/fonts."""
import json
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.dirname(HERE)


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


CLEAR = (0, 0, 0, 0)


def box(fill, edge):
    return lambda x, y, w, h: edge if x < 3 or y < 3 or x >= w - 3 or y >= h - 3 else fill


def disc(fill, edge):
    def paint(x, y, w, h):
        dx, dy = x + 0.5 - w / 2, y + 0.5 - h / 2
        d = (dx * dx + dy * dy) ** 0.5
        r = w / 2
        return CLEAR if d > r else edge if d > r - 3 else fill
    return paint


def hills(colour, base, height):
    """Rolling hills on a clear sky, so the layers behind show through."""
    def paint(x, y, w, h):
        top = base - height * (0.5 + 0.5 * math.cos(2 * math.pi * x / w))
        return colour if y >= top else CLEAR
    return paint


def clouds(x, y, w, h):
    for cx, cy, r in ((40, 36, 16), (62, 30, 20), (86, 38, 14), (170, 26, 14), (190, 22, 18), (212, 28, 12)):
        if (x + 0.5 - cx) ** 2 + ((y + 0.5 - cy) * 1.4) ** 2 <= r * r:
            return (255, 255, 255, 230)
    return CLEAR


def sling(x, y, w, h):
    """The launcher: a forked post."""
    wood, dark = (140, 90, 40, 255), (90, 55, 20, 255)
    if y >= 28:
        return dark if x in (8, 15) else wood if 8 <= x <= 15 else CLEAR
    arm = abs(x + 0.5 - 12) - (28 - y) * 0.35
    return wood if 0 <= arm <= 4 else CLEAR


def ring(fill, edge):
    def paint(x, y, w, h):
        dx, dy = (x + 0.5 - w / 2) / (w / 2), (y + 0.5 - h / 2) / (h / 2)
        d = dx * dx + dy * dy
        return CLEAR if d > 1 else edge if d > 0.55 else fill if d > 0.25 else (255, 255, 255, 120)
    return paint


# name, x, y, w, h, painter; poses are 20 pixels per physics unit, so a 2 x 2 box is 40 x 40.
SPRITES = [
    ("GROUND", 0, 0, 1000, 40, lambda x, y, w, h: (70, 150, 60, 255) if y < 8 else (110, 80, 50, 255)),
    ("WOOD_BOX", 0, 48, 40, 40, box((196, 140, 70, 255), (120, 80, 30, 255))),
    ("WOOD_PLANK", 48, 48, 120, 20, box((210, 160, 90, 255), (120, 80, 30, 255))),
    ("BALL", 176, 48, 40, 40, disc((220, 40, 40, 255), (120, 10, 10, 255))),
    ("PIVOT", 224, 48, 16, 16, disc((60, 60, 60, 255), (20, 20, 20, 255))),
    ("TRAIL_WHITE_1", 420, 168, 12, 12, disc((255, 255, 255, 255), (200, 200, 200, 255))),
    ("TRAIL_WHITE_2", 436, 168, 10, 10, disc((255, 255, 255, 255), (200, 200, 200, 255))),
    ("TRAIL_WHITE_3", 450, 168, 8, 8, disc((255, 255, 255, 255), (200, 200, 200, 255))),
    ("PROJECTILE_SPECIAL", 278, 48, 8, 8, disc((255, 220, 60, 255), (200, 160, 20, 255))),
    ("PARTICLE_LAUNCHDOT", 400, 168, 14, 14, disc((255, 255, 255, 255), (120, 120, 120, 255))),
    ("CRATE", 304, 48, 20, 20, box((180, 120, 60, 255), (110, 70, 30, 255))),
    ("HILLS", 0, 96, 128, 64, hills((120, 180, 110, 255), 30, 14)),
    ("HILLS_FAR", 136, 96, 256, 64, hills((150, 190, 170, 255), 22, 18)),
    ("CLOUDS", 400, 96, 256, 64, clouds),
    ("WATER", 664, 96, 32, 32, lambda x, y, w, h: (60, 120, 220, 150) if y >= 2 else (200, 230, 255, 200)),
    ("SLING", 0, 168, 24, 72, sling),
    ("BAND", 32, 168, 16, 8, lambda x, y, w, h: (70, 40, 20, 255)),
    ("PORTAL_IN", 56, 168, 20, 80, ring((120, 60, 220, 255), (60, 20, 140, 255))),
    ("PORTAL_OUT", 84, 168, 20, 80, ring((240, 150, 40, 255), (160, 80, 10, 255))),
    ("STONE_BLOCK", 112, 168, 40, 40, box((150, 150, 160, 255), (90, 90, 100, 255))),
    ("WOOD_PILLAR", 160, 168, 20, 80, box((196, 140, 70, 255), (120, 80, 30, 255))),
    ("CHIP", 188, 168, 8, 8, box((210, 160, 90, 255), (120, 80, 30, 255))),
    ("DROP", 204, 168, 8, 8, disc((180, 215, 255, 255), (90, 150, 230, 255))),
    ("SPARKLE", 220, 168, 8, 8, disc((255, 240, 200, 255), (240, 180, 255, 255))),
    ("STONE_BEAM", 236, 168, 160, 20, box((150, 150, 160, 255), (90, 90, 100, 255))),
]
SHEET_W, SHEET_H = 1024, 256


def sheet():
    owner = {}
    for entry in SPRITES:
        name, sx, sy, w, h, paint = entry
        for y in range(sy, sy + h):
            for x in range(sx, sx + w):
                owner[(x, y)] = entry

    def pixel(x, y):
        entry = owner.get((x, y))
        if not entry:
            return CLEAR
        name, sx, sy, w, h, paint = entry
        return paint(x - sx, y - sy, w, h)

    write_png(os.path.join(DEMO, "images", "demo.png"), SHEET_W, SHEET_H, pixel)
    frames = [{"filename": name + ".png", "frame": {"x": sx, "y": sy, "w": w, "h": h},
               "pivot": {"x": w / 2, "y": h / 2}} for name, sx, sy, w, h, _ in SPRITES]
    document = {"meta": {"app": "Sheetwright", "image": "demo.png", "size": {"w": SHEET_W, "h": SHEET_H}},
                "frames": frames}
    with open(os.path.join(DEMO, "images", "demo.json"), "w") as f:
        json.dump(document, f, indent=1)
        f.write("\n")


GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11100", "10010", "10001", "10001", "10001", "10010", "11100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    "-": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    " ": ["00000"] * 7,
}
DOT = 3  # each pattern cell is DOT x DOT pixels
# Each glyph's rectangle holds its pattern and a clear pixel on every side; between rectangles lies a
# clear gutter of GUTTER pixels, so that no sampling at a rectangle's edge can reach a neighbour.
GUTTER = 2


def font():
    cell_w, cell_h = 5 * DOT + 2, 7 * DOT + 2
    order = sorted(GLYPHS)
    width = 256
    columns = (width - GUTTER) // (cell_w + GUTTER)
    rows = (len(order) + columns - 1) // columns
    height = 1
    while height < GUTTER + rows * (cell_h + GUTTER):
        height *= 2
    lit = set()
    chars = []
    for i, ch in enumerate(order):
        ox = GUTTER + (i % columns) * (cell_w + GUTTER)
        oy = GUTTER + (i // columns) * (cell_h + GUTTER)
        for row, bits in enumerate(GLYPHS[ch]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    for dy in range(DOT):
                        for dx in range(DOT):
                            lit.add((ox + 1 + col * DOT + dx, oy + 1 + row * DOT + dy))
        chars.append({"codePoint": ord(ch), "x": ox, "y": oy, "width": cell_w, "height": cell_h,
                      "baseline": cell_h - 1})
    write_png(os.path.join(DEMO, "fonts", "demo-font.png"), width, height,
              lambda x, y: (255, 255, 255, 255) if (x, y) in lit else CLEAR)
    document = {"meta": {"type": "font"}, "image": "demo-font.png", "leading": cell_h + 4, "tracking": 1,
                "chars": chars}
    with open(os.path.join(DEMO, "fonts", "demo.font.json"), "w") as f:
        json.dump(document, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    sheet()
    font()
