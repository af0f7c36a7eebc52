#!/usr/bin/python3
"""Fixtures and yardsticks for thumbnails of JPEGs whose sides an eighth does not divide.

    A case may end in @SIZE/D (WxH:SAMPLING@SIZE/D): the same file, our thumbnail of that
    size read from DIR/WxH_SAMPLING_SIZE.ppm, and two more figures: the PSNR in colour and
    in luma of libjpeg-turbo's decode at 1/D (djpeg -scale) resampled the same way, the
    picture spanning W/D x H/D of its pixels (0 0 without /D).

    geometry_reference.py make DIR WxH:SAMPLING ...
        writes DIR/WxH_SAMPLING.jpg for each case: noise at an eighth of the size,
        enlarged, with fine noise on top (detail at every scale, so that a shift of a
        fraction of a pixel shows), encoded by cjpeg with that chroma sampling.
    geometry_reference.py measure DIR WxH:SAMPLING ...
        reads DIR/WxH_SAMPLING.jpg and our thumbnail DIR/WxH_SAMPLING.ppm and prints,
        per case, the PSNR (dB) of ours and of libvips' thumbnail of the same file and
        size against the reference, in colour and in luma (ITU-R 601) alone: the file decoded whole by libjpeg-turbo (djpeg) and
        resampled by Pillow's bicubic, which maps each thumbnail pixel's centre onto the
        picture exactly ((j + 0.5) * source / thumbnail) and widens with the reduction.
    geometry_reference.py turned DIR NAME ORIENTATION
        the same for DIR/NAME.jpg, a file carrying that EXIF orientation, and the thumbnail
        DIR/NAME.ppm turned upright: the reference is the whole decode turned upright
        by the orientation's own transposition, then resampled.
"""
import io
import math
import os
import subprocess
import sys

from PIL import Image, ImageChops


def case_name(case):
    case = case.split("@")[0]
    size, sampling = case.split(":")
    return "%s_%s" % (size, sampling), [int(v) for v in size.split("x")], sampling


def thumbnail_name(case):
    name = case_name(case)[0]
    return name + "_" + case.split("@")[1].split("/")[0] if "@" in case else name


def make(folder, case):
    name, (w, h), sampling = case_name(case)
    if os.path.exists(os.path.join(folder, name + ".jpg")):
        return
    coarse = Image.merge("RGB", [Image.effect_noise((max(w // 8, 2), max(h // 8, 2)), 60) for _ in range(3)])
    fine = Image.merge("RGB", [Image.effect_noise((w, h), 12) for _ in range(3)])
    picture = ImageChops.add(coarse.resize((w, h), Image.Resampling.BICUBIC), fine, 1.0, -128)
    ppm = os.path.join(folder, name + ".src.ppm")
    picture.save(ppm)
    subprocess.run(["cjpeg", "-quality", "92", "-baseline", "-sample", sampling, "-outfile",
                    os.path.join(folder, name + ".jpg"), ppm], check=True)
    os.remove(ppm)


def psnr(a, b):
    x, y = a.tobytes(), b.tobytes()
    mse = sum((p - q) ** 2 for p, q in zip(x, y)) / len(x)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


# EXIF orientation: what shows the stored picture upright (djpeg ignores the tag).
UPRIGHT = {
    1: None,
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_270,  # Pillow turns counter-clockwise: a quarter clockwise
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_90,
}


def measure(folder, case, orientation=1):
    name = case_name(case)[0] if ":" in case else case
    jpeg = os.path.join(folder, name + ".jpg")
    full = Image.open(io.BytesIO(subprocess.run(["djpeg", "-ppm", jpeg], check=True,
                                                stdout=subprocess.PIPE).stdout)).convert("RGB")
    if UPRIGHT[orientation] is not None:
        full = full.transpose(UPRIGHT[orientation])
    thumbnail = thumbnail_name(case) if ":" in case else case
    ours = Image.open(os.path.join(folder, thumbnail + ".ppm")).convert("RGB")
    reference = full.resize(ours.size, Image.Resampling.BICUBIC)
    vips_path = os.path.join(folder, thumbnail + ".vips.ppm")
    subprocess.run(["vipsthumbnail", jpeg, "--size", "%dx%d!" % ours.size, "-o", vips_path], check=True)
    vips = Image.open(vips_path).convert("RGB")
    luma = [image.convert("L") for image in (ours, vips, reference)]
    scaled = (0.0, 0.0)
    if "/" in case:
        d = int(case.split("/")[1])
        small = Image.open(io.BytesIO(subprocess.run(["djpeg", "-ppm", "-scale", "1/%d" % d, jpeg], check=True,
                                                     stdout=subprocess.PIPE).stdout)).convert("RGB")
        yardstick = small.resize(ours.size, Image.Resampling.BICUBIC, box=(0, 0, full.size[0] / d, full.size[1] / d))
        scaled = (psnr(yardstick, reference), psnr(yardstick.convert("L"), luma[2]))
    print("%.2f %.2f %.2f %.2f %.2f %.2f" % (psnr(ours, reference), psnr(vips, reference), psnr(luma[0], luma[2]),
                                             psnr(luma[1], luma[2]), scaled[0], scaled[1]))


action, folder, cases = sys.argv[1], sys.argv[2], sys.argv[3:]
if action == "turned":
    measure(folder, cases[0], int(cases[1]))
    sys.exit(0)
for case in cases:
    (make if action == "make" else measure)(folder, case)
