#!/usr/bin/env python3
"""Thumbnails through the real service: "createThumbnail" and the "thumbnails" entry
of the XMP replies, spoken to as a client would with tools/ncclient.py. Fixtures are
made at test time with ImageMagick and exiftool; every JPEG we send back is decoded
with djpeg.

    thumbs_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import base64
import os
import shutil
import subprocess
import sys
import threading
import unittest

harness = None  # tests/server/service_test.py


def run_tool(*argv):
    return subprocess.run(list(argv), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def pixel(image, x, y):
    width, _, data = image
    i = (y * width + x) * 3
    return tuple(data[i:i + 3])


def halved_difference(large, small):
    """Mean absolute difference between the small image and 2x2 averages of the large."""
    total = 0
    count = 0
    for y in range(small[1]):
        for x in range(small[0]):
            quad = [pixel(large, 2 * x + dx, 2 * y + dy) for dx in (0, 1) for dy in (0, 1)]
            want = [sum(p[c] for p in quad) / 4 for c in range(3)]
            got = pixel(small, x, y)
            total += sum(abs(want[c] - got[c]) for c in range(3)) / 3
            count += 1
    return total / count


def reduced_fit(width, height, size):
    """What the service makes of a JPEG: decoded at one-eighth when a side is above 512
    and the size at most 256, then fitted so that the longer side is the size."""
    if size <= 256 and (width > 512 or height > 512):
        width, height = (width + 7) // 8, (height + 7) // 8
    if width <= size and height <= size:
        return width, height
    if width >= height:
        return size, height * size // width
    return width * size // height, size


def xmp_packet(items, orientation=None):
    """A packet with xmp:Thumbnails items (format, width, height, bytes)."""
    lis = "".join(
        "<rdf:li rdf:parseType='Resource'><xmpGImg:format>%s</xmpGImg:format><xmpGImg:width>%d</xmpGImg:width>"
        "<xmpGImg:height>%d</xmpGImg:height><xmpGImg:image>%s</xmpGImg:image></rdf:li>"
        % (fmt, w, h, base64.b64encode(data).decode()) for fmt, w, h, data in items)
    extra = " tiff:Orientation='%d'" % orientation if orientation else ""
    return ("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'"
            " xmlns:xmpGImg='http://ns.adobe.com/xap/1.0/g/img/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'%s>"
            "<xmp:Thumbnails><rdf:Alt>%s</rdf:Alt></xmp:Thumbnails></rdf:Description></rdf:RDF></x:xmpmeta>"
            % (extra, lis)).encode()


def wrapped_packet(items):
    """xmp_packet inside the processing instructions that a packet scanner looks for."""
    return (b"<?xpacket begin='\xef\xbb\xbf' id='W5M0MpCehiHzreSzNTczkc9d'?>" + xmp_packet(items) +
            b"<?xpacket end='w'?>\n")


# File names that a narrow code page would change: accents, CJK, an emoji, a newline,
# and a folder whose own name is such.
NON_ASCII_NAMES = ["\u00e9.jpg", "M\u00fcller.jpg", "\u5199\u771f.jpg", "\U0001F4F7 photo.jpg", "line\nbreak.jpg",
                   "Ordner \u00fc \u5199/\u00e9t\u00e9 \U0001F600.jpg"]


def narrowed(name):
    """The name with every byte from 0x80 up turned into "?"."""
    return "".join("?" * len(c.encode()) if ord(c) >= 0x80 else c for c in name)


class ThumbnailTestCase:
    """Mixed into the harness's ServiceTestCase once it is imported."""

    def setUp(self):
        super().setUp()
        self.service = self.start("-debug")

    def call(self, function, arguments=None):
        return self.service.call(function, arguments)

    def jpeg(self, name, width, height, spec="gradient:red-blue", extra=()):
        path = self.path(name)
        run_tool("convert-im6.q16", "-size", "%dx%d" % (width, height), spec, *extra, "-quality", "90",
                 "jpeg:" + path)
        return path

    def halves(self, name, width, height, left="red", right="blue"):
        """A JPEG whose left half is one colour and right half another."""
        path = self.path(name)
        run_tool("convert-im6.q16", "-size", "%dx%d" % (width // 2, height), "xc:" + left, "-size",
                 "%dx%d" % (width - width // 2, height), "xc:" + right, "+append", "-quality", "95", "jpeg:" + path)
        return path

    def stored_thumbnail(self, path, width, height):
        """Puts a JPEG thumbnail of that size into the file's XMP; returns its bytes."""
        thumb = self.jpeg(os.path.basename(path) + "-thumb.jpg", width, height, "gradient:yellow-green")
        run_tool("exiftool", "-q", "-overwrite_original", "-XMP-xmp:ThumbnailFormat=JPEG",
                 "-XMP-xmp:ThumbnailWidth=%d" % width, "-XMP-xmp:ThumbnailHeight=%d" % height,
                 "-XMP-xmp:ThumbnailImage<=" + thumb, path)
        with open(thumb, "rb") as f:
            return f.read()

    def thumbnails(self, arguments):
        status, result = self.call("createThumbnail", arguments)
        self.assertEqual(status, 0, result)
        self.assertEqual(set(result), {"thumbnails"})
        return result["thumbnails"]

    def assertJPEGMap(self, entry, size=None):
        """Checks a map that we encoded; returns the decoded image."""
        self.assertEqual((entry["format"], entry["mimetype"]), ("JPEG", "image/jpeg"))
        image = harness.decode_jpeg(entry["data"])
        self.assertEqual((image[0], image[1]), (entry["width"], entry["height"]))
        if size is not None:
            self.assertEqual(max(entry["width"], entry["height"]), size)
        return image

    def assertColourNear(self, got, want, where):
        self.assertLess(max(abs(a - b) for a, b in zip(got, want)), 40, (got, want, where))

    def assertRed(self, rgb):
        self.assertTrue(rgb[0] > 200 and rgb[1] < 60 and rgb[2] < 60, rgb)

    def assertServing(self):
        self.assertEqual(self.call("NCOMM_PING"), (0, {}))


def make_tests():
    base = harness.ServiceTestCase

    class CreateThumbnailTest(ThumbnailTestCase, base):
        def test_each_size_is_scaled_from_the_one_before(self):
            path = self.jpeg("big.jpg", 2400, 1800)
            maps = self.thumbnails({"filePath": path, "sizes": [256, 128, 64]})
            self.assertEqual(len(maps), 3)
            images = [self.assertJPEGMap(m, size) for m, size in zip(maps, (256, 128, 64))]
            self.assertEqual([(m["width"], m["height"]) for m in maps], [(256, 192), (128, 96), (64, 48)])
            for large, small in zip(images, images[1:]):
                self.assertLess(halved_difference(large, small), 6.0)

        def test_a_larger_later_size_repeats_the_one_before(self):
            maps = self.thumbnails({"filePath": self.jpeg("a.jpg", 2400, 1600), "sizes": [128, 256]})
            self.assertEqual([(m["width"], m["height"]) for m in maps], [(128, 85), (128, 85)])
            self.assertEqual(maps[0]["data"], maps[1]["data"])

        def test_small_images_are_never_enlarged_and_quality_is_used(self):
            path = self.jpeg("small.jpg", 90, 60)
            low = self.thumbnails({"filePath": path, "sizes": [256], "quality": 0})[0]
            high = self.thumbnails({"filePath": path, "sizes": [256], "quality": 12})[0]
            self.assertEqual((low["width"], low["height"]), (90, 60))
            self.assertJPEGMap(low)
            self.assertJPEGMap(high)
            self.assertLess(len(low["data"]), len(high["data"]))

        def test_components_named_r_g_b_are_rgb(self):
            # cjpeg -rgb labels its components 'R', 'G', 'B' and stores them with no colour
            # transform; djpeg's reading of the same file is the reference.
            ppm = self.path("halves.ppm")
            run_tool("convert-im6.q16", "-size", "320x240", "xc:red", "-size", "320x240", "xc:#3060c0", "+append",
                     "-depth", "8", "ppm:" + ppm)
            path = self.path("rgb-ids.jpg")
            with open(path, "wb") as f:
                f.write(run_tool("cjpeg", "-rgb", "-quality", "95", ppm))
            reference = harness.decode_jpeg(open(path, "rb").read())
            entry = self.thumbnails({"filePath": path, "sizes": [160]})[0]
            image = self.assertJPEGMap(entry, 160)
            self.assertEqual((image[0], image[1]), (160, 60))
            self.assertColourNear(pixel(image, 20, 30), pixel(reference, 80, 120), "left half")
            self.assertColourNear(pixel(image, 140, 30), pixel(reference, 560, 120), "right half")

        def test_orientation_six_turns_a_quarter_clockwise(self):
            for how in ("exif", "xmp"):
                with self.subTest(how=how):
                    path = self.halves("turn-%s.jpg" % how, 2400, 1200)
                    tag = "-Orientation=6" if how == "exif" else "-XMP-tiff:Orientation=6"
                    run_tool("exiftool", "-q", "-overwrite_original", "-n", tag, path)
                    entry = self.thumbnails({"filePath": path, "sizes": [256]})[0]
                    image = self.assertJPEGMap(entry, 256)
                    self.assertEqual((image[0], image[1]), (128, 256))
                    # The left half (red) comes on top, the right half (blue) below.
                    top, bottom = pixel(image, 64, 40), pixel(image, 64, 216)
                    self.assertTrue(top[0] > 200 and top[2] < 60, top)
                    self.assertTrue(bottom[2] > 200 and bottom[0] < 60, bottom)

        def test_every_orientation_matches_imagemagick_auto_orient(self):
            # Four quadrants of different colours show any turn and any mirror.
            source = self.path("quadrants.jpg")
            run_tool("convert-im6.q16", "-size", "120x80", "xc:red", "xc:lime", "+append", "(", "-size", "120x80",
                     "xc:blue", "xc:yellow", "+append", ")", "-append", "-quality", "95", "jpeg:" + source)
            cases = [("exif", n) for n in range(1, 9)] + [("xmp", n) for n in (2, 5, 7)]
            for how, orientation in cases:
                with self.subTest(how=how, orientation=orientation):
                    tagged = self.path("oriented-%s-%d.jpg" % (how, orientation))
                    shutil.copy(source, tagged)
                    tag = "-Orientation=%d" if how == "exif" else "-XMP-tiff:Orientation=%d"
                    run_tool("exiftool", "-q", "-overwrite_original", "-n", tag % orientation, tagged)
                    # ImageMagick reads the Exif tag: its reference is made from a copy tagged so.
                    reference = self.path("reference-%d.jpg" % orientation)
                    shutil.copy(source, reference)
                    run_tool("exiftool", "-q", "-overwrite_original", "-n", "-Orientation=%d" % orientation,
                             reference)
                    want = harness.decode_ppm(run_tool("convert-im6.q16", reference, "-auto-orient", "-resize", "120x120",
                                               "ppm:-"))
                    got = self.assertJPEGMap(self.thumbnails({"filePath": tagged, "sizes": [120]})[0], 120)
                    self.assertEqual(got[:2], want[:2])
                    for fx, fy in ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75)):
                        x, y = int(want[0] * fx), int(want[1] * fy)
                        self.assertColourNear(pixel(got, x, y), pixel(want, x, y), (x, y))

        def test_a_large_enough_stored_thumbnail_is_passed_on_as_stored(self):
            path = self.jpeg("stored.jpg", 2400, 1800)
            stored = self.stored_thumbnail(path, 256, 192)
            entry = self.thumbnails({"filePath": path, "sizes": [160]})[0]
            self.assertEqual(entry["data"], stored)
            self.assertEqual((entry["format"], entry["mimetype"], entry["width"], entry["height"]),
                             ("JPEG", "image/jpeg", 256, 192))
            # Two sizes need the stored image decoded, fitted and encoded again.
            maps = self.thumbnails({"filePath": path, "sizes": [160, 80]})
            self.assertEqual([(m["width"], m["height"]) for m in maps], [(160, 120), (80, 60)])
            first = self.assertJPEGMap(maps[0], 160)
            green = pixel(first, 150, 110)  # the stored gradient ends in green, the file's in blue
            self.assertTrue(green[1] > green[2], green)

        def test_a_smaller_stored_thumbnail_is_only_a_fallback(self):
            path = self.jpeg("fallback.jpg", 2400, 1800)
            stored = self.stored_thumbnail(path, 100, 75)
            entry = self.thumbnails({"filePath": path, "sizes": [160]})[0]
            self.assertEqual((entry["width"], entry["height"]), (160, 120))
            self.assertNotEqual(entry["data"], stored)
            # A frame kind that the codec refuses (lossless): the library gives nothing.
            with open(path, "rb") as f:
                data = f.read()
            refused = self.path("lossless.jpg")
            with open(refused, "wb") as f:
                f.write(data.replace(b"\xff\xc0", b"\xff\xc3", 1))
            entry = self.thumbnails({"filePath": refused, "sizes": [160]})[0]
            self.assertEqual(entry["data"], stored)

        def test_a_tiff_answers_only_the_thumbnail_stored_in_its_xmp(self):
            # Without the raw converter's plug-in no reader takes TIFF pixels.
            for ext in ("tif", "TIFF"):
                with self.subTest(ext=ext):
                    path = self.path("photo." + ext)
                    run_tool("convert-im6.q16", "-size", "400x300", "gradient:red-blue", "tiff:" + path)
                    status, result = self.call("createThumbnail", {"filePath": path, "sizes": [160]})
                    self.assertError((status, result), "kVantorIO_NoThumb")
                    stored = self.stored_thumbnail(path, 256, 192)
                    self.assertEqual(self.thumbnails({"filePath": path, "sizes": [160]})[0]["data"], stored)

        def test_a_file_without_extension_is_read_through_a_link_that_goes_away(self):
            source = self.jpeg("source.jpg", 2400, 1800)
            folder = self.path("plain")
            os.mkdir(folder)
            plain = os.path.join(folder, "photo")
            shutil.copy(source, plain)
            status, result = self.call("createThumbnail", {"filePath": plain, "sizes": [256]})
            self.assertError((status, result), "kVantorIO_NoThumb")
            entry = self.thumbnails({"filePath": plain, "ext": "jpg", "sizes": [256]})[0]
            self.assertJPEGMap(entry, 256)
            self.assertEqual(os.listdir(folder), ["photo"])
            self.assertEqual(os.stat(plain).st_nlink, 1)

        def test_names_beyond_ascii_reach_the_file_they_name(self):
            # Beside each file lies a decoy at the name that a narrow code page makes of it
            # (every byte from 0x80 up turned into "?"): a lost character shows as blue.
            for relative in NON_ASCII_NAMES:
                with self.subTest(name=relative):
                    path = self.path(relative)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    self.halves(relative, 200, 100, "red", "red")
                    if narrowed(relative) != relative:
                        os.makedirs(os.path.dirname(self.path(narrowed(relative))), exist_ok=True)
                        self.halves(narrowed(relative), 200, 100, "blue", "blue")
                    image = self.assertJPEGMap(self.thumbnails({"filePath": path, "sizes": [64]})[0], 64)
                    self.assertRed(pixel(image, 32, 16))
                    # The same file without its extension goes through a temporary link.
                    plain = path[:-len(".jpg")]
                    os.rename(path, plain)
                    image = self.assertJPEGMap(self.thumbnails({"filePath": plain, "ext": "jpg",
                                                                "sizes": [64]})[0], 64)
                    self.assertRed(pixel(image, 32, 16))
                    self.assertEqual(sorted(os.listdir(os.path.dirname(plain))).count(
                        os.path.basename(plain) + ".jpg"), 0)
                    os.rename(plain, path)
                    # A stored thumbnail is read from the file's packet.
                    stored = self.stored_thumbnail(path, 256, 128)
                    entry = self.thumbnails({"filePath": path, "sizes": [200]})[0]
                    self.assertEqual(entry["data"], stored)
                    # The packet is read and written in place.
                    status, result = self.call("getMainPacket", {"filePath": path, "basicXMP": True})
                    self.assertEqual(status, 0, result)
                    packet = result["xmp"].replace(b"<xmp:Thumbnails>",
                                                   b"<xmp:Label>Gr\xc3\xbcn</xmp:Label><xmp:Thumbnails>", 1)
                    self.assertNotEqual(packet, result["xmp"])
                    status, result = self.call("updateMainPacket", {"filePath": path, "xmp": packet})
                    self.assertEqual(status, 0, result)
                    label = run_tool("exiftool", "-s3", "-XMP-xmp:Label", path).decode().strip()
                    self.assertEqual(label, "Gr\u00fcn")

        def test_a_relative_symbolic_link_gives_the_file_it_names(self):
            # pics/photo -> ../real/photo.jpg with pics/photo.jpg taken: the link goes into a
            # private folder under TMPDIR, where ../real/photo.jpg would be a planted file.
            temp = self.path("tmp")
            os.makedirs(os.path.join(temp, "real"))
            self.halves("tmp/real/photo.jpg", 200, 100, "lime", "lime")
            os.mkdir(self.path("real"))
            self.halves("real/photo.jpg", 200, 100, "red", "red")
            os.mkdir(self.path("pics"))
            os.symlink("../real/photo.jpg", self.path("pics/photo"))
            self.halves("pics/photo.jpg", 200, 100, "blue", "blue")
            self.service.stop()
            self.services.remove(self.service)
            os.unlink(self.service.socket_path)  # so that the wait below is for the new one
            self.service = self.start("-debug", env={"TMPDIR": temp})
            entry = self.thumbnails({"filePath": self.path("pics/photo"), "ext": "jpg", "sizes": [64]})[0]
            self.assertRed(pixel(self.assertJPEGMap(entry, 64), 32, 16))
            self.assertEqual(sorted(os.listdir(self.path("pics"))), ["photo", "photo.jpg"])
            self.assertEqual(os.listdir(temp), ["real"])

        def test_a_link_left_by_a_killed_service_goes_at_the_next_start(self):
            folder = self.path("killed")
            os.mkdir(folder)
            plain = os.path.join(folder, "large")
            shutil.copy(self.jpeg("large.jpg", 5000, 4000), plain)
            link = plain + ".jpg"
            for attempt in range(5):
                done = threading.Event()

                def request():
                    try:
                        self.service.call("createThumbnail", {"filePath": plain, "ext": "jpg", "sizes": [2048]})
                    except Exception:  # noqa: BLE001 - the service is killed under it
                        pass
                    done.set()

                thread = threading.Thread(target=request)
                thread.start()
                while not os.path.exists(link) and not done.is_set():
                    pass
                self.service.process.kill()
                thread.join(30)
                self.service.stop()
                self.services.remove(self.service)
                os.unlink(self.service.socket_path)
                if os.path.exists(link):
                    break
                self.service = self.start("-debug")
            self.assertTrue(os.path.exists(link), "the request always ended before the kill")
            self.assertEqual(os.stat(link).st_ino, os.stat(plain).st_ino)
            self.service = self.start("-debug")
            self.assertEqual(os.listdir(folder), ["large"])
            self.assertEqual(os.stat(plain).st_nlink, 1)

        @unittest.skipIf(os.geteuid() == 0, "the super-user writes into any folder")
        def test_a_read_only_folder_gets_its_link_elsewhere(self):
            folder = self.path("readonly")
            os.mkdir(folder)
            plain = os.path.join(folder, "photo")
            shutil.copy(self.jpeg("ro.jpg", 800, 600), plain)
            os.chmod(folder, 0o555)
            try:
                entry = self.thumbnails({"filePath": plain, "ext": "jpg", "sizes": [64]})[0]
                self.assertJPEGMap(entry, 64)
                self.assertEqual(os.listdir(folder), ["photo"])
                self.assertEqual(os.stat(plain).st_nlink, 1)
            finally:
                os.chmod(folder, 0o755)

        def test_files_without_an_image_get_an_error_and_the_service_goes_on(self):
            good = self.jpeg("good.jpg", 2400, 1800)
            with open(good, "rb") as f:
                data = f.read()
            cases = {"empty.jpg": b"", "notes.txt": b"just some text\n", "text.jpg": b"just some text\n",
                     "truncated.jpg": data[:len(data) // 3], "header-only.jpg": data[:600],
                     "garbage.jpg": b"\xff\xd8\xff\xc0" + os.urandom(4000)}
            for name, content in cases.items():
                with self.subTest(name=name):
                    path = self.path(name)
                    with open(path, "wb") as f:
                        f.write(content)
                    status, result = self.call("createThumbnail", {"filePath": path, "sizes": [256, 64]})
                    if status == 0:  # a decoder may make something of a cut stream
                        for entry in result["thumbnails"]:
                            self.assertJPEGMap(entry)
                    else:
                        self.assertEqual(status, 1, result)
                        self.assertIn(result["errReason"], ("kVantorIO_NoThumb",))
                    self.assertServing()
            self.assertJPEGMap(self.thumbnails({"filePath": good, "sizes": [64]})[0], 64)

        def test_a_damaged_file_of_each_format_says_why_in_the_reply_and_once_in_the_log(self):
            def image(name, fmt):
                path = self.path(name)
                run_tool("convert-im6.q16", "-size", "120x80", "gradient:red-blue", fmt + ":" + path)
                return read(path)

            movie = self.path("good.mov")
            run_tool("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1",
                     movie)
            pdf = self.path("good.pdf")
            harness.minimal_pdf(pdf)
            jpeg, png, psd = image("good.jpg", "jpeg"), image("good.png", "png"), image("good.psd", "psd")
            # name, damaged bytes, error name, the road's name in the log, words that say what was wrong
            cases = [
                ("broken.jpg", jpeg[:2] + b"\xff\xc0" + bytes(400), "kVantorIO_NoThumb", "JPEG", "frame"),
                ("cut.png", png[:40], "kVantorIO_NoThumb", "Shell", "picture"),
                ("cut.psd", psd[:40], "kVantorIO_NoThumb", "Tessarium", "beyond the file"),
                ("cut.pdf", read(pdf)[:30], "VARaError", "PDF", "damaged"),
                ("cut.mov", read(movie)[:len(read(movie)) // 3], "kVantorIO_NoThumb", "movie", "movie"),
                # A Scitex CT header alone is 2048 bytes.
                ("cut.sct", b"CT" + b" " * 198, "kVantorIO_NoThumb", "Scitex", "cut short"),
            ]
            whys = {}
            for name, content, reason, _, words in cases:
                with self.subTest(name=name):
                    path = self.path(name)
                    with open(path, "wb") as f:
                        f.write(content)
                    status, result = self.call("createThumbnail", {"filePath": path, "sizes": [64]})
                    self.assertEqual(status, 1, result)
                    self.assertEqual(result["errReason"], reason, result)
                    self.assertIn(path, result["errWhy"])
                    self.assertIn(words, result["errWhy"])
                    whys[name] = result["errWhy"]
            self.service.process.kill()
            _, log = self.service.finish()
            for name, _, _, road, words in cases:
                with self.subTest(name=name):
                    path = self.path(name)
                    lines = [line for line in log.splitlines() if "No thumbnail of '%s'" % path in line]
                    self.assertEqual(len(lines), 1, log)
                    said = lines[0].split(" by ", 1)[1]
                    self.assertTrue(said.startswith(road), lines[0])
                    reason = said.split(": ", 1)[1]
                    self.assertIn(words, reason)
                    self.assertIn(reason, whys[name])

        def test_bad_requests(self):
            path = self.jpeg("ok.jpg", 100, 100)
            fifo = self.path("fifo.jpg")
            os.mkfifo(fifo)
            bad_cast = "a value of the wrong type"
            cases = [
                ({"sizes": [64]}, "kVantorIO_BadRequest"),
                ({"filePath": path}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": []}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [0]}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [64, -64]}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [1 << 20]}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [64] * 1000}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [64], "quality": 13}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [64], "quality": -1}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [64], "quality": "7"}, bad_cast),
                ({"filePath": path, "sizes": ["64"]}, bad_cast),
                ({"filePath": path, "sizes": 64}, bad_cast),
                ({"filePath": path, "sizes": [64], "ext": "j/../pg"}, "kVantorIO_BadRequest"),
                ({"filePath": path, "sizes": [64], "ext": "x" * 100}, "kVantorIO_BadRequest"),
                ({"filePath": self.path("missing.jpg"), "sizes": [64]}, "kVantorIO_NoThumb"),
                ({"filePath": self.folder, "sizes": [64]}, "kVantorIO_NoThumb"),
                ({"filePath": fifo, "sizes": [64]}, "kVantorIO_NoThumb"),
            ]
            for arguments, reason in cases:
                with self.subTest(arguments=str(arguments)[:80]):
                    self.assertError(self.call("createThumbnail", arguments), reason)
            self.assertEqual(os.listdir(os.path.dirname(path)).count("ok.jpg.x"), 0)
            self.assertServing()

        def test_many_clients_on_different_files_at_once(self):
            files = []
            for i in range(16):
                width, height = 2048 + 64 * i, 1536 - 32 * i
                if i % 2:
                    width, height = height, width
                files.append((self.jpeg("many-%02d.jpg" % i, width, height, "plasma:fractal" if i % 4 == 0
                                        else "gradient:red-blue"), width, height))
            failures = []

            def client(number):
                try:
                    conn = self.service.connect()
                    for n in range(50):
                        path, width, height = files[(number * 7 + n) % len(files)]
                        status, result = conn.call("createThumbnail", {"filePath": path, "sizes": [256, 96]})
                        if status != 0:
                            failures.append(result)
                            continue
                        got = [(m["width"], m["height"]) for m in result["thumbnails"]]
                        first = reduced_fit(width, height, 256)
                        want = [first, reduced_fit(first[0], first[1], 96)]
                        if got != want:
                            failures.append((path, got, want))
                        if n % 10 == 0:
                            image = harness.decode_jpeg(result["thumbnails"][0]["data"])
                            if (image[0], image[1]) != first:
                                failures.append((path, "djpeg", image[:2]))
                    conn.close()
                except Exception as e:  # noqa: BLE001 - reported below
                    failures.append(repr(e))

            threads = [threading.Thread(target=client, args=(i,)) for i in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(120)
            self.assertEqual(failures, [])
            with open("/proc/%d/status" % self.service.process.pid) as f:
                peak = [line for line in f if line.startswith("VmHWM:")][0].split()[1]
            sys.stderr.write("\npeak resident size after 8 clients x 50 requests: %s kB\n" % peak)
            self.assertLess(int(peak), 1024 * 1024)

    class PacketThumbnailsTest(ThumbnailTestCase, base):
        def setUp(self):
            super().setUp()
            self.thumb256 = read(self.jpeg("t256.jpg", 256, 192, "gradient:yellow-green"))
            self.thumb100 = read(self.jpeg("t100.jpg", 100, 75, "gradient:yellow-green"))
            gif = self.path("anim.gif")
            run_tool("convert-im6.q16", "-size", "30x20", "xc:red", "xc:blue", "-loop", "0", gif)
            self.gif = read(gif)

        def parsed(self, packet, sizes=None):
            arguments = {"xmp": packet}
            if sizes:
                arguments["sizes"] = sizes
            status, result = self.call("parseRawXMP", arguments)
            self.assertEqual(status, 0, result)
            return result["thumbnails"]

        def test_a_256_pixel_thumbnail_with_the_default_sizes(self):
            large, small = self.parsed(xmp_packet([("JPEG", 256, 192, self.thumb256)]))
            self.assertJPEGMap(large, 256)
            self.assertEqual((large["width"], large["height"]), (256, 192))
            self.assertNotEqual(large["data"], self.thumb256)  # encoded again
            self.assertJPEGMap(small, 128)
            self.assertEqual((small["width"], small["height"]), (128, 96))

        def test_orientation_six_turns_both(self):
            large, small = self.parsed(xmp_packet([("JPEG", 256, 192, self.thumb256)], orientation=6))
            self.assertEqual((large["width"], large["height"]), (192, 256))
            self.assertEqual((small["width"], small["height"]), (96, 128))
            self.assertJPEGMap(large)
            self.assertJPEGMap(small)

        def test_a_small_thumbnail_passes_through(self):
            large, small = self.parsed(xmp_packet([("JPEG", 100, 75, self.thumb100)]))
            self.assertIsNone(large)
            self.assertEqual(small["data"], self.thumb100)
            self.assertEqual((small["width"], small["height"]), (100, 75))

        def test_an_animated_gif_beside_a_jpeg(self):
            large, small = self.parsed(xmp_packet([("AGIF", 300, 200, self.gif), ("JPEG", 256, 192, self.thumb256)]))
            self.assertEqual(large["data"], self.gif)
            self.assertEqual((large["format"], large["mimetype"], large["width"]), ("AGIF", "image/gif", 300))
            self.assertJPEGMap(small, 128)

        def test_sizes_choose_the_two_sizes(self):
            large, small = self.parsed(xmp_packet([("JPEG", 256, 192, self.thumb256)]), sizes=[200, 50])
            self.assertEqual((large["width"], small["width"]), (200, 50))

        def test_a_stored_thumbnail_that_is_no_jpeg_gives_nil(self):
            large, small = self.parsed(xmp_packet([("JPEG", 256, 192, b"not a jpeg at all")]))
            self.assertEqual((large, small), (None, None))
            self.assertServing()

        def test_get_main_packet_of_a_file(self):
            path = self.jpeg("file.jpg", 640, 480)
            self.stored_thumbnail(path, 256, 192)
            run_tool("exiftool", "-q", "-overwrite_original", "-n", "-XMP-tiff:Orientation=6", path)
            status, result = self.call("getMainPacket", {"filePath": path})
            self.assertEqual(status, 0, result)
            large, small = result["thumbnails"]
            self.assertEqual((large["width"], large["height"]), (192, 256))
            self.assertEqual((small["width"], small["height"]), (96, 128))
            self.assertJPEGMap(large)

    class StoredThumbnailCheckTest(ThumbnailTestCase, base):
        """A stored thumbnail whose bytes belie its record is passed over: the file's own
        pixels answer, at one size and at two."""

        def lying_items(self):
            """(name, xmp:Thumbnails item) of every kind of lie, each larger than asked."""
            small = self.path("small-16.jpg")
            run_tool("convert-im6.q16", "-size", "16x16", "xc:yellow", "jpeg:" + small)
            tile = self.path("tile-64.jpg")
            run_tool("convert-im6.q16", "-size", "64x64", "xc:yellow", "jpeg:" + tile)
            png = self.path("stored.png")
            run_tool("convert-im6.q16", "-size", "256x192", "xc:yellow", "png:" + png)
            return [("text", ("JPEG", 256, 192, b"plain text, not an image\n" * 8)),
                    ("png bytes", ("JPEG", 256, 192, read(png))),
                    ("undersized", ("JPEG", 256, 256, read(small))),
                    ("absurd label", ("JPEG", 100000, 100000, read(tile)))]

        def with_packet(self, path, items):
            packet = self.path(os.path.basename(path) + ".xmp")
            with open(packet, "wb") as f:
                f.write(wrapped_packet(items))
            run_tool("exiftool", "-q", "-q", "-overwrite_original", "-xmp<=" + packet, path)
            return path

        def image_file(self, name):
            """400 x 300, red left and blue right: nothing like the yellow stored images."""
            path = self.path(name)
            run_tool("convert-im6.q16", "-size", "200x300", "xc:red", "-size", "200x300", "xc:blue", "+append", path)
            return path

        def pdf_file(self, name):
            """Three blue pages of 72 x 72 points, put together by qpdf."""
            one = self.path(name + "-one.pdf")
            harness.minimal_pdf(one)
            path = self.path(name)
            run_tool("qpdf", "--empty", "--pages", one, one, one, "--", path)
            return path

        def reference(self, path, size):
            """The file drawn by an outside tool, fitted to size (never enlarged)."""
            if path.endswith(".pdf"):
                return harness.decode_ppm(run_tool("pdftoppm", "-f", "1", "-l", "1", "-r", "72", path))
            return harness.decode_ppm(run_tool("convert-im6.q16", path + "[0]", "-resize",
                                               "%dx%d>" % (size, size), "-depth", "8", "ppm:-"))

        def assertOwnPixels(self, path, sizes, want):
            status, result = self.call("createThumbnail", {"filePath": path, "sizes": sizes})
            self.assertEqual(status, 0, result)
            got = self.assertJPEGMap(result["thumbnails"][0])
            self.assertEqual(got[:2], want[:2])
            for fx, fy in ((0.25, 0.5), (0.75, 0.5)):
                x, y = int(want[0] * fx), int(want[1] * fy)
                self.assertColourNear(pixel(got, x, y), pixel(want, x, y), (x, y))
            if len(sizes) > 1:
                second = self.assertJPEGMap(result["thumbnails"][1])
                self.assertLessEqual(max(second[:2]), sizes[1])
            return result

        def test_a_lying_stored_thumbnail_gives_way_to_the_files_own_pixels(self):
            makers = [("png", self.image_file), ("psd", self.image_file), ("pdf", self.pdf_file)]
            for lie, item in self.lying_items():
                for ext, make in makers:
                    for sizes in ([160], [160, 80]):
                        with self.subTest(lie=lie, ext=ext, sizes=sizes):
                            path = make("%s-%d.%s" % (lie.replace(" ", "-"), len(sizes), ext))
                            # Drawn before the packet goes in: ImageMagick reads no PSD that exiftool wrote.
                            want = self.reference(path, sizes[0])
                            result = self.assertOwnPixels(self.with_packet(path, [item]), sizes, want)
                            if ext == "pdf":
                                self.assertEqual(result["pagecount"], 3)
            self.assertServing()

        def test_without_pixels_of_its_own_a_file_answers_its_sound_stored_thumbnail(self):
            sound = read(self.jpeg("sound.jpg", 100, 75, "gradient:yellow-green"))
            for lie, item in self.lying_items():
                with self.subTest(lie=lie):
                    path = self.path(lie.replace(" ", "-") + ".kvx")
                    with open(path, "wb") as f:
                        f.write(b"no format knows these bytes\n" + wrapped_packet([item, ("JPEG", 100, 75, sound)]))
                    for sizes in ([160], [160, 80]):
                        status, result = self.call("createThumbnail", {"filePath": path, "sizes": sizes})
                        self.assertEqual(status, 0, result)
                        if sizes == [160]:
                            self.assertEqual(result["thumbnails"][0]["data"], sound)
                        else:
                            self.assertEqual([max(self.assertJPEGMap(m)[:2]) for m in result["thumbnails"]],
                                             [100, 80])
                    with open(path, "wb") as f:
                        f.write(b"no format knows these bytes\n" + wrapped_packet([item]))
                    self.assertError(self.call("createThumbnail", {"filePath": path, "sizes": [160]}),
                                     "kVantorIO_NoThumb")

        def test_a_pdf_answered_from_its_stored_thumbnail_tells_its_page_count(self):
            stored = read(self.jpeg("stored-256.jpg", 256, 192, "gradient:yellow-green"))
            path = self.with_packet(self.pdf_file("stored.pdf"), [("JPEG", 256, 192, stored)])
            status, result = self.call("createThumbnail", {"filePath": path, "sizes": [160]})
            self.assertEqual(status, 0, result)
            self.assertEqual(result["thumbnails"][0]["data"], stored)
            self.assertEqual(result["pagecount"], 3)

    return CreateThumbnailTest, PacketThumbnailsTest, StoredThumbnailCheckTest


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
