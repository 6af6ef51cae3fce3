#!/usr/bin/env python3
"""Draws the window icon: the title bar's product mark (a dark rounded tile,
a drumhead ring and two crossed sticks in the orange accent) at 256 x 256.

    python3 app/assets/make_icon.py app/assets/tamborix-icon.png

Only the standard library: every shape is a distance field whose edge is
anti-aliased over one pixel, composited in premultiplied colour and written
as an 8-bit RGBA PNG. Every run draws the same pixels.
"""

import math
import struct
import sys
import zlib

SIZE = 256
# The mark is drawn on a 20-point grid; the tile keeps a small margin.
MARGIN = 8.0
SCALE = (SIZE - 2 * MARGIN) / 20.0
CENTRE = SIZE / 2.0

TILE = (0x18, 0x14, 0x10)
ACCENT = (0xCC, 0x4E, 0x12)  # the dark theme's orange accent
INK = (0xF4, 0xF5, 0xFA)  # the dark theme's text colour


def rounded_box(x, y, half, radius):
    qx = abs(x - CENTRE) - (half - radius)
    qy = abs(y - CENTRE) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(x, y, ax, ay, bx, by):
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - dx * t, py - dy * t)


def coverage(distance):
    """Share of the pixel inside a shape whose edge is at distance 0."""
    return max(0.0, min(1.0, 0.5 - distance))


def shapes(x, y):
    """(colour, alpha) from the bottom up for the pixel centre (x, y)."""
    half = 10.0 * SCALE
    tile = rounded_box(x, y, half, 5.0 * SCALE)
    yield TILE, coverage(tile)
    # Outline: the accent at 75 %, inside the tile's edge.
    outline_width = 1.0 * SCALE * 0.6
    yield ACCENT, 0.75 * coverage(abs(tile + outline_width / 2.0) - outline_width / 2.0)
    ring = abs(math.hypot(x - CENTRE, y - CENTRE) - 5.8 * SCALE)
    yield ACCENT, coverage(ring - 1.3 * SCALE / 2.0)
    reach = 4.5 * SCALE
    stick = 1.4 * SCALE / 2.0
    first = segment(x, y, CENTRE - reach, CENTRE - reach, CENTRE + reach, CENTRE + reach)
    yield INK, coverage(first - stick)
    second = segment(x, y, CENTRE + reach, CENTRE - reach, CENTRE - reach, CENTRE + reach)
    yield ACCENT, coverage(second - stick)
    yield ACCENT, coverage(math.hypot(x - CENTRE, y - CENTRE) - 1.7 * SCALE)


def pixel(px, py):
    # Four samples a pixel smooth the crossings that one distance cannot.
    r = g = b = a = 0.0
    for sx, sy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
        sr = sg = sb = sa = 0.0
        for colour, alpha in shapes(px + sx, py + sy):
            if alpha <= 0.0:
                continue
            sr = colour[0] * alpha + sr * (1.0 - alpha)
            sg = colour[1] * alpha + sg * (1.0 - alpha)
            sb = colour[2] * alpha + sb * (1.0 - alpha)
            sa = 255.0 * alpha + sa * (1.0 - alpha)
        r, g, b, a = r + sr / 4, g + sg / 4, b + sb / 4, a + sa / 4
    if a <= 0.0:
        return (0, 0, 0, 0)
    # PNG holds straight colour: undo the premultiplication.
    k = 255.0 / a
    return tuple(min(255, int(v + 0.5)) for v in (r * k, g * k, b * k, a))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.png")
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.extend(pixel(x, y))
        rows.append(row)
    with open(sys.argv[1], "wb") as out:
        out.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
