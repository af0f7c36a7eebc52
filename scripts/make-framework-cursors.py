#!/usr/bin/env python3
"""Draws the framework's own cursors as cursor files (32 x 32, one bit per pixel, a colour mask
and a transparency mask, with a hot spot), one file per cursor:

  Scrub.cur  the scrub cursor (framework cursor 25066): a pointing hand over a two-headed
             horizontal arrow, hot spot at the finger tip; shown over labels that change a
             field's value when dragged sideways.
  OpenHand.cur, ClosedHand.cur  the pan cursors (25005, 25006): a hand ready to grab and a
             hand holding the document, hot spot in the palm.
  ZoomIn.cur, ZoomOut.cur  the zoom cursors (25008, 25009): a magnifier with a plus or a
             minus, hot spot at the lens centre.

Usage: make-framework-cursors.py OUTDIR
Writes OUTDIR/<name>.cur. Only the standard library is used, so the build needs nothing beyond
Python 3.
"""

import os
import struct
import sys

SIZE = 32

# '#' black, 'o' white, anything else transparent. Rows top to bottom.
SCRUB = [
    "      oo                        ",
    "     o##o                       ",
    "     o##o                       ",
    "     o##o                       ",
    "     o##ooo                     ",
    "     o##o##ooo                  ",
    "     o##o##o##oo                ",
    "  ooo##o##o##o##o               ",
    " o##o########o##o               ",
    " o###########o##o               ",
    "  o#############o               ",
    "   o############o               ",
    "   o###########o                ",
    "    o##########o                ",
    "     o########o                 ",
    "     o########o                 ",
    "     oooooooooo                 ",
    "                                ",
    "    oo              oo          ",
    "   o#o              o#o         ",
    "  o##oooooooooooooooo##o        ",
    " o######################o       ",
    "  o##oooooooooooooooo##o        ",
    "   o#o              o#o         ",
    "    oo              oo          ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
]

OPEN_HAND = [
    "         oo oo                  ",
    "      oo o##o##o                ",
    "     o##oo##o##o oo             ",
    "     o##oo##o##oo##o            ",
    "      o##o##o##oo##o            ",
    "      o##o##o##o##o             ",
    "  oo  o##o##o##o##o             ",
    " o##o o##########o##o           ",
    " o###oo############o            ",
    "  o###o###########o             ",
    "   o##############o             ",
    "    o#############o             ",
    "    o############o              ",
    "     o###########o              ",
    "      o#########o               ",
    "      o#########o               ",
    "      ooooooooooo               ",
] + [" " * SIZE] * 15

CLOSED_HAND = [
    " " * SIZE,
    " " * SIZE,
    " " * SIZE,
    " " * SIZE,
    "       oo oo oo                 ",
    "      o##o##o##oo               ",
    "      o##########o              ",
    "    oo###########o              ",
    "   o#############o              ",
    "   o#############o              ",
    "    o############o              ",
    "    o###########o               ",
    "     o##########o               ",
    "      o########o                ",
    "      o########o                ",
    "      oooooooooo                ",
] + [" " * SIZE] * 16


def magnifier(sign):
    """A lens of radius 6 around (8, 8) with a handle to the lower right; sign '+' or '-'."""
    rows = [[" "] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            d2 = (x - 8) ** 2 + (y - 8) ** 2
            if 30 <= d2 <= 49:
                rows[y][x] = "#"
            elif 49 < d2 <= 64 or d2 < 30:
                rows[y][x] = "o"
    for i in range(13, 20):
        for w in (0, 1):
            rows[i][i + w] = "#"
        rows[i][i + 2] = "o"
        rows[i + 1][i] = "o"
    for i in range(5, 12):
        rows[8][i] = "#"
        if sign == "+":
            rows[i][8] = "#"
    return ["".join(r) for r in rows]


ZOOM_IN = magnifier("+")
ZOOM_OUT = magnifier("-")

CURSORS = {
    "Scrub": (SCRUB, (6, 1)),
    "OpenHand": (OPEN_HAND, (9, 9)),
    "ClosedHand": (CLOSED_HAND, (9, 9)),
    "ZoomIn": (ZOOM_IN, (8, 8)),
    "ZoomOut": (ZOOM_OUT, (8, 8)),
}


def mask_rows(rows, test):
    """Bottom-up rows of SIZE bits, most significant bit leftmost, each row 4 bytes."""
    out = bytearray()
    for row in reversed(rows):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if test(row[x]) else 0)
        out += struct.pack(">I", bits)
    return bytes(out)


def cursor_file(rows, hotspot):
    if len(rows) != SIZE or any(len(r) != SIZE for r in rows):
        raise ValueError("a cursor is 32 rows of 32 characters")
    # Colour mask: 1 white; transparency mask: 1 where the screen shows through.
    xor = mask_rows(rows, lambda c: c == "o")
    and_ = mask_rows(rows, lambda c: c not in "#o")
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 1, 0, len(xor) + len(and_), 0, 0, 2, 0)
    palette = struct.pack("<BBBB", 0, 0, 0, 0) + struct.pack("<BBBB", 255, 255, 255, 0)
    image = header + palette + xor + and_
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    return directory + entry + image


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make-framework-cursors.py OUTDIR\n")
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, (rows, hotspot) in CURSORS.items():
        with open(os.path.join(argv[1], name + ".cur"), "wb") as f:
            f.write(cursor_file(rows, hotspot))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
