#!/usr/bin/env python3
"""Plug-in requests while another plug-in builds a long packet, through the running service:
our adapter serves the stub, IFF and swatch-book plug-ins from the shared plug-in folder.
The stub's packet of a "slow" file goes on, asking the host's stop test between its steps,
until the host stops it, as a large swatch book's does. Asked once that packet is under way,
a small IFF thumbnail and a swatch book's packet are answered while it is still being built;
a second packet of the stub waits for the first to end and is then read whole.

    plugin_turns_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
                                 --adapter .../EditorAdapter.so --stub .../ep_stub.so
                                 --iff .../Amberlode.so --swatchbook .../Swatchfolio.so
"""

import os
import socket
import struct
import subprocess
import sys
import threading
import time
from xml.etree import ElementTree

harness = None  # tests/server/service_test.py
ADAPTER = None
STUB = None
IFF = None
SWATCHBOOK = None
books = None  # tests/plugins/swatchbook/swatchbook_test.py

W, H = 48, 32
# The stub's head fault word for a packet that only the host's stop ends (StubFile.h).
STUB_SLOW_XMP = 5


def stub_file(fault):
    # magic, mode 3 (RGB), 8 x 8, depth 8, planes 3, layout 0, no transparency, 4 rows a band.
    return b"STUB" + struct.pack("<9h", 3, 8, 8, 8, 3, 0, -1, 4, fault) + bytes(10)


def dc_format(packet):
    packet = packet.encode() if isinstance(packet, str) else packet
    dc = "{http://purl.org/dc/elements/1.1/}format"
    for node in ElementTree.fromstring(packet.strip(b"\0 \n")).iter():
        if dc in node.attrib:
            return node.attrib[dc]
        if node.tag == dc:
            return node.text
    return None


def source_rgb():
    return bytes(v for y in range(H) for x in range(W) for v in (x * 255 // (W - 1), y * 255 // (H - 1), 128))


class Asked:
    """One request on a connection of its own, answered on a thread; `answered` is set once
    the reply (or the end of the connection) arrives."""

    def __init__(self, service, function, arguments):
        self.conn = service.connect()
        self.reply = None
        self.answered = threading.Event()
        self.thread = threading.Thread(target=self._ask, args=(function, arguments), daemon=True)
        self.thread.start()

    def _ask(self, function, arguments):
        try:
            self.reply = self.conn.call(function, arguments)
        except (OSError, EOFError, ValueError) as e:
            self.reply = e
        self.answered.set()

    def hang_up(self):
        try:
            self.conn.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.sock.close()


def make_tests():
    class PluginTurnsServiceTest(harness.ServiceTestCase):
        def setUp(self):
            super().setUp()
            common = self.common_files(ADAPTER, STUB, IFF, SWATCHBOOK)
            self.service = self.start("-debug", env={"KALVENOR_COMMON_FILES": common})

        def small_ilbm(self):
            ppm = self.path("small.ppm")
            with open(ppm, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (W, H) + source_rgb())
            out = self.path("small.iff")
            with open(out, "wb") as f:
                subprocess.run(["ppmtoilbm", ppm], stdout=f, stderr=subprocess.DEVNULL, check=True)
            return out

        def write(self, name, data):
            path = self.path(name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        def test_other_plug_ins_are_answered_while_a_long_packet_is_built(self):
            slow = self.write("slow.stb", stub_file(STUB_SLOW_XMP))
            plain = self.write("plain.stb", stub_file(0))
            book_path = self.write("colours.cse", books.PACKET_BOOK)
            small = self.small_ilbm()

            long_packet = Asked(self.service, "getMainPacket", {"filePath": slow})
            under_way = "Packet of '%s' under way" % slow
            harness.wait_for(lambda: under_way in self.service.log_so_far() or long_packet.answered.is_set(),
                             "the long packet to be under way")
            self.assertFalse(long_packet.answered.is_set(), long_packet.reply)
            # Another packet of the same plug-in must wait for the first, not run inside it.
            second = Asked(self.service, "getMainPacket", {"filePath": plain})

            start = time.monotonic()
            status, result = self.service.call("createThumbnail", {"filePath": small, "sizes": [W]})
            took = time.monotonic() - start
            self.assertEqual(status, 0, result)
            width, height, rgb = harness.decode_jpeg(result["thumbnails"][0]["data"])
            self.assertEqual((width, height), (W, H))
            self.assertTrue(all(abs(a - b) <= 24 for a, b in zip(rgb, source_rgb())))
            sys.stderr.write("\nsmall IFF thumbnail during another plug-in's long packet: %.2f s\n" % took)

            # A swatch book's packet (a long-packet read itself) runs in the lent turn too.
            status, result = self.service.call("getMainPacket", {"filePath": book_path})
            self.assertEqual(status, 0, result)
            packet = result["xmp"].encode() if isinstance(result["xmp"], str) else result["xmp"]
            groups = books.packet_fields(packet.strip(b"\0 \n"))["xmpTPg:SwatchGroups"]
            self.assertEqual([g["xmpG:groupName"] for g in groups], ["Five", "Twelve", "Kinds"])

            self.assertFalse(long_packet.answered.is_set(), long_packet.reply)
            self.assertFalse(second.answered.is_set(), second.reply)
            # The client gone, the long packet stops; the second is then read whole.
            long_packet.hang_up()
            long_packet.thread.join(harness.DEADLINE)
            second.thread.join(harness.DEADLINE)
            self.assertTrue(second.answered.is_set())
            status, result = second.reply
            self.assertEqual(status, 0, result)
            self.assertEqual(dc_format(result["xmp"]), "image/x-stub")
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

    return [PluginTurnsServiceTest]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    sys.path.insert(0, os.path.join(here, "..", "swatchbook"))
    global books
    import service_test
    import swatchbook_test
    books = swatchbook_test
    service_test.run_module(sys.modules[__name__], ("--adapter", "--stub", "--iff", "--swatchbook"))


if __name__ == "__main__":
    main()
