#!/usr/bin/env python3
"""File names that are not UTF-8 through the real service: every function that takes a
"filePath" reads and writes the file of the bytes sent, never a file at a name that a
decoding of those bytes makes (U+FFFD, "?", an overlong "/", a lead byte that swallows
what follows), and a name swapped for a named pipe under the service never holds a worker.

    names_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
                          --adapter .../EditorAdapter.so --plugin .../Swatchfolio.so
"""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "plugins", "swatchbook"))
import swatchbook_test as books  # noqa: E402

harness = None  # tests/server/service_test.py
ADAPTER = None
PLUGIN = None

# FF and 80 are never UTF-8, E9 would swallow ".p", C0 AF is an overlong "/", ED B3 A9 an
# encoded surrogate.
NAMES = [b"x\xff.pdf", b"x\x80.pdf", b"caf\xe9.pdf", b"x\xc0\xaf.pdf", b"y\xed\xb3\xa9.pdf"]

NAMED_LINK = b"https://named.example/"
DECOY_LINK = b"https://decoy.example/"
NEW_LINK = b"https://new.example/"
RED = b"1 0 0"
BLUE = b"0 0 1"
# A request must be answered within this, whatever is put in a file's place.
ANSWER_BOUND = 16.0


def classic_decode(data):
    """The Unicode Consortium's sample conversion without its legality checks: the lead
    byte says how many bytes follow, whatever they are; None when the bytes run out."""
    trailing = lambda b: 0 if b < 0xC0 else 1 if b < 0xE0 else 2 if b < 0xF0 else 3 if b < 0xF8 else \
        4 if b < 0xFC else 5
    offsets = [0x0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080]
    out, i = [], 0
    while i < len(data):
        n = trailing(data[i])
        if i + n >= len(data):
            return None
        c = 0
        for b in data[i:i + n + 1]:
            c = (c << 6) + b
        c -= offsets[n]
        out.append("\ufffd" if n >= 4 or c > 0x10FFFF else chr(c))
        i += n + 1
    return "".join(out)


def decoy_names(name):
    """The names that decodings of the bytes make: U+FFFD for each bad sequence, "?" for
    each byte from 0x80 up, and the unchecked decoding (where it reaches the end)."""
    out = {name.decode("utf-8", "replace").encode(), bytes(b if b < 0x80 else 0x3F for b in name)}
    lenient = classic_decode(name)
    if lenient is not None:
        out.add(lenient.encode("utf-8", "surrogatepass"))
    out.discard(name)
    return sorted(out)


def pdf_bytes(colour, link, xmp=None):
    """A one-page document filled with the colour, one link annotation to the URI and, when
    given, a metadata stream."""
    content = colour + b" rg 0 0 72 72 re f"
    catalog = b"<< /Type /Catalog /Pages 2 0 R" + (b" /Metadata 6 0 R" if xmp else b"") + b" >>"
    objects = [catalog, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R /Annots [5 0 R] >>",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
               b"<< /Type /Annot /Subtype /Link /Rect [0 0 72 72] /A << /S /URI /URI (" + link + b") >> >>"]
    if xmp:
        objects.append(b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp +
                       b"\nendstream")
    return harness.pdf_bytes(objects)


def xmp_label(label):
    return (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
            b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
            b"xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Label>" + label +
            b"</xmp:Label></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")


def qpdf_expanded(path):
    """The document with its streams uncompressed, as qpdf writes it."""
    return subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, "-"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout


def snapshot(folder):
    """Every file under the folder (bytes path relative to it) and its bytes."""
    files = {}
    for root, _, names in os.walk(os.fsencode(folder)):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, os.fsencode(folder))] = f.read()
    return files


def assertRed(case, entry):
    """The thumbnail's centre is red (the decoys are blue)."""
    width, height, rgb = harness.decode_jpeg(entry["data"])
    at = ((height // 2) * width + width // 2) * 3
    r, g, b = rgb[at:at + 3]
    case.assertTrue(r > 200 and g < 60 and b < 60, (r, g, b))


def make_tests():
    class NamesTest(harness.ServiceTestCase):
        def setUp(self):
            super().setUp()
            common = self.common_files(ADAPTER, PLUGIN)
            self.service = self.start("-debug", env={"KALVENOR_COMMON_FILES": common})

        def place(self, folder, name, named, decoy):
            """The named file and a decoy at each name a decoding makes of it."""
            folder = os.fsencode(folder)
            os.makedirs(folder)
            for other in decoy_names(name):
                path = os.path.join(folder, other)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(decoy)
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(named)
            return path

        def jpeg(self, label):
            path = self.path("source-%s.jpg" % label)
            harness.run_tool("convert-im6.q16", "-size", "32x32", "xc:red", "jpeg:" + path)
            harness.run_tool("exiftool", "-q", "-overwrite_original", "-XMP-xmp:Label=" + label, path)
            return harness.read_bytes(path)

        def assertRedThumbnail(self, entry):
            assertRed(self, entry)

        def test_every_function_reaches_the_file_of_the_bytes_sent(self):
            named_pdf = pdf_bytes(RED, NAMED_LINK, xmp_label(b"named"))
            decoy_pdf = pdf_bytes(BLUE, DECOY_LINK, xmp_label(b"decoy"))
            named_book = books.PACKET_BOOK
            decoy_book = books.book([books.group("Decoy"), books.rgb("d", 0.5, 0.5, 0.5), books.end()])
            written = xmp_label(b"written")

            def thumbnail(path):
                status, result = self.service.call("createThumbnail", {"filePath": path, "sizes": [32]})
                self.assertEqual(status, 0, result)
                self.assertRedThumbnail(result["thumbnails"][0])
                self.assertEqual(result["pagecount"], 1)

            def pages(path):
                status, result = self.service.call("createPageThumbnails", {"filePath": path, "sizes": [32]})
                self.assertEqual(status, 0, result)
                self.assertEqual(len(result["thumbnails"]), 1)
                self.assertRedThumbnail(result["thumbnails"][0])

            def parse_refs(path):
                status, result = self.service.call("parseRefs", {"filePath": path})
                self.assertEqual(status, 0, result)
                self.assertEqual(result["link"], [NAMED_LINK])

            def update_refs(path):
                status, result = self.service.call("updateRefs", {"filePath": path,
                                                                  "oldLinks": [NAMED_LINK, DECOY_LINK],
                                                                  "newLinks": [NEW_LINK, NEW_LINK]})
                self.assertEqual(status, 0, result)
                self.assertEqual(result["replacedCount"], 1)
                self.assertIn(b"(" + NEW_LINK + b")", qpdf_expanded(path))

            def pdf_packet(path):
                status, result = self.service.call("getMainPacket", {"filePath": path, "basicXMP": True})
                self.assertEqual(status, 0, result)
                self.assertIn(b"<xmp:Label>named</xmp:Label>", result["xmp"])

            def book_packet(path):
                status, result = self.service.call("getMainPacket", {"filePath": path, "ext": "cse"})
                self.assertEqual(status, 0, result)
                xmp = books.packet_fields(result["xmp"].strip(b"\0 \n"))
                self.assertEqual([g["xmpG:groupName"] for g in xmp["xmpTPg:SwatchGroups"]],
                                 ["Five", "Twelve", "Kinds"])

            def write_pdf_packet(path):
                status, result = self.service.call("updateMainPacket", {"filePath": path, "xmp": written})
                self.assertEqual(status, 0, result)
                self.assertIn(b"<xmp:Label>written</xmp:Label>", qpdf_expanded(path))

            def write_jpeg_packet(path):
                status, result = self.service.call("updateMainPacket", {"filePath": path, "ext": "jpg",
                                                                        "xmp": written})
                self.assertEqual(status, 0, result)
                label = harness.run_tool("exiftool", "-s3", "-XMP-xmp:Label", path).decode().strip()
                self.assertEqual(label, "written")

            # (function, what the named file holds, what each decoy holds, whether it writes)
            cases = [
                ("createThumbnail", thumbnail, named_pdf, decoy_pdf, False),
                ("createPageThumbnails", pages, named_pdf, decoy_pdf, False),
                ("parseRefs", parse_refs, named_pdf, decoy_pdf, False),
                ("updateRefs", update_refs, pdf_bytes(RED, NAMED_LINK), pdf_bytes(BLUE, NAMED_LINK), True),
                ("getMainPacket pdf", pdf_packet, named_pdf, decoy_pdf, False),
                ("getMainPacket cse", book_packet, named_book, decoy_book, False),
                ("updateMainPacket pdf", write_pdf_packet, named_pdf, decoy_pdf, True),
                ("updateMainPacket jpeg", write_jpeg_packet, self.jpeg("named"), self.jpeg("decoy"), True),
            ]
            number = 0
            for function, check, named, decoy, writes in cases:
                for name in NAMES:
                    with self.subTest(function=function, name=name):
                        number += 1
                        folder = self.path("case%d" % number)
                        path = self.place(folder, name, named, decoy)
                        before = snapshot(folder)
                        check(os.fsdecode(path))
                        after = snapshot(folder)
                        self.assertEqual(sorted(after), sorted(before))
                        for relative, data in before.items():
                            if relative != name:
                                self.assertEqual(after[relative], data, relative)
                        self.assertEqual(after[name] != named, writes)
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def test_a_255_byte_name_with_ext_is_read_through_a_plain_name(self):
            # The name beside the file would be 259 bytes, past what a folder holds.
            for stem in (b"n" * 255, b"\xc3\xa9" * 127 + b"n", b"\xe9" * 255):
                with self.subTest(stem=stem[:8]):
                    folder = tempfile.mkdtemp(dir=self.folder)
                    path = os.path.join(os.fsencode(folder), stem)
                    with open(path, "wb") as f:
                        f.write(self.jpeg("long"))
                    status, result = self.service.call("createThumbnail", {"filePath": os.fsdecode(path),
                                                                           "ext": "jpg", "sizes": [32]})
                    self.assertEqual(status, 0, result)
                    self.assertRedThumbnail(result["thumbnails"][0])
                    self.assertEqual(os.listdir(os.fsencode(folder)), [stem])

    class SwapTest(harness.ServiceTestCase):
        """A name swapped between a JPEG and a named pipe while it is asked for, on a file
        system where the link into the private folder cannot be hard (another one)."""

        def setUp(self):
            super().setUp()
            self.mount = None
            if os.geteuid() != 0:
                self.skipTest("mounting a file system needs the super-user")
            self.mount = self.path("small")
            os.mkdir(self.mount)
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", self.mount],
                              stderr=subprocess.PIPE).returncode != 0:
                self.mount = None
                self.skipTest("this machine does not allow a mount")

        def tearDown(self):
            if self.mount:
                subprocess.run(["umount", "-l", self.mount], stderr=subprocess.PIPE)
            super().tearDown()

        def test_a_name_swapped_for_a_named_pipe_never_holds_a_worker(self):
            service = self.start()
            source = self.path("photo.jpg")
            harness.run_tool("convert-im6.q16", "-size", "600x400", "xc:red", "jpeg:" + source)
            jpeg = harness.read_bytes(source)
            document = pdf_bytes(RED, NAMED_LINK, xmp_label(b"named"))
            # (name, what it holds, function): names that are not UTF-8 go through the private
            # folder's link, which cannot be hard here; the others are opened by name.
            cases = [(b"swap\xff.jpg", jpeg, "createThumbnail"), (b"swap.jpg", jpeg, "createThumbnail"),
                     (b"swap.jpg", jpeg, "getMainPacket"), (b"swap\xe9.pdf", document, "createThumbnail"),
                     (b"swap.pdf", document, "createPageThumbnails"), (b"swap\xff.pdf", document, "getMainPacket")]
            for number, (leaf, data, function) in enumerate(cases):
                with self.subTest(name=leaf, function=function):
                    folder = os.fsencode(os.path.join(self.mount, "case%d" % number))
                    os.mkdir(folder)
                    name = os.path.join(folder, leaf)
                    self.swapping(service, name, data, function)
            self.assertEqual(service.call("NCOMM_PING"), (0, {}))

        def swapping(self, service, name, data, function):
            """Asks 200 times for the name while another thread swaps it between the file and
            a named pipe."""
            image, pipe = name + b".image", name + b".pipe"
            with open(image, "wb") as f:
                f.write(data)
            os.mkfifo(pipe)
            os.link(image, name)
            stop = threading.Event()

            def swapper():
                # Each turn puts the other one in the name's place in one step. Every fourth
                # turn leaves the file there for 20 ms, so that a road that opens the name
                # more than once is also answered from the file on a slow build.
                turn = 0
                while not stop.is_set():
                    turn += 1
                    os.link(pipe if turn % 2 else image, name + b".next")
                    os.rename(name + b".next", name)
                    stop.wait(0.02 if turn % 4 == 0 else 0.0002)

            thread = threading.Thread(target=swapper)
            thread.start()
            slowest, answered = 0.0, 0
            try:
                for _ in range(200):
                    start = time.monotonic()
                    conn = harness.ncclient.Connection.unix(service.socket_path, timeout=ANSWER_BOUND + 5)
                    try:
                        arguments = {"filePath": os.fsdecode(name)}
                        if function != "getMainPacket":
                            arguments["sizes"] = [64]
                        status, result = conn.call(function, arguments)
                    finally:
                        conn.close()
                    slowest = max(slowest, time.monotonic() - start)
                    answered += status == 0
                    if status == 0 and "thumbnails" in result and function != "getMainPacket":
                        self.assertRedThumbnail(result["thumbnails"][0])
            finally:
                stop.set()
                thread.join()
            self.assertLess(slowest, ANSWER_BOUND)
            # Both roads were taken: some answered from the file, some refused the pipe.
            self.assertGreater(answered, 0)
            print("swap %r %s: 200 answered, %d from the file, slowest %.3f s" % (name[-12:], function, answered,
                                                                                 slowest), file=sys.stderr)

        def assertRedThumbnail(self, entry):
            assertRed(self, entry)

    return NamesTest, SwapTest


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__], ("--adapter", "--plugin"))


if __name__ == "__main__":
    main()
