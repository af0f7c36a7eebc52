#!/usr/bin/env python3
"""The connection rules, the end of the service and its log, through the real executable:
clients that never read their replies, requests half sent while the places run out, a
client that shuts its sending side after its request, a slow reader beside silent
connections, a process that trickles bytes into every place, SIGTERM and SIGINT, and
what a client's hang-up writes to the log.

    connection_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import glob
import io
import os
import signal
import socket
import subprocess
import sys
import threading
import time

harness = None  # tests/server/service_test.py
hostile = None  # tests/server/thumbs/hostile_service_test.py: its hostile documents

# The README's bounds: places for connections, seconds for a whole request, and seconds
# that a reply may make no progress.
CONNECTION_LIMIT = 64
REQUEST_SECONDS = 10
WRITE_SECONDS = 10
# What requests running at a stop signal have to end.
STOP_SECONDS = 5
# The README's stop: requests being handled lose their connections this long after the
# signal, replies still on their way are cut at CUT_SECONDS, and the process has ended by
# EXIT_BOUND whatever still runs.
HANDLED_SECONDS = 4
CUT_SECONDS = 9
EXIT_BOUND = 11


def big_xmp(properties=2000, size=1000):
    """About 2 MB of XMP; its parsed reply is twice that, far more than a socket holds."""
    body = b"".join(b"<dc:p%d>%s</dc:p%d>" % (i, b"v" * size, i) for i in range(properties))
    return (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            b"<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>" + body +
            b"</rdf:Description></rdf:RDF></x:xmpmeta>")


def reply_began(sock, seconds):
    """Waits until more than the hello waits to be read: the reply is on its way and, past
    what the socket holds, stuck. A slow build may take seconds to parse 64 requests."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if len(sock.recv(1 << 15, socket.MSG_PEEK | socket.MSG_DONTWAIT)) >= 1 << 15:
                return True
        except BlockingIOError:
            pass
        time.sleep(0.02)
    return False


def drain(sock, seconds):
    """Reads until the service closes the connection; answers the bytes read, or None
    when it is still open after the time."""
    sock.settimeout(seconds)
    total = 0
    try:
        while True:
            chunk = sock.recv(1 << 16)
            if not chunk:
                return total
            total += len(chunk)
    except socket.timeout:
        return None
    except ConnectionResetError:
        return total


def whole_reply(data):
    """The reply that the bytes hold whole and nothing else, or None."""
    stream = io.BytesIO(data)

    def read_exact(n):
        chunk = stream.read(n)
        if len(chunk) < n:
            raise EOFError("cut")
        return chunk

    try:
        reply = harness.ncclient.Decoder(read_exact).value()
    except (EOFError, harness.ncclient.ProtocolError):
        return None
    if stream.read(1) or not isinstance(reply, list) or len(reply) != 2:
        return None
    return reply


def fitted(width, height, size):
    """A thumbnail's sides: the longer side is the size, never enlarged."""
    if max(width, height) <= size:
        return width, height
    if width >= height:
        return size, max(1, round(height * size / width))
    return max(1, round(width * size / height)), size


def label_xmp(label):
    return (b"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
            b"<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
            b"xmlns:xmp='http://ns.adobe.com/xap/1.0/'><xmp:Label>" + label +
            b"</xmp:Label></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")


def linked_pdf(link, xmp):
    """A one-page red document with one link annotation to the URI and a metadata stream."""
    content = b"1 0 0 rg 0 0 72 72 re f"
    objects = [b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R /Annots [5 0 R] >>",
               b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
               b"<< /Type /Annot /Subtype /Link /Rect [0 0 72 72] /A << /S /URI /URI (" + link + b") >> >>",
               b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream"]
    return harness.pdf_bytes(objects)


def qpdf_expanded(path):
    """The document with its streams uncompressed, as qpdf writes it."""
    return subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, "-"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout


def half_closed_call(path, function, arguments):
    """A client that sends its request, shuts its sending side and reads on: the reply,
    then the end of the connection."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        sock.settimeout(harness.DEADLINE)
        sock.connect(path)
        conn = harness.ncclient.Connection(sock, harness.DEADLINE)
        conn.send_value([function, arguments])
        sock.shutdown(socket.SHUT_WR)
        while True:
            reply = conn.decoder.value()
            if reply[0] != 2:
                break
        ended = drain(sock, harness.DEADLINE) == 0
        return reply[0], reply[1], ended
    finally:
        sock.close()


# Opens 64 connections, reads each hello and sends one byte of a request, and opens a new
# one in the place of each that the service closes, until killed. Prints "held" once all
# 64 hold their byte.
TRICKLER = r"""
import selectors, socket, sys
path, count = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import ncclient
sel = selectors.DefaultSelector()
def open_one():
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            ncclient.Connection(sock, 60)
            sock.setblocking(False)
            sock.send(b"\x00")
            sel.register(sock, selectors.EVENT_READ)
            return
        except (OSError, EOFError):
            sock.close()
for _ in range(count):
    open_one()
print("held", flush=True)
while True:
    for key, _ in sel.select():
        try:
            data = key.fileobj.recv(1 << 16)
        except OSError:
            data = b""
        if not data:
            sel.unregister(key.fileobj)
            key.fileobj.close()
            open_one()
"""


def make_tests():
    base = harness.ServiceTestCase

    class ConnectionTest(base):
        def raw_connection(self, service):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(sock.close)
            sock.settimeout(harness.DEADLINE)
            sock.connect(service.socket_path)
            return sock

        def stop(self, service, sig=signal.SIGTERM):
            service.process.send_signal(sig)
            return service.finish()

        def test_sixty_four_clients_that_never_read_keep_nobody_out(self):
            service = self.start("-debug")
            request = harness.ncclient.encode(["parseRawXMP", {"xmp": big_xmp()}])
            stuck = []
            for _ in range(CONNECTION_LIMIT):
                sock = self.raw_connection(service)
                sock.sendall(request)
                stuck.append(sock)
            for sock in stuck:
                self.assertTrue(reply_began(sock, harness.DEADLINE), "no reply began")
            replies_began = time.monotonic()
            # Every place holds a reply that nobody reads; a new client is served all the same.
            asked = time.monotonic()
            while True:
                try:
                    self.assertEqual(service.call("NCOMM_PING"), (0, {}))
                    break
                except (ConnectionError, EOFError, OSError, AssertionError):
                    if time.monotonic() - asked > REQUEST_SECONDS:
                        raise
                    time.sleep(0.1)
            waited = time.monotonic() - asked
            sys.stderr.write("\nping beside 64 unread replies answered in %.2f s\n" % waited)
            self.assertLess(waited, REQUEST_SECONDS)
            # Replies that do not move end their connections (read only now: reading is progress).
            time.sleep(max(0.0, replies_began + WRITE_SECONDS + 2 - time.monotonic()))
            for sock in stuck:
                got = drain(sock, 10)
                self.assertIsNotNone(got, "a connection with an unread reply is still open")
                self.assertLess(got, 4 << 20)
            self.assertEqual(service.call("NCOMM_PING"), (0, {}))
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            self.assertIn("NComm: closed a connection that did not read its reply for %d seconds" % WRITE_SECONDS,
                          err)

        def test_a_request_begun_keeps_its_place(self):
            service = self.start("-debug")
            request = harness.ncclient.encode(["NCOMM_PING", {}])
            half = self.raw_connection(service)
            half.sendall(request[:len(request) // 2])
            others = []
            for _ in range(CONNECTION_LIMIT - 1):
                sock = self.raw_connection(service)
                sock.sendall(request[:1])
                others.append(sock)
            # Bytes in a connection's socket are a request begun, read by its worker or not;
            # every place is taken once all 64 have their hellos.
            conn = harness.ncclient.Connection(half, harness.DEADLINE)
            for sock in others:
                self.assertEqual(sock.recv(8, socket.MSG_WAITALL), harness.ncclient.PREFACE)
            newcomer = self.raw_connection(service)
            harness.ncclient.Connection(newcomer, harness.DEADLINE)  # greeted as it was accepted
            self.assertEqual(drain(newcomer, harness.DEADLINE), 0)  # then closed, nothing more
            half.sendall(request[len(request) // 2:])
            self.assertEqual(conn.decoder.value(), [0, {}])
            self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            self.assertIn("NComm: refused a connection: %d connections open, the most allowed" % CONNECTION_LIMIT, err)
            self.assertNotIn("to let a new client in", err)

        def test_stop_signals_end_the_service_in_order(self):
            for sig, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")):
                with self.subTest(name):
                    service = self.start("-debug")
                    idle = service.connect()
                    self.assertEqual(idle.call("NCOMM_PING", {}), (0, {}))
                    journals = os.path.join(self.runtime, "kalvenor-temp", "%d-*.journal" % service.process.pid)
                    self.assertEqual(len(glob.glob(journals)), 1)
                    code, err = self.stop(service, sig)
                    self.assertEqual(code, 0, err)
                    self.assertIn("%s received: exiting" % name, err)
                    self.assertIn("Socket %s closed" % service.socket_path, err)
                    self.assertNotIn("pipe", err.lower())
                    self.assertFalse(os.path.exists(service.socket_path))
                    self.assertEqual(glob.glob(journals), [])
                    self.assertEqual(drain(idle.sock, 5), 0)
                    self.services.remove(service)

        def test_a_request_running_at_the_stop_ends_with_its_connection(self):
            service = self.start("-debug")
            document = self.path("sparse.psb")
            hostile.write_sparse_document(document)  # would decode for its whole time limit
            conn = service.connect()
            conn.send_value(["createThumbnail", {"filePath": document, "sizes": [256]}])
            time.sleep(1)
            stopped = time.monotonic()
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            self.assertLess(time.monotonic() - stopped, STOP_SECONDS + 5)
            self.assertNotIn("still running", err)
            self.assertEqual(drain(conn.sock, 5), 0)  # no reply: the connection was closed
            self.assertFalse(os.path.exists(service.socket_path))

        def test_a_reply_on_its_way_at_a_stop_signal_arrives_whole(self):
            service = self.start("-debug")
            conn = service.connect()
            conn.send_value(["parseRawXMP", {"xmp": big_xmp()}])
            self.assertTrue(reply_began(conn.sock, harness.DEADLINE))  # stuck until read
            idle = service.connect()
            service.process.send_signal(signal.SIGTERM)
            # Read from the signal on, as a client does: the stop's time bounds how long a
            # reply waits for its reader, not how long the checks below take on a slow build.
            read = {}

            def read_reply():
                try:
                    read["reply"] = conn.decoder.value()
                except Exception as e:  # noqa: BLE001  (reported by the test below)
                    read["error"] = e

            reader = threading.Thread(target=read_reply)
            reader.start()
            # The endpoint goes first; the connections follow in the same step.
            end = time.monotonic() + harness.DEADLINE
            while os.path.exists(service.socket_path) and time.monotonic() < end:
                time.sleep(0.01)
            self.assertEqual(drain(idle.sock, harness.DEADLINE), 0)  # waiting for a request: closed
            reader.join(harness.DEADLINE)
            self.assertFalse(reader.is_alive())
            self.assertNotIn("error", read, repr(read.get("error")))
            reply = read["reply"]
            self.assertEqual(reply[0], 0, reply[1] if reply[0] else "")
            self.assertEqual(drain(conn.sock, harness.DEADLINE), 0)  # then its connection closes
            code, err = service.finish()
            self.assertEqual(code, 0, err)
            self.assertIn("SIGTERM received: exiting", err)
            self.assertNotIn("still running", err)

        def test_a_stop_with_every_place_busy_ends_within_its_bound(self):
            service = self.start("-debug")
            places = CONNECTION_LIMIT // 2
            # Half the places answer a reply larger than a socket holds, read slowly.
            readers = []
            for _ in range(places):
                conn = service.connect()
                conn.send_value(["parseRawXMP", {"xmp": big_xmp(400)}])
                readers.append({"conn": conn, "data": bytearray(), "ended": None})
            for reader in readers:
                self.assertTrue(reply_began(reader["conn"].sock, harness.DEADLINE), "no reply began")
            # The other half hold long requests.
            document = self.path("sparse.psb")
            hostile.write_sparse_document(document)  # would decode for its whole time limit
            running = []
            for _ in range(places):
                conn = service.connect()
                conn.send_value(["createThumbnail", {"filePath": document, "sizes": [256]}])
                running.append(conn)
            stopped = [None]

            def read_slowly():
                """Every reader takes 2 KB each 50 ms; half read as fast as they can after the
                signal. Notes when each connection ends."""
                while any(r["ended"] is None for r in readers):
                    for i, reader in enumerate(readers):
                        if reader["ended"] is not None:
                            continue
                        fast = stopped[0] is not None and i % 2 == 0
                        try:
                            chunk = reader["conn"].sock.recv(1 << 20 if fast else 2048, socket.MSG_DONTWAIT)
                        except BlockingIOError:
                            continue
                        except OSError:
                            chunk = b""
                        if chunk:
                            reader["data"] += chunk
                        else:
                            reader["ended"] = time.monotonic()
                    time.sleep(0.05)

            reading = threading.Thread(target=read_slowly, daemon=True)
            reading.start()
            time.sleep(1)
            stopped[0] = time.monotonic()
            service.process.send_signal(signal.SIGTERM)
            code, err = service.finish(EXIT_BOUND + 5)
            ended = time.monotonic() - stopped[0]
            reading.join(harness.DEADLINE)
            sys.stderr.write("\nended %.2f s after SIGTERM with %d replies on their way and %d requests running\n"
                             % (ended, places, places))
            self.assertEqual(code, 0, err)
            # A thread sanitizer's build sleeps a second of its own as the process ends
            # (its atexit_sleep_ms).
            bound = EXIT_BOUND + (1 if "TSAN_OPTIONS" in os.environ else 0)
            self.assertLess(ended, bound, err[-2000:])
            whole = 0
            for reader in readers:
                reply = whole_reply(bytes(reader["data"]))
                if reply is not None:
                    self.assertEqual(reply[0], 0)
                    whole += 1
                else:
                    # Cut: only by the last closing, never earlier.
                    self.assertGreater(reader["ended"] - stopped[0], CUT_SECONDS - 0.2)
            self.assertGreaterEqual(whole, places // 2)  # those read fast after the signal
            for conn in running:
                # Still being handled when its time ran out: closed with no reply (or, had it
                # ended first, its whole reply). One whose request was still unread when the
                # service ended (a slow build on two cores reads 64 slowly) is reset.
                conn.sock.settimeout(harness.DEADLINE)
                data = bytearray()
                while True:
                    try:
                        chunk = conn.sock.recv(1 << 16)
                    except ConnectionResetError:
                        break
                    if not chunk:
                        break
                    data += chunk
                self.assertTrue(not data or whole_reply(bytes(data)) is not None, "a reply was cut")
            self.assertIn("SIGTERM received: exiting", err)

        def test_a_stop_signal_ends_a_private_instance_in_order(self):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.addCleanup(listener.close)
            listener.bind(("127.0.0.1", 0))
            listener.listen(2)
            listener.settimeout(harness.DEADLINE)
            service = self.start("-privateInstance", "-port", str(listener.getsockname()[1]), "-threadCt", "2",
                                 "-debug", wait=False)
            conns = [harness.ncclient.Connection(listener.accept()[0], harness.DEADLINE) for _ in range(2)]
            self.assertEqual(conns[1].call("NCOMM_PING", {}), (0, {}))
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            self.assertIn("SIGTERM received: exiting", err)
            self.assertNotIn("still running", err)
            for conn in conns:
                self.assertEqual(drain(conn.sock, 5), 0)

        def test_an_idle_exit_removes_the_journal(self):
            service = self.start("-debug", "-idleTimeout", "1")
            journals = os.path.join(self.runtime, "kalvenor-temp", "%d-*.journal" % service.process.pid)
            self.assertEqual(len(glob.glob(journals)), 1)
            code, err = service.finish()
            self.assertEqual(code, 0, err)
            self.assertEqual(glob.glob(journals), [])
            self.assertFalse(os.path.exists(service.socket_path))

        def test_a_hang_up_before_the_reply_is_one_line(self):
            service = self.start("-debug")
            for _ in range(3):
                conn = service.connect()
                conn.send_value(["parseRawXMP", {"xmp": big_xmp()}])
                # Hung up with the reply on its way (not just the hello), so that the hang-up
                # meets the reply and not a stop that comes later.
                self.assertTrue(reply_began(conn.sock, harness.DEADLINE))
                conn.sock.close()
            self.assertEqual(service.call("NCOMM_PING"), (0, {}))
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            lines = [line for line in err.splitlines() if "hung up" in line or "NComm" in line or "Trace" in line]
            self.assertEqual(len(lines), 3, err)
            for line in lines:
                self.assertTrue(line.endswith('NComm: the client hung up before the reply to "parseRawXMP"'), line)

        def test_a_client_that_shuts_its_sending_side_after_its_request_is_answered(self):
            service = self.start("-debug")
            run = harness.run_tool
            label, link, new_link = b"half", b"https://half.example/", b"https://new.example/"
            jpeg = self.path("photo.jpg")
            run("convert-im6.q16", "-size", "600x400", "xc:red", "jpeg:" + jpeg)
            run("exiftool", "-q", "-overwrite_original", "-XMP-xmp:Label=" + label.decode(), jpeg)
            psd = self.path("layers.psd")
            run("convert-im6.q16", "-size", "300x200", "xc:red", "psd:" + psd)
            movie = self.path("clip.mp4")
            run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=320x240:d=1", "-pix_fmt",
                "yuv420p", movie)
            pdf = self.path("linked.pdf")
            with open(pdf, "wb") as f:
                f.write(linked_pdf(link, label_xmp(label)))

            def copy(path):
                """A file of its own for a function that writes."""
                out = self.path("w%d-" % len(os.listdir(self.folder)) + os.path.basename(path))
                with open(out, "wb") as f:
                    f.write(harness.read_bytes(path))
                return out

            def thumbnail(width, height):
                def check(result, path):
                    entry = result["thumbnails"][0]
                    want = fitted(width, height, 64)
                    for got, side in zip((entry["width"], entry["height"]), want):
                        self.assertLessEqual(abs(got - side), 1, (entry["width"], entry["height"], want))
                    self.assertGreater(len(entry["data"]), 100)
                return check

            def labelled(result, path):
                self.assertIn(b"<xmp:Label>half</xmp:Label>", result["xmp"])

            def refs(result, path):
                self.assertEqual(result["link"], [link])

            def replaced(result, path):
                self.assertEqual(result["replacedCount"], 1)
                self.assertIn(b"(" + new_link + b")", qpdf_expanded(path))

            def pdf_written(result, path):
                self.assertIn(b"<xmp:Label>written</xmp:Label>", qpdf_expanded(path))

            def jpeg_written(result, path):
                self.assertEqual(run("exiftool", "-s3", "-XMP-xmp:Label", path).decode().strip(), "written")

            def parsed(result, path):
                self.assertIn("propeties", result)

            written = label_xmp(b"written")
            # (what, function, file, its arguments besides filePath, check of the reply and file, writes)
            cases = [
                ("jpeg thumbnail", "createThumbnail", jpeg, {"sizes": [64]}, thumbnail(600, 400), False),
                ("pdf thumbnail", "createThumbnail", pdf, {"sizes": [64]}, thumbnail(72, 72), False),
                ("psd thumbnail", "createThumbnail", psd, {"sizes": [64]}, thumbnail(300, 200), False),
                ("movie thumbnail", "createThumbnail", movie, {"sizes": [64]}, thumbnail(320, 240), False),
                ("page thumbnails", "createPageThumbnails", pdf, {"sizes": [64]}, thumbnail(72, 72), False),
                ("parseRefs", "parseRefs", pdf, {}, refs, False),
                ("updateRefs", "updateRefs", pdf, {"oldLinks": [link], "newLinks": [new_link]}, replaced, True),
                ("jpeg packet", "getMainPacket", jpeg, {}, labelled, False),
                ("pdf packet", "getMainPacket", pdf, {}, labelled, False),
                ("pdf packet written", "updateMainPacket", pdf, {"xmp": written}, pdf_written, True),
                ("jpeg packet written", "updateMainPacket", jpeg, {"ext": "jpg", "xmp": written}, jpeg_written,
                 True),
                ("raw packet", "parseRawXMP", None, {"xmp": label_xmp(label)}, parsed, False),
            ]
            for what, function, path, extra, check, writes in cases:
                with self.subTest(what):
                    target = copy(path) if writes else path
                    arguments = dict(extra, **({"filePath": target} if target else {}))
                    status, result, ended = half_closed_call(service.socket_path, function, arguments)
                    self.assertEqual(status, 0, result)
                    check(result, target)
                    self.assertTrue(ended, "the connection stayed open after the reply")
            self.assertEqual(service.call("NCOMM_PING"), (0, {}))
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            self.assertNotIn("hung up", err)
            self.assertNotIn("went away", err)

        def test_a_slow_reader_keeps_its_reply_while_silent_connections_make_room(self):
            service = self.start("-debug")
            properties = 2000
            reader = self.raw_connection(service)
            harness.ncclient.Connection(reader, harness.DEADLINE)
            reader.sendall(harness.ncclient.encode(["parseRawXMP", {"xmp": big_xmp(properties)}]))
            self.assertTrue(reply_began(reader, harness.DEADLINE))
            received = bytearray()

            def read_a_little(n):
                """About n bytes now, or what has come: a reader of 2 KB a second."""
                reader.settimeout(harness.DEADLINE)
                received.extend(reader.recv(n))

            # Its reply stands still for longer than a second at a time, while every other
            # place is taken by connections that read their hello and say nothing, and
            # newcomers keep coming.
            silent = []
            for _ in range(2):
                read_a_little(2048)
                time.sleep(1)
            for _ in range(CONNECTION_LIMIT + 12):
                sock = self.raw_connection(service)
                harness.ncclient.Connection(sock, harness.DEADLINE)
                silent.append(sock)
                if len(silent) % 16 == 0:
                    read_a_little(2048)
                    time.sleep(1)
            # Then it reads the rest as fast as it comes.
            early = io.BytesIO(bytes(received))
            reader.settimeout(harness.DEADLINE)

            def read_exact(n):
                data = early.read(n)
                while len(data) < n:
                    chunk = reader.recv(min(n - len(data), 1 << 20))
                    if not chunk:
                        raise EOFError("the reply was cut")
                    data += chunk
                return data

            reply = harness.ncclient.Decoder(read_exact).value()
            self.assertEqual(reply[0], 0, reply[1] if reply[0] else "")
            paths = {path.decode() for path in reply[1]["propeties"]["XPath"]}
            self.assertLessEqual({"dc:p%d" % i for i in range(properties)}, paths)
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            self.assertIn("closed a connection silent since it opened to let a new client in", err)
            self.assertNotIn("reply had not moved", err)

        def test_one_process_trickling_into_every_place_shuts_nobody_out(self):
            service = self.start("-debug")
            tools = os.path.dirname(os.path.abspath(harness.ncclient.__file__))
            trickler = subprocess.Popen([sys.executable, "-c", TRICKLER, service.socket_path, str(CONNECTION_LIMIT),
                                         tools], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.addCleanup(trickler.stdout.close)
            self.addCleanup(trickler.wait)
            self.addCleanup(trickler.kill)
            self.assertEqual(trickler.stdout.readline(), b"held\n")
            # Every place holds one byte of a request from that one process; a client of
            # another process asks ten times a second.
            asked, answered, slowest = 40, 0, 0.0
            for _ in range(asked):
                start = time.monotonic()
                try:
                    conn = harness.ncclient.Connection.unix(service.socket_path, timeout=harness.DEADLINE)
                    answered += conn.call("NCOMM_PING") == (0, {})
                    conn.close()
                except (ConnectionError, EOFError, OSError):
                    pass
                slowest = max(slowest, time.monotonic() - start)
                time.sleep(0.1)
            sys.stderr.write("\n%d of %d answered beside a process in every place, slowest %.2f s\n" %
                             (answered, asked, slowest))
            self.assertGreaterEqual(answered, asked * 95 // 100)
            trickler.kill()
            code, err = self.stop(service)
            self.assertEqual(code, 0, err)
            self.assertIn("its process holding the most places with requests begun", err)

        def test_processes_trickling_into_every_place_shut_nobody_out(self):
            tools = os.path.dirname(os.path.abspath(harness.ncclient.__file__))
            # (processes, connections each): together they hold every place.
            for processes, each in ((2, CONNECTION_LIMIT // 2), (4, CONNECTION_LIMIT // 4)):
                with self.subTest(processes=processes):
                    service = self.start("-debug")
                    tricklers = []
                    for _ in range(processes):
                        trickler = subprocess.Popen([sys.executable, "-c", TRICKLER, service.socket_path, str(each),
                                                     tools], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                        self.addCleanup(trickler.stdout.close)
                        self.addCleanup(trickler.wait)
                        self.addCleanup(trickler.kill)
                        tricklers.append(trickler)
                    for trickler in tricklers:
                        self.assertEqual(trickler.stdout.readline(), b"held\n")
                    # A client of another process asks twenty times a second, each time on a
                    # new connection; an answer counts only within a second.
                    asked, in_time, slowest = 100, 0, 0.0
                    for _ in range(asked):
                        start = time.monotonic()
                        try:
                            conn = harness.ncclient.Connection.unix(service.socket_path, timeout=harness.DEADLINE)
                            answered = conn.call("NCOMM_PING") == (0, {})
                            conn.close()
                        except (ConnectionError, EOFError, OSError):
                            answered = False
                        took = time.monotonic() - start
                        slowest = max(slowest, took)
                        in_time += answered and took <= 1.0
                        time.sleep(0.05)
                    sys.stderr.write("\n%d of %d answered within 1 s beside %d processes holding %d places each, "
                                     "slowest %.2f s\n" % (in_time, asked, processes, each, slowest))
                    self.assertGreaterEqual(in_time, asked * 99 // 100)
                    for trickler in tricklers:
                        trickler.kill()
                    code, err = self.stop(service)
                    self.assertEqual(code, 0, err)
                    self.assertIn("its process holding the most places with requests begun", err)
                    self.services.remove(service)

    return [ConnectionTest]


def main():
    global hostile
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "thumbs"))
    import hostile_service_test as hostile
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
