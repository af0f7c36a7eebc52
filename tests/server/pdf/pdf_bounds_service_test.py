#!/usr/bin/env python3
"""Pages of a few hundred bytes whose single operators would take minutes or gigabytes:
tiling patterns of tiny cells, shadings of long PostScript functions, strokes of tiny
dashes, meshes of inflated vertex data and sampled functions of millions of samples.
Each is answered or refused within the page's time limit and with a bounded peak of
memory, and stops soon after its client hangs up. Documents are written here.

    pdf_bounds_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import os
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_service_test  # noqa: E402
from pdf_service_test import PSNR_FLOOR, pdftoppm_page, psnr, write_objects  # noqa: E402

harness = None  # tests/server/service_test.py

PAGE_LIMIT = 15.0
ANSWER_BOUND = 16.0
# The slow pages' limit, far below what any of them costs on any machine; the worker
# drawing one is ended a moment past it.
SLOW_LIMIT = 1.0
SLOW_ANSWER_BOUND = SLOW_LIMIT + 1.0
# Memory a page may take above the service's idle size.
PEAK_BOUND = 300 << 20
# Processor time the service may spend in a window that starts a while after a hang-up:
# each thread finishes the operator it is in. Under a sanitizer the library's own parsing
# of a shading's function (one per operator) runs through the instrumented allocator and
# takes many times as long, so the window starts later there.
AFTER_HANG_UP = 0.3
SETTLE = 5 if "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ else 1
PAST_MEMORY = "needs more than its page limit of 512 MB"
# A page past its memory: the worker's resident memory is looked at every 50 ms, and the
# kernel's data limit stops it at twice its ceiling.
ENDED_PEAK_BOUND = (2 * 512 + 64) << 20
# A page ended at its time is answered a moment past it; a sanitizer's slower start of the
# worker and its slower ending of the page's work stretch that moment.
ENDED_ANSWER_BOUND = PAGE_LIMIT + 2.0 * SETTLE
HUNG_UP = "the client went away"
TIMED_OUT = "Drawing the page took too long"


def stream(data, entries=b"", compress=False):
    if compress:
        data = zlib.compress(data, 9)
        entries += b" /Filter /FlateDecode"
    return b"<< /Length %d %s >>\nstream\n" % (len(data), entries) + data + b"\nendstream"


def pages_pdf(path, content, resources, extra=(), pages=1, page_entries=b""):
    """`pages` pages of 256 x 256 points that share one content stream and one resource
    dictionary; the objects in `extra` follow, from number 5 + pages on."""
    kids = b" ".join(b"%d 0 R" % (5 + i) for i in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages),
               b"<< %s >>" % resources,
               stream(content)]
    for _ in range(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 256] /Contents 4 0 R /Resources 3 0 R %s >>" %
                       page_entries)
    objects.extend(extra)
    write_objects(path, objects)


def tiling_pdf(path, cell, pages=1, through_form=False):
    """The page filled with a tiling pattern of one-unit cells scaled to `cell` points;
    each cell fills a quarter of itself, directly or through a form."""
    first = 5 + pages
    pattern_resources = b"<< /XObject << /F %d 0 R >> >>" % (first + 1) if through_form else b"<< >>"
    cell_content = b"/F Do" if through_form else b"0 0 1 rg 0 0 0.5 0.5 re f"
    extra = [stream(cell_content, b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 "
                    b"/Matrix [%g 0 0 %g 0 0] /Resources %s" % (cell, cell, pattern_resources))]
    if through_form:
        extra.append(stream(b"0 0 1 rg 0 0 0.5 0.5 re f", b"/Type /XObject /Subtype /Form /BBox [0 0 1 1]"))
    pages_pdf(path, b"/Pattern cs /P0 scn 0 0 256 256 re f", b"/Pattern << /P0 %d 0 R >>" % first, extra, pages)


def postscript_shading_pdf(path, operators, pages=1, times=1):
    """`times` "sh" of a function shading over the page whose PostScript function runs
    `operators` objects for every pixel."""
    program = b"{ " + b"1 pop " * (operators // 2) + b"pop pop 0.5 0.5 0.5 }"
    first = 5 + pages
    extra = [b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [256 0 0 256 0 0] "
             b"/Function %d 0 R >>" % (first + 1),
             stream(program, b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", compress=True)]
    pages_pdf(path, b"/S0 sh " * times, b"/Shading << /S0 %d 0 R >>" % first, extra, pages)


def dash_pdf(path, dash=b"0.0001", pages=1):
    pages_pdf(path, b"0 0 0 RG 1 w [%s %s] 0 d 0 0 m 256 256 l 0 256 l 256 0 l S" % (dash, dash), b"", (), pages)


def shading_page_pdf(path, extra, in_appearance=False):
    """A page that draws the shading 6 0 R, one of the objects in `extra`: in its contents,
    or only in the appearance of an annotation over the page."""
    if not in_appearance:
        pages_pdf(path, b"/S0 sh", b"/Shading << /S0 6 0 R >>", extra)
        return
    appearance = 6 + len(extra)
    extra = list(extra) + [
        stream(b"/S0 sh", b"/Type /XObject /Subtype /Form /BBox [0 0 256 256] /Resources << /Shading << /S0 6 0 R >> >>"),
        b"<< /Type /Annot /Subtype /Square /Rect [0 0 256 256] /AP << /N %d 0 R >> >>" % appearance]
    pages_pdf(path, b"", b"", extra, page_entries=b"/Annots [%d 0 R]" % (appearance + 1))


def mesh_pdf(path, vertices, in_appearance=False):
    """A free-form triangle mesh (type 4) of `vertices` vertices of 15 bytes each, every
    vertex at the origin."""
    extra = [stream(bytes(15 * vertices), b"/ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 32 "
                    b"/BitsPerComponent 16 /BitsPerFlag 8 /Decode [0 256 0 256 0 1 0 1 0 1]", compress=True)]
    shading_page_pdf(path, extra, in_appearance)


def sampled_pdf(path, side, in_appearance=False):
    """A function shading whose sampled function declares side x side samples and holds
    a few bytes of them."""
    extra = [b"<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [256 0 0 256 0 0] "
             b"/Function 7 0 R >>",
             stream(b"\x80" * 16, b"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [%d %d] "
                    b"/BitsPerSample 8" % (side, side))]
    shading_page_pdf(path, extra, in_appearance)


def within_caps_pdf(path):
    """Pages within every cap, each drawn by a road this service bounds: a pattern of
    half-point cells drawn as one image, a pattern whose step is not its cell drawn cell
    by cell, dashes, a function shading of a PostScript function and an axial shading of
    a stitching function."""
    cell = b"0 0 1 rg 0 0 0.5 0.5 re f 1 0 0 rg 0.5 0.5 0.5 0.5 re f"
    spread = b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep %s /YStep %s /Matrix [%s 0 0 %s 0 0] "
    contents = [b"/Pattern cs /P0 scn 0 0 256 256 re f", b"/Pattern cs /P1 scn 0 0 256 256 re f",
                b"0 0 0 RG 2 w [6 3 1 3] 0 d 0 0 m 256 256 l 0 256 l 256 0 l S 20 20 200 200 re S",
                b"/S0 sh", b"/S1 sh"]
    pages = len(contents)
    first = 3 + 2 * pages
    kids = b" ".join(b"%d 0 R" % (3 + i) for i in range(pages))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, pages)]
    resources = (b"<< /Pattern << /P0 %d 0 R /P1 %d 0 R >> /Shading << /S0 %d 0 R /S1 %d 0 R >> >>" %
                 (first, first + 1, first + 2, first + 4))
    for i in range(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 256 256] /Contents %d 0 R /Resources %s >>" %
                       (3 + pages + i, resources))
    objects.extend(stream(content) for content in contents)
    objects.append(stream(cell, spread % (b"1", b"1", b"0.5", b"0.5") + b"/Resources << >>"))
    objects.append(stream(cell, spread % (b"2", b"2", b"4", b"4") + b"/Resources << >>"))
    objects.append(b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [256 0 0 256 0 0] "
                   b"/Function %d 0 R >>" % (first + 3))
    objects.append(stream(b"{ 2 copy mul 3 1 roll exch }", b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]"))
    objects.append(b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 256 256] /Extend [true true] /Function "
                   b"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
                   b"<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0] /N 1 >> "
                   b"<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 0 1] /N 1 >>] >> >>")
    write_objects(path, objects)
    return pages


def make_tests():
    base = harness.ServiceTestCase
    pdf_service_test.harness = harness

    class PdfBoundsServiceTest(base):
        def start_service(self, env=None):
            self.service = self.start("-debug", env=env)
            self.warm_up()

        def call(self, function, arguments=None):
            return self.service.call(function, arguments)

        def status_file(self, key):
            with open("/proc/%d/status" % self.service.process.pid) as f:
                for line in f:
                    if line.startswith(key + ":"):
                        return int(line.split()[1]) * 1024
            raise AssertionError("no " + key)

        def warm_up(self):
            # The PDF library starts (and reads the system's fonts) on a first page.
            plain = self.path("plain.pdf")
            pages_pdf(plain, b"0 0 1 rg 10 10 80 80 re f", b"")
            for function in ("createThumbnail", "createPageThumbnails"):
                status, result = self.call(function, {"filePath": plain, "sizes": [64]})
                self.assertEqual(status, 0, result)

        def page_answer(self, function, pdf):
            """The first page's answer as (status, map), its time and its peak above idle."""
            idle = self.status_file("VmRSS")
            with open("/proc/%d/clear_refs" % self.service.process.pid, "w") as f:
                f.write("5")  # the peak starts again from here
            start = time.monotonic()
            status, result = self.call(function, {"filePath": pdf, "sizes": [256]})
            seconds = time.monotonic() - start
            peak = self.status_file("VmHWM") - idle
            if function == "createPageThumbnails" and status == 0:
                result = result["thumbnails"][0]
                status = 1 if "errWhy" in result else 0
            return status, result, seconds, peak

        def test_slow_patterns_and_functions_answer_an_error_within_the_limit(self):
            self.start_service(env={"KALVENOR_PDF_PAGE_SECONDS": str(SLOW_LIMIT)})
            cases = []
            for what, maker in (("0.001 pt cells", lambda p: tiling_pdf(p, 0.001)),
                                ("0.01 pt cells that draw a form", lambda p: tiling_pdf(p, 0.01, through_form=True)),
                                ("a 200,000-operator PostScript function", lambda p: postscript_shading_pdf(p, 200000)),
                                ("a 16,000-operator PostScript function drawn eight times",
                                 lambda p: postscript_shading_pdf(p, 16000, times=8))):
                pdf = self.path("slow-%d.pdf" % len(cases))
                maker(pdf)
                cases.append((what, pdf))
            eight = self.path("eight-patterns.pdf")
            tiling_pdf(eight, 0.001, pages=8)
            # The pages of the eight-page document end at their limit: two of them, and the
            # rest get error maps at once.
            for what, pdf in cases + [("0.001 pt cells on 8 pages", eight)]:
                self.assertLess(os.path.getsize(pdf), 4 << 10)
                for function in ("createThumbnail", "createPageThumbnails"):
                    with self.subTest(what=what, function=function):
                        status, result, seconds, _ = self.page_answer(function, pdf)
                        print("%s, %s: %.2f s" % (what, function, seconds), file=sys.stderr)
                        self.assertEqual(status, 1, "answered with a thumbnail")
                        self.assertIn("Error <", result["errWhy"])
                        self.assertLess(seconds, SLOW_ANSWER_BOUND + (SLOW_ANSWER_BOUND if pdf == eight else 0))
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

        def test_pages_past_the_page_memory_end_at_it_and_the_dashes_drawn(self):
            self.start_service()
            cases = []
            # True: ended at the page's memory or time; None: at the edge of the memory
            # ceiling, drawn or ended.
            for what, maker, ended in (
                    ("0.002 pt dashes", lambda p: dash_pdf(p, b"0.002"), False),
                    ("0.025 pt cells", lambda p: tiling_pdf(p, 0.025), True),
                    ("a mesh of 64 MB of vertices", lambda p: mesh_pdf(p, (64 << 20) // 15), True),
                    ("a sampled function of 8193 x 8193 samples", lambda p: sampled_pdf(p, 8193), None),
                    ("the mesh only in an annotation's appearance",
                     lambda p: mesh_pdf(p, (64 << 20) // 15, in_appearance=True), True),
                    ("the sampled function only in an annotation's appearance",
                     lambda p: sampled_pdf(p, 8193, in_appearance=True), None)):
                pdf = self.path("large-%d.pdf" % len(cases))
                maker(pdf)
                cases.append((what, pdf, ended))
            eight_dashes = self.path("eight-dashes.pdf")
            dash_pdf(eight_dashes, b"0.004", pages=8)
            cases.append(("0.004 pt dashes on 8 pages", eight_dashes, False))
            for what, pdf, ended in cases:
                self.assertLess(os.path.getsize(pdf), 160 << 10)
                for function in ("createThumbnail", "createPageThumbnails"):
                    with self.subTest(what=what, function=function):
                        status, result, seconds, peak = self.page_answer(function, pdf)
                        print("%s, %s: status %d, %.2f s, peak %.0f MB above idle" %
                              (what, function, status, seconds, peak / (1 << 20)), file=sys.stderr)
                        self.assertLess(peak, PEAK_BOUND if ended is False else ENDED_PEAK_BOUND)
                        # A page ended at its time is answered a moment past it.
                        self.assertLess(seconds, ANSWER_BOUND if ended is False else ENDED_ANSWER_BOUND)
                        if ended or (ended is None and status == 1):
                            self.assertEqual(status, 1, "answered with a thumbnail")
                            self.assertTrue(PAST_MEMORY in result["errWhy"] or TIMED_OUT in result["errWhy"],
                                            result["errWhy"])
                        else:
                            self.assertEqual(status, 0, result)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

        def test_dashes_finer_than_a_pixel_come_back_like_pdftoppm_draws_them(self):
            # Some 490,000 dash segments, each far finer than a pixel: a light dotted line,
            # not a solid one. A limit no loaded machine reaches (a sanitizer's build on busy
            # cores can pass the default): what is tested is the picture, not its time.
            self.start_service(env={"KALVENOR_PDF_PAGE_SECONDS": "600"})
            dashed = self.path("dashed.pdf")
            dash_pdf(dashed, b"0.002")
            status, result = self.call("createThumbnail", {"filePath": dashed, "sizes": [256]})
            self.assertEqual(status, 0, result)
            ours = harness.decode_jpeg(result["thumbnails"][0]["data"])
            self.assertGreaterEqual(psnr(ours, pdftoppm_page(dashed, 1)), PSNR_FLOOR)

        def test_pages_within_the_caps_come_back_like_pdftoppm_draws_them(self):
            self.start_service()
            pdf = self.path("within.pdf")
            pages = within_caps_pdf(pdf)
            status, result = self.call("createPageThumbnails", {"filePath": pdf, "sizes": [256]})
            self.assertEqual(status, 0, result)
            self.assertEqual(len(result["thumbnails"]), pages)
            for page, entry in enumerate(result["thumbnails"], 1):
                with self.subTest(page=page):
                    self.assertNotIn("errWhy", entry)
                    ours = harness.decode_jpeg(entry["data"])
                    self.assertGreaterEqual(psnr(ours, pdftoppm_page(pdf, page)), PSNR_FLOOR)

        def test_a_drawing_past_the_decode_budget_answers_the_budget_error(self):
            # 300,000 vertices within the caps hold some 90 MB once parsed.
            self.start_service(env={"KALVENOR_DECODE_BUDGET": "32M"})
            pdf = self.path("mesh.pdf")
            mesh_pdf(pdf, 300000)
            # The same document as an illustration file is drawn by the format library.
            illustration = self.path("mesh.ai")
            with open(pdf, "rb") as source, open(illustration, "wb") as copy:
                copy.write(source.read())
            for function, path in (("createThumbnail", pdf), ("createPageThumbnails", pdf),
                                   ("createThumbnail", illustration)):
                with self.subTest(function=function, path=path):
                    status, result, _, _ = self.page_answer(function, path)
                    self.assertEqual(status, 1, "answered with a thumbnail")
                    self.assertIn("more than the decode memory budget of 32 MB", result["errWhy"])
            plain = self.path("plain.pdf")
            self.assertEqual(self.call("createThumbnail", {"filePath": plain, "sizes": [64]})[0], 0)

        def test_drawing_stops_at_a_hang_up_and_is_logged_as_one(self):
            self.start_service()
            one, sixteen = self.path("function.pdf"), self.path("functions.pdf")
            postscript_shading_pdf(one, 16000, times=8)
            postscript_shading_pdf(sixteen, 16000, pages=16, times=8)
            fine = self.path("fine-cells.pdf")
            # Cells 1.2 pt apart drawn one by one (their step is not their box), each a form
            # of a thousand fills: within the caps, and minutes of drawing.
            fine_pattern = stream(b"0 0 1 rg " + b"0 0 0.5 0.5 re f " * 1000,
                                  b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 2 /YStep 2 "
                                  b"/Matrix [0.6 0 0 0.6 0 0] /Resources << >>", compress=True)
            pages_pdf(fine, b"/Pattern cs /P0 scn 0 0 256 256 re f", b"/Pattern << /P0 21 0 R >>", [fine_pattern], 16)
            for what, pdf in (("a PostScript function shading", one), ("16 such pages", sixteen),
                              ("a pattern of form cells", fine)):
                for function in ("createThumbnail", "createPageThumbnails"):
                    with self.subTest(what=what, function=function):
                        first, after = self.service.cpu_after_hang_up(
                            [function, {"filePath": pdf, "sizes": [256]}], settle=SETTLE)
                        print("%s, %s: %.2f s of CPU in the %d s after the hang-up, %.2f s in the 2 s after" %
                              (what, function, first, SETTLE, after), file=sys.stderr)
                        self.assertLess(after, AFTER_HANG_UP)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))
            # The first page's failures are in the debug log, on standard error.
            self.service.process.kill()
            log = self.service.finish()[1]
            self.assertIn(HUNG_UP, log)
            self.assertNotIn(TIMED_OUT, log)

    return [PdfBoundsServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
