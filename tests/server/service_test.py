#!/usr/bin/env python3
"""End-to-end tests of the service executable: they start the real process and talk
to it over its per-user socket (public instance) or over TCP (private instance)
with tools/ncclient.py. Fixtures are made at test time with ImageMagick, exiftool and
qpdf, and our writes are read back with exiftool.

Every test gets its own XDG_RUNTIME_DIR, so tests never meet each other or a service
that a person is running.

    service_test.py --exe build/server/KalvenorLx4 --tools tools [unittest args]
"""

import argparse
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

EXE = None
DEADLINE = 30.0  # seconds; a test fails rather than waits longer for the service
# The idle timer ends a public instance at any tick that finds no connection open, however
# recent the last request: a service started here keeps it at a day unless a test sets it.
IDLE_SECONDS = "86400"

ncclient = None


def run_tool(*argv, **kwargs):
    return subprocess.run(list(argv), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs).stdout


def exiftool_value(path, tag):
    return run_tool("exiftool", "-s", "-s", "-s", tag, path).decode().strip()


def pixel_signature(path):
    return run_tool("identify-im6.q16", "-format", "%#", path).decode().strip()


def pdf_bytes(objects):
    """A PDF of the objects (numbered from 1, the first the catalog) with its cross-reference table."""
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def minimal_pdf(path):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>"]
    content = b"0 0 1 rg 0 0 72 72 re f"
    objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def decode_ppm(ppm):
    """(width, height, RGB bytes) of an 8-bit binary PGM or PPM image; gray is spread to RGB."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    pos += 1  # one whitespace byte ends the header
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    channels = 3 if magic == b"P6" else 1
    pixels = ppm[pos:pos + width * height * channels]
    if channels == 1:
        pixels = bytes(b for v in pixels for b in (v, v, v))
    return width, height, pixels


def decode_jpeg(data):
    """(width, height, RGB bytes) of a JPEG stream, as djpeg reads it."""
    return decode_ppm(subprocess.run(["djpeg", "-pnm"], input=data, check=True, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE).stdout)


def wait_for(predicate, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


class Service:
    """One service process with a runtime folder of its own."""

    def __init__(self, runtime, args=(), env=None, cwd=None, exe=None):
        self.runtime = runtime
        environment = dict(os.environ)
        environment["XDG_RUNTIME_DIR"] = runtime
        environment.pop("KOVRA_NCOMM_logdir", None)
        environment.update(env or {})
        self.launch([exe or EXE] + list(args), environment, cwd or runtime)

    def launch(self, argv, environment, cwd):
        self.process = subprocess.Popen(argv, env=environment, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # Read as it comes: a long test's log would fill a pipe read only at the end, and
        # the service would stall in its next log line.
        self._output = {}
        self._readers = [threading.Thread(target=self._drain, args=(stream, name), daemon=True)
                         for stream, name in ((self.process.stdout, "out"), (self.process.stderr, "err"))]
        for reader in self._readers:
            reader.start()

    def _drain(self, stream, name):
        chunks = self._output.setdefault(name, [])
        with stream:
            for chunk in iter(lambda: stream.read1(65536), b""):
                chunks.append(chunk)

    def log_so_far(self):
        return b"".join(list(self._output.get("err", []))).decode(errors="replace")

    def _collect(self):
        for reader in self._readers:
            reader.join()
        return b"".join(self._output.get("err", []))

    @property
    def socket_path(self):
        return os.path.join(self.runtime, "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)

    def wait_listening(self):
        wait_for(lambda: os.path.exists(self.socket_path) or self.process.poll() is not None, "the socket")
        if self.process.poll() is not None:
            raise AssertionError("service ended early: %r" % (self.finish(),))

    def connect(self):
        return ncclient.Connection.unix(self.socket_path, timeout=DEADLINE)

    def call(self, function, arguments=None):
        conn = self.connect()
        try:
            return conn.call(function, arguments or {})
        finally:
            conn.close()

    def cpu_seconds(self):
        """Processor time, user and system, that the process and its worker processes (those
        still running and those it has reaped) have used so far."""
        def ticks(pid, reaped):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                return 0
            return sum(int(fields[i]) for i in ((11, 12, 13, 14) if reaped else (11, 12)))

        total = ticks(self.process.pid, True)
        for pid in self.children():
            total += ticks(pid, False)
        return total / os.sysconf("SC_CLK_TCK")

    def children(self):
        """The process ids of the service's child processes (its workers). Read from each
        process's parent, not from the service's threads' lists of children: a child whose
        starting thread ends moves to another thread's list, and a reading of the lists one
        by one could miss it."""
        pids = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == self.process.pid:
                pids.append(int(name))
        return pids

    def cpu_after_hang_up(self, request, wait=None, settle=2.0, window=2.0, spent=0.5):
        """Sends `request` on a connection of its own and hangs up after `wait` seconds (by
        default once the service has spent `spent` seconds of processor time on it); returns
        the processor time spent in the `settle` seconds after the hang-up and in the
        `window` seconds after those."""
        conn = self.connect()
        conn.send_value(request)
        if wait is None:
            start = self.cpu_seconds()
            wait_for(lambda: self.cpu_seconds() - start > spent, "the work to start")
        else:
            time.sleep(wait)
        conn.sock.shutdown(socket.SHUT_RDWR)
        conn.sock.close()
        hung_up = self.cpu_seconds()
        time.sleep(settle)
        settled = self.cpu_seconds()
        time.sleep(window)
        return settled - hung_up, self.cpu_seconds() - settled

    def finish(self, deadline=DEADLINE):
        """Waits for the process to end; returns (exit code, standard error)."""
        try:
            self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("service did not end: " + self._collect().decode(errors="replace")[-2000:])
        return self.process.returncode, self._collect().decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self._collect()


class ServiceTestCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="service-test-")
        self.runtime = os.path.join(self.folder, "run")
        os.mkdir(self.runtime, 0o700)
        self.services = []

    def tearDown(self):
        for service in self.services:
            service.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *args, env=None, cwd=None, wait=True, exe=None):
        if "-idleTimeout" not in args and "-privateInstance" not in args:
            args += ("-idleTimeout", IDLE_SECONDS)
        service = Service(self.runtime, args, env, cwd, exe)
        self.services.append(service)
        if wait:
            service.wait_listening()
        return service

    def service_copy(self, worker):
        """A copy of the service in a folder of its own, with worker beside it as its PDF page
        worker (the service looks there first); returns the copy's path."""
        folder = self.path("service")
        os.mkdir(folder)
        exe = os.path.join(folder, os.path.basename(EXE))
        try:
            os.link(EXE, exe)
        except OSError:
            shutil.copy(EXE, exe)
        shutil.copy(worker, os.path.join(folder, "KalvenorLx4PdfWorker"))
        return exe

    def common_files(self, *plugins):
        """A shared-files folder (KALVENOR_COMMON_FILES) whose format plug-in folder holds
        copies of the plug-ins."""
        common = self.path("common")
        formats = os.path.join(common, "Kovra", "Plug-Ins", "Lx4", "File Formats")
        os.makedirs(formats)
        for plugin in plugins:
            shutil.copy(plugin, formats)
        return common

    def path(self, name):
        return os.path.join(self.folder, name)

    def assertError(self, reply, reason, why_prefix=None):
        status, result = reply
        self.assertEqual(status, 1, result)
        self.assertEqual(result["errReason"], reason, result)
        if why_prefix is not None:
            self.assertTrue(result["errWhy"].startswith(why_prefix), result["errWhy"])


class PublicInstanceTest(ServiceTestCase):
    def test_ping_and_hello(self):
        service = self.start("-debug")
        conn = service.connect()
        self.assertEqual(conn.hello["version"], 200)
        self.assertEqual(conn.hello["pid"], service.process.pid)
        # The working folder is the executable's, wherever it was started from.
        self.assertEqual(os.path.realpath(conn.hello["cwd"]), os.path.realpath(os.path.dirname(EXE)))
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()

    def test_the_request_set(self):
        service = self.start("-debug")
        self.assertError(service.call("foo"), "kVantorIO_BadRequest", "Unknown function: foo")
        self.assertError(service.call("GetMainPacket"), "kVantorIO_BadRequest", "Unknown function: GetMainPacket")
        for name in ("watermark", "applyfilters"):
            self.assertEqual(service.call(name, {"anything": [1, 2]}), (0, {}))
        for name in ("parseRefs", "updateRefs"):
            self.assertError(service.call(name, {}), "kVantorIO_BadRequest", "missing parameter: filePath")

    def test_a_second_instance_of_the_same_user_exits_66(self):
        first = self.start("-debug")
        second = self.start("-debug", wait=False)
        code, err = second.finish()
        self.assertEqual(code, 66)
        self.assertIn("another instance is serving " + first.socket_path, err)
        self.assertEqual(first.call("NCOMM_PING"), (0, {}))

    def test_idle_exit(self):
        service = self.start("-debug", "-idleTimeout", "1")
        code, err = service.finish()
        self.assertEqual(code, 0, err)
        self.assertFalse(os.path.exists(service.socket_path))

    def test_a_connected_client_keeps_the_instance(self):
        service = self.start("-debug", "-idleTimeout", "1")
        conn = service.connect()
        deadline = time.monotonic() + 2.5
        while time.monotonic() < deadline:
            self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
            time.sleep(0.1)
        self.assertIsNone(service.process.poll())
        conn.close()
        code, err = service.finish()
        self.assertEqual(code, 0, err)

    @unittest.skipIf("TSAN_OPTIONS" in os.environ,
                     "ThreadSanitizer holds back a signal sent from outside while the process waits")
    def test_a_fatal_signal_ends_with_99(self):
        service = self.start("-debug")
        service.process.send_signal(signal.SIGSEGV)
        code, _ = service.finish()
        self.assertEqual(code, 99)

    def test_a_client_gone_before_its_reply_does_not_end_the_service(self):
        service = self.start("-debug")
        for _ in range(5):
            conn = service.connect()
            conn.send_value(["parseRawXMP", {"xmp": b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>" + b" " * 100000}])
            conn.sock.close()
        self.assertEqual(service.call("NCOMM_PING"), (0, {}))


class LimitsTest(ServiceTestCase):
    CONNECTION_LIMIT = 64

    def test_requests_beyond_the_wire_limits_close_only_their_connection(self):
        service = self.start("-debug")
        bystander = service.connect()
        # Served once, it may wait between requests however long the victims take.
        self.assertEqual(bystander.call("NCOMM_PING", {}), (0, {}))
        keys = 2000000
        cases = [
            ("a packet of 50 MiB", ncclient.encode(["parseRawXMP", {"xmp": b"x" * (50 * 1024 * 1024)}])),
            ("a map of 2,000,000 integer keys",
             struct.pack(">II", 6, 2) + ncclient.encode("parseRawXMP") +
             struct.pack(">II", 7, keys) + struct.pack(">%dI" % (3 * keys), *[w for i in range(keys) for w in (1, i, 0)])),
        ]
        for name, raw in cases:
            with self.subTest(name):
                victim = service.connect()
                try:
                    victim.sock.sendall(raw)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                try:
                    self.assertEqual(victim.sock.recv(1), b"")
                except ConnectionResetError:
                    pass
                victim.sock.close()
                self.assertEqual(bystander.call("NCOMM_PING", {}), (0, {}))
        bystander.close()

    # The README's bound: a connection must bring a whole request within 10 seconds.
    REQUEST_SECONDS = 10

    def silent_connections(self, service, count):
        """Connections that read the preface and never send a byte."""
        conns = []
        for _ in range(count):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(DEADLINE)
            sock.connect(service.socket_path)
            self.assertEqual(sock.recv(8, socket.MSG_WAITALL), ncclient.PREFACE)
            conns.append((time.monotonic(), sock))
        return conns

    def test_sixty_four_silent_connections_keep_nobody_out(self):
        service = self.start("-debug", "-idleTimeout", "1")
        silent = self.silent_connections(service, self.CONNECTION_LIMIT)
        asked = time.monotonic()
        for _ in range(3):
            self.assertEqual(service.call("NCOMM_PING"), (0, {}))
        self.assertLess(time.monotonic() - asked, self.REQUEST_SECONDS)
        # A connection that asks goes ahead of silent ones still waiting to be handed out
        # (each read its greeting as it was accepted); once all hold their places, one that
        # asks takes the place of the oldest.
        room = ("NComm: closed a connection silent since it opened to let a new client in (%d open, the most "
                "allowed)" % self.CONNECTION_LIMIT)
        wait_for(lambda: service.call("NCOMM_PING") == (0, {}) and room in service.log_so_far(), "room made")
        # Every silent connection is closed by the bound.
        for opened, sock in silent:
            sock.settimeout(self.REQUEST_SECONDS + 5)
            while sock.recv(4096):
                pass
            self.assertLess(time.monotonic() - opened, self.REQUEST_SECONDS + 5)
            sock.close()
        code, err = service.finish()
        self.assertEqual(code, 0, err)
        self.assertIn(room, err)
        self.assertIn("NComm: closed a connection that sent no whole request within %d seconds"
                      % self.REQUEST_SECONDS, err)

    def test_a_served_connection_may_wait_between_requests(self):
        service = self.start("-debug")
        conn = service.connect()
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        time.sleep(self.REQUEST_SECONDS + 1)
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()


class FileNameTest(ServiceTestCase):
    """A file name that is not UTF-8 reaches the file system as the bytes sent."""

    # Each name beside the name that a decoder which does not keep bytes would have made of it.
    NAMES = ((b"caf\xe9.jpg", "caf\u7b6apg".encode()), (b"a\x80b.jpg", "a\u0080b.jpg".encode()),
             (b"\xed\xb2\x80.jpg", "\ufffd\ufffd\ufffd.jpg".encode()))

    def jpeg(self, path, colour):
        made = self.path("made.jpg")
        run_tool("convert-im6.q16", "-size", "40x30", "xc:" + colour, "jpeg:" + made)
        os.rename(made, path)

    def test_names_that_are_not_utf8_get_their_own_thumbnails(self):
        service = self.start("-debug")
        folder = os.fsencode(self.folder)
        for name, lax in self.NAMES:
            with self.subTest(name=name):
                path = os.path.join(folder, name)
                self.jpeg(path, "red")
                self.jpeg(os.path.join(folder, lax), "blue")
                status, result = service.call("createThumbnail", {"filePath": os.fsdecode(path), "sizes": [32, 16]})
                self.assertEqual(status, 0, result)
                width, height, pixels = decode_jpeg(result["thumbnails"][0]["data"])
                self.assertEqual((width, height), (32, 24))
                self.assertTrue(pixels[0] > 200 and pixels[2] < 60, pixels[:3])
                status, result = service.call("createThumbnail",
                                              {"filePath": os.fsdecode(path + b".gone"), "sizes": [32, 16]})
                self.assertEqual(status, 1, result)
                self.assertIn(os.fsencode(path + b".gone"), os.fsencode(result["errWhy"]))

    def test_a_value_that_must_be_text_says_which_key_is_not_utf8(self):
        service = self.start()
        path = os.path.join(self.folder, "plain.jpg")
        self.jpeg(path, "red")
        for key, value in (("ext", "jp\udce9"), ("mimetype", "image/\udcff")):
            with self.subTest(key=key):
                status, result = service.call("createThumbnail", {"filePath": path, key: value})
                self.assertEqual(status, 1, result)
                self.assertEqual(result["errReason"], "kVantorIO_BadRequest", result)
                self.assertEqual(result["errWhy"], key + ": not UTF-8", result)


class LoggingTest(ServiceTestCase):
    def test_log_file_in_the_log_folder(self):
        logs = self.path("logs")
        os.mkdir(logs)
        service = self.start(env={"KOVRA_NCOMM_logdir": logs})
        self.assertEqual(service.call("NCOMM_PING"), (0, {}))
        log = os.path.join(logs, "KalvenorLx3-%d.log" % service.process.pid)
        wait_for(lambda: os.path.exists(log) and b"End of Transmission" in read_bytes(log), "the log file")
        self.assertIn(b"Supported FileFormats", read_bytes(log))

    def test_debug_wins_over_the_log_folder(self):
        logs = self.path("logs")
        os.mkdir(logs)
        service = self.start("-debug", "-idleTimeout", "1", env={"KOVRA_NCOMM_logdir": logs})
        code, err = service.finish()
        self.assertEqual(code, 0)
        self.assertIn("Listening on " + service.socket_path, err)
        self.assertEqual(os.listdir(logs), [])


class PrivateInstanceTest(ServiceTestCase):
    def listen(self, count):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(count)
        listener.settimeout(DEADLINE)
        self.addCleanup(listener.close)
        return listener

    def test_three_connections_served_then_exit_0(self):
        listener = self.listen(3)
        port = listener.getsockname()[1]
        service = self.start("-privateInstance", "-port", str(port), "-threadCt", "3", "-debug", wait=False)
        conns = []
        for _ in range(3):
            sock, _ = listener.accept()
            conns.append(ncclient.Connection(sock, DEADLINE))
        for conn in conns:
            self.assertEqual(conn.hello["pid"], service.process.pid)
        for conn in reversed(conns):
            self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
            self.assertError(conn.call("nope", {}), "kVantorIO_BadRequest")
        for conn in conns:
            self.assertIsNone(service.process.poll())
            conn.close()
        code, err = service.finish()
        self.assertEqual(code, 0, err)

    def test_one_connection_by_default(self):
        listener = self.listen(2)
        port = listener.getsockname()[1]
        service = self.start("-privateInstance", "-port", str(port), "-debug", wait=False)
        sock, _ = listener.accept()
        conn = ncclient.Connection(sock, DEADLINE)
        conn.close()
        code, err = service.finish()
        self.assertEqual(code, 0, err)

    def test_bad_arguments_exit_66(self):
        cases = [
            (["-privateInstance", "-port", "1", "-threadCt", "0"], "Invalid -threadCt parameter: '0'"),
            (["-privateInstance", "-port", "1", "-threadCt", "abc"], "Invalid -threadCt parameter: 'abc'"),
        ]
        for args, message in cases:
            service = self.start(*(args + ["-debug"]), wait=False)
            code, err = service.finish()
            self.assertEqual(code, 66, args)
            self.assertIn(message, err)

    def test_a_refused_connection_exits_66(self):
        listener = self.listen(1)
        port = listener.getsockname()[1]
        listener.close()
        service = self.start("-privateInstance", "-port", str(port), "-debug", wait=False)
        code, _ = service.finish()
        self.assertEqual(code, 66)


class XMPRequestTest(ServiceTestCase):
    FORMATS = ("jpg", "tif", "png", "pdf")

    def setUp(self):
        super().setUp()
        self.service = self.start("-debug")

    def sample(self, ext, name=None, with_packet=True):
        path = self.path((name or "sample") + "." + ext)
        if ext == "pdf":
            minimal_pdf(path)
        else:
            run_tool("convert-im6.q16", "-size", "64x48", "gradient:red-blue", path)
        if with_packet:
            run_tool("exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Hello", "-XMP-xmp:Rating=3", path)
        return path

    def call(self, function, arguments=None):
        return self.service.call(function, arguments)

    def properties(self, result):
        propeties = result["propeties"]
        return {p.decode(): v.decode() for p, v in zip(propeties["XPath"], propeties["value"])}

    def test_get_main_packet(self):
        for ext in self.FORMATS:
            with self.subTest(ext=ext):
                status, result = self.call("getMainPacket", {"filePath": self.sample(ext)})
                self.assertEqual(status, 0, result)
                self.assertEqual(set(result), {"xmp", "thumbnails", "namespaces", "propeties", "writeCapability",
                                               "isCameraRaw"})
                self.assertIn(b"Hello", result["xmp"])
                properties = self.properties(result)
                self.assertEqual(properties["dc:title[1]"], "Hello")
                self.assertEqual(properties["xmp:Rating"], "3")
                self.assertEqual(result["namespaces"]["dc"], "http://purl.org/dc/elements/1.1/")
                self.assertEqual(result["namespaces"]["xmp"], "http://ns.adobe.com/xap/1.0/")
                self.assertEqual(result["writeCapability"], 2)
                self.assertIs(result["isCameraRaw"], False)
                self.assertEqual(result["thumbnails"], [None, None])

    def test_basic_xmp(self):
        for ext in self.FORMATS:
            with self.subTest(ext=ext):
                status, result = self.call("getMainPacket", {"filePath": self.sample(ext), "basicXMP": True})
                self.assertEqual(status, 0, result)
                self.assertEqual(set(result), {"xmp", "writeCapability", "isCameraRaw"})

    def test_file_without_a_packet(self):
        for ext in self.FORMATS:
            with self.subTest(ext=ext):
                path = self.sample(ext, "bare", with_packet=False)
                self.assertEqual(self.call("getMainPacket", {"filePath": path}),
                                 (0, {"writeCapability": 2, "isCameraRaw": False}))

    def test_ext_chooses_the_handler(self):
        path = self.sample("jpg")
        plain = self.path("noextension")
        shutil.copy(path, plain)
        status, result = self.call("getMainPacket", {"filePath": plain, "ext": "JPG", "basicXMP": True})
        self.assertEqual(status, 0, result)
        self.assertIn(b"Hello", result["xmp"])
        self.assertError(self.call("getMainPacket", {"filePath": plain, "ext": "../jpg"}), "kVantorIO_BadRequest")

    def test_stored_thumbnail_passes_through(self):
        thumb = self.path("thumb.jpg")
        run_tool("convert-im6.q16", "-size", "100x75", "gradient:blue-green", thumb)
        path = self.sample("jpg")
        run_tool("exiftool", "-q", "-overwrite_original", "-XMP-xmp:ThumbnailFormat=JPEG",
                 "-XMP-xmp:ThumbnailWidth=100", "-XMP-xmp:ThumbnailHeight=75", "-XMP-xmp:ThumbnailImage<=" + thumb,
                 path)
        status, result = self.call("getMainPacket", {"filePath": path})
        self.assertEqual(status, 0, result)
        large, small = result["thumbnails"]
        self.assertIsNone(large)
        with open(thumb, "rb") as f:
            self.assertEqual(small["data"], f.read())
        self.assertEqual((small["format"], small["mimetype"], small["width"], small["height"]),
                         ("JPEG", "image/jpeg", 100, 75))
        properties = self.properties(result)
        self.assertEqual(properties["xmp:Thumbnails[1]/xmpGImg:width"], "100")
        self.assertFalse([p for p in properties if p.endswith(":image")])

    def test_update_main_packet(self):
        for ext in self.FORMATS:
            with self.subTest(ext=ext):
                path = self.sample(ext)
                before = None if ext == "pdf" else pixel_signature(path)
                status, result = self.call("getMainPacket", {"filePath": path, "basicXMP": True})
                packet = result["xmp"].replace(b"Hello", b"Changed by the service")
                status, result = self.call("updateMainPacket", {"filePath": path, "xmp": packet})
                self.assertEqual(status, 0, result)
                self.assertEqual(set(result), {"xmp"})
                self.assertIn(b"Changed by the service", result["xmp"])
                self.assertEqual(exiftool_value(path, "-XMP-dc:Title"), "Changed by the service")
                self.assertEqual(exiftool_value(path, "-XMP-xmp:Rating"), "3")
                if ext == "pdf":
                    run_tool("qpdf", "--check", path)
                else:
                    self.assertEqual(pixel_signature(path), before)

    def test_update_of_a_movie_leaves_it_alone(self):
        path = self.path("clip.mov")
        with open(path, "wb") as f:
            f.write(b"\0\0\0\x14ftypqt  \0\0\0\0qt  ")
        packet = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
        status, result = self.call("updateMainPacket", {"filePath": path, "xmp": packet})
        self.assertEqual(status, 0, result)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"\0\0\0\x14ftypqt  \0\0\0\0qt  ")

    def test_parse_raw_xmp(self):
        status, result = self.call("getMainPacket", {"filePath": self.sample("jpg"), "basicXMP": True})
        status, parsed = self.call("parseRawXMP", {"xmp": result["xmp"]})
        self.assertEqual(status, 0, parsed)
        self.assertEqual(set(parsed), {"xmp", "thumbnails", "namespaces", "propeties"})
        self.assertEqual(self.properties(parsed)["dc:title[1]"], "Hello")
        self.assertError(self.call("parseRawXMP", {"xmp": b"<x:xmpmeta><unclosed>"}), "kVantorIO_XMPBadXML",
                         "XMPError <201>: ")

    def test_a_million_attribute_properties_are_refused_for_less_work_than_a_tenth_read(self):
        # One rdf:Description with 1,000,000 properties written as attributes (15 MB) once
        # took 51 s and 667 MB; attributes count toward the parser's bound with elements.
        attrs = "".join(" p:a%d='1'" % i for i in range(1000000))
        packet = ("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                  "<rdf:Description rdf:about='' xmlns:p='http://example.com/p/'%s/></rdf:RDF></x:xmpmeta>" % attrs)
        # Refusing it costs less processor time than reading a tenth of it whole, every
        # property there: the bound stops the parser early, wherever the test runs.
        tenth = packet.replace(attrs, "".join(" p:a%d='%d'" % (i, i) for i in range(100000)))
        started = self.service.cpu_seconds()
        status, parsed = self.call("parseRawXMP", {"xmp": tenth.encode()})
        tenth_seconds = self.service.cpu_seconds() - started
        self.assertEqual(status, 0, list(parsed))
        values = self.properties(parsed)
        self.assertEqual((values["p:a0"], values["p:a99999"]), ("0", "99999"))
        started = self.service.cpu_seconds()
        self.assertError(self.call("parseRawXMP", {"xmp": packet.encode()}), "kVantorIO_XMPBadXML",
                         "XMPError <201>: Too many XML elements and attributes")
        refused_seconds = self.service.cpu_seconds() - started
        self.assertLess(refused_seconds, tenth_seconds)

    def test_concurrent_clients(self):
        import threading
        path = self.sample("png")
        failures = []

        def client():
            try:
                conn = self.service.connect()
                for _ in range(5):
                    status, result = conn.call("getMainPacket", {"filePath": path})
                    if status != 0 or b"Hello" not in result["xmp"]:
                        failures.append(result)
                    status, result = conn.call("parseRawXMP", {"xmp": result["xmp"]})
                    if status != 0:
                        failures.append(result)
                conn.close()
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(repr(e))

        threads = [threading.Thread(target=client) for _ in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(DEADLINE)
        self.assertEqual(failures, [])

    def test_hostile_requests_get_error_replies(self):
        path = self.sample("jpg")
        folder = self.path("folder")
        os.mkdir(folder)
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        unreadable = self.sample("jpg", "unreadable")
        os.chmod(unreadable, 0)
        bad_cast = "a value of the wrong type"
        cases = [
            ("getMainPacket", {}, "kVantorIO_BadRequest"),
            ("getMainPacket", {"filePath": 5}, bad_cast),
            ("getMainPacket", {"filePath": None}, bad_cast),
            ("getMainPacket", {"filePath": path, "ext": 5}, bad_cast),
            ("getMainPacket", {"filePath": path, "mimetype": [1]}, bad_cast),
            ("getMainPacket", {"filePath": path, "basicXMP": "yes"}, bad_cast),
            ("getMainPacket", {"filePath": path, "sizes": "512"}, bad_cast),
            ("getMainPacket", {"filePath": path, "sizes": [512]}, "an index out of range"),
            ("getMainPacket", {"filePath": path, "sizes": [512, -1]}, "kVantorIO_BadRequest"),
            ("getMainPacket", {"filePath": path, "ext": "a/b"}, "kVantorIO_BadRequest"),
            ("getMainPacket", {"filePath": self.path("missing.jpg")}, "kVantorIO_XMPError"),
            ("getMainPacket", {"filePath": folder}, "kVantorIO_XMPError"),
            ("getMainPacket", {"filePath": fifo}, "kVantorIO_XMPError"),
            ("updateMainPacket", {"filePath": path}, "kVantorIO_BadRequest"),
            ("updateMainPacket", {"filePath": path, "xmp": "text"}, bad_cast),
            ("updateMainPacket", {"filePath": [path], "xmp": b""}, bad_cast),
            ("updateMainPacket", {"filePath": folder, "xmp": b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"},
             "kVantorIO_XMPError"),
            ("updateMainPacket", {"filePath": path, "xmp": b"<bad"}, "kVantorIO_XMPBadXML"),
            ("parseRawXMP", {"xmp": {"a": 1}}, bad_cast),
            ("parseRawXMP", {"xmp": b"x" * (16 * 1024 * 1024 + 1)}, "kVantorIO_BadRequest"),
        ]
        if os.geteuid() != 0:  # the super-user reads any file
            cases.append(("getMainPacket", {"filePath": unreadable}, "kVantorIO_XMPError"))
        for function, arguments, reason in cases:
            with self.subTest(function=function, arguments=str(arguments)[:80]):
                self.assertError(self.call(function, arguments), reason)
                self.assertEqual(self.call("NCOMM_PING"), (0, {}))


    def test_failures_are_told_in_words(self):
        path = self.sample("jpg")
        cases = [
            # (function, arguments, errReason, errWhy)
            ("getMainPacket", {"filePath": 5}, "a value of the wrong type", "filePath: a number where a string belongs"),
            ("getMainPacket", {"filePath": None}, "a value of the wrong type", "filePath: nil where a string belongs"),
            ("getMainPacket", {"filePath": path, "basicXMP": "yes"}, "a value of the wrong type",
             "basicXMP: a string where a boolean belongs"),
            ("createThumbnail", {"filePath": path, "sizes": ["64"]}, "a value of the wrong type",
             "sizes: a string where a number belongs"),
            ("updateMainPacket", {"filePath": path, "xmp": [b"x"]}, "a value of the wrong type",
             "xmp: a list where data belongs"),
            # The second size of a one-item list: index 1 of the range 0 to 1.
            ("getMainPacket", {"filePath": path, "sizes": [512]}, "an index out of range",
             "index out of bounds %d  [%d:%d]" % (1, 0, 1)),
            ("getMainPacket", {}, "kVantorIO_BadRequest", "missing parameter: filePath"),
        ]
        for function, arguments, reason, why in cases:
            with self.subTest(function=function, arguments=str(arguments)[:80]):
                status, result = self.call(function, arguments)
                self.assertEqual((status, result), (1, {"errReason": reason, "errWhy": why}))
                for text in result.values():
                    for jargon in ("::", "class ", "QM", "std", "<"):
                        self.assertNotIn(jargon, text)


def configure(argv):
    """Reads --exe and --tools (and passes over --harness, the folder of this module);
    returns the arguments left for unittest."""
    global EXE, ncclient
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--harness")
    args, rest = parser.parse_known_args(argv[1:])
    EXE = os.path.abspath(args.exe)
    sys.path.insert(0, args.tools)
    import ncclient as client
    ncclient = client
    return [argv[0]] + rest


def run_cases(module, make_tests):
    """The entry of the service test scripts of other folders: their cases are made once
    this harness is configured, then run by unittest."""
    argv = configure(sys.argv)
    for case in make_tests():
        setattr(module, case.__name__, case)
    unittest.main(module=module, argv=argv, verbosity=1)


def run_module(module, options=()):
    """The whole entry of another folder's service test once it has imported this harness: each
    option named (such as "--plugin") is taken off the command line into the module's upper-case
    global of that name, the module's `harness` becomes this module, and its cases run."""
    for option in options:
        at = sys.argv.index(option)
        setattr(module, option[2:].upper().replace("-", "_"), sys.argv[at + 1])
        del sys.argv[at:at + 2]
    module.harness = sys.modules[__name__]
    run_cases(module, module.make_tests)


def main():
    unittest.main(argv=configure(sys.argv), verbosity=1)


if __name__ == "__main__":
    main()
