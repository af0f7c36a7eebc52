#!/usr/bin/python3
"""Transparent pictures, and what they look like over white.

    transparent_images.py make DIR
        writes DIR/<name>.<ext> for every case below and prints one name.ext a line.
    transparent_images.py measure DIR name.ext ...
        for each file, reads our thumbnail DIR/name.ext.ppm and prints the PSNR (dB)
        against Pillow's picture of the file composited over white (alpha_composite
        onto an opaque white image, straight alpha, in the encoded values) and reduced
        to the thumbnail's size by Pillow's bicubic.

Every picture hides black (or another colour far from white) under its transparent
pixels, so a road that drops the alpha shows it.
"""
import math
import os
import subprocess
import sys

from PIL import Image

W, H = 300, 200


def rgba_picture():
    """Colour gradients under an alpha that runs from 0 to 255 across, with a fully
    transparent band hiding black and an opaque block."""
    im = Image.new("RGBA", (W, H))
    px = im.load()
    for y in range(H):
        for x in range(W):
            a = min(255, x * 255 // (W - 60))
            if 40 <= y < 70:
                px[x, y] = (0, 0, 0, 0)
            elif 120 <= y < 160 and 100 <= x < 160:
                px[x, y] = (20, 40, 200, 255)
            else:
                px[x, y] = (x * 255 // W, y * 255 // H, 128, a)
    return im


def make(folder):
    made = []

    def save(im, name, **options):
        im.save(os.path.join(folder, name), **options)
        made.append(name)

    rgba = rgba_picture()
    save(rgba, "rgba8.png")
    subprocess.run(["convert-im6.q16", os.path.join(folder, "rgba8.png"), "-define", "png:bit-depth=16",
                    "-define", "png:color-type=6", os.path.join(folder, "rgba16.png")], check=True)
    made.append("rgba16.png")
    subprocess.run(["convert-im6.q16", os.path.join(folder, "rgba8.png"), "-interlace", "PNG",
                    os.path.join(folder, "rgba8_interlaced.png")], check=True)
    made.append("rgba8_interlaced.png")
    grey = rgba.convert("LA")
    save(grey, "grey_alpha8.png")
    subprocess.run(["convert-im6.q16", os.path.join(folder, "grey_alpha8.png"), "-define",
                    "png:bit-depth=16", "-define", "png:color-type=4", os.path.join(folder, "grey_alpha16.png")], check=True)
    made.append("grey_alpha16.png")
    # A palette whose entries carry alpha (tRNS): stripes of four colours, two of them
    # partly or fully transparent, the transparent one black.
    pal = Image.new("P", (W, H))
    pal.putpalette([0, 0, 0, 200, 30, 30, 30, 160, 60, 250, 220, 40] + [0] * (256 * 3 - 12))
    pal.putdata([(x // 25 + y // 50) % 4 for y in range(H) for x in range(W)])
    save(pal, "palette_trns.png", transparency=bytes([0, 128, 255, 64]))
    save(pal, "transparent_index.gif", transparency=0)
    save(rgba, "alpha_lossless.webp", lossless=True)
    save(rgba, "alpha_lossy.webp", quality=95, alpha_quality=100)
    save(Image.new("RGBA", (W, H), (0, 0, 0, 0)), "clear.png")
    # The PNG reader's other row shapes: 16-bit samples without alpha, low-depth grey, a
    # transparent colour instead of an alpha channel, 16-bit alpha interlaced, and a wide
    # picture reduced twelvefold, so that many bands of rows pass through the reduction.
    save(rgba.convert("RGB"), "rgb8.png")
    save(grey.convert("L"), "grey8.png")
    for name, source, options in (
            ("rgb16.png", "rgb8.png", ["-define", "png:bit-depth=16", "-define", "png:color-type=2"]),
            ("grey16.png", "grey8.png", ["-define", "png:bit-depth=16", "-define", "png:color-type=0"]),
            ("grey4.png", "grey8.png", ["-depth", "4", "-define", "png:bit-depth=4"]),
            ("rgba16_interlaced.png", "rgba16.png", ["-interlace", "PNG", "-define", "png:bit-depth=16"])):
        subprocess.run(["convert-im6.q16", os.path.join(folder, source)] + options + [os.path.join(folder, name)],
                       check=True)
        made.append(name)
    save(grey.convert("L"), "grey_trns.png", transparency=0)
    save(rgba.convert("RGB"), "rgb_trns.png", transparency=(0, 0, 0))
    save(rgba.resize((W * 5, H * 2), Image.Resampling.BICUBIC), "wide_rgba.png")
    for name in made:
        print(name)


def psnr(a, b):
    x, y = a.tobytes(), b.tobytes()
    mse = sum((p - q) ** 2 for p, q in zip(x, y)) / len(x)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def measure(folder, names):
    for name in names:
        ours = Image.open(os.path.join(folder, name + ".ppm")).convert("RGB")
        picture = Image.open(os.path.join(folder, name))
        picture.load()
        if picture.mode.startswith("I"):
            # Pillow keeps 16-bit grey as integers; 65535 is white.
            picture = picture.convert("I").point(lambda i: i * (1 / 257)).convert("L")
        white = Image.new("RGBA", picture.size, (255, 255, 255, 255))
        flat = Image.alpha_composite(white, picture.convert("RGBA")).convert("RGB")
        print("%.2f" % psnr(ours, flat.resize(ours.size, Image.Resampling.BICUBIC)))


if sys.argv[1] == "make":
    make(sys.argv[2])
else:
    measure(sys.argv[2], sys.argv[3:])
