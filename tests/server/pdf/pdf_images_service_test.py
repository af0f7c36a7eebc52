#!/usr/bin/env python3
"""Pages whose deflated images are drawn far below their size (a sheet of labels of one
image, a 600 dpi scan of an A4 page, a page of 5,000 icons), written here, through the
service: each 256-pixel thumbnail must match pdftoppm's drawing of the page at the same
size as closely as vector pages do, or as closely as pdftoppm's own drawing does once
put through the same JPEG encoding.

    pdf_images_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import math
import os
import shutil
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pdf_service_test  # noqa: E402
from pdf_service_test import psnr, write_objects  # noqa: E402

harness = None  # tests/server/service_test.py

# What vector pages reach against pdftoppm; below it a thumbnail may still be as close as
# the JPEG encoding lets pdftoppm's own drawing come, less this margin.
FLOOR = 30.0
JPEG_MARGIN = 1.0


def image_object(width, height, samples, space=b"/DeviceGray"):
    data = zlib.compress(samples, 9)
    return (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8 "
            b"/Filter /FlateDecode /Length %d >>\nstream\n" % (width, height, space, len(data)) + data + b"\nendstream")


def image_page_pdf(path, box, content, images):
    """One page drawing the image objects given as /I0, /I1 ..."""
    names = b" ".join(b"/I%d %d 0 R" % (i, 5 + i) for i in range(len(images)))
    content = zlib.compress(content)
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Contents 4 0 R "
               b"/Resources << /XObject << %s >> >> >>" % (box[0], box[1], names),
               b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream"] + images
    write_objects(path, objects)


def grid(box, columns, rows, kinds):
    """Cell i of the grid draws image i % kinds over 90% of it, off the pixel grid."""
    cw, ch = box[0] / columns, box[1] / rows
    return b"".join(b"q %.3f 0 0 %.3f %.3f %.3f cm /I%d Do Q\n" %
                    (cw * 0.9, ch * 0.9, cw * (i % columns) + 0.37, ch * (i // columns) + 0.21, i % kinds)
                    for i in range(columns * rows))


def label_sheet_pdf(path, side=400):
    """A label (a shaded disc in a ring over a bar code) drawn 400 times on an A4 sheet."""
    rows = []
    for y in range(side):
        row = bytearray(b"\xff" * side)
        for x in range(side):
            d = math.hypot(x - side / 2, y - side / 2)
            if d < side * 0.38:
                row[x] = 40 + 150 * x // side
            if abs(d - side * 0.44) < side * 0.015:
                row[x] = 20
            if abs(y - side * 0.85) < side / 20 and (x // max(1, side // 60)) % 3:
                row[x] = 0
        rows.append(bytes(row))
    image_page_pdf(path, (595, 842), grid((595, 842), 20, 20, 1), [image_object(side, side, b"".join(rows))])


def scan_pdf(path):
    """An A4 page of typescript scanned at 600 dpi: lines of strokes 5 pixels wide."""
    width, height = 4960, 7016
    blank = b"\xff" * width
    line = bytearray(blank)
    for x in range(400, width - 400):
        if x % 37 < 5 or x % 91 == 11:
            line[x] = 0
    line = bytes(line)
    samples = b"".join(line if 400 <= y < height - 400 and y % 80 < 32 and (y // 80) % 7 != 6 else blank
                       for y in range(height))
    image_page_pdf(path, (595.3, 841.9), b"q 595.3 0 0 841.9 0 0 cm /I0 Do Q",
                   [image_object(width, height, samples)])


def icons_pdf(path, kinds=100, side=32):
    """5,000 icons of 100 kinds (a disc of one colour over a ramp) on an A4 page."""
    images = []
    for k in range(kinds):
        pixels = bytearray()
        for y in range(side):
            for x in range(side):
                disc = math.hypot(x - side / 2, y - side / 2) < side / 3
                pixels += bytes(((k * 37) & 255, (k * 91) & 255, 255 - k * 13 % 256) if disc else
                                (255 * x // side, 255 * y // side, 128))
        images.append(image_object(side, side, bytes(pixels), b"/DeviceRGB"))
    image_page_pdf(path, (595, 842), grid((595, 842), 50, 100, kinds), images)


PAGES = (("a sheet of 400 labels of one image", label_sheet_pdf),
         ("a 600 dpi A4 scan", scan_pdf),
         ("a page of 5,000 icons", icons_pdf))


def make_tests():
    base = harness.ServiceTestCase
    pdf_service_test.harness = harness

    class PdfImagesServiceTest(base):
        def pdftoppm(self, pdf, width, height, png=None):
            """pdftoppm's drawing of the first page at exactly width x height: decoded, or
            written as a PNG at `png`."""
            argv = ["pdftoppm", "-f", "1", "-l", "1", "-singlefile", "-scale-to-x", str(width), "-scale-to-y",
                    str(height)]
            if png:
                subprocess.run(argv + ["-png", pdf, png[:-len(".png")]], check=True)
                return None
            return harness.decode_ppm(subprocess.run(argv + [pdf], check=True, stdout=subprocess.PIPE).stdout)

        def test_images_drawn_far_below_their_size_come_back_like_pdftoppm_draws_them(self):
            if not shutil.which("pdftoppm"):
                self.skipTest("pdftoppm is not installed")
            # A limit no loaded machine reaches: what is tested is the picture, not its time.
            service = self.start("-debug", env={"KALVENOR_PDF_PAGE_SECONDS": "600"})
            for what, maker in PAGES:
                with self.subTest(what=what):
                    pdf = self.path("images.pdf")
                    maker(pdf)
                    status, result = service.call("createPageThumbnails", {"filePath": pdf, "sizes": [256]})
                    self.assertEqual(status, 0, result)
                    entry = result["thumbnails"][0]
                    self.assertNotIn("errWhy", entry)
                    ours = harness.decode_jpeg(entry["data"])
                    self.assertEqual(max(ours[0], ours[1]), 256)
                    theirs = self.pdftoppm(pdf, ours[0], ours[1])
                    # pdftoppm's drawing through the same encoding: the service's thumbnail of
                    # it, at its own size.
                    png = self.path("theirs.png")
                    self.pdftoppm(pdf, ours[0], ours[1], png)
                    status, result = service.call("createThumbnail", {"filePath": png, "sizes": [256]})
                    self.assertEqual(status, 0, result)
                    encoded = harness.decode_jpeg(result["thumbnails"][0]["data"])
                    self.assertEqual(encoded[:2], ours[:2])
                    quality, reachable = psnr(ours, theirs), psnr(encoded, theirs)
                    print("%s: %.1f dB against pdftoppm, its own drawing through the same encoding %.1f dB" %
                          (what, quality, reachable), file=sys.stderr)
                    self.assertGreaterEqual(quality, min(FLOOR, reachable - JPEG_MARGIN))

    return [PdfImagesServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
