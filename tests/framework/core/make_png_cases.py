"""Writes PNG test files with Pillow and ImageMagick, and what Pillow reads from them.

Usage: make_png_cases.py OUTDIR
For each file OUTDIR/<name>.png a line in OUTDIR/manifest.txt:
  <name> <width> <height> <colour type> <bit depth> <interlace> <planes>
and, for 8-bit files, OUTDIR/<name>.raw with the planes one after another, each
width x height bytes, in the order the framework's decoder makes them.
"""
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image

OUT = sys.argv[1]
CONVERT = "convert-im6.q16"


def chunks(data):
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def pattern(w, h, channels, seed):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            for c in range(channels):
                out.append((x * 37 + y * 91 + c * 53 + seed * 17 + (x * y) % 29) & 0xFF)
    return bytes(out)


def expected_planes(path):
    data = open(path, "rb").read()
    ihdr = data[16:29]
    w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    trns = None
    for kind, body in chunks(data):
        if kind == b"tRNS":
            trns = body
    im = Image.open(path)
    im.load()
    planes = []
    if ctype == 0:
        grey = im.convert("L").tobytes() if im.mode != "L" else im.tobytes()
        planes.append(grey)
        if trns is not None:
            key = struct.unpack(">H", trns[:2])[0]
            planes.append(bytes(0 if v == key else 255 for v in grey))
    elif ctype == 2:
        rgb = im.convert("RGB").tobytes()
        for c in range(3):
            planes.append(rgb[c::3])
        if trns is not None:
            key = struct.unpack(">HHH", trns[:6])
            planes.append(bytes(0 if (rgb[i], rgb[i + 1], rgb[i + 2]) == key else 255 for i in range(0, len(rgb), 3)))
    elif ctype == 3:
        rgba = im.convert("RGBA").tobytes()
        for c in range(3 if trns is None or len(trns) == 0 else 4):
            planes.append(rgba[c::4])
    elif ctype == 4:
        la = im.convert("LA").tobytes()
        planes += [la[0::2], la[1::2]]
    elif ctype == 6:
        rgba = im.convert("RGBA").tobytes()
        planes += [rgba[c::4] for c in range(4)]
    return w, h, ctype, depth, interlace, planes


def write_manifest_line(manifest, name):
    path = os.path.join(OUT, name + ".png")
    w, h, ctype, depth, interlace, planes = expected_planes(path)
    if depth == 8:
        with open(os.path.join(OUT, name + ".raw"), "wb") as f:
            for p in planes:
                f.write(p)
    manifest.write(f"{name} {w} {h} {ctype} {depth} {interlace} {len(planes)}\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    names = []

    def save(name, im, **kw):
        im.save(os.path.join(OUT, name + ".png"), **kw)
        names.append(name)

    sizes = [(13, 7), (1, 1), (33, 17)]
    for i, (w, h) in enumerate(sizes):
        s = f"{w}x{h}"
        save(f"grey_{s}", Image.frombytes("L", (w, h), pattern(w, h, 1, i)))
        save(f"greyalpha_{s}", Image.frombytes("LA", (w, h), pattern(w, h, 2, i)))
        save(f"rgb_{s}", Image.frombytes("RGB", (w, h), pattern(w, h, 3, i)))
        save(f"rgba_{s}", Image.frombytes("RGBA", (w, h), pattern(w, h, 4, i)))
        pal = Image.frombytes("P", (w, h), bytes(v % 200 for v in pattern(w, h, 1, i)))
        pal.putpalette([(c * 7 + k * 50) & 0xFF for c in range(256) for k in range(3)])
        save(f"palette_{s}", pal, bits=8)
        save(f"palettetrns_{s}", pal, bits=8, transparency=bytes((c * 3) & 0xFF for c in range(120)))
        grey = Image.frombytes("L", (w, h), pattern(w, h, 1, i))
        save(f"greykey_{s}", grey, transparency=grey.getpixel((0, 0)))
        rgb = Image.frombytes("RGB", (w, h), pattern(w, h, 3, i))
        save(f"rgbkey_{s}", rgb, transparency=rgb.getpixel((w - 1, h - 1)))

    # Other bit depths, which the decoder refuses.
    save("grey16", Image.frombytes("I;16", (9, 5), pattern(9, 5, 2, 3)))
    save("bilevel", Image.frombytes("1", (9, 5), pattern(2, 5, 1, 1)[:10]))
    small = Image.frombytes("P", (9, 5), bytes(v % 4 for v in pattern(9, 5, 1, 2)))
    small.putpalette([10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120])
    save("palette2bit", small, bits=2)

    # Interlaced copies through ImageMagick, with the colour type and depth kept.
    forced = {"grey": "0", "rgb": "2", "palette": "3", "greyalpha": "4", "rgba": "6"}
    for name in list(names):
        kind = name.split("_")[0]
        if kind not in forced:
            continue
        out = name + "_adam7"
        subprocess.run([CONVERT, os.path.join(OUT, name + ".png"), "-interlace", "PNG",
                        "-define", "png:color-type=" + forced[kind], "-define", "png:bit-depth=8",
                        os.path.join(OUT, out + ".png")], check=True)
        names.append(out)
    out = "grey16_adam7"
    subprocess.run([CONVERT, os.path.join(OUT, "grey16.png"), "-interlace", "PNG", "-depth", "16",
                    os.path.join(OUT, out + ".png")], check=True)
    names.append(out)

    with open(os.path.join(OUT, "manifest.txt"), "w") as manifest:
        for name in names:
            write_manifest_line(manifest, name)


main()
