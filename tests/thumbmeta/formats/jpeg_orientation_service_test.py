#!/usr/bin/env python3
"""Thumbnails of JPEGs carrying each EXIF orientation through the real service: the
reduced decode, fitted and turned upright, must line up with the whole picture turned
upright by the orientation's own transposition and resampled at exact geometry
(geometry_reference.py), as well as the same file without the tag does.

    jpeg_orientation_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import os
import shutil
import subprocess
import sys

harness = None
HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "geometry_reference.py")
# Pillow answers only to the system's interpreter.
PYTHON = "/usr/bin/python3"
# A turned thumbnail is the upright one's pixels moved; only the service's JPEG
# encoding of the other arrangement may cost a little.
MAX_LOSS_DB = 0.3
# How far our luma may fall short of libvips' agreement with the same reference.
BEHIND_VIPS_DB = 1.5


def reference_tools_present():
    return (shutil.which("vipsthumbnail") and shutil.which("exiftool") and shutil.which("cjpeg")
            and subprocess.run([PYTHON, "-c", "import PIL"], stderr=subprocess.DEVNULL).returncode == 0)


def make_tests():
    base = harness.ServiceTestCase

    class JpegOrientationTest(base):
        def setUp(self):
            super().setUp()
            if not reference_tools_present():
                self.skipTest("Pillow, libvips-tools, exiftool or cjpeg missing")
            self.service = self.start("-debug")

        def thumbnail_ppm(self, jpeg, size):
            status, result = self.service.call("createThumbnail", {"filePath": jpeg, "sizes": [size]})
            self.assertEqual(status, 0, result)
            width, height, pixels = harness.decode_jpeg(result["thumbnails"][0]["data"])
            with open(jpeg[:-len(".jpg")] + ".ppm", "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
            return width, height

        def test_every_orientation_lines_up_with_the_picture_turned(self):
            # Sides an eighth does not divide: the reduced decode's last column covers half
            # a pixel, and where that half lands depends on the turn.
            for case, size in (("2164x1626:1x1", 256),):
                name = case.replace(":", "_")
                subprocess.run([PYTHON, SCRIPT, "make", self.folder, case], check=True)
                figures = {}
                for orientation in range(1, 9):
                    with self.subTest(case=case, orientation=orientation):
                        turned = "%s.o%d" % (name, orientation)
                        path = self.path(turned + ".jpg")
                        subprocess.run(["exiftool", "-q", "-n", "-Orientation=%d" % orientation, "-o", path,
                                        self.path(name + ".jpg")], check=True)
                        width, height = self.thumbnail_ppm(path, size)
                        w, h = (int(v) for v in case.split(":")[0].split("x"))
                        if orientation >= 5:
                            w, h = h, w
                        self.assertEqual(max(width, height), size)
                        self.assertLessEqual(abs(width / height - w / h), 2.0 / min(width, height))
                        out = subprocess.run([PYTHON, SCRIPT, "turned", self.folder, turned, str(orientation)],
                                             check=True, stdout=subprocess.PIPE, text=True).stdout.split()
                        ours, vips, ours_luma, vips_luma = (float(v) for v in out[:4])
                        print("%s orientation %d: ours %.2f dB (libvips %.2f), luma %.2f (%.2f)" %
                              (case, orientation, ours, vips, ours_luma, vips_luma), file=sys.stderr)
                        figures[orientation] = (ours, ours_luma)
                        # Geometry shows in the luma, as in the library's own geometry test.
                        self.assertGreaterEqual(ours_luma, vips_luma - BEHIND_VIPS_DB)
                        if orientation > 1 and 1 in figures:
                            self.assertGreaterEqual(ours, figures[1][0] - MAX_LOSS_DB)
                            self.assertGreaterEqual(ours_luma, figures[1][1] - MAX_LOSS_DB)

    return [JpegOrientationTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
