#!/usr/bin/env python3
"""PDF documents through the real service: "createPageThumbnails", the PDF path of
"createThumbnail" and the XMP requests on PDFs, spoken to with tools/ncclient.py.
Documents are made at test time by ImageMagick or written here by hand; every JPEG we
send back is decoded with djpeg and compared with pdftoppm's drawing of the page.

    pdf_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import math
import os
import subprocess
import sys
import zlib

harness = None  # tests/server/service_test.py

# Our pages and pdftoppm's, both fitted to 256: the same renderer underneath, but we
# scale with our own resampler after drawing near the final size and encode as JPEG
# at quality 7, and the sides may round one pixel apart. 25 dB fails for a page that
# is turned, mirrored, or shows another page.
PSNR_FLOOR = 25.0


def run_tool(*argv):
    return subprocess.run(list(argv), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def pdftoppm_page(path, page, size=256):
    return harness.decode_ppm(run_tool("pdftoppm", "-f", str(page), "-l", str(page), "-singlefile", "-scale-to", str(size),
                             path))


def psnr(a, b):
    """Over the common top-left area (the sides may differ by one pixel)."""
    width, height = min(a[0], b[0]), min(a[1], b[1])
    total = 0
    for y in range(height):
        ra = a[2][y * a[0] * 3:(y * a[0] + width) * 3]
        rb = b[2][y * b[0] * 3:(y * b[0] + width) * 3]
        total += sum((p - q) * (p - q) for p, q in zip(ra, rb))
    mse = total / float(width * height * 3)
    return float("inf") if mse == 0 else 10 * math.log10(255.0 * 255.0 / mse)


def write_pdf(path, pages, compress=False):
    """pages: (media box text, rotate, content bytes)."""
    n = len(pages)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(n)), n)]
    for i, (box, rotate, content) in enumerate(pages):
        extra = b" /Rotate %d" % rotate if rotate else b""
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [%s] /Contents %d 0 R%s >>" %
                       (box.encode(), 4 + 2 * i, extra))
        data, filt = (zlib.compress(content), b" /Filter /FlateDecode") if compress else (content, b"")
        objects.append(b"<< /Length %d%s >>\nstream\n" % (len(data), filt) + data + b"\nendstream")
    write_objects(path, objects)


def write_image_pdf(path, pages):
    """pages: ((width, height), JPEG bytes); each image fills a page of its size in points."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (3 + 3 * i)
                                                                      for i in range(len(pages))), len(pages))]
    for i, ((w, h), jpeg) in enumerate(pages):
        page, content, image = 3 + 3 * i, 4 + 3 * i, 5 + 3 * i
        draw = b"q %d 0 0 %d 0 0 cm /Im Do Q" % (w, h)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                       b"/Resources << /XObject << /Im %d 0 R >> >> >>" % (w, h, content, image))
        objects.append(b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream")
        objects.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                       b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % (w, h, len(jpeg)) +
                       jpeg + b"\nendstream")
    write_objects(path, objects)


def write_objects(path, objects):
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def vector_content(w, h, shade):
    return (b"%s rg 0 0 %g %g re f\n0 0 1 rg %g %g %g %g re f\n0 g 10 w 0 0 m %g %g l S\n" %
            (shade, w / 2, h / 2, w / 2, h / 2, w / 2, h / 2, w, h))


def fitted(width, height, size):
    """The fitted size, as a formula: the longer side becomes size, the other scales down."""
    if width <= size and height <= size:
        return width, height
    if width >= height:
        return size, max(1, height * size // width)
    return max(1, width * size // height), size


def make_tests():
    base = harness.ServiceTestCase

    class PdfServiceTest(base):
        def setUp(self):
            super().setUp()
            self.service = self.start("-debug")

        def call(self, function, arguments=None):
            return self.service.call(function, arguments)

        def images_pdf(self):
            """Three pages, one per image of a different shape made by ImageMagick. Its own
            PDF writer is barred by the system's ImageMagick policy, so the JPEGs are
            placed on pages of their size here."""
            pages = []
            for name, size, spec in (("a.jpg", (300, 200), "gradient:red-blue"),
                                     ("b.jpg", (150, 400), "gradient:yellow-green"),
                                     ("c.jpg", (500, 500), "plasma:fractal")):
                path = self.path(name)
                run_tool("convert-im6.q16", "-size", "%dx%d" % size, "-seed", "7", spec, "-quality", "92", path)
                with open(path, "rb") as f:
                    pages.append((size, f.read()))
            pdf = self.path("images.pdf")
            write_image_pdf(pdf, pages)
            return pdf

        def vector_pdf(self):
            pdf = self.path("vector.pdf")
            write_pdf(pdf, [("0 0 612.4 791.6", 0, vector_content(612.4, 791.6, b"1 0 0")),
                            ("0 0 612.4 791.6", 0, vector_content(612.4, 791.6, b"0 0.7 0")),
                            ("0 0 400 300", 0, vector_content(400, 300, b"0.5 0 0.5"))])
            return pdf

        def text_pdf(self):
            """Three pages of running text in two faces and sizes, drawn by one device in turn. The
            pages are 3 by 4 so that both sides fit 256 pixels exactly: text is too fine to compare
            across a pixel of difference in scale."""
            fonts = (b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                     b"/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> >> >>")
            objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"]
            for i, (font, size) in enumerate(((b"F1", 11), (b"F2", 18), (b"F1", 8))):
                lines = b"".join(b"(Line %d of running text set long enough to leave the page) '\n" % n
                                 for n in range(60))
                content = b"BT /%s %d Tf 30 990 Td %d TL\n%sET" % (font, size, size + 3, lines)
                objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 768 1024] /Contents %d 0 R %s >>" %
                               (4 + 2 * i, fonts))
                objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
            pdf = self.path("text.pdf")
            write_objects(pdf, objects)
            return pdf

        def assertPagesLikePdftoppm(self, pdf, thumbnails, count):
            self.assertEqual(len(thumbnails), count)
            for page, entry in enumerate(thumbnails, 1):
                with self.subTest(page=page):
                    self.assertEqual((entry["format"], entry["mimetype"]), ("JPEG", "image/jpeg"))
                    ours = harness.decode_jpeg(entry["data"])
                    theirs = pdftoppm_page(pdf, page)
                    self.assertEqual((ours[0], ours[1]), (entry["width"], entry["height"]))
                    self.assertEqual(max(ours[0], ours[1]), 256)
                    # pdftoppm rounds up from the unrounded page; we round the page to whole
                    # pixels and then fit rounding down: up to two pixels apart in all.
                    self.assertLessEqual(abs(ours[0] - theirs[0]) + abs(ours[1] - theirs[1]), 2)
                    if os.environ.get("KV_PRINT_PSNR"):
                        print("page %d psnr %.1f" % (page, psnr(ours, theirs)), file=sys.stderr)
                    self.assertGreaterEqual(psnr(ours, theirs), PSNR_FLOOR)

        def test_every_page_comes_back_like_pdftoppm_draws_it(self):
            for pdf in (self.images_pdf(), self.vector_pdf(), self.text_pdf()):
                with self.subTest(pdf=os.path.basename(pdf)):
                    status, result = self.call("createPageThumbnails", {"filePath": pdf, "sizes": [256, 64]})
                    self.assertEqual(status, 0, result)
                    self.assertEqual(set(result), {"thumbnails"})
                    self.assertPagesLikePdftoppm(pdf, result["thumbnails"], 3)

        def test_odd_page_size_keeps_its_aspect(self):
            status, result = self.call("createPageThumbnails", {"filePath": self.vector_pdf(), "sizes": [256]})
            self.assertEqual(status, 0, result)
            # 612.4 x 791.6 points is drawn as 612 x 792 pixels, then fitted.
            self.assertEqual([(t["width"], t["height"]) for t in result["thumbnails"]],
                             [fitted(612, 792, 256), fitted(612, 792, 256), fitted(400, 300, 256)])

        def test_small_pages_are_not_enlarged(self):
            pdf = self.path("small.pdf")
            write_pdf(pdf, [("0 0 100 50", 0, vector_content(100, 50, b"1 0 0"))])
            status, result = self.call("createPageThumbnails", {"filePath": pdf, "sizes": [256]})
            self.assertEqual(status, 0, result)
            self.assertEqual([(t["width"], t["height"]) for t in result["thumbnails"]], [(100, 50)])

        def test_create_thumbnail_gives_the_first_page_and_the_page_count(self):
            pdf = self.vector_pdf()
            status, result = self.call("createThumbnail", {"filePath": pdf, "sizes": [256, 128]})
            self.assertEqual(status, 0, result)
            self.assertEqual(set(result), {"thumbnails", "pagecount"})
            self.assertEqual(result["pagecount"], 3)
            first, second = result["thumbnails"]
            ours = harness.decode_jpeg(first["data"])
            self.assertGreaterEqual(psnr(ours, pdftoppm_page(pdf, 1)), PSNR_FLOOR)
            self.assertEqual((second["width"], second["height"]), fitted(first["width"], first["height"], 128))

        def test_a_turned_page_comes_out_turned(self):
            pdf = self.path("turned.pdf")
            write_pdf(pdf, [("0 0 400 200", 90, vector_content(400, 200, b"1 0 0"))])
            status, result = self.call("createPageThumbnails", {"filePath": pdf, "sizes": [256]})
            self.assertEqual(status, 0, result)
            self.assertPagesLikePdftoppm(pdf, result["thumbnails"], 1)
            self.assertEqual((result["thumbnails"][0]["width"], result["thumbnails"][0]["height"]), (128, 256))

        def test_bad_documents_answer_errors_and_the_service_goes_on(self):
            zero = self.path("zero.pdf")
            write_pdf(zero, [])
            damaged = self.path("damaged.pdf")
            with open(damaged, "wb") as f:
                f.write(b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\n" + os.urandom(300))
            text = self.path("text.pdf")
            with open(text, "wb") as f:
                f.write(b"plain text, not a document\n" * 4)
            status, result = self.call("createPageThumbnails", {"filePath": zero, "sizes": [256]})
            self.assertEqual((status, result), (0, {"thumbnails": []}))
            cases = [
                ("createThumbnail", zero, "Error <", "aquiring page : 0"),
                ("createPageThumbnails", damaged, "Error <", "opening file: " + damaged),
                ("createThumbnail", damaged, "Error <", "opening file: " + damaged),
                ("createPageThumbnails", text, "Error <", "opening file: " + text),
                ("createPageThumbnails", self.path("missing.pdf"), "Error <", "opening file: "),
            ]
            for function, path, start, end in cases:
                with self.subTest(function=function, path=os.path.basename(path)):
                    reply = self.call(function, {"filePath": path, "sizes": [256]})
                    self.assertError(reply, "VARaError", start)
                    self.assertIn(end, reply[1]["errWhy"])
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))
            status, result = self.call("createPageThumbnails", {"filePath": self.vector_pdf(), "sizes": [64]})
            self.assertEqual(status, 0, result)

        def test_a_looping_page_tree_or_too_many_pages_answer_errors(self):
            loop = self.path("loop.pdf")
            write_objects(loop, [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 5 >>",
                                 b"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 5 >>"])
            reply = self.call("createPageThumbnails", {"filePath": loop, "sizes": [64]})
            self.assertError(reply, "VARaError", "Error <")
            self.assertIn("damaged", reply[1]["errWhy"])
            many = self.path("many.pdf")
            pages = 1001
            objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
                       b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
                           b" ".join(b"%d 0 R" % (3 + i) for i in range(pages)), pages)]
            objects += [b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"] * pages
            write_objects(many, objects)
            reply = self.call("createPageThumbnails", {"filePath": many, "sizes": [64]})
            self.assertError(reply, "kVantorIO_BadRequest")
            self.assertIn("1001 pages", reply[1]["errWhy"])

        def test_drawing_stops_soon_after_the_client_hangs_up(self):
            # Five forms, each drawing the next ten times, the last filling the page a hundred
            # times: within what a page may hold, and far more fills than any time limit allows.
            def stream(data, entries=b""):
                return b"<< /Length %d %s >>\nstream\n" % (len(data), entries) + data + b"\nendstream"
            objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                       b"/Resources << /XObject << /F 5 0 R >> >> >>", stream(b"/F Do")]
            for level in range(6):
                form = b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]"
                if level < 5:
                    objects.append(stream(b"q 0.9 0 0 0.9 1 1 cm /F Do Q " * 10,
                                          form + b" /Resources << /XObject << /F %d 0 R >> >>" % (6 + level)))
                else:
                    objects.append(stream(b"0 0 1 rg " + b"0 0 612 792 re f " * 100, form))
            pdf = self.path("forms.pdf")
            write_objects(pdf, objects)

            # The PDF library starts (and reads the system's fonts) on a first page; that work
            # is done here, so that what follows measures only the drawing.
            status, result = self.call("createThumbnail", {"filePath": self.vector_pdf(), "sizes": [64]})
            self.assertEqual(status, 0, result)
            _, after = self.service.cpu_after_hang_up(["createThumbnail", {"filePath": pdf, "sizes": [256]}])
            self.assertLess(after, 0.3)
            self.assertEqual(self.call("NCOMM_PING"), (0, {}))

        def test_pages_far_out_small_or_flat_each_get_their_own_answer(self):
            far = 2000000000
            pages = [("0 0 100 100", 0, vector_content(100, 100, b"1 0 0"), (100, 100)),
                     ("0 0 0.4 0.4", 0, b"0 0 1 rg 0 0 1 1 re f", (1, 1)),
                     ("0 0 100 0", 0, b"", None),
                     ("%d %d %d %d" % (far, far, far + 600, far + 800), 0,
                      b"1 0 0 1 %d %d cm\n" % (far, far) + vector_content(600, 800, b"0 0.7 0"),
                      fitted(600, 800, 256))]
            pdf = self.path("odd-pages.pdf")
            write_pdf(pdf, [page[:3] for page in pages])
            status, result = self.call("createPageThumbnails", {"filePath": pdf, "sizes": [256]})
            self.assertEqual(status, 0, result)
            self.assertEqual(len(result["thumbnails"]), len(pages))
            for number, ((box, _, _, size), entry) in enumerate(zip(pages, result["thumbnails"]), 1):
                with self.subTest(box=box):
                    if size is None:
                        self.assertEqual(entry["errReason"], "VARaError")
                        self.assertIn("rendering page : %d" % (number - 1), entry["errWhy"])
                        continue
                    ours = harness.decode_jpeg(entry["data"])
                    self.assertEqual((entry["width"], entry["height"]), size)
                    theirs = pdftoppm_page(pdf, number, max(size))
                    self.assertEqual(theirs[:2], size)
                    self.assertGreaterEqual(psnr(ours, theirs), PSNR_FLOOR)
            # The first page of "createThumbnail" is the far one.
            far_first = self.path("far-first.pdf")
            write_pdf(far_first, [pages[3][:3], pages[0][:3]])
            status, result = self.call("createThumbnail", {"filePath": far_first, "sizes": [256]})
            self.assertEqual(status, 0, result)
            self.assertEqual(result["pagecount"], 2)
            entry = result["thumbnails"][0]
            self.assertEqual((entry["width"], entry["height"]), fitted(600, 800, 256))
            self.assertGreaterEqual(psnr(harness.decode_jpeg(entry["data"]), pdftoppm_page(far_first, 1)), PSNR_FLOOR)

        def test_encrypted_document_answers_the_open_error(self):
            plain = self.path("plain.pdf")
            write_pdf(plain, [("0 0 100 100", 0, b"")])
            locked = self.path("locked.pdf")
            run_tool("qpdf", "--encrypt", "secret", "owner", "256", "--", plain, locked)
            reply = self.call("createPageThumbnails", {"filePath": locked, "sizes": [256]})
            self.assertError(reply, "VARaError", "Error <")
            self.assertIn("opening file: " + locked, reply[1]["errWhy"])

        def test_requests_for_different_documents_at_once(self):
            import threading
            pdfs = []
            for i in range(4):
                pdf = self.path("doc%d.pdf" % i)
                write_pdf(pdf, [("0 0 %d 500" % (300 + 50 * i), 0, vector_content(300 + 50 * i, 500, b"0 0 1"))] * 2)
                pdfs.append(pdf)
            replies = [None] * len(pdfs)

            def ask(i):
                replies[i] = self.service.call("createPageThumbnails", {"filePath": pdfs[i], "sizes": [200]})

            threads = [threading.Thread(target=ask, args=(i,)) for i in range(len(pdfs))]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for i, (status, result) in enumerate(replies):
                self.assertEqual(status, 0, result)
                self.assertEqual(len(result["thumbnails"]), 2)
                self.assertEqual(result["thumbnails"][0]["width"], fitted(300 + 50 * i, 500, 200)[0])

        def test_xmp_of_a_pdf_is_written_in_place_and_read_back(self):
            pdf = self.vector_pdf()
            packet = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                      b"xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                      b"xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>"
                      b"Heron Bay</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>")
            status, result = self.call("updateMainPacket", {"filePath": pdf, "xmp": packet})
            self.assertEqual(status, 0, result)
            run_tool("qpdf", "--check", pdf)
            self.assertEqual(run_tool("exiftool", "-s3", "-XMP-dc:Title", pdf).decode().strip(), "Heron Bay")
            status, result = self.call("getMainPacket", {"filePath": pdf})
            self.assertEqual(status, 0, result)
            self.assertIn(b"Heron Bay", result["xmp"])
            status, result = self.call("createPageThumbnails", {"filePath": pdf, "sizes": [128]})
            self.assertEqual((status, len(result["thumbnails"])), (0, 3))

    return [PdfServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
