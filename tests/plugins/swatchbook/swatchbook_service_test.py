#!/usr/bin/env python3
"""The swatch-book plug-in through the running service: our adapter serves it from the
shared plug-in folder, and "getMainPacket" of a book written here answers the book's
groups and colorants with pages that djpeg decodes.

    swatchbook_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
                               --adapter .../EditorAdapter.so --plugin .../Swatchfolio.so
"""

import base64
import os
import sys
import unittest

import swatchbook_test as books

harness = None  # tests/server/service_test.py
ADAPTER = None
PLUGIN = None


def make_tests():
    class SwatchbookServiceTest(harness.ServiceTestCase):
        def setUp(self):
            super().setUp()
            common = self.common_files(ADAPTER, PLUGIN)
            self.service = self.start("-debug", env={"KALVENOR_COMMON_FILES": common})

        def test_main_packet_of_a_book(self):
            path = self.path("colours.cse")
            with open(path, "wb") as f:
                f.write(books.PACKET_BOOK)
            status, result = self.service.call("getMainPacket", {"filePath": path})
            self.assertEqual(status, 0, result)
            packet = result["xmp"].encode() if isinstance(result["xmp"], str) else result["xmp"]
            xmp = books.packet_fields(packet.strip(b"\0 \n"))
            groups = xmp["xmpTPg:SwatchGroups"]
            self.assertEqual([g["xmpG:groupName"] for g in groups], ["Five", "Twelve", "Kinds"])
            self.assertEqual([c["xmpG:swatchName"] for c in groups[0]["xmpG:Colorants"]],
                             ["c%d" % k for k in range(5)])
            page = xmp["xmp:PageInfo"][0]
            width, height, rgb = harness.decode_jpeg(base64.b64decode(page["xmpGImg:image"]))
            self.assertEqual((width, height), (int(page["xmpGImg:width"]), int(page["xmpGImg:height"])))
            self.assertEqual((width, height), (283, 99))
            centre = (15 * width + 15) * 3
            self.assertTrue(all(abs(g - w) <= 6 for g, w in zip(rgb[centre:centre + 3],
                                                                 books.tinted_rgb(books.FIVE[0], 0.0))))

        # Building a packet past the 64 MB cap takes ThreadSanitizer past the service's 15-second
        # limit; the cap is no matter of threads, and the release and ASan stages check it.
        @unittest.skipIf("TSAN_OPTIONS" in os.environ, "a packet past the cap outlasts the time limit under TSan")
        def test_a_book_past_the_metadata_cap_is_an_error_that_says_so(self):
            # 250 names of 60,000 "&": 30 MB of book, 75 MB of packet once XML escapes them.
            path = self.path("ampersands.cse")
            with open(path, "wb") as f:
                f.write(books.book([books.group("G")] +
                                   [books.rgb("&" * 60000, 0.5, 0.5, 0.5) for _ in range(250)] + [books.end()]))
            status, result = self.service.call("getMainPacket", {"filePath": path})
            self.assertNotEqual(status, 0, result)
            self.assertIn("64 MB metadata cap", result.get("errWhy", ""), result)
            # The service answers on.
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def thumbnail(self, path, size):
            status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [size]})
            if status != 0:
                return None
            return harness.decode_jpeg(result["thumbnails"][0]["data"])

        def test_a_pdf_bodied_illustration_is_drawn_as_pdf_and_a_plain_one_gets_nothing(self):
            # A ".ai" with a PDF body is the PDF's page (blue), though it carries a preview
            # (red); one without a PDF body gets no thumbnail, preview or not.
            preview = books.preview_doc(8, 8, 24, bytes([255, 0, 0] * 64))
            pdf = self.path("page.pdf")
            harness.minimal_pdf(pdf)
            with open(pdf, "rb") as f:
                body = f.read()
            # The preview goes in as comment lines after the header, the offsets moved with it.
            head = b"%PDF-1.4\n"
            objects, xref = body[len(head):].split(b"xref\n", 1)
            entries = xref.split(b"\n")
            moved = [b"%010d 00000 n " % (int(e[:10]) + len(preview)) if e.endswith(b" n ") else e
                     for e in entries]
            tail = b"\n".join(moved)
            start = int(tail.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
            tail = tail.replace(b"startxref\n%d" % start, b"startxref\n%d" % (start + len(preview)))
            path = self.path("drawn.ai")
            with open(path, "wb") as f:
                f.write(head + preview + objects + b"xref\n" + tail)
            width, height, rgb = self.thumbnail(path, 64)
            centre = ((height // 2) * width + width // 2) * 3
            r, g, b = rgb[centre:centre + 3]
            self.assertTrue(r < 40 and g < 40 and b > 215, (r, g, b))
            plain = self.path("plain.ai")
            with open(plain, "wb") as f:
                f.write(b"%!PS-Adobe-3.0\n" + preview)
            self.assertIsNone(self.thumbnail(plain, 64))

    return [SwatchbookServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__], ("--adapter", "--plugin"))


if __name__ == "__main__":
    main()
