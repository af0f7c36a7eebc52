#!/usr/bin/env python3
"""A format plug-in through the real service: the test format plug-in lies in the shared
plug-in folder named by the environment, and "createThumbnail" and "getMainPacket" of a
.tst file reach it. The JPEG we send back is decoded with djpeg and compared with the
plug-in's pattern, written here as a formula.

    format_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
                           --plugin build/tests/pluginhost/formats/plugins/fp_tst.so
"""

import math
import os
import shutil
import sys
import threading

harness = None  # tests/server/service_test.py
PLUGIN = None

WIDTH, HEIGHT = 64, 48
# JPEG of the smooth pattern measured 40 dB and more here; a wrong pattern (swapped or
# shifted planes) measures below 15 dB.
MIN_PSNR = 30.0


def expected_rgb():
    out = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            out += bytes([(x * 4) & 255, (y * 5) & 255, 128])
    return bytes(out)


def psnr(a, b):
    assert len(a) == len(b) and a
    mse = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def make_tests():
    class PluginFormatServiceTest(harness.ServiceTestCase):
        def setUp(self):
            super().setUp()
            common = self.path("common")
            formats = os.path.join(common, "Kovra", "Plug-Ins", "Lx4", "File Formats")
            os.makedirs(formats)
            shutil.copy(PLUGIN, formats)
            self.service = self.start("-debug", env={"KALVENOR_COMMON_FILES": common})

        def tst(self, name):
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(b"a file only the test format plug-in reads")
            return path

        def thumbnail(self, path):
            status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [256]})
            self.assertEqual(status, 0, result)
            entry = result["thumbnails"][0]
            self.assertEqual((entry["format"], entry["width"], entry["height"]), ("JPEG", WIDTH, HEIGHT))
            width, height, rgb = harness.decode_jpeg(entry["data"])
            self.assertEqual((width, height), (WIDTH, HEIGHT))
            return rgb

        def test_thumbnail_is_the_plugins_pattern(self):
            self.assertGreater(psnr(self.thumbnail(self.tst("one.tst")), expected_rgb()), MIN_PSNR)

        def test_main_packet_is_the_plugins_xmp(self):
            status, result = self.service.call("getMainPacket", {"filePath": self.tst("two.tst")})
            self.assertEqual(status, 0, result)
            self.assertIn("image/x-tst", repr(result))

        def test_concurrent_requests_all_answer_the_pattern(self):
            paths = [self.tst("c%d.tst" % i) for i in range(8)]
            scores = [None] * len(paths)
            errors = []

            def ask(i):
                try:
                    for _ in range(3):
                        scores[i] = psnr(self.thumbnail(paths[i]), expected_rgb())
                except Exception as e:  # reported below, in the test's own thread
                    errors.append(e)

            threads = [threading.Thread(target=ask, args=(i,)) for i in range(len(paths))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(errors, [])
            self.assertTrue(all(s is not None and s > MIN_PSNR for s in scores), scores)

    return [PluginFormatServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__], ("--plugin",))


if __name__ == "__main__":
    main()
