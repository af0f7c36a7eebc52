#!/usr/bin/env python3
"""Draws the controls' own picture sets as PNG files, one file per set and draw state:
the fly-out buttons ("Flyout.png" classic, "FlyoutX.png" themed, 15 x 15) and the large and
medium down arrows of drop-down buttons ("PopupDnArrowLg.png" 9 x 5, "PopupDnArrowMd.png" 7 x 4),
and the down and up chevrons of disclosure buttons, each the size of the button it covers
("DiscloseChevronDown.png", "DiscloseChevronUp.png" classic 17 x 16; "DiscloseChevronXPDown.png",
"DiscloseChevronXPUp.png" themed 18 x 19).

Usage: make-control-pictures.py OUTDIR
Writes OUTDIR/<set>-<state>.png for the states n (normal), p (pressed), r (rollover),
i (inactive), d (disabled) and x (disabled and inactive). Only the standard library is used,
so the build needs nothing beyond Python 3.
"""

import os
import struct
import sys
import zlib

STATES = "npridx"

# Per state: (ring or fill, mark) colours. The marks keep their shape in every state; only the
# colours tell the states apart.
FLYOUT_COLOURS = {
    "n": ((128, 128, 128), (0, 0, 0)),
    "p": ((64, 64, 64), (255, 255, 255)),
    "r": ((0, 84, 227), (0, 0, 0)),
    "i": ((160, 160, 160), (96, 96, 96)),
    "d": ((176, 176, 176), (144, 144, 144)),
    "x": ((200, 200, 200), (176, 176, 176)),
}
THEMED_COLOURS = {
    "n": ((225, 225, 225), (0, 0, 0)),
    "p": ((150, 190, 240), (0, 0, 0)),
    "r": ((200, 225, 250), (0, 0, 0)),
    "i": ((235, 235, 235), (110, 110, 110)),
    "d": ((240, 240, 240), (150, 150, 150)),
    "x": ((245, 245, 245), (180, 180, 180)),
}
ARROW_COLOURS = {
    "n": (0, 0, 0),
    "p": (32, 32, 32),
    "r": (0, 84, 227),
    "i": (128, 128, 128),
    "d": (160, 160, 160),
    "x": (192, 192, 192),
}


def png(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def canvas(width, height):
    return [[(0, 0, 0, 0)] * width for _ in range(height)]


def inside_disk(x, y, size, radius, height=None):
    height = size if height is None else height
    return (x - (size - 1) / 2) ** 2 + (y - (height - 1) / 2) ** 2 <= radius * radius


def flyout_mark(x, y):
    # A small right-pointing triangle in the middle: columns 6-8, rows shrinking to the tip.
    return 6 <= x <= 8 and abs(y - 7) <= 8 - x


def flyout(colours, themed):
    size = 15
    ring, mark = colours
    pixels = canvas(size, size)
    for y in range(size):
        for x in range(size):
            outer = inside_disk(x, y, size, 6.9)
            inner = inside_disk(x, y, size, 5.7)
            if flyout_mark(x, y):
                pixels[y][x] = mark + (255,)
            elif outer and (themed or not inner):
                pixels[y][x] = ring + (255,)
    return size, size, pixels


def down_arrow(width, height, colour):
    pixels = canvas(width, height)
    for y in range(height):
        for x in range(y, width - y):
            pixels[y][x] = colour + (255,)
    return width, height, pixels


def chevron_mark(x, y, width, height, up):
    # Two stacked two-pixel-thick V shapes, 8 rows in all, centred; odd widths give a 7-pixel
    # V with a one-pixel tip, even widths an 8-pixel V with a two-pixel tip.
    top = (height - 8) // 2
    if not top <= y < top + 8:
        return False
    row = (y - top) % 4
    if up:
        row = 3 - row
    spread = abs(2 * x - (width - 1))
    return 2 * (3 - row) - 2 <= spread <= 2 * (3 - row) + 1


def chevron(up, colour, shift):
    # Transparent but for the mark: the button draws its own face underneath.
    width, height = 17, 16
    pixels = canvas(width, height)
    for y in range(height):
        for x in range(width):
            if chevron_mark(x - shift, y - shift, width, height, up):
                pixels[y][x] = colour + (255,)
    return width, height, pixels


def themed_chevron(up, colours):
    # With visual styles the picture is the whole button: a round face with a ring.
    width, height = 18, 19
    face, mark = colours
    ring = tuple(c * 3 // 4 for c in face)
    pixels = canvas(width, height)
    for y in range(height):
        for x in range(width):
            if chevron_mark(x, y, width, height, up):
                pixels[y][x] = mark + (255,)
            elif inside_disk(x, y, width, 7.6, height):
                pixels[y][x] = face + (255,)
            elif inside_disk(x, y, width, 8.7, height):
                pixels[y][x] = ring + (255,)
    return width, height, pixels


def button_pictures():
    for state in STATES:
        yield "Flyout", state, flyout(FLYOUT_COLOURS[state], False)
        yield "FlyoutX", state, flyout(THEMED_COLOURS[state], True)
        yield "PopupDnArrowLg", state, down_arrow(9, 5, ARROW_COLOURS[state])
        yield "PopupDnArrowMd", state, down_arrow(7, 4, ARROW_COLOURS[state])
        # A pressed classic chevron sinks one pixel right and down with the button's face.
        shift = 1 if state == "p" else 0
        yield "DiscloseChevronDown", state, chevron(False, ARROW_COLOURS[state], shift)
        yield "DiscloseChevronUp", state, chevron(True, ARROW_COLOURS[state], shift)
        yield "DiscloseChevronXPDown", state, themed_chevron(False, THEMED_COLOURS[state])
        yield "DiscloseChevronXPUp", state, themed_chevron(True, THEMED_COLOURS[state])


# ---- sliders ----
# The styled slider's groove pieces, single pictures drawn stretched into the groove band
# (four pixels across; the middles are the same along their length, the caps two pixels long),
# and its pointed thumbs, one set per direction: "SliderDnButtonSm.png" 7 x 11 and
# "SliderDnButtonLg.png" 9 x 16 point down; Up points up, Rt (11 x 7, 16 x 9) right, Lf left.

# Across the groove, top to bottom (left to right when upright): shadow, dark, face, light.
GROOVE_ROWS = ((128, 128, 128), (64, 64, 64), (212, 208, 200), (255, 255, 255))
# Per state: (outline, face).
SLIDER_THUMB_COLOURS = {
    "n": ((0, 0, 0), (192, 192, 192)),
    "p": ((0, 0, 0), (150, 190, 240)),
    "r": ((0, 84, 227), (220, 230, 250)),
    "i": ((128, 128, 128), (212, 208, 200)),
    "d": ((160, 160, 160), (224, 224, 224)),
    "x": ((176, 176, 176), (232, 232, 232)),
}


def groove_piece(length, vertical, cap=None):
    """cap: None for a middle, "start" or "end" for the caps, whose outer pixel is the shadow."""
    across = len(GROOVE_ROWS)
    width, height = (across, length) if vertical else (length, across)
    pixels = canvas(width, height)
    for a in range(length):
        for b in range(across):
            colour = GROOVE_ROWS[b]
            if (cap == "start" and a == 0) or (cap == "end" and a == length - 1):
                colour = GROOVE_ROWS[0]
            x, y = (b, a) if vertical else (a, b)
            pixels[y][x] = colour + (255,)
    return width, height, pixels


def slider_thumb_down(width, height, colours):
    """A body with a point at the bottom: the point's rows narrow by one pixel a side."""
    outline, face = colours
    half = width // 2
    body = height - half
    pixels = canvas(width, height)
    for y in range(height):
        inset = max(0, y - body + 1) if y >= body else 0
        for x in range(inset, width - inset):
            edge = y == 0 or x == inset or x == width - 1 - inset or y == height - 1
            pixels[y][x] = (outline if edge else face) + (255,)
    return pixels


def slider_thumb(direction, size, colours):
    width, height = (7, 11) if size == "Sm" else (9, 16)
    down = slider_thumb_down(width, height, colours)
    if direction == "Dn":
        return width, height, down
    if direction == "Up":
        return width, height, down[::-1]
    # Right: the down picture turned so that its point is at the right.
    right = [[down[x][y] for x in range(height)] for y in range(width)]
    if direction == "Rt":
        return height, width, right
    return height, width, [row[::-1] for row in right]


def slider_pictures():
    for state in STATES:
        for direction in ("Dn", "Up", "Rt", "Lf"):
            for size in ("Sm", "Lg"):
                yield f"Slider{direction}Button{size}", state, slider_thumb(direction, size,
                                                                            SLIDER_THUMB_COLOURS[state])


def slider_single_pictures():
    yield "SliderGrooveHMid", groove_piece(1, False)
    yield "SliderGrooveLeft", groove_piece(2, False, "start")
    yield "SliderGrooveRight", groove_piece(2, False, "end")
    yield "SliderGrooveVMid", groove_piece(1, True)
    yield "SliderGrooveTop", groove_piece(2, True, "start")
    yield "SliderGrooveBottom", groove_piece(2, True, "end")

# The dial of angle sliders ("Dial.png", 36 x 36: a round face with a ring, drawn scaled into
# the dial) and its hub ("DialHub.png", 3 x 3, the dot the line starts from).
DIAL_COLOURS = {
    "n": ((236, 236, 236), (128, 128, 128)),
    "p": ((214, 226, 244), (64, 64, 64)),
    "r": ((246, 246, 246), (0, 84, 227)),
    "i": ((240, 240, 240), (160, 160, 160)),
    "d": ((244, 244, 244), (176, 176, 176)),
    "x": ((248, 248, 248), (200, 200, 200)),
}


def dial(colours):
    size = 36
    face, ring = colours
    pixels = canvas(size, size)
    for y in range(size):
        for x in range(size):
            if inside_disk(x, y, size, 16.2):
                pixels[y][x] = face + (255,)
            elif inside_disk(x, y, size, 17.6):
                pixels[y][x] = ring + (255,)
    return size, size, pixels


def dial_hub(colours):
    _, ring = colours
    return 3, 3, [[ring + (255,)] * 3 for _ in range(3)]


def dial_pictures():
    for state in STATES:
        yield "Dial", state, dial(DIAL_COLOURS[state])
        yield "DialHub", state, dial_hub(DIAL_COLOURS[state])


# ---- custom scroll bars: the picture sets of the two picture styles ----
# Each piece is drawn at the size its bar uses; the track and the arrows are transparent
# but for their marks, so the bar's grey shows behind them.
SCROLLBAR_COLOURS = {
    "n": ((96, 96, 96), (40, 40, 40)),
    "p": ((32, 32, 32), (255, 255, 255)),
    "r": ((0, 84, 227), (255, 255, 255)),
    "i": ((150, 150, 150), (90, 90, 90)),
    "d": ((180, 180, 180), (150, 150, 150)),
    "x": ((200, 200, 200), (176, 176, 176)),
}
SCROLLBAR_TRACK_LINE = (160, 160, 160)


def transposed(picture):
    width, height, pixels = picture
    return height, width, [[pixels[y][x] for y in range(height)] for x in range(width)]


def track_line(length, breadth):
    # A one-pixel line along the middle of the track.
    pixels = canvas(length, breadth)
    for x in range(length):
        pixels[breadth // 2][x] = SCROLLBAR_TRACK_LINE + (255,)
    return length, breadth, pixels


def solid_piece(length, breadth, colour):
    return length, breadth, [[colour + (255,)] * length for _ in range(breadth)]


def grip_dots(colour):
    # Three short ridges across the thumb, 7 x 5.
    pixels = canvas(7, 5)
    for y in range(5):
        for x in (1, 3, 5):
            pixels[y][x] = colour + (255,)
    return 7, 5, pixels


def arrow_button(length, breadth, colour, backwards):
    # A triangle pointing along the bar; the rest is transparent.
    pixels = canvas(length, breadth)
    middle = (breadth - 1) / 2
    for y in range(breadth):
        for x in range(length):
            reach = x - length // 4 if not backwards else (length - 1 - x) - length // 4
            if 0 <= reach and abs(y - middle) <= (length // 2 - 1) - reach:
                pixels[y][x] = colour + (255,)
    return length, breadth, pixels


def scrollbar_sets(prefix_h, prefix_v, names, breadth, arrow, grip):
    # names: track, thumb start, thumb middle, thumb end, first button, second button, each as
    # (horizontal name, vertical name).
    for state in STATES:
        thumb, mark = SCROLLBAR_COLOURS[state]
        pieces = [
            (names[0], track_line(8, breadth)),
            (names[1], solid_piece(3, breadth, thumb)),
            (names[2], solid_piece(8, breadth, thumb)),
            (names[3], solid_piece(3, breadth, thumb)),
            (names[4], arrow_button(arrow, breadth, mark if state == "p" else thumb, True)),
            (names[5], arrow_button(arrow, breadth, mark if state == "p" else thumb, False)),
        ]
        if grip:
            pieces.append((("Grip", "Grip"), grip_dots(mark)))
        for (h, v), picture in pieces:
            yield f"{prefix_h}{h}", state, picture
            yield f"{prefix_v}{v}", state, transposed(picture)


def scrollbar_pictures():
    yield from scrollbar_sets(
        "VSB1H_", "VSB1V_",
        [("Track", "Track"), ("ThumbLeft", "ThumbTop"), ("ThumbMid", "ThumbMid"),
         ("ThumbRight", "ThumbBottom"), ("BtnLeft", "BtnUp"), ("BtnRight", "BtnDown")],
        15, 14, True)
    yield from scrollbar_sets(
        "SBH_", "SBV_",
        [("Background", "Background"), ("ThumbLeft", "ThumbTop"), ("ThumbMid", "ThumbMid"),
         ("ThumbRight", "ThumbBottom"), ("BtnLeft", "BtnUp"), ("BtnRight", "BtnDown")],
        11, 10, False)


# The zoom panel: the strip behind its two buttons ("ZoomBack.png", 38 x 18: a framed face split
# in two halves) and the minus and plus marks of its buttons ("ZoomMinus.png", "ZoomPlus.png",
# 8 x 8, two-pixel strokes).
ZOOM_BACK_COLOURS = {
    "n": ((236, 236, 236), (160, 160, 160)),
    "p": ((214, 226, 244), (96, 96, 96)),
    "r": ((246, 246, 246), (0, 84, 227)),
    "i": ((240, 240, 240), (180, 180, 180)),
    "d": ((244, 244, 244), (190, 190, 190)),
    "x": ((248, 248, 248), (210, 210, 210)),
}


def zoom_back(colours):
    width, height = 38, 18
    face, line = colours
    pixels = canvas(width, height)
    for y in range(height):
        for x in range(width):
            edge = x in (0, width - 1, width // 2) or y in (0, height - 1)
            pixels[y][x] = (line if edge else face) + (255,)
    return width, height, pixels


def zoom_mark(plus, colour):
    size = 8
    pixels = canvas(size, size)
    for y in range(size):
        for x in range(size):
            if y in (3, 4) or (plus and x in (3, 4)):
                pixels[y][x] = colour + (255,)
    return size, size, pixels


def zoom_pictures():
    for state in STATES:
        yield "ZoomBack", state, zoom_back(ZOOM_BACK_COLOURS[state])
        yield "ZoomMinus", state, zoom_mark(False, ARROW_COLOURS[state])
        yield "ZoomPlus", state, zoom_mark(True, ARROW_COLOURS[state])

# ---- tabs ----
# The tabbed frame's tabs, drawn in three pieces stretched to the tab: a left cap 17 wide, a
# centre and a right cap 28 wide whose edge slants down to the right; front tabs 18 high,
# back tabs 17. Each outline ("Tb2FrontCenter.png", "Tb2BackLeft.png", ...) is transparent
# inside; its fill ("...Fill.png") is an opaque mask of the face that the frame tints. The
# menu button sits in "Tb2FlyoutShape.png" (37 x 15, with its fill) and shows the down arrow
# "Tb2OptionFlyout.png" (9 x 9) in its states.

TAB_OUTLINE = {"Front": (96, 96, 96), "Back": (128, 128, 128)}
TAB_FACE = (255, 255, 255)
TAB_RIGHT_SLANT = 10  # the right cap's slanted edge starts this far in


def tab_right_edge(y, height):
    # x of the slanted right edge on row y of the 28-wide right cap.
    return TAB_RIGHT_SLANT + (27 - TAB_RIGHT_SLANT) * y // max(1, height - 1)


def tab_piece(part, height, outline):
    width = {"Left": 17, "Center": 8, "Right": 28}[part]
    pixels = canvas(width, height)
    for y in range(height):
        for x in range(width):
            if part == "Left":
                edge = (y == 0 and x >= 2) or (x == 0 and y >= 2) or (x == 1 and y == 1)
                inside = not edge and x >= 1 and y >= 1
            elif part == "Center":
                edge = y == 0
                inside = y >= 1
            else:
                right = tab_right_edge(y, height)
                edge = (y == 0 and x <= TAB_RIGHT_SLANT) or x == right
                inside = not edge and y >= 1 and x < right
            if outline and edge:
                pixels[y][x] = TAB_OUTLINE[outline] + (255,)
            elif not outline and (edge or inside):
                pixels[y][x] = TAB_FACE + (255,)
    return width, height, pixels


def flyout_shape(fill):
    # The menu button's tab: a slanted left edge 19 wide, then a flat top to the right.
    width, height = 37, 15
    pixels = canvas(width, height)
    for y in range(height):
        left = 18 - 18 * y // (height - 1)
        for x in range(left, width):
            edge = x == left or y == 0
            if fill or edge:
                pixels[y][x] = (TAB_FACE if fill else TAB_OUTLINE["Front"]) + (255,)
    return width, height, pixels


def tab_pictures():
    for state in STATES:
        for side, height in (("Front", 18), ("Back", 17)):
            left = "LeftNoGrip" if side == "Front" else "Left"
            yield f"Tb2{side}{left}", state, tab_piece("Left", height, side)
            yield f"Tb2{side}LeftFill", state, tab_piece("Left", height, None)
            yield f"Tb2{side}Center", state, tab_piece("Center", height, side)
            yield f"Tb2{side}CenterFill", state, tab_piece("Center", height, None)
            yield f"Tb2{side}Right", state, tab_piece("Right", height, side)
            yield f"Tb2{side}RightFill", state, tab_piece("Right", height, None)
        yield "Tb2FlyoutShape", state, flyout_shape(False)
        yield "Tb2FlyoutShapeFill", state, flyout_shape(True)
        arrow = canvas(9, 9)
        for y, x, p in ((y, x, p) for y, row in enumerate(down_arrow(9, 5, ARROW_COLOURS[state])[2])
                        for x, p in enumerate(row)):
            arrow[y + 2][x] = p
        yield "Tb2OptionFlyout", state, (9, 9, arrow)


def pictures():
    yield from button_pictures()
    yield from slider_pictures()
    yield from dial_pictures()
    yield from scrollbar_pictures()
    yield from zoom_pictures()
    yield from tab_pictures()


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, state, (width, height, pixels) in pictures():
        with open(os.path.join(out, f"{name}-{state}.png"), "wb") as f:
            f.write(png(width, height, pixels))
    for name, (width, height, pixels) in slider_single_pictures():
        with open(os.path.join(out, f"{name}.png"), "wb") as f:
            f.write(png(width, height, pixels))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
