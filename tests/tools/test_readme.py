"""The README's examples, run as written against a service this test starts, and its
list of what gets a thumbnail today, checked file kind by file kind.

    KV_SOURCE_DIR=. KV_SERVICE_EXE=build/server/KalvenorLx4 PYTHONPATH=tools \
        python3 -m unittest test_readme
"""
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import ncclient

SOURCE = os.path.abspath(os.environ.get("KV_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
EXE = os.environ.get("KV_SERVICE_EXE", "")
DEADLINE = 60.0


def readme_block(marker):
    """The first ```sh block after the HTML comment that starts with the marker."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"<!-- %s\b.*?-->\s*```sh\n(.*?)```" % re.escape(marker), text, re.S)
    if not found:
        raise AssertionError("README.md has no block marked " + marker)
    return found.group(1)


def tool(*argv):
    return subprocess.run(list(argv), check=True, capture_output=True, text=True).stdout


def size_of(path):
    width, height = tool("identify-im6.q16", "-format", "%w %h", path).split()
    return int(width), int(height)


def fit(size, longest):
    """A thumbnail's size: the longer side becomes longest, the other keeps the ratio."""
    width, height = size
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


class Readme(WithService):
    def run_blocks(self, *markers):
        script = "".join(readme_block(m) for m in markers)
        before = set(os.listdir(self.tmp))
        out = subprocess.run(["bash", "-e", "-c", script], cwd=SOURCE, env=self.env, capture_output=True,
                             text=True, timeout=DEADLINE * 2)
        self.assertEqual(out.returncode, 0, out.stderr)
        made = set(os.listdir(self.tmp)) - before
        self.assertEqual(len(made), 1, made)  # the one mktemp -d of the example
        return os.path.join(self.tmp, made.pop()), out.stdout

    def test_the_thumbnail_example(self):
        folder, stdout = self.run_blocks("thumbnail-example")
        source = size_of(os.path.join(folder, "photo.jpg"))
        thumbs = os.path.join(folder, "thumbs")
        self.assertEqual(sorted(os.listdir(thumbs)), ["thumbnails-0-data.jpg", "thumbnails-1-data.jpg"])
        for name, longest in (("thumbnails-0-data.jpg", 256), ("thumbnails-1-data.jpg", 128)):
            path = os.path.join(thumbs, name)
            self.assertEqual(size_of(path), fit(source, longest))
            tool("djpeg", "-outfile", os.devnull, path)  # a JPEG an independent decoder reads
            self.assertIn(name, stdout)  # the example's own identify saw it

    def test_the_ilbm_example(self):
        # The IFF plug-in is the one the build installs beside the service.
        folder, stdout = self.run_blocks("ilbm-example")
        source = size_of(os.path.join(folder, "logo.ppm"))
        thumbs = os.path.join(folder, "thumbs")
        self.assertEqual(sorted(os.listdir(thumbs)), ["thumbnails-0-data.jpg", "thumbnails-1-data.jpg"])
        for name, longest in (("thumbnails-0-data.jpg", 256), ("thumbnails-1-data.jpg", 128)):
            path = os.path.join(thumbs, name)
            self.assertEqual(size_of(path), fit(source, longest))
            tool("djpeg", "-outfile", os.devnull, path)

    def test_the_xmp_example_after_it(self):
        folder, stdout = self.run_blocks("thumbnail-example", "xmp-example")
        packet = os.path.join(folder, "xmp", "xmp.xml")
        self.assertEqual(tool("exiftool", "-s", "-s", "-s", "-XMP-dc:Title", packet).strip(), "Hello")
        self.assertIn('"Hello"', stdout)  # the property's value shown as text
        self.assertNotIn('"status": 1', stdout)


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
