#!/usr/bin/env python3
"""The swatch-book plug-in against books and previews written here from tables of cases.
The expected groups, swatches, packet fields and pixels are the tables' own values and
formulas; xmllint judges the packet's XML and djpeg decodes its pages.

    swatchbook_test.py --probe build/.../swatch_probe --plugin build/.../Swatchfolio.so
"""

import base64
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

PROBE = None
PLUGIN = None

CANNOT_READ = -30501
HOST_LACKS = -30900

# ---- swatch-exchange books ----------------------------------------------------------


def f32(v):
    return struct.unpack(">f", struct.pack(">f", v))[0]


def name(text):
    """A name: a count of UTF-16 units with the terminating zero, then the units. A list
    gives the units themselves (lone surrogates included)."""
    units_ = (list(text) if isinstance(text, list) else units(text)) + [0]
    return struct.pack(">H", len(units_)) + b"".join(struct.pack(">H", u) for u in units_)


def block(kind, body, length=None):
    return struct.pack(">HI", kind, len(body) if length is None else length) + body


def color(label, model, comps, ctype=0, tint=None):
    body = name(label) + model + b"".join(struct.pack(">f", c) for c in comps) + struct.pack(">H", ctype)
    if tint is None:
        return block(1, body)
    return block(2, struct.pack(">f", tint) + body)


def group(label):
    return block(0xC001, name(label))


def end():
    return block(0xC002, b"")


def book(blocks, version=0x00010000, count=None, tail=b""):
    return b"CSEF" + struct.pack(">II", version, len(blocks) if count is None else count) + b"".join(blocks) + tail


def rgb(label, r, g, b, ctype=0, tint=None):
    return color(label, b"RGB ", [r, g, b], ctype, tint)


def units(text):
    return list(struct.unpack(">" + "H" * (len(text.encode("utf-16-be")) // 2), text.encode("utf-16-be")))


def sw(label, comps, color_type=4, kind=2, tint=0.0):
    """An expected swatch: name, swatch type, colour type, tint, components."""
    return (label if isinstance(label, list) else units(label), kind, color_type, f32(tint), [f32(c) for c in comps])


RED = [1.0, 0.0, 0.0]
# Case: label, file bytes, reader result, structurally valid, expected groups
# [(name units, flags, [swatches])].
MODEL_CASES = [
    ("default group", book([rgb("Red", *RED)]), 0, True, [([], 1, [sw("Red", RED)])]),
    ("two groups without end", book([group("A"), rgb("a", *RED), group("B"), rgb("b", 0, 1, 0), end(),
                                     rgb("after end", 0, 0, 1)]), 0, True,
     [(units("A"), 0, [sw("a", RED)]), (units("B"), 0, [sw("b", [0, 1, 0]), sw("after end", [0, 0, 1])])]),
    ("tint", book([color("t", b"RGB ", [0.5, 0.25, 1.0], 0, 0.25)]), 0, True,
     [([], 1, [sw("t", [0.5, 0.25, 1.0], tint=0.25)])]),
    ("unknown model and block", book([color("x", b"HSB ", [1, 2, 3]), block(0x1234, b"\x01\x02\x03"),
                                      rgb("ok", *RED)]), 0, True, [([], 1, [sw("ok", RED)])]),
    ("10000 blocks", book([end()] * 10000), 0, True, []),
    ("10001 blocks", book([end()] * 10001), 6, False, []),
    ("version 1.5", book([rgb("v", *RED)], version=0x00010005), 0, True, [([], 1, [sw("v", RED)])]),
    ("version 2.0", book([rgb("v", *RED)], version=0x00020000), 4, False, []),
    ("header under 12 bytes", b"CSEF\x00\x01\x00\x00\x00\x00", 5, False, []),
    ("not a book", b"RIFF" + bytes(20), 3, False, []),
    ("name count beyond data", book([block(0xC001, struct.pack(">H", 200) + b"\x00A")]), 5, True, []),
    ("body length beyond data", book([block(0xC002, b"", length=50)]), 5, False, []),
    ("body length wrapping 32 bits", book([block(0xC002, b"", length=0xFFFFFFFA), rgb("r", *RED)]), 5, False, []),
    ("localised names", book([group("$$$/Groups/G=Warm"), rgb("$$$/k=Text", *RED), rgb("$$$/nokey", *RED),
                              color("", b"RGB ", RED)]), 0, True,
     [(units("Warm"), 0, [sw("Text", RED), sw("$$$/nokey", RED), sw("", RED)])]),
    # The dollar test must stop at the counted units: one or two units at the very end.
    ("count 1 at the end", book([block(0xC001, struct.pack(">HH", 1, 0x24))]), 0, True, [(units("$"), 0, [])]),
    ("count 2 at the end", book([block(0xC001, struct.pack(">HHH", 2, 0x24, 0x24))]), 0, True,
     [(units("$$"), 0, [])]),
    ("lab clamped", book([color("lab", b"LAB ", [0.5, 200, -300])]), 0, True,
     [([], 1, [sw("lab", [50, 128, -128], color_type=3)])]),
    ("component 0.1", book([color("g", b"Gray", [0.1]), color("c", b"CMYK", [0.1, 2, -1, 0.5])]), 0, True,
     [([], 1, [sw("g", [0.1], color_type=2), sw("c", [0.1, 1, 0, 0.5], color_type=5)])]),
    ("colour types", book([rgb("spot", *RED, ctype=1), rgb("global", *RED, ctype=2), rgb("process", *RED, ctype=0)]),
     0, True, [([], 1, [sw("spot", RED, kind=1), sw("global", RED, kind=3), sw("process", RED, kind=2)])]),
    ("lone surrogate", book([group([0x41, 0xD800, 0x42]), rgb([0xDC00], *RED)]), 0, True,
     [([0x41, 0xD800, 0x42], 0, [sw([0xDC00], RED)])]),
    ("cut colour entry", book([block(1, name("cut") + b"RGB " + struct.pack(">f", 1.0))]), 5, True,
     [([], 1, [sw("cut", [], color_type=0)])]),
]


def probe(*args):
    out = subprocess.run([PROBE] + [str(a) for a in args], check=True, capture_output=True, timeout=120)
    return out.stdout.decode()


class Workspace(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="swatch")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class ReaderTest(Workspace):
    def test_model_matches_the_table(self):
        for label, data, result, valid, groups in MODEL_CASES:
            with self.subTest(label):
                path = self.write("book.cse", data)
                model = json.loads(probe("model", path))
                self.assertEqual(model["result"], result)
                self.assertEqual(model["valid"], valid)
                if result not in (0, 5):
                    continue
                got = [(g["name"], g["flags"], [(s["name"], s["type"], s["colorType"], s["tint"], s["components"])
                                                 for s in g["swatches"]]) for g in model["groups"]]
                if result == 5:
                    self.assertEqual(got, groups[:len(got)])
                    continue
                self.assertEqual(got, groups)

    def test_filter_selector(self):
        for label, data, result, valid, groups in MODEL_CASES:
            with self.subTest(label):
                path = self.write("book.cse", data)
                self.assertEqual(int(probe("filter", PLUGIN, path, "CSEF")), 0 if valid else CANNOT_READ)
                # Unknown to the host: a good book is a book; anything else is accepted for
                # the preview road.
                self.assertEqual(int(probe("filter", PLUGIN, path, "0")), 0)

    def test_incomplete_host_is_refused_and_the_suite_still_added(self):
        self.assertEqual(probe("hostcheck", PLUGIN).split(), [str(HOST_LACKS), "1"])


# ---- the packet ----------------------------------------------------------------------

RDF = "{http://www.w3.org/1999/02/22-rdf-syntax-ns#}"
NS = {"xmp": "http://ns.adobe.com/xap/1.0/", "xmpTPg": "http://ns.adobe.com/xap/1.0/t/pg/",
      "xmpG": "http://ns.adobe.com/xap/1.0/g/", "xmpGImg": "http://ns.adobe.com/xap/1.0/g/img/"}


def local(tag):
    for prefix, uri in NS.items():
        if tag.startswith("{" + uri + "}"):
            return prefix + ":" + tag[len(uri) + 2:]
    return tag


def value(node):
    """An RDF property node as Python: arrays as lists, structures as dicts, text as str."""
    for seq in node:
        if seq.tag in (RDF + "Seq", RDF + "Bag", RDF + "Alt"):
            return [value(li) for li in seq]
    if node.get(RDF + "parseType") == "Resource":
        return fields(node)
    for child in node:
        if child.tag == RDF + "Description":
            return fields(child)
    if any(k.startswith("{") and not k.startswith(RDF) for k in node.attrib):
        return fields(node)
    return node.text or ""


def fields(node):
    out = {local(k): v for k, v in node.attrib.items() if not k.startswith(RDF)}
    for child in node:
        out[local(child.tag)] = value(child)
    return out


def packet_fields(packet):
    root = ElementTree.fromstring(packet)
    out = {}
    for desc in root.iter(RDF + "Description"):
        if desc.find("..") is not None:
            pass
        out.update(fields(desc))
    return out


def decode_page(item, workdir):
    jpeg = base64.b64decode(item["xmpGImg:image"])
    path = os.path.join(workdir, "page.jpg")
    with open(path, "wb") as f:
        f.write(jpeg)
    ppm = subprocess.run(["djpeg", "-pnm", path], check=True, capture_output=True).stdout
    parts = ppm.split(maxsplit=4)
    assert parts[0] == b"P6", parts[0]
    width, height = int(parts[1]), int(parts[2])
    data = parts[4]
    return width, height, lambda x, y: tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3])


def tinted_rgb(comps, tint):
    out = []
    for c in comps:
        v = math.trunc(f32(c) * 255)
        out.append(math.trunc((v - 255) * (1 - f32(tint)) + 255))
    return tuple(out)


def srgb_byte(linear):
    return round((12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055) * 255)


def lab_to_srgb(L, a, b):
    """CIE Lab (D50) to 8-bit sRGB: Lab to XYZ, Bradford D50 to D65, the sRGB matrix and curve."""
    eps, kappa = 216 / 24389, 24389 / 27
    fy = (L + 16) / 116
    fx, fz = fy + a / 500, fy - b / 200
    inv = lambda t: t ** 3 if t ** 3 > eps else (116 * t - 16) / kappa
    x, y, z = 0.96422 * inv(fx), (((L + 16) / 116) ** 3 if L > kappa * eps else L / kappa), 0.82521 * inv(fz)
    m = [[0.9555766, -0.0230393, 0.0631636], [-0.0282895, 1.0099416, 0.0210077], [0.0122982, -0.0204830, 1.3299098]]
    X, Y, Z = (sum(m[i][j] * v for j, v in enumerate((x, y, z))) for i in range(3))
    lin = (3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z, -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
           0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z)
    enc = lambda c: 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return tuple(max(0, min(255, round(enc(max(0.0, min(1.0, c))) * 255))) for c in lin)


FIVE = [(0.1 * k, 0.5, 1 - 0.2 * k) for k in range(5)]
PACKET_BOOK = book(
    [group("Five"), *[rgb("c%d" % k, *c) for k, c in enumerate(FIVE)],
     group("Twelve"), *[rgb("t%d" % k, 0.0, 0.08 * k, 0.5) for k in range(12)],
     group("Kinds"), color("lab", b"LAB ", [0.5, -12.7, 40.0], 0, 0.1), color("grey", b"Gray", [0.5]),
     color("cmyk", b"CMYK", [0.1, 0.2, 0.3, 0.4], 1, 0.25), rgb("global", 0.2, 0.4, 0.6, 2, 0.5),
     color("xyz", b"XYZ ", [0.1, 0.2, 0.3])])


class PacketTest(Workspace):
    def packet(self, data, type_code="CSEF"):
        path = self.write("book.cse", data)
        out = os.path.join(self.dir, "packet.xml")
        self.assertEqual(int(probe("xmp", PLUGIN, path, type_code, out)), 0)
        with open(out, "rb") as f:
            packet = f.read()
        subprocess.run(["xmllint", "--noout", out], check=True)
        return packet_fields(packet)

    def test_groups_and_colorants(self):
        xmp = self.packet(PACKET_BOOK)
        groups = xmp["xmpTPg:SwatchGroups"]
        self.assertEqual([(g["xmpG:groupName"], g["xmpG:groupType"]) for g in groups],
                         [("Five", "1"), ("Twelve", "1"), ("Kinds", "1")])
        first = groups[0]["xmpG:Colorants"][1]
        self.assertEqual((first["xmpG:swatchName"], first["xmpG:mode"], first["xmpG:type"]), ("c1", "RGB", "PROCESS"))
        self.assertEqual((int(first["xmpG:red"]), int(first["xmpG:green"]), int(first["xmpG:blue"])),
                         (math.trunc(f32(0.1) * 255), math.trunc(f32(0.5) * 255), math.trunc(f32(0.8) * 255)))
        self.assertNotIn("xmpG:tint", first)
        kinds = {c["xmpG:swatchName"]: c for c in groups[2]["xmpG:Colorants"]}
        self.assertNotIn("xyz", kinds)
        lab = kinds["lab"]
        self.assertEqual((lab["xmpG:mode"], int(lab["xmpG:A"]), int(lab["xmpG:B"])), ("LAB", -12, 40))
        self.assertAlmostEqual(float(lab["xmpG:L"]), 50.0, places=4)
        self.assertAlmostEqual(float(lab["xmpG:tint"]), (1 - f32(0.1)) * 100, places=4)
        self.assertEqual((kinds["grey"]["xmpG:mode"], int(kinds["grey"]["xmpG:gray"])),
                         ("GRAY", math.trunc(f32(0.5) * 255)))
        cmyk = kinds["cmyk"]
        self.assertEqual((cmyk["xmpG:mode"], cmyk["xmpG:type"]), ("CMYK", "SPOT"))
        self.assertAlmostEqual(float(cmyk["xmpG:tint"]), 75.0, places=4)
        for field, v in zip(("cyan", "magenta", "yellow", "black"), (0.1, 0.2, 0.3, 0.4)):
            self.assertAlmostEqual(float(cmyk["xmpG:" + field]), f32(v) * 100, places=3)
        self.assertEqual(kinds["global"]["xmpG:type"], "PROCESS")
        self.assertNotIn("xmpG:tint", kinds["global"])  # swatch type 3 writes no tint

    def test_pages(self):
        xmp = self.packet(PACKET_BOOK)
        pages = xmp["xmp:PageInfo"]
        self.assertEqual(len(pages), 1)
        page = pages[0]
        self.assertEqual((page["xmpTPg:PageNumber"], page["xmpGImg:format"]), ("1", "JPEG"))
        width, height, px = decode_page(page, self.dir)
        # Five cells from 0; the next group at 158 fills its row with four and wraps to
        # 34; the third group goes on at 217 + 34 = 251, then wraps to 68: 99 rows in all.
        self.assertEqual((width, height), (283, 99))
        self.assertEqual((int(page["xmpGImg:width"]), int(page["xmpGImg:height"])), (283, 99))
        for k, c in enumerate(FIVE):
            x = 31 * k
            self.assertTrue(self.frame(px, x, 0), k)
            self.assertClose(px(x + 15, 15), tinted_rgb(c, 0.0), 6)
        for k in range(12):
            x, y = (158 + 31 * k, 0) if k < 4 else (31 * (k - 4), 34)
            self.assertTrue(self.frame(px, x, y), (k, x, y))
            self.assertClose(px(x + 15, y + 15), tinted_rgb((0.0, 0.08 * k, 0.5), 0.0), 6)
        for x, y in ((251, 34), (0, 68), (31, 68), (62, 68)):
            self.assertTrue(self.frame(px, x, y), (x, y))
        self.assertClose(px(251 + 15, 34 + 15), tuple(math.trunc(v * (1 - f32(0.1))) for v in lab_to_srgb(50, -12.7, 40)), 8)
        self.assertClose(px(0 + 15, 68 + 15), (srgb_byte(0.5 ** 2.2),) * 3, 6)  # grey of gamma 2.2
        # Device CMYK: the complement of each ink times that of black, tinted towards black.
        cmyk = [(1 - f32(c)) * (1 - f32(0.4)) * 255 * 0.75 for c in (0.1, 0.2, 0.3)]
        self.assertClose(px(31 + 15, 68 + 15), tuple(math.trunc(v) for v in cmyk), 6)
        self.assertClose(px(62 + 15, 68 + 15), tinted_rgb((0.2, 0.4, 0.6), 0.5), 6)
        self.assertGreater(min(px(100, 80)), 240)  # no cell for the XYZ swatch

    @staticmethod
    def frame(px, x, y):
        """The cell at x, y has a black frame: its edges' middles and a corner are dark."""
        return all(max(px(a, b)) < 48 for a, b in ((x, y + 15), (x + 15, y), (x + 30, y + 15), (x + 15, y + 30)))

    def test_nine_to_a_row(self):
        for label, blocks, second_row in (("from the file", [group("Ten")], 34), ("default", [], 31)):
            with self.subTest(label):
                xmp = self.packet(book(blocks + [rgb("s%d" % k, 0.5, 0.5, 0.5) for k in range(10)]))
                width, height, px = decode_page(xmp["xmp:PageInfo"][0], self.dir)
                self.assertEqual((width, height), (283, second_row + 31))
                self.assertTrue(self.frame(px, 248, 0))
                self.assertTrue(self.frame(px, 0, second_row))
                self.assertGreater(min(px(31 + 15, second_row + 15)), 240)


    def assertClose(self, got, want, tolerance):
        self.assertTrue(all(abs(g - w) <= tolerance for g, w in zip(got, want)), (got, want))

    def test_cells_of_other_models(self):
        data = book([group("K"), color("lab", b"LAB ", [0.6, 30.0, -20.0]), rgb("tinted", 0.2, 0.4, 0.6, 0, 0.5),
                     color("lab2", b"LAB ", [0.4, -30.0, 25.0], 0, 0.5)])
        xmp = self.packet(data)
        width, height, px = decode_page(xmp["xmp:PageInfo"][0], self.dir)
        self.assertEqual((width, height), (31 * 3, 31))
        self.assertClose(px(15, 15), lab_to_srgb(60, 30, -20), 8)
        self.assertClose(px(46, 15), tinted_rgb((0.2, 0.4, 0.6), 0.5), 6)
        # A Lab tint darkens towards black.
        self.assertClose(px(77, 15), tuple(math.trunc(v * 0.5) for v in lab_to_srgb(40, -30, 25)), 8)

    def test_default_group_rows_and_page_breaks(self):
        swatches = 9 * 10  # ten rows of nine: 283 holds nine rows of 31
        xmp = self.packet(book([rgb("s%d" % k, 0.5, 0.5, 0.5) for k in range(swatches)]))
        self.assertEqual(xmp["xmpTPg:SwatchGroups"][0]["xmpG:groupName"], "Default Swatch Group")
        self.assertEqual(xmp["xmpTPg:SwatchGroups"][0]["xmpG:groupType"], "0")
        pages = xmp["xmp:PageInfo"]
        self.assertEqual([p["xmpTPg:PageNumber"] for p in pages], ["1", "2"])
        width, height, px = decode_page(pages[0], self.dir)
        self.assertEqual((width, height), (283, 283))
        self.assertLess(max(px(15, 31)), 48)  # the second row starts at 31 in the default group
        width, height, px = decode_page(pages[1], self.dir)
        self.assertEqual((width, height, pages[1]["xmpGImg:width"], pages[1]["xmpGImg:height"]),
                         (279, 31, "279", "31"))

    def test_empty_book_has_one_white_page(self):
        xmp = self.packet(book([group("empty")]))
        self.assertNotIn("xmpTPg:SwatchGroups", xmp)
        pages = xmp["xmp:PageInfo"]
        self.assertEqual(len(pages), 1)
        width, height, px = decode_page(pages[0], self.dir)
        self.assertEqual((width, height), (31, 31))
        self.assertGreater(min(min(px(x, y)) for x in range(31) for y in range(31)), 250)

    def test_names_xml_cannot_carry(self):
        xmp = self.packet(book([group([0x41, 0xD800, 0x42, 0x1]), rgb([0xDC00, 0x43], *RED)]))
        group0 = xmp["xmpTPg:SwatchGroups"][0]
        self.assertEqual(group0["xmpG:groupName"], "A\ufffdB\ufffd")
        self.assertEqual(group0["xmpG:Colorants"][0]["xmpG:swatchName"], "\ufffdC")

    def test_no_packet_on_failure(self):
        cases = [("tint that is no number", book([color("n", b"RGB ", RED, 0, float("nan"))]), None, CANNOT_READ),
                 ("no handle from the host", PACKET_BOOK, "nohandle", -108)]
        for label, data, option, want in cases:
            with self.subTest(label):
                path = self.write("book.cse", data)
                out = os.path.join(self.dir, "packet.xml")
                args = ["xmp", PLUGIN, path, "CSEF", out] + ([option] if option else [])
                self.assertEqual(int(probe(*args)), want)
                self.assertEqual(os.path.getsize(out), 0)

    def test_book_found_by_content_and_part_read(self):
        xmp = self.packet(book([group("G"), rgb("a", *RED)]), type_code="0")
        self.assertEqual(xmp["xmpTPg:SwatchGroups"][0]["xmpG:Colorants"][0]["xmpG:swatchName"], "a")
        # A book cut short is written as far as it was read.
        xmp = self.packet(book([group("G"), rgb("b", *RED)], count=5))
        self.assertEqual(xmp["xmpTPg:SwatchGroups"][0]["xmpG:Colorants"][0]["xmpG:swatchName"], "b")
        # Unknown to the host and not a well-formed book: the preview road, which has no packet.
        path = self.write("cut.cse", book([group("G")], count=5))
        self.assertEqual(int(probe("xmp", PLUGIN, path, "0", os.path.join(self.dir, "none.xml"))), 0)
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "none.xml")), 0)


# ---- illustration previews -----------------------------------------------------------


def hex_lines(data, per_line=64, prefix="%"):
    text = data.hex()
    return "".join(prefix + text[i:i + per_line] + "\n" for i in range(0, len(text), per_line))


def preview_doc(width, height, depth, payload, lead=0, rle=False, prefix="%", begin="%%BeginData: ", tail=300):
    section = "%%KX7_Thumbnail: {} {} {}\n{}{} Hex Bytes\n".format(width, height, depth, begin, len(payload) * 2)
    body = (b"RLE" if rle else b"") + payload
    section += hex_lines(body, prefix=prefix) + "%%EndData\n"
    head = "%!PS-Adobe-3.0\n" + "%" * max(0, lead - 15) + "\n" if lead else ""
    return (head + section + "%" * tail + "\n").encode()


def pattern(n):
    return bytes((k * 7 + 3) % 256 for k in range(n))


class PreviewTest(Workspace):
    def read(self, data, *options):
        path = self.write("art.kx", data)
        out = os.path.join(self.dir, "pixels")
        result, width, height = (int(v) for v in probe("preview", PLUGIN, path, out, *options).split())
        with open(out, "rb") as f:
            return result, width, height, f.read()

    def test_marker_positions(self):
        pixels = pattern(4 * 3 * 3)
        cases = [("start", 0, True), ("middle", 1000, True), ("across a window", 150, True),
                 ("across a later window", 156 * 3 + 95, True)]
        for label, lead, found in cases:
            with self.subTest(label):
                data = preview_doc(4, 3, 24, pixels, lead=lead)
                result, width, height, got = self.read(data)
                self.assertEqual((result, width, height), (0, 4, 3))
                self.assertEqual(got, pixels)

    def test_reading_not_allowed(self):
        self.assertEqual(self.read(preview_doc(4, 3, 24, pattern(36)), "noread")[0], CANNOT_READ)

    def test_preview_of_a_book_is_not_read(self):
        # Selectors 2 and 3 do nothing for a swatch book: no image is described.
        self.assertEqual(self.read(PACKET_BOOK)[:3], (0, 0, 0))

    def test_marker_in_the_last_partial_window_is_not_found(self):
        pixels = pattern(2 * 2 * 3)
        data = preview_doc(2, 2, 24, pixels, lead=400, tail=0)
        self.assertLess(len(data), 256 + 156 * 2)
        self.assertEqual(self.read(data)[0], CANNOT_READ)

    def test_palette_preview(self):
        palette = bytes((k * 3 + j * 85) % 256 for k in range(256) for j in range(3))
        indexes = pattern(128 * 78)
        result, width, height, got = self.read(preview_doc(128, 78, 8, palette + indexes))
        self.assertEqual((result, width, height, len(got)), (0, 128, 78, 29952))
        self.assertEqual(got, b"".join(palette[i * 3:i * 3 + 3] for i in indexes))

    def test_run_lengths(self):
        # FD 05 20: five bytes 0x20; FD FD: one 0xFD.
        payload = bytes([0x01, 0xFD, 0x05, 0x20, 0xFD, 0xFD, 0x02, 0x03])
        result, width, height, got = self.read(preview_doc(3, 1, 24, payload, rle=True, prefix=""))
        self.assertEqual(result, 0)
        self.assertEqual(got, bytes([0x01, 0x20, 0x20, 0x20, 0x20, 0x20, 0xFD, 0x02, 0x03]))

    def test_data_start_with_the_count_against_the_colon(self):
        # "%%BeginData:72" carries the byte count itself: the data comment's two words
        # follow, then the data, whatever its lines start with.
        palette = bytes((k * 5 + j * 70) % 256 for k in range(256) for j in range(3))
        indexes = pattern(6 * 4)
        rgb = pattern(6 * 4 * 3)
        cases = [("rgb", 24, rgb, False, rgb),
                 ("palette", 8, palette + indexes, False, b"".join(palette[i * 3:i * 3 + 3] for i in indexes)),
                 ("runs", 24, bytes([0xFD, 72, 0x5A]), True, b"\x5a" * 72)]
        for label, depth, payload, rle, want in cases:
            for prefix in ("%", ""):
                for begin in ("%%BeginData: ", "%%BeginData:"):
                    with self.subTest(label, prefix=prefix, begin=begin):
                        doc = preview_doc(6, 4, depth, payload, rle=rle, prefix=prefix, begin=begin)
                        self.assertEqual(self.read(doc), (0, 6, 4, want))

    def test_host_gets_three_channels_and_no_alpha(self):
        # No transparency plane in the record: the editor host keeps red, green and blue
        # and adds no alpha.
        palette = bytes((k * 3 + j * 85) % 256 for k in range(256) for j in range(3))
        indexes = pattern(5 * 3)
        cases = [("rgb", 24, pattern(5 * 3 * 3), pattern(5 * 3 * 3)),
                 ("palette", 8, palette + indexes, b"".join(palette[i * 3:i * 3 + 3] for i in indexes))]
        for label, depth, payload, want in cases:
            with self.subTest(label):
                path = self.write("art.kx", preview_doc(5, 3, depth, payload))
                out = os.path.join(self.dir, "host-pixels")
                fields = [int(v) for v in probe("hostpreview", PLUGIN, path, out).split()]
                self.assertEqual(fields, [0, 3, -1, 0])  # result, channels, transparency plane, matting
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), want)

    def test_refused_previews(self):
        cases = [("width 0", preview_doc(0, 4, 24, pattern(12))),
                 ("negative height", preview_doc(4, -1, 24, pattern(12))),
                 ("beyond the buffer", preview_doc(129, 128, 24, pattern(129 * 128 * 3))),
                 ("number beyond 32 bits", preview_doc(4294967297, 1, 24, pattern(12))),
                 ("no data start", preview_doc(2, 2, 24, pattern(12), begin="%%Begin ")),
                 ("data start without its colon", preview_doc(2, 2, 24, pattern(12), begin="%%BeginData")),
                 ("truncated data", preview_doc(4, 4, 24, pattern(10), tail=300)),
                 ("no marker", b"%!PS\n" + b"%" * 2000),
                 ("last run past the end", preview_doc(1, 1, 24, bytes([0xFD, 0xFC, 0x41]), rle=True))]
        for label, data in cases:
            with self.subTest(label):
                result = self.read(data)[0]
                if label == "last run past the end":
                    # The run is cut to the three bytes that fit.
                    self.assertEqual(self.read(data)[3], b"AAA")
                    continue
                self.assertEqual(result, CANNOT_READ)


def wrapping_sides_doc():
    """2,185 bytes whose sides, 0x7FFF0064 each, make width x height x 3 wrap 64 bits to a
    negative number; a 16-bit field would hold each as 100. Runs of 252 bytes fill more
    than the 49,152-byte buffer."""
    side = 0x7FFF0064
    head = "%!PS-Adobe-3.0\n%%KX7_Thumbnail: {0} {0} 24\n%%BeginData: 4096 Hex Bytes\n".format(side)
    text = head + "%" + (b"RLE" + bytes([0xFD, 0xFC, 0x41]) * 200).hex() + "\n"
    tail = "%%EndData\n"
    text += "%" * (2185 - len(text) - len(tail) - 1) + "\n" + tail
    return text.encode()


class PreviewSizeTest(Workspace):
    """Sides that overflow the size check or the host's signed 16-bit rows and columns are
    refused by read start, which describes nothing; those that fit are described as they are."""

    def start(self, data):
        path = self.write("art.kx", data)
        return tuple(int(v) for v in probe("preview", PLUGIN, path, os.path.join(self.dir, "px"), "start").split())

    def test_read_start_refuses_what_does_not_fit(self):
        w = 0x7FFF0064
        assert (w * w * 3) % 2 ** 64 >= 2 ** 63  # the product wraps to a negative 64-bit number
        cases = [("wrapping sides", wrapping_sides_doc(), (CANNOT_READ, 0, 0)),
                 ("largest sides", preview_doc(2147483647, 2147483647, 24, pattern(12)), (CANNOT_READ, 0, 0)),
                 ("65,546 rows", preview_doc(10, 65546, 24, pattern(12)), (CANNOT_READ, 0, 0)),
                 ("65,546 columns", preview_doc(65546, 10, 24, pattern(12)), (CANNOT_READ, 0, 0)),
                 ("32,768 rows", preview_doc(1, 32768, 24, pattern(12)), (CANNOT_READ, 0, 0)),
                 ("32,768 columns", preview_doc(32768, 1, 24, pattern(12)), (CANNOT_READ, 0, 0)),
                 ("32,767 columns", preview_doc(32767, 1, 24, pattern(12)), (0, 32767, 1)),
                 ("32,767 rows", preview_doc(1, 32767, 24, pattern(12)), (0, 1, 32767)),
                 ("128 x 128", preview_doc(128, 128, 24, pattern(12)), (0, 128, 128))]
        self.assertEqual(len(cases[0][1]), 2185)
        for label, data, want in cases:
            with self.subTest(label):
                self.assertEqual(self.start(data), want)

    def test_the_file_with_wrapping_sides_is_refused_on_every_road(self):
        data = wrapping_sides_doc()
        # Start and continue by hand, and the host's own session.
        self.assertEqual(self.read(data)[:3], (CANNOT_READ, 0, 0))
        path = self.write("art.kx", data)
        fields = probe("hostpreview", PLUGIN, path, os.path.join(self.dir, "host-pixels")).split()
        self.assertEqual(int(fields[0]), CANNOT_READ)

    def read(self, data):
        path = self.write("art.kx", data)
        return tuple(int(v) for v in probe("preview", PLUGIN, path, os.path.join(self.dir, "px")).split())


class RenderTest(Workspace):
    PDF_XMP = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
               '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
               '<rdf:Description rdf:about="" xmlns:xmp="http://ns.adobe.com/xap/1.0/" '
               'xmlns:xmpGImg="http://ns.adobe.com/xap/1.0/g/img/">{}</rdf:Description></rdf:RDF></x:xmpmeta>'
               '<?xpacket end="w"?>')
    FORMAT = '<xmp:Format>application/pdf</xmp:Format>'
    THUMB = ('<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType="Resource"><xmpGImg:format>JPEG</xmpGImg:format>'
             '<xmpGImg:image>/9j/4AAQ</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails>')

    @staticmethod
    def pdf(metadata):
        """A small, well-formed PDF whose catalog carries the packet as its metadata stream."""
        objects = [b"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>",
                   b"<< /Type /Pages /Kids [] /Count 0 >>",
                   b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(metadata) + metadata +
                   b"\nendstream"]
        out = bytearray(b"%PDF-1.4\n")
        offsets = []
        for n, body in enumerate(objects, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
        out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
        return bytes(out)

    def render(self, path):
        error, result = probe("render", PLUGIN, path).split()
        return int(error), int(result)

    def test_results(self):
        cases = [("pdf with format", True, self.FORMAT, 1),
                 ("pdf with format and thumbnail", True, self.FORMAT + self.THUMB, 1),
                 ("pdf without format, with thumbnail", True, self.THUMB, 2),
                 ("pdf with neither", True, "", 3),
                 # Opened without options, the file handler finds the packet of any file by
                 # its wrapper: a thumbnail, though the file is no PDF.
                 ("not pdf, with a packet", False, self.FORMAT + self.THUMB, 2),
                 ("not pdf, with a packet and no thumbnail", False, self.FORMAT, 3)]
        for label, pdf, inner, want in cases:
            with self.subTest(label):
                packet = self.PDF_XMP.format(inner).encode()
                data = self.pdf(packet) if pdf else b"%!PS-Adobe-3.0\n%" + packet + b"\n%%EOF\n"
                self.assertEqual(self.render(self.write("art.kx", data)), (0, want))

    def test_errors(self):
        self.assertEqual(self.render(os.path.join(self.dir, "missing.kx")), (0x43534543, 0))
        self.assertEqual(self.render("-"), (0x5061726D, -1))


def main():
    global PROBE, PLUGIN
    for option in ("--probe", "--plugin"):
        at = sys.argv.index(option)
        globals()[option[2:].upper()] = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    unittest.main()


if __name__ == "__main__":
    main()
