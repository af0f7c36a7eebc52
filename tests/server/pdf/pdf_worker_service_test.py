#!/usr/bin/env python3
"""Pages of a few kilobytes that would hold a renderer for minutes or gigabytes, drawn in
the service's page worker: each is answered soon after a lowered page limit and never
with a thumbnail past it, the service and its workers stay within the page's memory, a
hang-up ends the drawing, and a worker killed from outside or crashing answers an error
while the service goes on. Documents are written here.

    pdf_worker_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import math
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_service_test  # noqa: E402
from pdf_bounds_service_test import pages_pdf, stream  # noqa: E402
from pdf_service_test import PSNR_FLOOR, pdftoppm_page, psnr, write_objects  # noqa: E402

harness = None  # tests/server/service_test.py
FAULT_WORKER = None  # the tests' build of the page worker, which crashes where told

# A limit below what most of these pages cost (seconds to minutes; a few, a second or so).
LIMIT = 1.0
# The worker is ended a moment past the limit, so it has spent no more than this on a page
# beyond it, however loaded the machine (its processor time, not the clock, is measured).
PAST_LIMIT = 1.0
# The answer follows the worker's end at once; a slow or loaded machine stretches that
# moment, a hang goes past this.
ANSWERED = 30.0
CEILING = 128 << 20
# The service's own share of a page beside its worker's: its thread's stack and heap, the
# pixels it copies out and encodes (the shared memory counts in both processes).
SERVICE_SHARE = 16 << 20
# The worker's resident memory is read between waits for its answer, so a page may pass
# the ceiling by what it touches in one such interval before it is ended.
BETWEEN_CHECKS = 16 << 20
# A sanitizer's allocator keeps freed memory aside and its shadow grows with the page's:
# the kernel's limit still holds the worker's data, but its resident memory is not the
# page's alone there (the thread sanitizer's shadow is several times the page).
if "ASAN_OPTIONS" in os.environ:
    SERVICE_SHARE += CEILING // 2
DAMAGED = "The document is damaged and cannot be repaired"


HELVETICA = b"/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>"


def holds(pid, identity):
    """Whether the process holds a descriptor of the file of (device, inode)."""
    try:
        names = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for name in names:
        try:
            info = os.stat("/proc/%d/fd/%s" % (pid, name))
        except OSError:
            continue
        if (info.st_dev, info.st_ino) == identity:
            return True
    return False


def stitching_objects(first, levels=5):
    """An axial shading (object `first`) of stitching functions whose /Functions name one
    function 16 times, `levels` deep: 16^levels leaves behind every colour."""
    objects = [b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 256 256] /Extend [true true] "
               b"/Function %d 0 R >>" % (first + 1 + levels),
               b"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"]
    bounds = b" ".join(b"%g" % ((i + 1) / 16.0) for i in range(15))
    for level in range(levels):
        below = b" ".join([b"%d 0 R" % (first + 1 + level)] * 16)
        objects.append(b"<< /FunctionType 3 /Domain [0 1] /Functions [%s] /Bounds [%s] /Encode [%s] >>" %
                       (below, bounds, b"0 1 " * 16))
    return objects


def stitching_pdf(path, pages=1):
    pages_pdf(path, b"/S0 sh", b"/Shading << /S0 %d 0 R >>" % (5 + pages), stitching_objects(5 + pages), pages)


def tint_pdf(path):
    """An axial shading in a 16-colorant DeviceN space whose tint transform is a
    PostScript function of 20,000 operators."""
    names = b" ".join(b"/C%d" % i for i in range(16))
    program = b"{ " + b"1 pop " * 10000 + b"pop pop pop pop pop pop pop pop pop pop pop pop pop 0.5 0.5 0.5 }"
    extra = [b"<< /ShadingType 2 /ColorSpace [/DeviceN [%s] /DeviceRGB 7 0 R] /Coords [0 0 256 0] "
             b"/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [%s] /C1 [%s] /N 1 >> >>" %
             (names, b"0 " * 16, b"1 " * 16),
             stream(program, b"/FunctionType 4 /Domain [%s] /Range [0 1 0 1 0 1]" % (b"0 1 " * 16), compress=True)]
    pages_pdf(path, b"/S0 sh", b"/Shading << /S0 6 0 R >>", extra)


def content_pdf(path, content, resources=b""):
    """A 256 pt page of the contents, compressed."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 256] /Contents 4 0 R /Resources << %s >> >>" %
               resources, stream(content, compress=True)]
    write_objects(path, objects)


def far_curves_pdf(path):
    content_pdf(path, b"0 0 1 rg " + b"0 0 m 10000000 10000000 -10000000 10000000 256 0 c " * 20000 + b"f")


def wide_joins_pdf(path):
    content_pdf(path, b"1 j 1 J 5000 w 0 0 m " + b"256 1 l 0 2 l " * 50000 + b"S")


def rectangles_pdf(path):
    content_pdf(path, b"0 0 1 rg " + b"10 10 1 1 re " * 1000000 + b"f")


def clip_text_pdf(path):
    content_pdf(path, b"BT /F1 2 Tf 7 Tr 10 10 Td (" + b"W" * 100000 + b") Tj ET 0 0 256 256 re f",
                HELVETICA)


def dashed_text_pdf(path):
    content_pdf(path, b"0 0 0 RG [0.001 0.001] 0 d 0.5 w " +
                b"BT /F1 200 Tf 1 Tr 0 20 Td (WMWMWM) Tj ET " * 40, HELVETICA)


def mesh_cover_pdf(path):
    """A free-form mesh of 60,000 triangles that each cover the page."""
    corners = []
    for x, y in ((0, 0), (1, 0), (0, 1)):
        corners.append(bytes([0]) + (x * 0xFFFF).to_bytes(2, "big") + (y * 0xFFFF).to_bytes(2, "big") + b"\x80\x40\x20")
    data = b"".join(corners) * 60000
    extra = [stream(data, b"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
                    b"/BitsPerFlag 8 /Decode [0 256 0 256 0 1 0 1 0 1]", compress=True)]
    pages_pdf(path, b"/S0 sh", b"/Shading << /S0 6 0 R >>", extra)


def soft_masks_pdf(path):
    """200 nested graphics states on a 1024 pt page, each setting a luminosity soft mask."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1024 1024] /Contents 4 0 R "
               b"/Resources << /ExtGState << /G 5 0 R >> >> >>",
               stream(b"q /G gs " * 200 + b"0 0 1 rg 0 0 1024 1024 re f " + b"Q " * 200),
               b"<< /Type /ExtGState /SMask << /S /Luminosity /G 6 0 R >> >>",
               stream(b"0.5 g 0 0 1024 1024 re f", b"/Type /XObject /Subtype /Form /BBox [0 0 1024 1024] "
                      b"/Group << /S /Transparency /CS /DeviceGray >>")]
    write_objects(path, objects)


def sampled_image_pdf(path):
    """A 1x1 image whose Separation space's tint transform declares 67 million samples."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 256] /Contents 4 0 R "
               b"/Resources << /XObject << /I 5 0 R >> >> >>",
               stream(b"q 256 0 0 256 0 0 cm /I Do Q"),
               stream(b"\x80", b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                      b"/ColorSpace [/Separation /A /DeviceRGB 6 0 R]"),
               stream(b"\x80" * 16, b"/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [67000000] "
                      b"/BitsPerSample 8")]
    write_objects(path, objects)


def huge_jpeg_pdf(path):
    """A 1x1 image whose progressive JPEG data declares 30000 x 30000 pixels."""
    jpeg = bytearray(subprocess.run(["convert-im6.q16", "-size", "1x1", "xc:red", "-interlace", "JPEG", "jpg:-"],
                                    check=True, stdout=subprocess.PIPE).stdout)
    frame = jpeg.index(b"\xff\xc2")
    jpeg[frame + 5:frame + 9] = (30000).to_bytes(2, "big") + (30000).to_bytes(2, "big")
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 256] /Contents 4 0 R "
               b"/Resources << /XObject << /I 5 0 R >> >> >>",
               stream(b"q 256 0 0 256 0 0 cm /I Do Q"),
               stream(bytes(jpeg), b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                      b"/ColorSpace /DeviceRGB /Filter /DCTDecode")]
    write_objects(path, objects)


def page_pdf(path, box, content, resources=b"", extra=()):
    """One page of the box whose contents (compressed) use the resources; the objects in
    `extra` follow from number 5 on."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R /Resources << %s >> >>" %
               (box[0], box[1], resources), stream(content, compress=True)] + list(extra)
    write_objects(path, objects)


def dotted_grid_pdf(path):
    """402 lines of [1 3] dots, 5 pt apart, on a 1000 pt page."""
    lines = b"".join(b"0 %d m 1000 %d l %d 0 m %d 1000 l " % (5 * i, 5 * i, 5 * i, 5 * i) for i in range(201))
    page_pdf(path, (1000, 1000), b"0 0 0 RG 1 w [1 3] 0 d " + lines + b"S")


def dot_screen_pdf(path):
    """An A4 page screened with 1 pt dots every 2 pt: a pattern whose step is not its cell."""
    pattern = stream(b"0 0 0.6 rg 0.5 0 m 1 0.5 l 0.5 1 l 0 0.5 l f",
                     b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 2 /YStep 2 /Resources << >>")
    page_pdf(path, (595, 842), b"/Pattern cs /P0 scn 0 0 595 842 re f 1 0 0 rg 100 100 200 300 re f",
             b"/Pattern << /P0 5 0 R >>", [pattern])


def grid_pattern_pdf(path, box):
    """A page filled with a grid: a tiling pattern of 1 pt cells, a quarter of each drawn."""
    pattern = stream(b"0 0.5 0 rg 0 0 0.5 0.5 re f",
                     b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>")
    page_pdf(path, box, b"/Pattern cs /P0 scn 0 0 %d %d re f 0 0 1 rg 50 50 300 300 re f" % box,
             b"/Pattern << /P0 5 0 R >>", [pattern])


def lattice_pdf(path, side=760):
    """A lattice-form mesh (type 5) of side x side vertices over the page, its colours a
    gradient."""
    rows = []
    for j in range(side):
        y = j * 0xFFFF // (side - 1)
        row = bytearray()
        for i in range(side):
            x = i * 0xFFFF // (side - 1)
            row += x.to_bytes(2, "big") + y.to_bytes(2, "big") + bytes([i * 255 // side, j * 255 // side, 128])
        rows.append(bytes(row))
    shading = stream(b"".join(rows), b"/ShadingType 5 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 "
                     b"/BitsPerComponent 8 /VerticesPerRow %d /Decode [0 256 0 256 0 1 0 1 0 1]" % side,
                     compress=True)
    page_pdf(path, (256, 256), b"/S0 sh", b"/Shading << /S0 5 0 R >>", [shading])


def logo_form():
    """A logo: a form of 300 filled petals turning round its centre with their colour."""
    paths = []
    for k in range(300):
        turn = k * 2 * math.pi / 300
        c, s = math.cos(turn), math.sin(turn)
        tip, bend = (50 + 45 * c, 50 + 45 * s), (50 + 30 * c - 20 * s, 50 + 30 * s + 20 * c)
        paths.append(b"%.3f 0.5 %.3f rg 50 50 m %.2f %.2f %.2f %.2f 50 50 c h f" %
                     ((k / 300.0, 1 - k / 300.0) + bend + tip))
    return stream(b" ".join(paths), b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << >>",
                  compress=True)


def extruded_logo_pdf(path):
    """The logo drawn 250 times, each a point further along, as an extruded title is."""
    draws = b" ".join(b"q 3 0 0 3 %.1f %.1f cm /L Do Q" % (50 + 0.8 * i, 300 - 0.6 * i) for i in range(250))
    page_pdf(path, (595, 842), draws, b"/XObject << /L 5 0 R >>", [logo_form()])


def logo_sheet_pdf(path):
    """The logo drawn 250 times side by side on an A4 sheet, 30 pt each."""
    draws = b" ".join(b"q 0.3 0 0 0.3 %d %d cm /L Do Q" % (20 + 30 * (i % 18), 40 + 31 * (i // 18))
                      for i in range(250))
    page_pdf(path, (595, 842), draws, b"/XObject << /L 5 0 R >>", [logo_form()])


ORDINARY = (("a grid of 402 dotted lines", dotted_grid_pdf),
            ("a dot screen on A4", dot_screen_pdf),
            ("a grid pattern on A2", lambda path: grid_pattern_pdf(path, (1191, 1684))),
            ("a grid pattern on A0", lambda path: grid_pattern_pdf(path, (2384, 3370))),
            ("a 760 x 760 lattice mesh", lattice_pdf),
            ("a logo of 300 curves drawn 250 times over itself", extruded_logo_pdf))


ATTACKS = (("stitching functions naming one function", stitching_pdf),
           ("a 16-colorant tint transform behind a shading", tint_pdf),
           ("curves with far control points", far_curves_pdf),
           ("round joins of a very wide line", wide_joins_pdf),
           ("a million rectangles in one fill", rectangles_pdf),
           ("100,000 glyphs of clipping text", clip_text_pdf),
           ("stroked text with fine dashes", dashed_text_pdf),
           ("a mesh of triangles covering the page", mesh_cover_pdf),
           ("200 nested soft masks", soft_masks_pdf),
           ("an image's tint transform of 67 M samples", sampled_image_pdf),
           ("a 1x1 image whose JPEG declares 30000 pixels a side", huge_jpeg_pdf))


def comment_lines_pdf(path):
    """A header and 2 MB of comment lines: qpdf's repair of such a file costs time that
    grows with the square of its size (well past a second at 124 KB), so minutes here."""
    line = b"%" + b"a" * 70 + b"\n"
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n" + line * ((2 << 20) // len(line)))


def many_objects_pdf(path, count=200000):
    """A body of many small objects and no cross-reference table: reading its structure
    takes memory that grows with the count."""
    body = b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    body += b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
    body += b"".join(b"%d 0 obj\n<< /A [1 2 3 4 5 6 7 8] /B (x) >>\nendobj\n" % i for i in range(3, count + 3))
    body += b"trailer\n<< /Root 1 0 R /Size %d >>\nstartxref\n0\n%%%%EOF\n" % (count + 3)
    with open(path, "wb") as f:
        f.write(body)


def make_tests():
    base = harness.ServiceTestCase
    pdf_service_test.harness = harness

    class PdfWorkerServiceTest(base):
        def start_service(self, env=None, exe=None):
            self.service = self.start("-debug", env=env, exe=exe)
            self.plain = self.path("plain.pdf")
            pages_pdf(self.plain, b"0 0 1 rg 10 10 80 80 re f", b"", pages=3)
            for function in ("createThumbnail", "createPageThumbnails"):
                # A worker starts within a page's time of its own; at a one-second limit a
                # sanitizer's build on busy cores may miss it, and the next request tries again.
                for _ in range(3):
                    status, result = self.service.call(function, {"filePath": self.plain, "sizes": [64]})
                    if status == 0 or "is not started" not in result.get("errWhy", ""):
                        break
                self.assertEqual(status, 0, result)

        def private_memory(self):
            """Private memory (anonymous and shared memory pages) of the service and its
            workers together: what their data limits count, without the pages of programs,
            libraries and fonts they read, which are the system's to drop."""
            total = 0
            for pid in [self.service.process.pid] + self.service.children():
                try:
                    with open("/proc/%d/status" % pid) as f:
                        for line in f:
                            if line.startswith(("RssAnon:", "RssShmem:")):
                                total += int(line.split()[1]) * 1024
                except OSError:
                    pass
            return total

        def workers_cpu(self):
            """Processor seconds each worker process has spent so far, by pid."""
            spent = {}
            for pid in self.service.children():
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                spent[pid] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            return spent

        def watched_call(self, function, arguments):
            """The call's (status, map), its seconds, the highest memory of the service and its
            workers seen while it ran above what they held before, and the most processor time
            one worker spent in it: on any machine, however loaded, a worker ended at the
            limit has spent no more than the limit on the page."""
            idle = self.private_memory()
            before = self.workers_cpu()
            peak = [idle]
            most_cpu = [0.0]
            done = threading.Event()

            def watch():
                while not done.is_set():
                    peak[0] = max(peak[0], self.private_memory())
                    for pid, spent in self.workers_cpu().items():
                        most_cpu[0] = max(most_cpu[0], spent - before.get(pid, 0.0))
                    done.wait(0.01)

            watcher = threading.Thread(target=watch)
            watcher.start()
            start = time.monotonic()
            try:
                status, result = self.service.call(function, arguments)
            finally:
                seconds = time.monotonic() - start
                done.set()
                watcher.join()
            return status, result, seconds, peak[0] - idle, most_cpu[0]

        def answer(self, function, pdf):
            """The first page's answer as (status, map), its time, the highest memory above
            idle and the most processor time a worker spent on it (watched_call)."""
            status, result, seconds, peak, cpu = self.watched_call(function, {"filePath": pdf, "sizes": [256]})
            if function == "createPageThumbnails" and status == 0:
                result = result["thumbnails"][0]
                status = 1 if "errWhy" in result else 0
            return status, result, seconds, peak, cpu

        def wait_for_worker(self, before, spent=0.3):
            """The pid of a worker that has spent `spent` s of processor time on the page since
            `before` (workers_cpu() then): a kept worker has spent some on earlier pages."""
            def busy():
                return next((pid for pid, cpu in self.workers_cpu().items() if cpu - before.get(pid, 0.0) >= spent),
                            None)
            harness.wait_for(lambda: busy() is not None, "a worker drawing the page")
            return busy()

        def test_attack_pages_end_soon_after_the_limit_within_the_page_memory(self):
            self.start_service({"KALVENOR_PDF_PAGE_SECONDS": str(LIMIT), "KALVENOR_PDF_PAGE_MEMORY": "128M"})
            for what, maker in ATTACKS:
                pdf = self.path("attack-%d.pdf" % ATTACKS.index((what, maker)))
                maker(pdf)
                self.assertLess(os.path.getsize(pdf), 40 << 10)
                for function in ("createThumbnail", "createPageThumbnails"):
                    with self.subTest(what=what, function=function):
                        status, result, seconds, peak, cpu = self.answer(function, pdf)
                        print("%s, %s: status %d, %.2f s, worker %.2f s of processor, peak %.0f MB above idle, %s"
                              % (what, function, status, seconds, cpu, peak / (1 << 20), result.get("errWhy", "")),
                              file=sys.stderr)
                        # A fast machine may draw a page within the limit (a thumbnail), a slow
                        # one not (an error); on either, the page's worker was ended at the limit.
                        self.assertIn(status, (0, 1))
                        self.assertLess(cpu, LIMIT + PAST_LIMIT)
                        self.assertLess(seconds, ANSWERED)
                        if "TSAN_OPTIONS" not in os.environ:
                            self.assertLess(peak, CEILING + SERVICE_SHARE + BETWEEN_CHECKS)
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def test_a_document_qpdf_reads_slowly_is_refused_soon_after_the_limit_on_the_structure_roads(self):
            self.start_service({"KALVENOR_PDF_PAGE_SECONDS": str(LIMIT)})
            for name in ("comments.pdf", "comments.ai"):
                path = self.path(name)
                comment_lines_pdf(path)
                for function in ("parseRefs", "getMainPacket"):
                    with self.subTest(name=name, function=function):
                        status, result, seconds, _, cpu = self.watched_call(function, {"filePath": path})
                        print("%s, %s: status %d, %.2f s, worker %.2f s of processor, %s"
                              % (name, function, status, seconds, cpu, result.get("errWhy", "")), file=sys.stderr)
                        self.assertEqual(status, 1, result)
                        self.assertIn(DAMAGED, result.get("errWhy", ""))
                        self.assertLess(cpu, LIMIT + PAST_LIMIT)
                        self.assertLess(seconds, ANSWERED)
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))
            # An ordinary document is read as before.
            status, result = self.service.call("parseRefs", {"filePath": self.plain})
            self.assertEqual(status, 0, result)
            self.assertEqual(list(result["link"]), [])

        def test_a_structure_reading_past_its_memory_answers_out_of_memory(self):
            # No page is drawn on these roads: the budget's message would be wrong.
            self.start_service({"KALVENOR_PDF_PAGE_MEMORY": "4M"})
            path = self.path("many-objects.pdf")
            many_objects_pdf(path)
            for function in ("parseRefs", "getMainPacket"):
                with self.subTest(function=function):
                    status, result = self.service.call(function, {"filePath": path})
                    self.assertEqual(status, 1, result)
                    self.assertIn("Out of memory", result["errWhy"])
                    self.assertNotIn("decode budget", result["errWhy"])

        def test_a_hang_up_ends_the_reading_of_a_structure(self):
            self.start_service({"KALVENOR_PDF_PAGE_SECONDS": "60"})
            path = self.path("comments.pdf")
            comment_lines_pdf(path)
            for function in ("parseRefs", "getMainPacket"):
                with self.subTest(function=function):
                    first, after = self.service.cpu_after_hang_up([function, {"filePath": path}], settle=1.0)
                    print("%s: %.2f s of CPU in the 1 s after the hang-up, %.2f s in the 2 s after" %
                          (function, first, after), file=sys.stderr)
                    self.assertLess(after, 0.1)
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def test_a_hang_up_ends_the_drawing_on_every_thread(self):
            self.start_service({"KALVENOR_PDF_PAGE_SECONDS": "60"})
            for what, maker, pages in (("stitching functions", stitching_pdf, 1),
                                       ("a mesh covering the page", mesh_cover_pdf, 1),
                                       ("clipping text", clip_text_pdf, 1)):
                pdf = self.path("hang-up.pdf")
                maker(pdf)
                for function in ("createThumbnail", "createPageThumbnails"):
                    with self.subTest(what=what, function=function):
                        first, after = self.service.cpu_after_hang_up(
                            [function, {"filePath": pdf, "sizes": [256]}], settle=1.0)
                        print("%s, %s: %.2f s of CPU in the 1 s after the hang-up, %.2f s in the 2 s after" %
                              (what, function, first, after), file=sys.stderr)
                        self.assertLess(after, 0.1)
            # Sixteen such pages keep every page thread of the request busy.
            many = self.path("many.pdf")
            stitching_pdf(many, pages=16)
            first, after = self.service.cpu_after_hang_up(
                ["createPageThumbnails", {"filePath": many, "sizes": [256]}], settle=1.0)
            print("16 pages: %.2f s of CPU in the 1 s after the hang-up, %.2f s in the 2 s after" % (first, after),
                  file=sys.stderr)
            self.assertLess(after, 0.1)
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def private_instance(self, count, env):
            """A private instance connected `count` times to a TCP listener of the test: the
            service and its connections."""
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.addCleanup(listener.close)
            listener.bind(("127.0.0.1", 0))
            listener.listen(count)
            listener.settimeout(harness.DEADLINE)
            self.service = self.start("-privateInstance", "-port", str(listener.getsockname()[1]), "-threadCt",
                                      str(count), "-debug", env=env, wait=False)
            conns = [harness.ncclient.Connection(listener.accept()[0], harness.DEADLINE) for _ in range(count)]
            for conn in conns:
                self.addCleanup(conn.sock.close)
            return conns

        def test_a_tcp_client_that_closes_ends_the_drawing(self):
            # Over TCP a closed client and one that only ended its sending side look the same
            # until something is sent to it.
            functions = ("createThumbnail", "createPageThumbnails")
            conns = self.private_instance(len(functions) + 1, {"KALVENOR_PDF_PAGE_SECONDS": "60"})
            pdf = self.path("slow.pdf")
            stitching_pdf(pdf)
            for function, conn in zip(functions, conns):
                with self.subTest(function=function):
                    conn.send_value([function, {"filePath": pdf, "sizes": [256]}])
                    start = self.service.cpu_seconds()
                    harness.wait_for(lambda: self.service.cpu_seconds() - start > 0.5, "the work to start")
                    # Nothing unread: the close sends an orderly end, not a reset.
                    self.assertEqual(select.select([conn.sock], [], [], 0)[0], [])
                    conn.sock.close()
                    hung_up = self.service.cpu_seconds()
                    time.sleep(1.0)
                    settled = self.service.cpu_seconds()
                    time.sleep(2.0)
                    after = self.service.cpu_seconds() - settled
                    print("%s over TCP: %.2f s of CPU in the 1 s after the close, %.2f s in the 2 s after" %
                          (function, settled - hung_up, after), file=sys.stderr)
                    self.assertLess(after, 0.1)
            self.assertEqual(conns[-1].call("NCOMM_PING", {}), (0, {}))

        def test_a_client_that_ends_its_sending_side_reads_its_whole_answer(self):
            # Over TCP it reads progress messages first, while its request runs; over the
            # local socket nothing but its answer, as ever.
            env = {"KALVENOR_PDF_PAGE_SECONDS": "2"}
            functions = ("createThumbnail", "createPageThumbnails")
            tcp_conns = self.private_instance(len(functions), env)
            private = self.service
            public = self.start("-debug", env=env)
            pdf = self.path("slow.pdf")
            stitching_pdf(pdf)
            # Over the local socket the probe is never made, whatever thread asks.
            for transport, service, connect, asked in (("tcp", private, iter(tcp_conns).__next__, functions),
                                                       ("unix", public, public.connect, functions[:1])):
                self.service = service
                for function in asked:
                    with self.subTest(transport=transport, function=function):
                        conn = connect()
                        self.addCleanup(conn.sock.close)
                        before = self.workers_cpu()
                        conn.send_value([function, {"filePath": pdf, "sizes": [256]}])
                        conn.sock.shutdown(socket.SHUT_WR)
                        progress = []
                        while True:
                            message = conn.decoder.value()
                            if message[0] != 2:
                                break
                            progress.append(message[1])
                        status, result = message
                        spent = max([cpu - before.get(pid, 0.0) for pid, cpu in self.workers_cpu().items()] + [0.0])
                        if function == "createPageThumbnails":
                            self.assertEqual(status, 0, result)
                            status, result = 1, result["thumbnails"][0]
                        # Ended at its time or memory limit, whichever comes first: an answer all the same.
                        self.assertEqual(status, 1, result)
                        self.assertIn("errWhy", result)
                        print("%s, half-closed over %s: %d progress messages, %.2f s of a worker's CPU, %s" %
                              (function, transport, len(progress), spent, result["errWhy"]), file=sys.stderr)
                        if transport == "unix":
                            self.assertEqual(progress, [])
                        # The request's own task name and progress: none was reported.
                        for message in progress:
                            self.assertEqual(message, {"taskname": "", "progress": 0})
                        # A worker's thread that drew for a second drew for as long on the clock,
                        # past the moment a probe is due.
                        if transport == "tcp" and spent >= 1.0:
                            self.assertGreater(len(progress), 0)
                        with self.assertRaises(EOFError):
                            conn.decoder.value()

        def test_a_worker_killed_mid_page_answers_an_error_and_the_next_page_is_drawn(self):
            self.start_service({"KALVENOR_PDF_PAGE_SECONDS": "60"})
            pdf = self.path("slow.pdf")
            stitching_pdf(pdf)
            for function in ("createThumbnail", "createPageThumbnails"):
                with self.subTest(function=function):
                    conn = self.service.connect()
                    try:
                        before = self.workers_cpu()
                        conn.send_value([function, {"filePath": pdf, "sizes": [256]}])
                        os.kill(self.wait_for_worker(before), signal.SIGKILL)
                        status, result = conn.decoder.value()
                    finally:
                        conn.close()
                    if function == "createPageThumbnails":
                        self.assertEqual(status, 0, result)
                        status, result = 1, result["thumbnails"][0]
                    self.assertEqual(status, 1, result)
                    # A sanitizer's shadow and quarantine count in the worker's resident memory,
                    # so there this page may pass its ceiling before the kill comes.
                    sanitized = "TSAN_OPTIONS" in os.environ or "ASAN_OPTIONS" in os.environ
                    if not sanitized or "needs more than its page limit" not in result["errWhy"]:
                        self.assertIn(DAMAGED, result["errWhy"])
                    self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))
                    status, result = self.service.call("createThumbnail", {"filePath": self.plain, "sizes": [64]})
                    self.assertEqual(status, 0, result)

        def test_workers_killed_while_they_wait_are_replaced_at_the_next_page(self):
            self.start_service()
            idle = self.service.children()
            self.assertGreater(len(idle), 0)
            for pid in idle:
                os.kill(pid, signal.SIGKILL)

            def ended(pid):
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        return f.read().rsplit(")", 1)[1].split()[0] == "Z"
                except OSError:
                    return True
            harness.wait_for(lambda: all(ended(pid) for pid in idle), "the workers to end")
            for function in ("createThumbnail", "createPageThumbnails"):
                with self.subTest(function=function):
                    status, result = self.service.call(function, {"filePath": self.plain, "sizes": [64]})
                    self.assertEqual(status, 0, result)
                    if function == "createPageThumbnails":
                        self.assertTrue(all("errWhy" not in page for page in result["thumbnails"]), result)

        def test_kept_workers_let_go_of_the_document_soon_after_the_answer(self):
            # Kept workers live on for ten minutes here; the file they drew is closed all the
            # same, so that a drive holding it can be ejected.
            self.start_service({"KALVENOR_PDF_WORKER_IDLE_SECONDS": "600"})
            kept = self.service.children()
            self.assertGreater(len(kept), 0)
            try:
                for pid in kept:
                    os.listdir("/proc/%d/fd" % pid)
            except OSError:
                self.skipTest("the workers' descriptors cannot be read here")
            for function in ("createThumbnail", "createPageThumbnails", "parseRefs", "getMainPacket"):
                with self.subTest(function=function):
                    path = self.path("let-go-%s.pdf" % function)
                    pages_pdf(path, b"0 0 1 rg 10 10 80 80 re f", b"", pages=3)
                    identity = (os.stat(path).st_dev, os.stat(path).st_ino)
                    status, result = self.service.call(function, {"filePath": path, "sizes": [64]})
                    self.assertEqual(status, 0, result)
                    answered = time.monotonic()
                    everyone = lambda: [self.service.process.pid] + self.service.children()  # noqa: E731
                    harness.wait_for(lambda: not any(holds(pid, identity) for pid in everyone()),
                                     "the file to be let go")
                    print("%s: the file let go %.2f s after the answer" % (function, time.monotonic() - answered),
                          file=sys.stderr)
                    self.assertTrue(set(kept) & set(self.service.children()), "kept workers ended")

        def test_a_crashing_worker_answers_an_error_for_its_page_alone(self):
            self.start_service({"KALVENOR_PDF_WORKER_FAULT": "1"}, self.service_copy(FAULT_WORKER))
            status, result = self.service.call("createPageThumbnails", {"filePath": self.plain, "sizes": [64]})
            self.assertEqual(status, 0, result)
            pages = result["thumbnails"]
            self.assertEqual(len(pages), 3)
            self.assertNotIn("errWhy", pages[0])
            self.assertIn(DAMAGED, pages[1]["errWhy"])
            self.assertNotIn("errWhy", pages[2])
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def test_ordinary_pages_come_back_like_pdftoppm_draws_them(self):
            # A limit no loaded machine reaches: what is tested is the page, not its time. The
            # pages fit the default page memory; a sanitizer's allocator takes more beside it.
            env = {"KALVENOR_PDF_PAGE_SECONDS": "600"}
            if "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ:
                env["KALVENOR_PDF_PAGE_MEMORY"] = "2G"
            self.start_service(env)
            for what, maker in ORDINARY:
                pdf = self.path("ordinary-%d.pdf" % [m for _, m in ORDINARY].index(maker))
                maker(pdf)
                with self.subTest(what=what):
                    status, result = self.service.call("createPageThumbnails", {"filePath": pdf, "sizes": [256]})
                    self.assertEqual(status, 0, result)
                    entry = result["thumbnails"][0]
                    self.assertNotIn("errWhy", entry)
                    ours = harness.decode_jpeg(entry["data"])
                    quality = psnr(ours, pdftoppm_page(pdf, 1))
                    print("%s: %.1f dB against pdftoppm" % (what, quality), file=sys.stderr)
                    self.assertGreaterEqual(quality, PSNR_FLOOR)

        def test_a_sheet_of_250_logos_is_drawn_whole(self):
            # Logos 13 pixels wide at 256 differ by how each program brings 300 curves down
            # to a few pixels (pdftoppm against itself drawn at 72 dpi and scaled down, about
            # 25 dB): what is tested is that nothing refuses the page.
            self.start_service({"KALVENOR_PDF_PAGE_SECONDS": "600"})
            pdf = self.path("sheet.pdf")
            logo_sheet_pdf(pdf)
            status, result = self.service.call("createPageThumbnails", {"filePath": pdf, "sizes": [256]})
            self.assertEqual(status, 0, result)
            entry = result["thumbnails"][0]
            self.assertNotIn("errWhy", entry)
            ours = harness.decode_jpeg(entry["data"])
            quality = psnr(ours, pdftoppm_page(pdf, 1))
            print("a sheet of 250 logos: %.1f dB against pdftoppm" % quality, file=sys.stderr)
            self.assertGreaterEqual(quality, 20.0)

        def test_workers_run_confined_within_the_limits_the_service_set(self):
            self.start_service({"KALVENOR_PDF_PAGE_MEMORY": "96M"})
            workers = self.service.children()
            self.assertGreater(len(workers), 0)
            for pid in workers:
                with self.subTest(worker=pid):
                    with open("/proc/%d/status" % pid) as f:
                        status = dict(line.split(":", 1) for line in f if ":" in line)
                    self.assertEqual(status["Seccomp"].strip(), "2")  # a filter
                    self.assertEqual(status["NoNewPrivs"].strip(), "1")
                    with open("/proc/%d/limits" % pid) as f:
                        limits = {line[:26].strip(): line[26:].split() for line in f}
                    self.assertEqual(limits["Max core file size"][:2], ["0", "0"])
                    self.assertEqual(limits["Max file size"][:2], ["0", "0"])
                    self.assertEqual(limits["Max processes"][:2], ["0", "0"])
                    # The data limit of its last page, a backstop at twice the page's 96 MB
                    # above its idle size.
                    data = int(limits["Max data size"][0])
                    idle = int(status["VmData"].split()[0]) * 1024
                    self.assertGreaterEqual(data, 2 * (96 << 20))
                    self.assertLess(data, idle + 2 * (96 << 20))
                    self.assertNotEqual(limits["Max cpu time"][0], "unlimited")

        def test_a_pinned_service_draws_pages_on_one_thread(self):
            # As `taskset -c 0` starts it: the service inherits this process's affinity.
            before = os.sched_getaffinity(0)
            os.sched_setaffinity(0, {min(before)})
            try:
                self.start_service()
            finally:
                os.sched_setaffinity(0, before)
            many = self.path("sixteen.pdf")
            pages_pdf(many, b"0 0 1 rg 10 10 80 80 re f", b"", pages=16)
            status, result = self.service.call("createPageThumbnails", {"filePath": many, "sizes": [64]})
            self.assertEqual(status, 0, result)
            self.assertEqual(len(result["thumbnails"]), 16)
            # Each page thread draws in a worker of its own, kept for the next request.
            self.assertEqual(len(self.service.children()), 1)

    return [PdfWorkerServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__], ("--fault-worker",))


if __name__ == "__main__":
    main()
