#!/usr/bin/env python3
"""Thumbnails of Scitex CT files through the real service. The files are written by
the small writer below; the expected pixels come from the reference decode in this
file (the format's layout read independently of the service) and, for gray and RGB
files, from ImageMagick's own CT reader (its CMYK goes through another conversion than
our colour engine's, so CMYK inks are checked by their colour).

    scitex_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import math
import os
import subprocess
import sys

harness = None

# Our reduction averages boxes and goes through JPEG at the service's quality.
MIN_PSNR = 30.0


def field_whole(value):
    return b"%+012d" % value if value >= 0 else b"-%011d" % -value


def write_ct(path, separations, width, height, sample, units=1, size_units=(b"+.10000000E+01", b"+.10000000E+01"),
             lines=None, per_line=None, data=True):
    """A CT file: 1024 header bytes (with the "CT" tag that ImageMagick looks for),
    the parameter block, then line after line one run per separation, padded to even."""
    head = bytearray(b" " * 1024)
    head[80:82] = b"CT"
    head += bytes([units, separations, 0, 0])
    head += size_units[0] + size_units[1]
    head += field_whole(height if lines is None else lines) + field_whole(width if per_line is None else per_line)
    head += b" " * (2048 - len(head))
    body = bytearray()
    if data:
        for y in range(height):
            for c in range(separations):
                body += bytes(sample(c, x, y) for x in range(width))
                if width % 2:
                    body += b"\0"
    with open(path, "wb") as f:
        f.write(bytes(head + body))


def reference_ct(path):
    """(separations, width, height, planes[c][y][x]) read straight from the layout."""
    with open(path, "rb") as f:
        data = f.read()
    separations = data[1025]
    height, width = int(data[1056:1068]), int(data[1068:1080])
    run = width + (width & 1)
    planes = [[None] * height for _ in range(separations)]
    pos = 2048
    for y in range(height):
        for c in range(separations):
            planes[c][y] = data[pos:pos + width]
            pos += run
    return separations, width, height, planes


def box_reduce(plane, width, height, out_w, out_h):
    """Area average of one plane to out_w x out_h."""
    out = []
    for oy in range(out_h):
        y0, y1 = oy * height / out_h, (oy + 1) * height / out_h
        for ox in range(out_w):
            x0, x1 = ox * width / out_w, (ox + 1) * width / out_w
            total = area = 0.0
            for y in range(int(y0), min(height, math.ceil(y1))):
                wy = min(y1, y + 1) - max(y0, y)
                row = plane[y]
                for x in range(int(x0), min(width, math.ceil(x1))):
                    wx = min(x1, x + 1) - max(x0, x)
                    total += row[x] * wx * wy
                    area += wx * wy
            out.append(round(total / area))
    return out


def psnr(a, b):
    assert len(a) == len(b), (len(a), len(b))
    mse = sum((x - y) ** 2 for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def gradient(c, x, y):
    return (x * 3 + y * 2 + c * 80) & 255


def make_tests():
    base = harness.ServiceTestCase

    class ScitexThumbnailTest(base):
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

        def test_gray_and_rgb_match_the_reference_decode(self):
            cases = [
                ("gray.sct", 1, 120, 80, 60),
                ("gray-odd.sct", 1, 121, 77, 121),
                ("rgb.sct", 3, 90, 60, 45),
                ("rgb-mm.sct", 3, 64, 64, 64),
            ]
            for name, separations, w, h, size in cases:
                with self.subTest(name=name):
                    path = self.path(name)
                    units = 0 if name.endswith("-mm.sct") else 1
                    write_ct(path, separations, w, h, gradient, units=units)
                    width, height, pixels = self.thumbnail(path, size)
                    self.assertEqual(max(width, height), size)
                    seps, rw, rh, planes = reference_ct(path)
                    reduced = [box_reduce(planes[c], rw, rh, width, height) for c in range(seps)]
                    if seps == 1:
                        reduced = reduced * 3
                    want = bytes(v for i in range(width * height) for v in (reduced[0][i], reduced[1][i],
                                                                             reduced[2][i]))
                    value = psnr(pixels, want)
                    print("PSNR", name, round(value, 2), file=sys.stderr)
                    self.assertGreaterEqual(value, MIN_PSNR)

        def test_gray_and_rgb_match_imagemagick(self):
            for separations in (1, 3):
                with self.subTest(separations=separations):
                    path = self.path("im-%d.sct" % separations)
                    write_ct(path, separations, 100, 70, gradient)
                    width, height, pixels = self.thumbnail(path, 50)
                    want = subprocess.run(["convert-im6.q16", path, "-thumbnail", "%dx%d!" % (width, height),
                                           "-depth", "8", "rgb:-"], check=True, stdout=subprocess.PIPE).stdout
                    self.assertGreaterEqual(psnr(pixels, want), MIN_PSNR)

        def test_cmyk_inks(self):
            # Four vertical bands: no ink, full black, full cyan, full magenta and yellow.
            inks = [(0, 0, 0, 0), (0, 0, 0, 255), (255, 0, 0, 0), (0, 255, 255, 0)]
            path = self.path("cmyk.sct")
            # The file stores the complement of each ink.
            write_ct(path, 4, 64, 16, lambda c, x, y: 255 - inks[x // 16][c])
            width, height, pixels = self.thumbnail(path, 64)
            self.assertEqual((width, height), (64, 16))
            at = lambda x: tuple(pixels[(8 * width + x) * 3:(8 * width + x) * 3 + 3])
            white, black, cyan, red = at(8), at(24), at(40), at(56)
            self.assertGreater(min(white), 235, white)
            self.assertLess(max(black), 80, black)
            self.assertLess(cyan[0] + 80, cyan[2], cyan)
            self.assertGreater(red[0], red[1] + 80, red)
            self.assertGreater(red[0], red[2] + 80, red)

        def test_hostile_files_get_an_error_and_the_service_goes_on(self):
            good = self.path("good.sct")
            write_ct(good, 3, 40, 30, gradient)
            with open(good, "rb") as f:
                data = f.read()
            cases = {
                "short header": data[:2047],
                "cut in the pixels": data[:-1],
                "units 2": data[:1024] + b"\x02" + data[1025:],
                "two separations": data[:1025] + b"\x02" + data[1026:],
                "comma": data[:1029] + b"," + data[1030:],
                "lines 30001": data[:1056] + b"+00000030001" + data[1068:],
                "huge claim": data[:1056] + b"+00000030000+00000030000" + data[1080:],
            }
            for name, bytes_ in cases.items():
                with self.subTest(name=name):
                    path = self.path(name.replace(" ", "-") + ".sct")
                    with open(path, "wb") as f:
                        f.write(bytes_)
                    status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [64]})
                    self.assertNotEqual(status, 0, result)
                    self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

    return [ScitexThumbnailTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
