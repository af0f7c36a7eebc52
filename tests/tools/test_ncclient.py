"""The test client's encoding, checked against hand-written wire bytes."""
import contextlib
import io
import json
import os
import shlex
import shutil
import socket
import struct
import subprocess
import sys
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
    # A file name that is not UTF-8, as os.fsdecode gives it, goes out as its own bytes.
    ("caf\udce9", "00000004 00000004 636166E9"),
    ("a\udc80\udced\udcb2\udc80", "00000004 00000005 6180EDB2 80000000"),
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
    def test_text_json_and_file_forms(self):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(b"\x00\x01")
        self.addCleanup(os.unlink, f.name)
        cases = [
            ("filePath=/x.jpg", ("filePath", "/x.jpg")),
            ("quality=7", ("quality", "7")),
            ("ext=123", ("ext", "123")),
            ("title=a=b", ("title", "a=b")),
            ("empty=", ("empty", "")),
            ("quality:=7", ("quality", 7)),
            ("sizes:=[256,128]", ("sizes", [256, 128])),
            ("basicXMP:=true", ("basicXMP", True)),
            ('name:="@home"', ("name", "@home")),
            ('map:={"a": null}', ("map", {"a": None})),
            ("packet=@" + f.name, ("packet", b"\x00\x01")),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(ncclient.parse_argument(text), expected)

    def test_a_list_of_files_becomes_a_list_of_data(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        names = []
        for name, contents in (("a b.bin", b"\x00\x01"), ("empty", b""), ("link", b"http://x/\xc3\xa9")):
            names.append(os.path.join(folder, name))
            with open(names[-1], "wb") as f:
                f.write(contents)
        key, value = ncclient.parse_argument("newLinks:=@" + json.dumps(names))
        self.assertEqual((key, value), ("newLinks", [b"\x00\x01", b"", b"http://x/\xc3\xa9"]))
        # On the wire: a list of three data items, each padded to four bytes.
        self.assertEqual(ncclient.encode(value), h("00000006 00000003 00000005 00000002 00010000 00000005 00000000"
                                                   "00000005 0000000B 687474703A2F2F782FC3A900"))
        self.assertEqual(ncclient.parse_argument("none:=@[]"), ("none", []))
        # Text that begins with @ is still JSON text.
        self.assertEqual(ncclient.parse_argument('name:="@[1]"'), ("name", "@[1]"))
        with self.assertRaises(OSError):
            ncclient.parse_argument("k:=@" + json.dumps([os.path.join(folder, "missing")]))

    def test_malformed_arguments_are_refused(self):
        for text in ["novalue", "sizes:=[256,", "=x", "flag:=yes", "k:=@", "k:=@[1]", 'k:=@"a"', 'k:=@{"a": 1}',
                     ":=@[]"]:
            with self.subTest(text=text):
                with self.assertRaises(ValueError):
                    ncclient.parse_argument(text)


class Printing(unittest.TestCase):
    def test_text_data_is_shown_as_text_other_data_as_its_size(self):
        cases = [
            (b"dc:title[1]", "dc:title[1]"),
            ("Gr\u00fc\u00dfe\n\tzwei".encode("utf-8"), "Gr\u00fc\u00dfe\n\tzwei"),
            (b"", ""),
            (b"\xff\xd8\xff\xe0\x00\x10JFIF", {"data_bytes": 10}),
            (b"a\x00b", {"data_bytes": 3}),
            (b"\xc3(", {"data_bytes": 2}),
            (b"bell\x07", {"data_bytes": 5}),
        ]
        for raw, shown in cases:
            with self.subTest(raw=raw):
                self.assertEqual(ncclient.printable({"k": [raw]}), {"k": [shown]})


JPEG = b"\xff\xd8\xff\xe0" + bytes(range(256)) + b"\xff\xd9"
PACKET = b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n<x:xmpmeta xmlns:x="adobe:ns:meta/"/>\n'
REPLY = {
    "thumbnails": [{"format": "JPEG", "data": JPEG}, None],
    "xmp": PACKET,
    "propeties": {"XPath": [b"dc:title[1]"], "value": ["Caf\u00e9".encode("utf-8")]},
    "../odd/key": b"\x00\x01",
}


class ScriptedService:
    """A Unix socket peer that answers every request with REPLY."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(4)
        self.requests = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            with peer:
                peer.sendall(ncclient.PREFACE + ncclient.encode({"version": 200}))
                stream = peer.makefile("rb")
                dec = ncclient.Decoder(lambda n: stream.read(n))
                self.requests.append(dec.value())
                peer.sendall(ncclient.encode([0, REPLY]))
                dec.value()

    def close(self):
        self.listener.close()


class RefusingService(ScriptedService):
    """Answers each connection as the next step of a script says: "refuse" (a failure
    "request not taken" after reading the request), "hang up" (reads the request whole,
    then closes unanswered), "early" (closes before the hello) or "ok"."""

    def __init__(self, folder, script):
        self.script = list(script)
        super().__init__(folder)

    def serve(self):
        while True:
            try:
                peer, _ = self.listener.accept()
            except OSError:
                return
            with peer:
                step = self.script.pop(0) if self.script else "ok"
                if step == "early":
                    continue
                peer.sendall(ncclient.PREFACE + ncclient.encode({"version": 200}))
                with peer.makefile("rb") as stream:
                    dec = ncclient.Decoder(stream.read)
                    self.requests.append(dec.value())
                    if step == "refuse":
                        peer.sendall(ncclient.encode([1, {"errReason": "request not taken", "errWhy": "busy"}]))
                    elif step == "ok":
                        peer.sendall(ncclient.encode([0, {}]))
                        dec.value()


class RefusedAndLost(unittest.TestCase):
    """A request the service did not take is asked again; one that may have been done
    (its connection ended after it was sent whole) never is."""

    def run_script(self, script):
        folder = tempfile.mkdtemp(prefix="kv-ncclient-")
        self.addCleanup(shutil.rmtree, folder, True)
        service = RefusingService(folder, script)
        self.addCleanup(service.close)
        err = io.StringIO()
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(err):
            code = ncclient.main(["--socket", service.path, "--timeout", "10", "ping"])
        return code, len(service.requests), err.getvalue()

    def test_only_a_refused_request_is_asked_again(self):
        # (script, exit status, requests the service read)
        cases = [(["refuse", "refuse", "ok"], 0, 3),
                 (["early", "ok"], 0, 1),
                 (["hang up", "ok"], 3, 1),
                 (["refuse", "hang up", "ok"], 3, 2)]
        for script, code, requests in cases:
            with self.subTest(script=script):
                got_code, got_requests, err = self.run_script(script)
                self.assertEqual((got_code, got_requests), (code, requests), err)
                if code == 3:
                    self.assertIn("may or may not have been done", err)

    def test_a_failed_send_is_not_taken_and_an_end_after_it_is_lost(self):
        left, right = socket.socketpair()
        self.addCleanup(left.close)
        right.sendall(ncclient.PREFACE + ncclient.encode({"version": 200}))
        conn = ncclient.Connection(left, 5)
        right.close()
        with self.assertRaises(ncclient.NotTaken):
            conn.call("NCOMM_PING")
        left2, right2 = socket.socketpair()
        self.addCleanup(left2.close)
        right2.sendall(ncclient.PREFACE + ncclient.encode({"version": 200}))
        conn = ncclient.Connection(left2, 5)
        conn.send_raw(b"")  # nothing yet: the request goes whole, then the peer ends
        right2.shutdown(socket.SHUT_WR)
        with self.assertRaises(ncclient.Lost):
            conn.call("NCOMM_PING")
        right2.close()


class SavingReplies(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kv-ncclient-")
        self.service = ScriptedService(self.folder)
        self.out = os.path.join(self.folder, "out")

    def tearDown(self):
        self.service.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_main(self, *argv):
        buffer = io.StringIO()
        with contextlib.redirect_stdout(buffer), contextlib.redirect_stderr(io.StringIO()):
            code = ncclient.main(["--socket", self.service.path, "--timeout", "10"] + list(argv))
        lines = [json.loads(line) for line in buffer.getvalue().splitlines()]
        return code, lines[-1]

    def read(self, name):
        with open(os.path.join(self.out, name), "rb") as f:
            return f.read()

    def test_files_are_named_after_their_keys_and_never_replaced(self):
        code, first = self.run_main("-o", self.out, "call", "getMainPacket", "filePath=/x.jpg", "sizes:=[256,128]")
        self.assertEqual(code, 0)
        self.assertEqual(self.service.requests[0], ["getMainPacket", {"filePath": "/x.jpg", "sizes": [256, 128]}])
        expected = {"thumbnails-0-data.jpg": JPEG, "xmp.xml": PACKET, ".._odd_key.bin": b"\x00\x01"}
        self.assertEqual(sorted(os.listdir(self.out)), sorted(expected))
        for name, raw in expected.items():
            self.assertEqual(self.read(name), raw)
        result = first["result"]
        self.assertEqual(result["thumbnails"][0]["data"],
                         {"data_bytes": len(JPEG), "file": os.path.join(self.out, "thumbnails-0-data.jpg")})
        # Short text stays readable in the reply itself.
        self.assertEqual(result["propeties"], {"XPath": ["dc:title[1]"], "value": ["Caf\u00e9"]})

        # Run again into the same folder: the first files stay as they were.
        with open(os.path.join(self.out, "xmp.xml"), "wb") as f:
            f.write(b"mine")
        code, second = self.run_main("-o", self.out, "call", "getMainPacket", "filePath=/x.jpg")
        self.assertEqual(code, 0)
        self.assertEqual(self.read("xmp.xml"), b"mine")
        self.assertEqual(self.read("xmp-2.xml"), PACKET)
        self.assertEqual(self.read("thumbnails-0-data-2.jpg"), JPEG)
        self.assertEqual(second["result"]["xmp"]["file"], os.path.join(self.out, "xmp-2.xml"))

    def test_a_relative_file_path_is_sent_from_the_current_folder(self):
        here = os.getcwd()
        self.addCleanup(os.chdir, here)
        os.chdir(self.folder)
        cases = [("filePath=a.jpg", os.path.join(self.folder, "a.jpg")),
                 ("filePath=sub/../b c.jpg", self.folder + "/sub/../b c.jpg"),  # as written, not tidied
                 ("filePath=/x.jpg", "/x.jpg"),
                 ("filePath:=7", 7)]  # not a path: the service answers that
        for argument, sent in cases:
            with self.subTest(argument):
                self.run_main("call", "getMainPacket", argument)
                self.assertEqual(self.service.requests[-1], ["getMainPacket", {"filePath": sent}])

    def test_without_a_folder_text_data_is_shown_as_text(self):
        code, last = self.run_main("call", "getMainPacket", "filePath=/x.jpg")
        self.assertEqual(code, 0)
        self.assertEqual(last["result"]["xmp"], PACKET.decode())
        self.assertEqual(last["result"]["thumbnails"][0]["data"], {"data_bytes": len(JPEG)})
        self.assertFalse(os.path.exists(self.out))


class Help(unittest.TestCase):
    FUNCTIONS = ["createThumbnail", "createPageThumbnails", "getMainPacket", "updateMainPacket", "parseRawXMP",
                 "parseRefs", "updateRefs", "watermark", "applyfilters"]

    def test_help_lists_the_functions_and_the_argument_forms(self):
        script = os.path.join(os.path.dirname(ncclient.__file__), "ncclient.py")
        out = subprocess.run([sys.executable, script, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        for word in self.FUNCTIONS + ["key=value", "key:=json", "key=@file", "key:=@[files]", "-o DIR"]:
            self.assertIn(word, out.stdout)
        # Every function of the service is there with its arguments.
        self.assertNotIn("not available", out.stdout)
        for usage in ["createPageThumbnails   filePath=", "parseRefs              filePath=",
                      "updateRefs             filePath="]:
            self.assertIn(usage, out.stdout)
        # The JSON in the examples is JSON once the shell has taken its quotes off.
        examples = [line for line in out.stdout.splitlines() if "ncclient.py" in line and " call " in line]
        self.assertTrue(examples)
        for line in examples:
            for word in shlex.split(line.split(" call ", 1)[1])[1:]:
                if ":=@" in word:
                    names = json.loads(word.split(":=@", 1)[1])
                    self.assertTrue(all(isinstance(n, str) for n in names), word)
                elif ":=" in word:
                    ncclient.parse_argument(word)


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
