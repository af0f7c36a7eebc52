"""The README as a newcomer meets it: every shell block it holds, run in the order a
reader meets them, as written, as one shell session beside a service this test starts;
what it says the requests want, asked of that service; and its list of what gets a
thumbnail today, checked file kind by file kind.

    KV_SOURCE_DIR=. KV_SERVICE_EXE=build/server/KalvenorLx4 PYTHONPATH=tools \
        python3 -m unittest test_readme
"""
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import ncclient

SOURCE = os.path.abspath(os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
EXE = os.environ.get("KV_SERVICE_EXE", "")
DEADLINE = 60.0
# Fence languages a reader would take for commands to type.
SHELL_FENCES = {"", "sh", "bash", "shell", "console", "zsh"}


def readme_text():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        return f.read()


def fenced_blocks(text):
    """(language, body) of every fenced block, in the order of the text."""
    return [(m.group(1), m.group(2)) for m in re.finditer(r"^```([\w-]*)\n(.*?)^```\s*$", text, re.S | re.M)]


def indented_lines(text):
    """The lines of indented code blocks: four spaces after a blank line or another such line."""
    lines, previous_blank, in_block = [], True, False
    for line in re.sub(r"^```.*?^```\s*$", "", text, flags=re.S | re.M).splitlines():
        in_block = line.startswith("    ") and (previous_blank or in_block)
        if in_block:
            lines.append(line.strip())
        previous_blank = not line.strip()
    return lines


def tool(*argv):
    return subprocess.run(list(argv), check=True, capture_output=True, text=True).stdout


def size_of(path):
    width, height = tool("identify-im6.q16", "-format", "%w %h", path).split()
    return int(width), int(height)


def fit(size, longest):
    """A thumbnail's size: the longer side becomes longest (never more than it was), the
    other keeps the ratio."""
    width, height = size
    longest = min(longest, max(width, height))
    if width >= height:
        return longest, round(height * longest / width)
    return round(width * longest / height), longest


@unittest.skipUnless(os.access(EXE, os.X_OK), "KV_SERVICE_EXE names no executable")
class WithService(unittest.TestCase):
    """One service for the class, in a runtime folder of its own; TMPDIR points into
    the class's folder, so that the examples' mktemp -d can be found."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kv-readme-")
        cls.runtime = os.path.join(cls.folder, "run")
        cls.tmp = os.path.join(cls.folder, "tmp")
        os.mkdir(cls.runtime, 0o700)
        os.mkdir(cls.tmp)
        cls.env = dict(os.environ, XDG_RUNTIME_DIR=cls.runtime, TMPDIR=cls.tmp)
        cls.env.pop("KOVRA_NCOMM_logdir", None)
        cls.socket_path = os.path.join(cls.runtime, "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)
        cls.service = subprocess.Popen([EXE, "-idleTimeout", "600"], env=cls.env, cwd=cls.folder,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        end = time.monotonic() + DEADLINE
        while not os.path.exists(cls.socket_path):
            if cls.service.poll() is not None or time.monotonic() > end:
                cls.tearDownClass()
                raise AssertionError("the service did not come up")
            time.sleep(0.02)

    @classmethod
    def tearDownClass(cls):
        if cls.service.poll() is None:
            cls.service.kill()
        cls.service.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def connect(self):
        conn = ncclient.Connection.unix(self.socket_path, timeout=DEADLINE)
        self.addCleanup(conn.close)
        return conn


class Readme(WithService):
    def test_every_block_runs_in_order_as_one_session(self):
        text = readme_text()
        blocks = fenced_blocks(text)
        shell = [lang for lang, _ in blocks if lang in SHELL_FENCES and lang != "sh"]
        self.assertEqual(shell, [], "a block of commands that is not marked sh would not be run here")
        # The indented commands are the two that build, and start the service this test
        # stands in for, or run this test.
        self.assertEqual([line.split()[:2] for line in indented_lines(text)], [["make", "run"], ["make", "test"]])
        script = "\n".join(body for lang, body in blocks if lang == "sh")
        self.assertIn("mktemp -d", script)
        out = subprocess.run(["bash", "-e", "-c", script], cwd=SOURCE, env=self.env, capture_output=True, text=True,
                             timeout=DEADLINE * 4)
        self.assertEqual(out.returncode, 0, out.stderr)
        made = os.listdir(self.tmp)
        self.assertEqual(len(made), 1, made)  # one $dir for the whole session
        folder = os.path.join(self.tmp, made[0])

        # The first thumbnail and the ILBM one.
        for source, thumbs in (("photo.jpg", "thumbs"), ("logo.ppm", "ilbm")):
            with self.subTest(thumbs):
                size = size_of(os.path.join(folder, source))
                names = ["thumbnails-0-data.jpg", "thumbnails-1-data.jpg"]
                self.assertEqual(sorted(os.listdir(os.path.join(folder, thumbs))), names)
                for name, longest in zip(names, (256, 128)):
                    path = os.path.join(folder, thumbs, name)
                    self.assertEqual(size_of(path), fit(size, longest))
                    tool("djpeg", "-outfile", os.devnull, path)  # a JPEG an independent decoder reads
                    self.assertIn(path, out.stdout)  # the example's own identify saw it

        # The XMP of the photo from the first block.
        packet = os.path.join(folder, "xmp", "xmp.xml")
        self.assertEqual(tool("exiftool", "-s", "-s", "-s", "-XMP-dc:Title", packet).strip(), "Hello")
        self.assertIn('"Hello"', out.stdout)  # the property's value shown as text
        replies = [json.loads(line) for line in out.stdout.splitlines() if line.startswith('{"status"')]
        self.assertGreaterEqual(len(replies), 5)
        self.assertEqual([reply["status"] for reply in replies], [0] * len(replies))


class WhatRequestsWant(WithService):
    """What the README says a newcomer would otherwise take for a fault, asked of the
    service; expected sizes come from the photo's own size and the fitting rule."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.photo = os.path.join(cls.folder, "photo.jpg")
        tool("convert-im6.q16", "logo:", cls.photo)
        cls.photo_size = size_of(cls.photo)

    def sizes_of(self, result):
        return [(t["width"], t["height"]) for t in result["thumbnails"]]

    def test_sizes_are_taken_in_order_and_never_enlarge(self):
        conn = self.connect()
        longest = max(self.photo_size)
        for sizes in ([256, 128], [64, 256], [longest * 2], [longest * 2, 100]):
            with self.subTest(sizes=sizes):
                status, result = conn.call("createThumbnail", {"filePath": self.photo, "sizes": sizes})
                self.assertEqual(status, 0, result)
                expected, current = [], self.photo_size
                for size in sizes:
                    current = fit(current, size)
                    expected.append(current)
                self.assertEqual(self.sizes_of(result), expected)

    def test_one_xmp_size_is_an_index_error(self):
        photo = os.path.join(self.folder, "titled.jpg")
        shutil.copy(self.photo, photo)
        tool("exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Hello", photo)
        conn = self.connect()
        status, result = conn.call("getMainPacket", {"filePath": photo, "sizes": [256]})
        self.assertEqual((status, result.get("errReason")), (1, "an index out of range"), result)
        status, result = conn.call("getMainPacket", {"filePath": photo, "sizes": [256, 64]})
        self.assertEqual(status, 0, result)

    def test_link_lists_go_in_pairs(self):
        document = os.path.join(self.folder, "links.pdf")
        tool("qpdf", "--empty", document)
        with open(document, "rb") as f:
            before = f.read()
        conn = self.connect()
        status, result = conn.call("updateRefs", {"filePath": document, "oldLinks": [b"a", b"b"], "newLinks": [b"c"]})
        self.assertEqual((status, result.get("errReason")), (1, "an index out of range"), result)
        with open(document, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_pdf_faults_answer_vara_error(self):
        not_pdf = os.path.join(self.folder, "not.pdf")
        with open(not_pdf, "wb") as f:
            f.write(b"not a document\n")
        conn = self.connect()
        for function, path in (("createPageThumbnails", self.photo), ("createPageThumbnails", not_pdf),
                               ("createThumbnail", not_pdf)):
            with self.subTest(function=function, path=path):
                status, result = conn.call(function, {"filePath": path, "sizes": [64]})
                self.assertEqual((status, result.get("errReason")), (1, "VARaError"), result)

    def test_ncclient_sends_a_relative_path_from_where_it_is_run(self):
        client = os.path.join(SOURCE, "tools", "ncclient.py")
        out = subprocess.run([sys.executable, client, "call", "createThumbnail", "filePath=photo.jpg", "sizes:=[64]"], cwd=self.folder,
                             env=self.env, capture_output=True, text=True, timeout=DEADLINE)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        # Sent as it stands, the name would be looked up in the service's own folder.
        status, result = self.connect().call("createThumbnail", {"filePath": "photo.jpg", "sizes": [64]})
        self.assertEqual((status, result.get("errReason")), (1, "kVantorIO_NoThumb"), result)


class ThumbnailKinds(WithService):
    """What the README's list says about JPEG kinds, file by file. Lossless and
    hierarchical files are baseline files with the frame marker changed: the decoder
    refuses them by that marker alone."""

    def make(self, name, *convert_args):
        path = os.path.join(self.folder, name)
        tool("convert-im6.q16", "-size", "96x64", "gradient:red-blue", *convert_args, path)
        return path

    def with_frame_marker(self, name, marker):
        with open(self.make("base-" + name), "rb") as f:
            raw = f.read()
        at = raw.index(b"\xff\xc0")
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(raw[:at + 1] + bytes([marker]) + raw[at + 2:])
        return path

    def cjpeg(self, name, *args):
        base = self.make("base-" + name)
        path = os.path.join(self.folder, name)
        pixels = subprocess.run(["djpeg", base], check=True, capture_output=True).stdout
        with open(path, "wb") as f:
            f.write(subprocess.run(["cjpeg"] + list(args), input=pixels, check=True, capture_output=True).stdout)
        return path

    def test_the_listed_kinds(self):
        cases = [
            ("baseline", lambda: self.make("baseline.jpg"), True),
            ("progressive", lambda: self.make("progressive.jpg", "-interlace", "JPEG"), True),
            ("gray", lambda: self.make("gray.jpg", "-colorspace", "Gray"), True),
            ("cmyk", lambda: self.make("cmyk.jpg", "-colorspace", "CMYK"), True),
            ("4:4:4", lambda: self.make("s444.jpg", "-sampling-factor", "1x1"), True),
            ("extended sequential", lambda: self.with_frame_marker("sof1.jpg", 0xC1), True),
            ("upper-case extension", lambda: self.make("upper.JPEG"), True),
            ("arithmetic", lambda: self.cjpeg("arith.jpg", "-arithmetic"), False),
            ("lossless", lambda: self.with_frame_marker("sof3.jpg", 0xC3), False),
            ("hierarchical", lambda: self.with_frame_marker("sof5.jpg", 0xC5), False),
            ("png", lambda: self.make("a.png"), True),
            ("tiff", lambda: self.make("a.tif"), False),
        ]
        conn = ncclient.Connection.unix(self.socket_path, timeout=DEADLINE)
        self.addCleanup(conn.close)
        for kind, make, thumbnail in cases:
            with self.subTest(kind=kind):
                status, result = conn.call("createThumbnail", {"filePath": make(), "sizes": [48]})
                if thumbnail:
                    self.assertEqual(status, 0, result)
                    self.assertEqual((result["thumbnails"][0]["width"], result["thumbnails"][0]["height"]),
                                     fit((96, 64), 48))
                else:
                    self.assertEqual((status, result.get("errReason")), (1, "kVantorIO_NoThumb"), result)


if __name__ == "__main__":
    unittest.main()
