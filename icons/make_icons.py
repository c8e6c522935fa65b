#!/usr/bin/env python3
"""Draws the application icon at the sizes the desktop uses and writes PNG files.

The picture: a white page with a folded corner and lines of text, one line covered by a black
redaction bar, on a deep red rounded square. Shapes are drawn with 4 x 4 supersampling; the PNG
writer is the standard library's zlib. Run from anywhere: writes into this folder and the page's
public folder (the About dialog shows /app-icon.png).
"""
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
SIZES = [16, 24, 32, 48, 64, 128, 256]

BACKGROUND = (183, 28, 28)
PAGE = (255, 255, 255)
FOLD = (214, 219, 224)
LINE = (150, 156, 163)
BAR = (20, 20, 20)


def rounded_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The colour at a point of the unit square (y downwards), or None outside the icon."""
    if not rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.2):
        return None
    # The page, its top-right corner folded along the diagonal.
    px0, py0, px1, py1, fold = 0.24, 0.14, 0.76, 0.86, 0.14
    if px0 <= x <= px1 and py0 <= y <= py1:
        dx, dy = x - (px1 - fold), y - py0
        if dx >= 0 and dy <= fold:
            if dx - dy > 0:
                return BACKGROUND  # cut away above the fold
            return FOLD
        for top, right, colour in [(0.34, 0.66, LINE), (0.44, 0.68, BAR), (0.56, 0.68, LINE), (0.66, 0.60, LINE)]:
            height = 0.07 if colour is BAR else 0.035
            if 0.31 <= x <= right and top <= y <= top + height:
                return colour
        return PAGE
    return BACKGROUND


def render(size):
    samples = 4
    rows = []
    for j in range(size):
        row = bytearray([0])  # filter type: none
        for i in range(size):
            r = g = b = a = 0
            for sj in range(samples):
                for si in range(samples):
                    c = colour_at((i + (si + 0.5) / samples) / size, (j + (sj + 0.5) / samples) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            if a:
                row += bytes([r // a, g // a, b // a, 255 * a // (samples * samples)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    for size in SIZES:
        data = png(size, render(size))
        (HERE / f"orvane-pdf-redactor-{size}.png").write_bytes(data)
        if size == 256:
            (HERE.parent / "ui" / "public" / "app-icon.png").write_bytes(data)


if __name__ == "__main__":
    main()
