"""The test client's encoding, checked against hand-written wire bytes."""
import io
import os
import socket
import struct
import tempfile
import threading
import unittest

import ncclient


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


def decode(raw):
    stream = io.BytesIO(raw)

    def read_exact(n):
        chunk = stream.read(n)
        if len(chunk) != n:
            raise EOFError()
        return chunk

    value = ncclient.Decoder(read_exact).value()
    if stream.read():
        raise AssertionError("bytes left over")
    return value


GOLDEN = [
    (None, "00000000"),
    (True, "00000002 00000001"),
    (False, "00000002 00000000"),
    (5, "00000001 00000005"),
    (-1, "00000001 FFFFFFFF"),
    (2147483648, "00000008 00000000 80000000"),
    (-2147483648, "00000001 80000000"),
    (1.5, "00000003 3FF8000000000000"),
    (-2.0, "00000003 C000000000000000"),
    (0.0, "00000001 00000000"),
    (-0.0, "00000001 00000000"),
    ("", "00000004 00000000"),
    ("abc", "00000004 00000003 61626300"),
    ("abcd", "00000004 00000004 61626364"),
    ("\u00e9", "00000004 00000002 C3A90000"),
    (b"\x01\x02\x03\x04\x05", "00000005 00000005 0102030405000000"),
    ([], "00000006 00000000"),
    ({}, "00000007 00000000"),
    (["NCOMM_PING", {}], "00000006 00000002 00000004 0000000A 4E434F4D4D5F50494E470000 00000007 00000000"),
]


class Encoding(unittest.TestCase):
    def test_golden_bytes_both_ways(self):
        for value, wire in GOLDEN:
            with self.subTest(value=value):
                self.assertEqual(ncclient.encode(value), h(wire))
                back = decode(h(wire))
                self.assertEqual(back, 0 if value == 0.0 and isinstance(value, float) else value)

    def test_eight_zero_bytes_of_a_double_read_as_integer_zero(self):
        value = decode(h("00000003 0000000000000000"))
        self.assertIsInstance(value, int)
        self.assertEqual(value, 0)

    def test_first_of_duplicate_map_keys_wins(self):
        wire = ncclient.encode("a") + ncclient.encode(1) + ncclient.encode("a") + ncclient.encode(2)
        self.assertEqual(decode(h("00000007 00000002") + wire), {"a": 1})

    def test_any_nonzero_bool_word_is_true(self):
        self.assertIs(decode(h("00000002 00000007")), True)

    def test_hostile_lengths_and_ids_are_refused(self):
        for wire in ["00000009", "00000004 7FFFFFFF", "00000006 7FFFFFFF", "00000005 FFFFFFFF"]:
            with self.subTest(wire=wire):
                with self.assertRaises((ncclient.ProtocolError, EOFError)):
                    decode(h(wire))

    def test_long_strings_have_no_stray_padding(self):
        text = "x" * 511 + "\u20ac"
        wire = ncclient.encode(text)
        self.assertEqual(struct.unpack(">II", wire[:8]), (4, 514))
        self.assertEqual(len(wire), 8 + 514 + 2)
        self.assertEqual(decode(wire), text)


class Arguments(unittest.TestCase):
    def test_values_parse_as_json_or_text(self):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(b"\x00\x01")
        try:
            cases = [
                ("filePath=/x.jpg", ("filePath", "/x.jpg")),
                ("sizes=[256,128]", ("sizes", [256, 128])),
                ("quality=7", ("quality", 7)),
                ("ext:=123", ("ext", "123")),
                ("basicXMP=true", ("basicXMP", True)),
                ("packet=@" + f.name, ("packet", b"\x00\x01")),
            ]
            for text, expected in cases:
                with self.subTest(text=text):
                    self.assertEqual(ncclient.parse_argument(text), expected)
        finally:
            os.unlink(f.name)


class Conversation(unittest.TestCase):
    """The client against a scripted peer on a socket pair."""

    def test_ping_reads_preface_hello_and_reply_then_sends_nil(self):
        ours, theirs = socket.socketpair()
        received = []

        def peer():
            theirs.sendall(ncclient.PREFACE + ncclient.encode({"version": 200, "protocol": 200, "pid": 1, "cwd": "/"}))
            stream = theirs.makefile("rb")
            dec = ncclient.Decoder(lambda n: stream.read(n))
            received.append(dec.value())
            theirs.sendall(ncclient.encode([2, {"taskname": "t", "progress": 0.5}]) + ncclient.encode([0, {}]))
            received.append(dec.value())
            theirs.close()

        t = threading.Thread(target=peer)
        t.start()
        conn = ncclient.Connection(ours, timeout=10)
        progress = []
        status, result = conn.call("NCOMM_PING", {}, progress.append)
        conn.close()
        t.join(10)
        self.assertEqual(conn.hello["version"], 200)
        self.assertEqual((status, result), (0, {}))
        self.assertEqual(progress, [{"taskname": "t", "progress": 0.5}])
        self.assertEqual(received, [["NCOMM_PING", {}], None])


if __name__ == "__main__":
    unittest.main()
