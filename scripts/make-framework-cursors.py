#!/usr/bin/env python3
"""Draws the framework's own cursors as cursor files (32 x 32, one bit per pixel, a colour mask
and a transparency mask, with a hot spot), one file per cursor:

  Scrub.cur  the scrub cursor (framework cursor 25066): a pointing hand over a two-headed
             horizontal arrow, hot spot at the finger tip; shown over labels that change a
             field's value when dragged sideways.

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

CURSORS = {
    "Scrub": (SCRUB, (6, 1)),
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
