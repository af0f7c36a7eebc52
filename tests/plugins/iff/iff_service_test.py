#!/usr/bin/env python3
"""The IFF plug-in through the running service: our adapter serves it from the shared
plug-in folder, and "createThumbnail" of indexed and 24-bit ILBM files (made by
ppmtoilbm) and 8- and 16-bit Maya files (made here) decodes close to the source.

    iff_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
                        --adapter .../EditorAdapter.so --plugin .../Amberlode.so
"""

import math
import os
import shutil
import subprocess
import threading
import struct
import sys
import time

import iff_test

harness = None  # tests/server/service_test.py
ADAPTER = None
PLUGIN = None
SWATCHBOOK = None
W, H = 96, 64
# The sanitizers slow the decode several times over while the service's 15-second limit
# stays: under them the large images have a quarter of their rows, which keeps what the
# tests measure (a band's memory, the queue's bound) and keeps the decode within its limit.
SANITIZED = any(name in os.environ for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"))
ROW_SHARE = 4 if SANITIZED else 1


def colour(x, y, levels):
    """A smooth picture; `levels` quantises it for the indexed case."""
    r, g, b = x * 255 // (W - 1), y * 255 // (H - 1), (x + y) * 255 // (W + H - 2)
    if levels:
        step = 255 // (levels - 1)
        r, g, b = (round(v / step) * step for v in (r, g, b))
    return [r, g, b]


def psnr(a, b):
    err = sum((p - q) ** 2 for p, q in zip(a, b)) / len(a)
    return 99.0 if err == 0 else 10 * math.log10(255 * 255 / err)


def make_tests():
    class IffServiceTest(harness.ServiceTestCase):
        def setUp(self):
            super().setUp()
            common = self.path("common")
            formats = os.path.join(common, "Kovra", "Plug-Ins", "Lx4", "File Formats")
            os.makedirs(formats)
            for plugin in (ADAPTER, PLUGIN, SWATCHBOOK):
                shutil.copy(plugin, formats)
            self.service = self.start("-debug", env={"KALVENOR_COMMON_FILES": common})

        def ilbm(self, name, levels, *options):
            ppm = self.path(name + ".ppm")
            with open(ppm, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (W, H))
                f.write(bytes(v for y in range(H) for x in range(W) for v in colour(x, y, levels)))
            out = self.path(name + ".iff")
            with open(out, "wb") as f:
                subprocess.run(["ppmtoilbm", *options, ppm], stdout=f, stderr=subprocess.DEVNULL, check=True)
            return out

        def maya(self, name, sixteen):
            bps = 2 if sixteen else 1
            img = [[[v * 257 if sixteen else v for v in colour(x, y, 0)] for x in range(W)] for y in range(H)]
            tiles = iff_test.MayaFiles.tiles(None, img, W, H, 3, bps, True)
            out = self.path(name + ".iff")
            with open(out, "wb") as f:
                f.write(iff_test.maya(W, H, tiles, flags=1, bytes16=sixteen))
            return out

        def test_thumbnails_are_close_to_their_sources(self):
            cases = [
                ("indexed", self.ilbm("indexed", 4), 4),
                ("deep", self.ilbm("deep", 0, "-24force"), 0),
                ("maya8", self.maya("maya8", False), 0),
                ("maya16", self.maya("maya16", True), 0),
            ]
            for name, path, levels in cases:
                with self.subTest(name):
                    status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [W]})
                    self.assertEqual(status, 0, result)
                    entry = result["thumbnails"][0]
                    width, height, rgb = harness.decode_jpeg(entry["data"])
                    self.assertEqual((width, height), (W, H))
                    want = [v for y in range(H) for x in range(W) for v in colour(x, y, levels)]
                    # JPEG at the service's quality keeps a smooth picture above 30 dB.
                    self.assertGreater(psnr(rgb, want), 30.0)

        def test_every_header_is_an_image_or_a_refusal_and_the_service_stays_up(self):
            # Planes, palette bits, colour maps, mask planes and display modes that agree
            # or disagree, up to the widest rows: none may reach past a buffer.
            # Enough rows that a row written past its buffer would meet the allocator's
            # own records.
            table = iff_test.header_table(lambda width: 48 if width <= 64 else 4)
            for i, (name, data, w, result, _) in enumerate(table):
                path = self.path("header%d.iff" % i)
                with open(path, "wb") as f:
                    f.write(data)
                with self.subTest(name):
                    status, answer = self.service.call("createThumbnail", {"filePath": path, "sizes": [64]})
                    if result == 0:
                        self.assertEqual(status, 0, answer)
                        self.assertEqual(answer["thumbnails"][0]["width"], min(64, w))
                    else:
                        self.assertNotEqual(status, 0, answer)
                        self.assertIn(str(result), answer.get("errWhy", ""), answer)
            self.assertIsNone(self.service.process.poll())
            status, _ = self.service.call("createThumbnail", {"filePath": self.ilbm("after", 4), "sizes": [W]})
            self.assertEqual(status, 0)

        def test_ham8_and_half_brite_pictures_are_drawn(self):
            ham8 = self.ilbm("ham8", 0, "-ham8")
            ref = self.path("ham8.ppm")
            with open(ref, "wb") as f:
                subprocess.run(["ilbmtoppm", ham8], stdout=f, stderr=subprocess.DEVNULL, check=True)
            status, result = self.service.call("createThumbnail", {"filePath": ham8, "sizes": [W]})
            self.assertEqual(status, 0, result)
            width, height, rgb = harness.decode_jpeg(result["thumbnails"][0]["data"])
            self.assertEqual((width, height), (W, H))
            self.assertGreater(psnr(rgb, list(iff_test.read_pnm(ref)[3])), 30.0)

        def test_other_formats_keep_their_thumbnails(self):
            # The IFF format lists read types of any creator: it must not take files it does
            # not name, or PNG, GIF, BMP, WebP and movies lose the readers that decode them.
            source = self.path("source.ppm")
            with open(source, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (W, H))
                f.write(bytes(v for y in range(H) for x in range(W) for v in colour(x, y, 0)))
            paths = []
            for ext in ("png", "gif", "bmp", "webp"):
                paths.append(self.path("small." + ext))
                subprocess.run(["convert-im6.q16", source, paths[-1]], check=True)
            paths.append(self.path("clip.mp4"))
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10",
                            "-t", "1", "-pix_fmt", "yuv420p", paths[-1]], check=True)
            for path in paths:
                with self.subTest(os.path.basename(path)):
                    status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [W]})
                    self.assertEqual(status, 0, result)
                    width, height, _ = harness.decode_jpeg(result["thumbnails"][0]["data"])
                    self.assertEqual((width, height), (W, H))

        def test_a_depth_buffer_is_never_taken_for_transparency(self):
            # Depths from near to far across the picture; taken as alpha they would blend
            # half of it into the background.
            for ch in (3, 4):
                with self.subTest(channels=ch):
                    img = [[colour(x, y, 0) + ([255] if ch == 4 else []) for x in range(W)] for y in range(H)]
                    tiles = iff_test.MayaFiles.tiles(None, img, W, H, ch, 1, True)
                    for ty in range(0, H, 64):
                        for tx in range(0, W, 64):
                            x2, y2 = min(tx + 64, W) - 1, min(ty + 64, H) - 1
                            depths = [float(x) for y in range(ty, y2 + 1) for x in range(tx, x2 + 1)]
                            tiles.append((b"ZBUF", iff_test.zbuf_tile(tx, ty, x2, y2, depths, True)))
                    path = self.path("depth%d.iff" % ch)
                    with open(path, "wb") as f:
                        f.write(iff_test.maya(W, H, tiles, flags=1 | 4 | (2 if ch == 4 else 0)))
                    status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [W]})
                    self.assertEqual(status, 0, result)
                    width, height, rgb = harness.decode_jpeg(result["thumbnails"][0]["data"])
                    want = [v for y in range(H) for x in range(W) for v in colour(x, y, 0)]
                    self.assertGreater(psnr(rgb, want), 30.0)

        def peak_bytes(self):
            with open("/proc/%d/status" % self.service.process.pid) as f:
                return int([line for line in f if line.startswith("VmHWM:")][0].split()[1]) * 1024

        def test_headers_whose_data_cannot_fill_them_cost_nothing_big(self):
            # A Maya header of 11000 x 11000 RGBA without a tile, and an ILBM of 22000 x
            # 22000 whose body is cut after a few bytes.
            maya = self.path("huge-maya.iff")
            with open(maya, "wb") as f:
                f.write(iff_test.maya(11000, 11000, [], flags=3))
            cut = self.path("huge-ilbm.iff")
            # The body says it holds 40 MB and the file ends after 8 bytes of it.
            body = b"BODY" + struct.pack(">I", 40 << 20) + bytes([0x81, 0]) * 4
            with open(cut, "wb") as f:
                f.write(iff_test.ilbm(iff_test.bmhd(22000, 22000, 8, compression=1),
                                      iff_test.chunk(b"CMAP", bytes(768))) + body)
            with open("/proc/%d/clear_refs" % self.service.process.pid, "w") as f:
                f.write("5")
            before = self.peak_bytes()
            for path in (maya, cut):
                with self.subTest(os.path.basename(path)):
                    start = time.monotonic()
                    status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [256]})
                    self.assertLess(time.monotonic() - start, 1.0)
                    self.assertNotEqual(status, 0, result)
                    self.assertIn("-30501", result.get("errWhy", ""), result)
            self.assertLess(self.peak_bytes() - before, 100 << 20)

        def large_ilbm(self, w=12000, h=8000):
            """A valid ILBM of 8 planes, by default 12000 x 8000 (1.5 MB packed): rows of zero runs."""
            planes = 8
            left, row = ((w + 15) >> 3) & ~1, b""
            while left > 0:
                n = min(128, left)
                row += bytes([257 - n, 0])
                left -= n
            path = self.path("large-%dx%d.iff" % (w, h))
            with open(path, "wb") as f:
                f.write(iff_test.ilbm(iff_test.bmhd(w, h, planes, compression=1),
                                      iff_test.chunk(b"CMAP", bytes(range(256)) * 3),
                                      iff_test.chunk(b"BODY", row * planes * h)))
            return path

        def test_a_large_image_is_answered_and_stops_when_the_client_hangs_up(self):
            path = self.large_ilbm()
            with open("/proc/%d/clear_refs" % self.service.process.pid, "w") as f:
                f.write("5")
            before = self.peak_bytes()
            cpu_before = self.service.cpu_seconds()
            status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [256]})
            cost = self.service.cpu_seconds() - cpu_before
            self.assertEqual(status, 0, result)
            self.assertEqual(result["thumbnails"][0]["width"], 256)
            rise = self.peak_bytes() - before
            sys.stderr.write("\nlarge ILBM: peak rise %d MiB\n" % (rise >> 20))
            # The plug-in holds a band, the host a thinned copy.
            self.assertLess(rise, 100 << 20)
            # The hang-up comes halfway through the decode's work, on any machine.
            _, after = self.service.cpu_after_hang_up(["createThumbnail", {"filePath": path, "sizes": [256]}],
                                                      spent=cost / 2)
            self.assertLess(after, 0.3)

        def test_the_largest_ilbm_costs_a_band_and_a_thumbnail(self):
            # 32767 x 16000 at 8 planes: 500 MB of pixels from an 8 MB file (a quarter of
            # the rows under the sanitizers).
            path = self.large_ilbm(32767, 16000 // ROW_SHARE)
            with open("/proc/%d/clear_refs" % self.service.process.pid, "w") as f:
                f.write("5")
            before = self.peak_bytes()
            start = time.monotonic()
            status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [256]})
            took = time.monotonic() - start
            self.assertEqual(status, 0, result)
            self.assertEqual(result["thumbnails"][0]["width"], 256)
            rise = self.peak_bytes() - before
            sys.stderr.write("\n32767 x 16000 ILBM: %.1f s, peak rise %d MiB\n" % (took, rise >> 20))
            if not SANITIZED:
                self.assertLess(took, 16.0)
            self.assertLess(rise, 100 << 20)

        def test_a_small_image_behind_four_large_ones_waits_a_bounded_time(self):
            # Plug-in requests run one at a time; one that would wait past the queue's bound
            # (20 s) is told the plug-ins are busy instead of waiting on.
            large = self.large_ilbm(12000, 8000 // ROW_SHARE)
            small = self.ilbm("small", 4)
            replies = []

            def ask(path):
                replies.append(self.service.call("createThumbnail", {"filePath": path, "sizes": [W]}))

            threads = [threading.Thread(target=ask, args=(large,)) for _ in range(4)]
            for t in threads:
                t.start()
            time.sleep(0.5)
            start = time.monotonic()
            status, result = self.service.call("createThumbnail", {"filePath": small, "sizes": [W]})
            waited = time.monotonic() - start
            sys.stderr.write("\nsmall ILBM behind four large ones: %.1f s, status %d\n" % (waited, status))
            self.assertLess(waited, 20 + 10)
            if status != 0:
                self.assertIn("busy", result.get("errWhy", ""), result)
            for t in threads:
                t.join(120)
            self.assertEqual(len(replies), 4)

    return [IffServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__], ("--adapter", "--plugin", "--swatchbook"))


if __name__ == "__main__":
    main()
