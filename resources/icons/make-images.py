#!/usr/bin/env python3
"""Draws the program's own image files: the hand cursor (HAND-M.CUR), the
drag cursor (drag.ico) and the program icon: icons/lectorix.png for the window,
icons/lectorix-<size>.png for the desktop's icon theme and the same drawing
as icons/lectorix.svg.

Run from anywhere: python3 resources/icons/make-images.py
Only the standard library is used, so the files can be remade on any machine.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)

BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)

# ' ' transparent, 'X' black outline, '.' white fill. Hot spot: fingertip.
HAND = [
    "      XX",
    "     X..X",
    "     X..X",
    "     X..X",
    "     X..X",
    "     X..XXX",
    "     X..X..XXX",
    "     X..X..X..XX",
    "     X..X..X..X.X",
    "  XX X........X..X",
    " X..XX...........X",
    " X...X...........X",
    "  X..............X",
    "   X.............X",
    "   X.............X",
    "    X............X",
    "    X...........X",
    "     X..........X",
    "     X.........X",
    "      X........X",
    "      X........X",
    "      XXXXXXXXXX",
]
HAND_HOTSPOT = (6, 0)

# An arrow carrying a list row. Hot spot: the arrow's tip at the top left.
DRAG = [
    "X",
    "XX",
    "X.X",
    "X..X",
    "X...X",
    "X....X",
    "X.....X",
    "X......X",
    "X.......X",
    "X........X",
    "X.....XXXXX",
    "X..X..X",
    "X.X X..X",
    "XX  X..X",
    "X    X..X",
    "     X..X",
    "      XX",
    "",
    "        XXXXXXXXXXXXXXXXXXXXX",
    "        X...................X",
    "        X.XXXXXXXXXXXXXXXX..X",
    "        X...................X",
    "        X.XXXXXXXXXXX.......X",
    "        X...................X",
    "        XXXXXXXXXXXXXXXXXXXXX",
]


def pixels_from_art(art, size=32):
    colours = {"X": BLACK, ".": WHITE, " ": CLEAR}
    rows = []
    for y in range(size):
        line = art[y] if y < len(art) else ""
        rows.append([colours[line[x]] if x < len(line) else CLEAR for x in range(size)])
    return rows


def icon_file(rows, kind, hotspot=(0, 0)):
    """An ICO (kind 1) or CUR (kind 2) file with one 32-bit image."""
    size = len(rows)
    xor = bytearray()
    for row in reversed(rows):  # bottom-up, BGRA
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    if kind == 2:
        planes, bits = hotspot
    else:
        planes, bits = 1, 32
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, planes, bits, len(image), 6 + 16)
    return directory + entry + image


def png_file(rows):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


# The program icon: a page of text beside three sound waves on a blue tile,
# in a 1 x 1 square. The pixel renderer and the SVG share these figures.
TILE = (0.03, 0.03, 0.97, 0.97, 0.18)  # x0, y0, x1, y1, corner radius
TILE_RGB = (36, 84, 156)
PAGE = (0.14, 0.17, 0.56, 0.83, 0.12)  # x0, y0, x1, y1, folded corner
PAGE_RGB = (255, 255, 255)
FOLD_RGB = (200, 210, 225)
LINE_RGB = (70, 90, 120)
WAVE_RGB = (255, 170, 40)
WAVE_CENTRE = (0.56, 0.5)
WAVE_RADII = (0.16, 0.26, 0.36)
WAVE_HALF_WIDTH = 0.028


def text_lines():
    """The page's lines of text: (x0, y0, x1, y1) each."""
    px0, _, px1, _, _ = PAGE
    lines = []
    for i in range(6):
        ly = 0.36 + i * 0.075
        right = px1 - 0.06 if i != 5 else px0 + 0.22
        lines.append((px0 + 0.06, ly, right, ly + 0.03))
    return lines


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def icon_colour(x, y):
    """Colour at (x, y) in a 1 x 1 square, or None outside the tile."""
    if not in_round_rect(x, y, *TILE):
        return None
    px0, py0, px1, py1, fold = PAGE
    if px0 <= x <= px1 and py0 <= y <= py1 and not (x > px1 - fold and y < py0 + fold and
                                                    (x - (px1 - fold)) > (y - py0)):
        if x > px1 - fold and y < py0 + fold:
            return FOLD_RGB
        for lx0, ly0, lx1, ly1 in text_lines():
            if lx0 <= x <= lx1 and ly0 <= y <= ly1:
                return LINE_RGB
        return PAGE_RGB
    # Sound waves to the right of the page.
    cx, cy = WAVE_CENTRE
    d = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(y - cy, x - cx))
    if -45 <= angle <= 45:
        for radius in WAVE_RADII:
            if abs(d - radius) <= WAVE_HALF_WIDTH:
                return WAVE_RGB
    return TILE_RGB


def svg_file(size=128):
    """The icon as SVG, drawn on a size x size canvas."""
    def n(v):
        return ("%.2f" % (v * size)).rstrip("0").rstrip(".")

    def rgb(c):
        return "#%02x%02x%02x" % c

    x0, y0, x1, y1, r = TILE
    px0, py0, px1, py1, fold = PAGE
    cx, cy = WAVE_CENTRE
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (size, size, size, size),
        '  <rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>'
        % (n(x0), n(y0), n(x1 - x0), n(y1 - y0), n(r), rgb(TILE_RGB)),
        '  <path d="M%s %sH%sL%s %sV%sH%sZ" fill="%s"/>'
        % (n(px0), n(py0), n(px1 - fold), n(px1), n(py0 + fold), n(py1), n(px0), rgb(PAGE_RGB)),
        '  <path d="M%s %sL%s %sH%sZ" fill="%s"/>'
        % (n(px1 - fold), n(py0), n(px1), n(py0 + fold), n(px1 - fold), rgb(FOLD_RGB)),
    ]
    for lx0, ly0, lx1, ly1 in text_lines():
        parts.append('  <rect x="%s" y="%s" width="%s" height="%s" fill="%s"/>'
                     % (n(lx0), n(ly0), n(lx1 - lx0), n(ly1 - ly0), rgb(LINE_RGB)))
    c45 = math.cos(math.radians(45))
    for radius in WAVE_RADII:
        parts.append('  <path d="M%s %sA%s %s 0 0 1 %s %s" fill="none" stroke="%s" '
                     'stroke-width="%s"/>'
                     % (n(cx + radius * c45), n(cy - radius * c45), n(radius), n(radius),
                        n(cx + radius * c45), n(cy + radius * c45), rgb(WAVE_RGB),
                        n(2 * WAVE_HALF_WIDTH)))
    parts.append("</svg>")
    return ("\n".join(parts) + "\n").encode()


def render_icon(size, samples=4):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = icon_colour((px + (sx + 0.5) / samples) / size,
                                    (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        hits += 1
                        for k in range(3):
                            acc[k] += c[k]
            if hits == 0:
                row.append(CLEAR)
            else:
                row.append(tuple(int(round(v / hits)) for v in acc)
                           + (int(round(255 * hits / samples ** 2)),))
        rows.append(row)
    return rows


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    write(os.path.join(RESOURCES, "HAND-M.CUR"), icon_file(pixels_from_art(HAND), 2, HAND_HOTSPOT))
    write(os.path.join(RESOURCES, "drag.ico"), icon_file(pixels_from_art(DRAG), 1))
    write(os.path.join(HERE, "lectorix.png"), png_file(render_icon(128)))
    # The sizes desktops ask the hicolor theme for.
    for size in (16, 24, 32, 48, 64, 128, 256):
        write(os.path.join(HERE, "lectorix-%d.png" % size), png_file(render_icon(size)))
    write(os.path.join(HERE, "lectorix.svg"), svg_file())
