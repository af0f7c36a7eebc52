#!/usr/bin/env python3
"""Image-editor format plug-ins through the real service: our adapter and the stub format
plug-in lie in the shared plug-in folder; "createThumbnail" and "getMainPacket" of a .stb
file reach the stub through the adapter. The JPEG we send back is decoded with djpeg and
compared with the stub's pattern, written here as a formula.

    adapter_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
                            --adapter build/plugins/adapter/EditorAdapter.so
                            --stub build/tests/plugins/host/plugins/ep_stub.so
"""

import math
import os
import struct
import sys
from xml.etree import ElementTree

harness = None  # tests/server/service_test.py
ADAPTER = None
STUB = None

WIDTH, HEIGHT = 32, 24
# The pattern is a smooth ramp per plane; JPEG keeps it well above this. A pattern with
# planes swapped or rows shifted measures far below.
MIN_PSNR = 30.0


def expected_rgb():
    out = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            out += bytes([(y * 2 + x * 3 + p * 40 + 5) % 256 for p in range(3)])
    return bytes(out)


def psnr(a, b):
    assert len(a) == len(b) and a
    mse = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def dc_format(packet):
    """dc:format of a packet, whether written as an attribute or as an element."""
    dc = "{http://purl.org/dc/elements/1.1/}format"
    for node in ElementTree.fromstring(packet.strip(b"\0 \n")).iter():
        if dc in node.attrib:
            return node.attrib[dc]
        if node.tag == dc:
            return node.text
    return None


def stub_head(fault=0):
    # magic, mode 3 (RGB), rows, columns, depth 8, planes 3, layout 0, no transparency,
    # 5 rows a band, fault; the stub reads nothing else.
    return b"STUB" + struct.pack("<9h", 3, HEIGHT, WIDTH, 8, 3, 0, -1, 5, fault) + bytes(10)


def make_tests():
    class AdapterServiceTest(harness.ServiceTestCase):
        def setUp(self):
            super().setUp()
            common = self.common_files(ADAPTER, STUB)
            self.mark = self.path("stub-loaded")
            self.service = self.start("-debug", env={"KALVENOR_COMMON_FILES": common,
                                                     "KV_STUB_LOAD_MARK": self.mark})

        def stb(self, name, fault=0):
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(stub_head(fault))
            return path

        def thumbnail(self, path):
            return self.service.call("createThumbnail", {"filePath": path, "sizes": [256]})

        def test_thumbnail_is_the_stubs_pattern(self):
            self.assertFalse(os.path.exists(self.mark), "the stub ran before its first message")
            status, result = self.thumbnail(self.stb("one.stb"))
            self.assertEqual(status, 0, result)
            self.assertTrue(os.path.exists(self.mark))
            entry = result["thumbnails"][0]
            self.assertEqual((entry["format"], entry["width"], entry["height"]), ("JPEG", WIDTH, HEIGHT))
            width, height, rgb = harness.decode_jpeg(entry["data"])
            self.assertEqual((width, height), (WIDTH, HEIGHT))
            self.assertGreater(psnr(rgb, expected_rgb()), MIN_PSNR)

        def test_main_packet_is_the_stubs(self):
            status, result = self.service.call("getMainPacket", {"filePath": self.stb("two.stb")})
            self.assertEqual(status, 0, result)
            self.assertEqual(dc_format(result["xmp"]), "image/x-stub")

        def test_bad_rectangle_is_an_error_and_the_service_answers_on(self):
            status, result = self.thumbnail(self.stb("bad.stb", fault=1))
            self.assertNotEqual(status, 0, result)
            self.assertEqual(result.get("errReason"), "kVantorIO_NoThumb", result)
            status, result = self.thumbnail(self.stb("good.stb"))
            self.assertEqual(status, 0, result)
            width, height, rgb = harness.decode_jpeg(result["thumbnails"][0]["data"])
            self.assertGreater(psnr(rgb, expected_rgb()), MIN_PSNR)

    return [AdapterServiceTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__], ("--adapter", "--stub"))


if __name__ == "__main__":
    main()
