#!/usr/bin/env python3
"""Thumbnails of layered-image documents through the real service, beside what
ImageMagick makes of the same file's stored composite (x.psd[0]). Fixtures are made
at test time by ImageMagick, or by the small writer below for modes it does not
write.

    psd_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import math
import os
import struct
import subprocess
import sys
import zlib

harness = None
ICC = "/usr/share/color/icc/ghostscript"
SRGB = os.path.join(ICC, "srgb.icc")

# Least PSNR (dB) of our thumbnail against ImageMagick's: our reduction averages
# boxes, ImageMagick's -thumbnail filters, and ours goes through JPEG at the
# service's quality, so a few dB below a lossless match.
MIN_PSNR = 28.0
# CMYK and profile conversions: two colour engines (LittleCMS through ImageMagick
# and ours) with their own rendering details.
MIN_PSNR_PROFILE = 22.0


def run_tool(*argv):
    return subprocess.run(list(argv), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def reference(path, width, height, *extra):
    """ImageMagick's thumbnail of the stored composite, as RGB bytes of that size."""
    return run_tool("convert-im6.q16", path + "[0]", *extra, "-thumbnail", "%dx%d!" % (width, height),
                    "-colorspace", "sRGB", "-depth", "8", "rgb:-")


# Pillow answers only to the system's interpreter.
def pillow(code, *argv):
    return run_tool("/usr/bin/python3", "-c", code, *argv)


# 400 x 300: colour ramps, alpha rising left to right, black under the clear pixels.
PILLOW_MAKE_ALPHA = """
import sys
from PIL import Image
w, h = 400, 300
im = Image.new('RGBA', (w, h))
im.putdata([(0, 0, 0, 0) if x < 40 else ((x * 5) % 256, (y * 3) % 256, (x + y) % 256, min(255, (x - 40) * 255 // 300))
            for y in range(h) for x in range(w)])
im.save(sys.argv[1])
"""

# The picture over white, box-averaged to the given sides, as RGB bytes on standard output.
PILLOW_OVER_WHITE = """
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
white = Image.new('RGBA', im.size, (255, 255, 255, 255))
flat = Image.alpha_composite(white, im).convert('RGB')
sys.stdout.buffer.write(flat.resize((int(sys.argv[2]), int(sys.argv[3])), Image.BOX).tobytes())
"""


def psnr(a, b):
    assert len(a) == len(b)
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def lab_to_srgb(L, a, b):
    """CIE Lab (D50) to 8-bit sRGB: XYZ, Bradford to D65, the sRGB matrix and curve."""
    fy = (L + 16) / 116
    fx, fz = fy + a / 500, fy - b / 200
    inv = lambda t: t ** 3 if t ** 3 > 216 / 24389 else (116 * t - 16) / (24389 / 27)
    X, Y, Z = 0.9642 * inv(fx), inv(fy), 0.8249 * inv(fz)
    m = [[0.9555766, -0.0230393, 0.0631636], [-0.0282895, 1.0099416, 0.0210077], [0.0122982, -0.0204830, 1.3299098]]
    X, Y, Z = (sum(m[i][j] * v for j, v in enumerate((X, Y, Z))) for i in range(3))
    lin = [3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z, -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
           0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z]
    curve = lambda v: 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055
    return tuple(max(0, min(255, round(255 * curve(max(0.0, v))))) for v in lin)


def resource_block(number, data):
    """One image resource: signature, id, an empty name padded to two bytes, the size
    and the data padded to an even length."""
    return b"8BIM" + struct.pack(">H2xI", number, len(data)) + data + b"\0" * (len(data) & 1)


def write_psd(path, mode, channels, width, height, rows, depth=8, mode_data=b"", compression=0, resources=b""):
    """A document with a stored composite; rows(c, y) gives one row's bytes."""
    out = bytearray(b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, height, width, depth, mode))
    out += struct.pack(">I", len(mode_data)) + mode_data
    out += struct.pack(">I", len(resources)) + resources + struct.pack(">I", 0)
    data = b"".join(rows(c, y) for c in range(channels) for y in range(height))
    out += struct.pack(">H", compression) + (zlib.compress(data) if compression == 2 else data)
    with open(path, "wb") as f:
        f.write(out)


class PsdThumbnailCase:
    def setUp(self):
        super().setUp()
        self.service = self.start("-debug")

    def thumbnail(self, path, size):
        status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [size]})
        self.assertEqual(status, 0, result)
        entry = result["thumbnails"][0]
        image = harness.decode_jpeg(entry["data"])
        self.assertEqual((image[0], image[1]), (entry["width"], entry["height"]))
        return image

    def magick(self, name, *argv):
        path = self.path(name)
        run_tool("convert-im6.q16", *argv, path)
        return path

    def assertNearMagick(self, path, size, minimum, *extra):
        width, height, pixels = self.thumbnail(path, size)
        self.assertEqual(max(width, height), size)
        value = psnr(pixels, reference(path, width, height, *extra))
        print("PSNR", os.path.basename(path), size, round(value, 2), file=sys.stderr)
        self.assertGreaterEqual(value, minimum)


def make_tests():
    base = harness.ServiceTestCase

    class PsdThumbnailTest(PsdThumbnailCase, base):
        def test_documents_written_by_imagemagick(self):
            plasma = ("-seed", "7", "-size", "400x300", "plasma:")
            cases = [
                ("rgb8.psd", plasma + ("-depth", "8"), (), 160),
                ("rgb8-161.psd", plasma + ("-depth", "8"), (), 161),
                ("rgb16.psd", plasma + ("-depth", "16"), (), 160),
                ("gray.psd", plasma + ("-colorspace", "Gray", "-depth", "8"), (), 160),
                ("tall.psb", ("-seed", "5", "-size", "300x500", "plasma:", "-depth", "8"), (), 256),
            ]
            for name, make, extra, size in cases:
                with self.subTest(name=name):
                    path = self.magick(name, *make)
                    self.assertNearMagick(path, size, MIN_PSNR, *extra)

        def test_transparency_is_composited_over_white(self):
            # ImageMagick's own reading of such a composite is not a yardstick: the
            # expected image is the source, flattened over white. The hidden colours
            # are black where the source is clear, so showing them is plain to see.
            ramp = ("-seed", "7", "-size", "400x300", "plasma:", "-alpha", "set", "-channel", "A", "-fx", "i/w",
                    "+channel", "-channel", "RGB", "-fx", "a == 0 ? 0 : u", "+channel")
            clear = ("-size", "120x90", "xc:rgba(0,0,0,0)")
            cases = [
                ("alpha.psd", ramp + ("-depth", "8"), ()),
                ("alpha16.psd", ramp + ("-depth", "16"), ()),
                ("clear.psd", clear, ()),
            ]
            for name, make, write in cases:
                with self.subTest(name=name):
                    source = self.magick(name + ".png", *make)
                    path = self.path(name)
                    run_tool("convert-im6.q16", source, *write, path)
                    width, height, pixels = self.thumbnail(path, 160)
                    want = reference(source, width, height, "-background", "white", "-flatten")
                    value = psnr(pixels, want)
                    print("PSNR over white", name, round(value, 2), file=sys.stderr)
                    self.assertGreaterEqual(value, MIN_PSNR)

        def test_transparency_against_pillow_over_white(self):
            # A picture with alpha written by Pillow as PNG, made a PSD by ImageMagick. The
            # reference: Pillow's own picture over white, box-averaged to the thumbnail's
            # sides. (TIFF files go to no format of the service without a camera-raw
            # module; the TIFF road's transparency is tested through the format itself.)
            source = self.path("alpha-source.png")
            pillow(PILLOW_MAKE_ALPHA, source)
            path = self.path("alpha-pillow.psd")
            run_tool("convert-im6.q16", source, "-depth", "8", path)
            width, height, pixels = self.thumbnail(path, 160)
            self.assertEqual(max(width, height), 160)
            value = psnr(pixels, pillow(PILLOW_OVER_WHITE, source, str(width), str(height)))
            print("PSNR over white against Pillow", os.path.basename(path), round(value, 2), file=sys.stderr)
            self.assertGreaterEqual(value, MIN_PSNR)

        def test_embedded_profiles_are_used(self):
            plasma = ("-seed", "7", "-size", "400x300", "plasma:", "-depth", "8")
            wide = self.magick("wide.psd", *plasma, "-profile", os.path.join(ICC, "rommrgb.icc"))
            cmyk = self.magick("cmyk.psd", *plasma, "-profile", SRGB, "-profile", os.path.join(ICC, "default_cmyk.icc"))
            for path in (wide, cmyk):
                with self.subTest(path=os.path.basename(path)):
                    self.assertNearMagick(path, 160, MIN_PSNR_PROFILE, "-profile", SRGB)
            # The wide-gamut file shown without its profile would be far off.
            width, height, pixels = self.thumbnail(wide, 160)
            plain = reference(wide, width, height, "+profile", "*")
            self.assertLess(psnr(pixels, plain) + 3, psnr(pixels, reference(wide, width, height, "-profile", SRGB)))

        def test_lab_documents_are_shown_in_srgb(self):
            colors = [(50, 0, 0), (53, 80, 67), (88, -79, 81), (40, 30, -60), (97, -21, 94)]
            path = self.path("lab.psd")
            # One 8-pixel-wide stripe per colour; L stored as 0..255 for 0..100, a and b offset by 128.
            enc = [(round(L * 255 / 100), a + 128, b + 128) for L, a, b in colors]
            write_psd(path, 9, 3, 8 * len(colors), 8, lambda c, y: bytes(enc[x // 8][c] for x in range(8 * len(colors))))
            width, height, pixels = self.thumbnail(path, 40)
            self.assertEqual((width, height), (40, 8))
            for i, lab in enumerate(colors):
                x, y = 8 * i + 4, 4
                got = pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]
                want = lab_to_srgb(*lab)
                for g, w in zip(got, want):
                    self.assertLess(abs(g - w), 12, (lab, tuple(got), want))

        def test_modes_imagemagick_does_not_write(self):
            w, h = 64, 32
            palette = bytes(range(256)) + bytes(255 - i for i in range(256)) + bytes((i * 7) & 255 for i in range(256))
            index = lambda x, y: (x * 4 + y * 3) & 255
            cases = [
                ("indexed.psd", 2, 1, 8, palette, lambda c, y: bytes(index(x, y) for x in range(w)),
                 lambda x, y: (index(x, y), 255 - index(x, y), (index(x, y) * 7) & 255)),
                ("bitmap.psd", 0, 1, 1, b"", lambda c, y: bytes(0xFF if y < h // 2 else 0 for _ in range(w // 8)),
                 lambda x, y: (0, 0, 0) if y < h // 2 else (255, 255, 255)),
                ("duotone.psd", 8, 1, 8, b"\0" * 16, lambda c, y: bytes((x * 4) & 255 for x in range(w)),
                 lambda x, y: ((x * 4) & 255,) * 3),
            ]
            for name, mode, channels, depth, mode_data, rows, want in cases:
                with self.subTest(name=name):
                    path = self.path(name)
                    write_psd(path, mode, channels, w, h, rows, depth, mode_data, compression=2)
                    width, height, pixels = self.thumbnail(path, w)
                    self.assertEqual((width, height, len(pixels)), (w, h, w * h * 3))
                    expected = bytes(v for y in range(h) for x in range(w) for v in want(x, y))
                    self.assertGreaterEqual(psnr(pixels, expected), MIN_PSNR)

        def test_a_damaged_embedded_profile_is_ignored(self):
            w, h = 64, 32
            value = lambda c, x, y: ((x * 4) & 255, (y * 8) & 255, 128)[c]
            # 200 bytes that are no ICC profile: one declaring more bytes than there
            # are, one declaring its true size over a body of garbage.
            garbage = bytes((i * 37 + 11) & 255 for i in range(200))
            cases = {"cut off": garbage, "garbage body": struct.pack(">I", 200) + garbage[4:]}
            expected = bytes(value(c, x, y) for y in range(h) for x in range(w) for c in range(3))
            for name, icc in cases.items():
                with self.subTest(name=name):
                    path = self.path(name.replace(" ", "-") + ".psd")
                    write_psd(path, 3, 3, w, h, lambda c, y: bytes(value(c, x, y) for x in range(w)),
                              resources=resource_block(1039, icc))
                    width, height, pixels = self.thumbnail(path, w)
                    self.assertEqual((width, height), (w, h))
                    # Untagged RGB is shown as stored: the pattern itself, through JPEG.
                    self.assertGreaterEqual(psnr(pixels, expected), MIN_PSNR)
            self.service.process.kill()
            _, err = self.service.finish()
            for name in cases:
                self.assertIn("embedded colour profile of 200 bytes is damaged, ignored: " +
                              self.path(name.replace(" ", "-") + ".psd"), err)

        def test_hostile_documents_get_an_error_and_the_service_goes_on(self):
            good = self.magick("good.psd", "-seed", "7", "-size", "64x48", "plasma:", "-depth", "8")
            with open(good, "rb") as f:
                data = f.read()
            modeData = 26
            resources = modeData + 4 + struct.unpack(">I", data[26:30])[0]
            cases = {
                "cut in the header": data[:20],
                "cut in the resources": data[:resources + 6],
                "cut in the pixels": data[:len(data) - 40],
                "huge sides": data[:14] + struct.pack(">II", 30000, 30000) + data[22:],
                "resources longer than the file": data[:resources] + b"\x7f\xff\xff\xff" + data[resources + 4:],
            }
            for name, bytes_ in cases.items():
                with self.subTest(name=name):
                    path = self.path(name.replace(" ", "-") + ".psd")
                    with open(path, "wb") as f:
                        f.write(bytes_)
                    status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [160]})
                    self.assertEqual(status, 1, result)
                    self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

    return [PsdThumbnailTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
