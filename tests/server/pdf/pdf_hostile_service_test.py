#!/usr/bin/env python3
"""Hostile PDF documents through the real service: a document cut short by another
program while the service reads it, and pages of forms drawn inside forms, whose drawing
must be refused before it starts or end at the page's time limit and at a hang-up.
Documents are written here; the large photograph is made by cjpeg from pixels made here.

    pdf_hostile_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import os
import random
import shutil
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdf_service_test import write_image_pdf, write_objects  # noqa: E402

harness = None  # tests/server/service_test.py

# The service's time limit of one page, and what a page may take past it.
PAGE_LIMIT = 15.0
ANSWER_BOUND = 16.0
# The photograph of the cut-short rounds: 6000 x 4000 pixels, about 12.8 MB as JPEG.
PHOTO_SIZE = (6000, 4000)
PHOTO_QUALITY = 68
ROUNDS = 20
CUT_AFTER = 0.010
# A page time short enough that pages far past any limit end at it quickly.
SHORT_LIMIT = 1.0
TIMED_OUT = "Drawing the page took too long"


def stream(data, entries=b"", compress=False):
    if compress:
        data = zlib.compress(data)
        entries += b" /Filter /FlateDecode"
    return b"<< /Length %d %s >>\nstream\n" % (len(data), entries) + data + b"\nendstream"


FORM = b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]"


def forms(levels, times, leaf, first):
    """Forms `levels` deep, objects `first` on: each draws the next `times` times, the last
    draws `leaf`."""
    return [stream(b"/X Do " * times, FORM + b" /Resources << /XObject << /X %d 0 R >> >>" % (first + 1 + level))
            if level < levels - 1 else stream(leaf, FORM) for level in range(levels)]


def nested_forms(path, levels, times, leaf, page=b"/X Do"):
    """A page whose content `page` draws form 1; each form draws the next `times` times,
    the last draws `leaf`. Objects: 1 catalog, 2 pages, 3 page, 4 its contents, 5 on the forms."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /XObject << /X 5 0 R >> >> >>", stream(page)]
    write_objects(path, objects + forms(levels, times, leaf, 5))


def split_forms(path, levels, times, draws):
    """nested_forms drawn `draws` times by a content array that splits each "/X Do"
    between two streams: "/X", then "Do /X" again and again, then "Do"."""
    middle = 5 + levels
    contents = b"[4 0 R" + b" %d 0 R" % middle * (draws - 1) + b" %d 0 R]" % (middle + 1)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %s "
               b"/Resources << /XObject << /X 5 0 R >> >> >>" % contents, stream(b"/X")]
    write_objects(path, objects + forms(levels, times, b"0 0 1 1 re f", 5) + [stream(b"Do /X"), stream(b"Do")])


def glyph_forms(path, levels, times, shown):
    """A Type 3 font whose glyph "a" draws nested forms, its box far larger than the
    renderer's glyph cache takes, shown `shown` times."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /Font << /T 5 0 R >> >> >>",
               stream(b"BT /T 20 Tf 10 400 Td (" + b"a" * shown + b") Tj ET"),
               b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100000 100000] /FontMatrix [0.001 0 0 0.001 0 0] "
               b"/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
               b"/LastChar 97 /Widths [1] /Resources << /XObject << /X 7 0 R >> >> >>",
               stream(b"1 0 0 0 100000 100000 d1 /X Do")]
    write_objects(path, objects + forms(levels, times, b"0 0 1 1 re f", 7))


def photo_pdf(path, folder):
    """One page holding a 6000 x 4000 JPEG; the pixels are stripes of noise, so that the
    JPEG is as large as a photograph's."""
    width, height = PHOTO_SIZE
    rng = random.Random(7)
    noise = rng.randbytes(width * 3 * 64)
    ppm = os.path.join(folder, "photo.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        span = width * 3
        for y in range(height):
            at = (y * 7919) % (span * 63)
            f.write(noise[at:at + span])
    jpeg = subprocess.run(["cjpeg", "-quality", str(PHOTO_QUALITY), ppm], check=True,
                          stdout=subprocess.PIPE).stdout
    os.unlink(ppm)
    write_image_pdf(path, [(PHOTO_SIZE, jpeg)])


def make_tests():
    base = harness.ServiceTestCase

    class PdfHostileServiceTest(base):
        def setUp(self):
            super().setUp()
            self.service = self.start("-debug")

        def call(self, function, arguments=None):
            return self.service.call(function, arguments)

        def warm_up(self):
            # The PDF library starts (and reads the system's fonts) on a first page; that
            # work is done here, so that what follows measures only the page in question.
            plain = self.path("plain.pdf")
            write_objects(plain, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>",
                                  stream(b"0 0 1 rg 10 10 80 80 re f")])
            status, result = self.call("createThumbnail", {"filePath": plain, "sizes": [64]})
            self.assertEqual(status, 0, result)

        def timed(self, function, arguments):
            start = time.monotonic()
            reply = self.call(function, arguments)
            return reply, time.monotonic() - start

        def test_a_document_cut_short_while_it_is_read_is_answered_and_the_service_stays_up(self):
            original = self.path("photo.pdf")
            photo_pdf(original, self.folder)
            size = os.path.getsize(original)
            self.assertGreater(size, 12 << 20)
            target = self.path("cut.pdf")
            for function, arguments in (("createThumbnail", {"sizes": [256]}), ("getMainPacket", {}),
                                        ("parseRefs", {})):
                answers = {}
                for round in range(ROUNDS):
                    with self.subTest(function=function, round=round):
                        shutil.copyfile(original, target)
                        conn = self.service.connect()
                        try:
                            conn.send_value([function, dict(arguments, filePath=target)])
                            time.sleep(CUT_AFTER)
                            os.truncate(target, size // 2)
                            while True:
                                reply = conn.decoder.value()
                                if reply[0] != 2:
                                    break
                        finally:
                            conn.close()
                        self.assertIsNone(self.service.process.poll(), "the service ended")
                        status, result = reply
                        self.assertIn(status, (0, 1))
                        if status == 1:
                            # The file is the trouble, and the answer says which file.
                            self.assertIn(target, result["errWhy"])
                        answers[status] = answers.get(status, 0) + 1
                print("%s: %r" % (function, answers), file=sys.stderr)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

        def test_nested_forms_end_at_the_page_time(self):
            # Nothing is counted before drawing: the page's time ends each of these, on a
            # limit of a second here.
            self.service.stop()
            # The ended service's socket is not the new one's sign that it listens.
            if os.path.exists(self.service.socket_path):
                os.unlink(self.service.socket_path)
            self.service = self.start("-debug", env={"KALVENOR_PDF_PAGE_SECONDS": str(SHORT_LIMIT)})
            self.warm_up()
            cases = []
            # Ten forms, each drawing the next ten times (a 2.6 KB file).
            ten_by_ten = self.path("ten-by-ten.pdf")
            nested_forms(ten_by_ten, 10, 10, b"0 0 1 1 re f")
            cases.append(("ten forms drawing the next ten times", ten_by_ten, 16 << 10))
            # One form drawn five million times by the page's one stream.
            million = self.path("million.pdf")
            write_objects(million, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                    b"/Resources << /XObject << /X 5 0 R >> >> >>",
                                    stream(b"/X Do " * 5000000, compress=True), stream(b"0 0 1 1 re f", FORM)])
            cases.append(("a form drawn five million times", million, 64 << 10))
            # 101,010,100 forms, where a reader of its own that took the page's content
            # otherwise than the renderer would not see them: split
            # between the streams of a content array, behind inline image data ended by
            # "xEI", drawn by a Type 3 glyph too large for the renderer's glyph cache.
            hundred = b"/X Do " * 100
            inline = b"BI /W 1 /H 1 /CS /G /BPC 8 ID\nxEI "
            for what, make in (("forms split between the streams of a content array",
                                lambda pdf: split_forms(pdf, 4, 100, 100)),
                               ("forms behind inline data ended by xEI",
                                lambda pdf: nested_forms(pdf, 4, 100, b"0 0 1 1 re f", inline + hundred)),
                               # The renderer reads none of an image in a colour space it does not
                               # know, and goes on from the first "EI" in its data.
                               ("forms inside the data of an inline image in an unknown colour space",
                                lambda pdf: nested_forms(pdf, 4, 100, b"0 0 1 1 re f",
                                                         b"BI /W 603 /H 1 /CS /Foo /BPC 8 ID\nEI " + hundred + b"EI")),
                               ("forms drawn by a Type 3 glyph shown 100 times",
                                lambda pdf: glyph_forms(pdf, 4, 100, 100))):
                pdf = self.path(what.replace(" ", "-") + ".pdf")
                make(pdf)
                cases.append((what, pdf, 32 << 10))
            for what, pdf, size in cases:
                with self.subTest(what):
                    self.assertLess(os.path.getsize(pdf), size)
                    for function in ("createThumbnail", "createPageThumbnails"):
                        before = self.service.cpu_seconds()
                        reply, seconds = self.timed(function, {"filePath": pdf, "sizes": [256]})
                        spent = self.service.cpu_seconds() - before
                        print("%s, %s: %.2f s, %.2f s of CPU" % (what, function, seconds, spent), file=sys.stderr)
                        status, result = reply
                        if function == "createPageThumbnails":
                            self.assertEqual(status, 0, result.get("errWhy"))
                            result = result["thumbnails"][0]
                            status = 1 if "errWhy" in result else 0
                        self.assertEqual(status, 1, "answered with a thumbnail")
                        self.assertIn(TIMED_OUT, result["errWhy"])
                        # Ended by the worker's limits, with no processor time after them.
                        self.assertLess(seconds, SHORT_LIMIT + 1.0)
                        self.assertLess(spent, SHORT_LIMIT + 1.0)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

        def slow_forms_pdf(self):
            """Forms five deep, each drawing the next ten times, the last filling the page a
            hundred times: within every cap (111,110 forms drawn, 200 MB of content drawn),
            and hours of filling. Each form's stream holds ten operators, fewer than the
            renderer reads between two looks at its abort check."""
            pdf = self.path("slow-forms.pdf")
            nested_forms(pdf, 6, 10, b"0 0 612 792 re f " * 100)
            return pdf

        def test_a_page_of_nested_forms_ends_at_its_time_limit(self):
            self.warm_up()
            for what, pdf in (("ten forms of ten", None), ("forms within the caps", self.slow_forms_pdf())):
                if pdf is None:
                    pdf = self.path("ten-by-ten.pdf")
                    nested_forms(pdf, 10, 10, b"0 0 1 1 re f")
                with self.subTest(what):
                    reply, seconds = self.timed("createThumbnail", {"filePath": pdf, "sizes": [256]})
                    print("%s: answered after %.2f s" % (what, seconds), file=sys.stderr)
                    self.assertError(reply, "VARaError", "Error <")
                    self.assertLess(seconds, ANSWER_BOUND)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

        def test_drawing_nested_forms_stops_at_a_hang_up(self):
            self.warm_up()
            pdf = self.slow_forms_pdf()
            for function in ("createThumbnail", "createPageThumbnails"):
                with self.subTest(function):
                    first, after = self.service.cpu_after_hang_up([function, {"filePath": pdf, "sizes": [256]}],
                                                                  wait=2)
                    print("%s: %.2f s of CPU in the 2 s after the hang-up, %.2f s in the 2 s after those" %
                          (function, first, after), file=sys.stderr)
                    self.assertLess(after, 0.3)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

    return [PdfHostileServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
