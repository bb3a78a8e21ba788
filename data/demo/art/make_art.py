#!/usr/bin/env python3
"""Draws the demo's sprite sheet and bitmap font (flat colours, a 5 x 7 pixel alphabet) and writes
their PNG images and JSON descriptions into data/demo/images and data/demo/fonts."""
import json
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


# name, x, y, w, h, painter; poses are 20 pixels per physics unit, so a 2 x 2 box is 40 x 40.
SPRITES = [
    ("GROUND", 0, 0, 1000, 40, lambda x, y, w, h: (70, 150, 60, 255) if y < 8 else (110, 80, 50, 255)),
    ("WOOD_BOX", 0, 48, 40, 40, box((196, 140, 70, 255), (120, 80, 30, 255))),
    ("WOOD_PLANK", 48, 48, 120, 20, box((210, 160, 90, 255), (120, 80, 30, 255))),
    ("BALL", 176, 48, 40, 40, disc((220, 40, 40, 255), (120, 10, 10, 255))),
    ("PIVOT", 224, 48, 16, 16, disc((60, 60, 60, 255), (20, 20, 20, 255))),
    ("TRAIL_WHITE_1", 248, 48, 8, 8, disc((255, 255, 255, 255), (230, 230, 230, 255))),
    ("TRAIL_WHITE_2", 260, 48, 6, 6, disc((255, 255, 255, 255), (230, 230, 230, 255))),
    ("TRAIL_WHITE_3", 270, 48, 4, 4, disc((255, 255, 255, 255), (230, 230, 230, 255))),
    ("PROJECTILE_SPECIAL", 278, 48, 8, 8, disc((255, 220, 60, 255), (200, 160, 20, 255))),
    ("PARTICLE_LAUNCHDOT", 290, 48, 6, 6, disc((255, 255, 255, 255), (200, 200, 200, 255))),
    ("CRATE", 304, 48, 20, 20, box((180, 120, 60, 255), (110, 70, 30, 255))),
    ("HILLS", 0, 96, 128, 48,
     lambda x, y, w, h: (150, 200, 240, 255) if y < 30 - 14 * abs(((x % 64) - 32) / 32) else (120, 180, 110, 255)),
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
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    ":": ["00000", "01100", "01100", "00000", "01100", "01100", "00000"],
    " ": ["00000"] * 7,
}
DOT = 3  # each pattern cell is DOT x DOT pixels


def font():
    cell_w, cell_h = 5 * DOT + 2, 7 * DOT + 2
    order = sorted(GLYPHS)
    columns = 8
    width, height = 256, 64
    lit = set()
    chars = []
    for i, ch in enumerate(order):
        ox, oy = (i % columns) * cell_w, (i // columns) * cell_h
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
