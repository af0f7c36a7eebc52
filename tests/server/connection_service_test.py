#!/usr/bin/env python3
"""The connection rules, the end of the service and its log, through the real executable:
clients that never read their replies, requests half sent while the places run out,
SIGTERM and SIGINT, and what a client's hang-up writes to the log.

    connection_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import glob
import os
import signal
import socket
import sys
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
            # The endpoint goes first; the connections follow in the same step.
            end = time.monotonic() + harness.DEADLINE
            while os.path.exists(service.socket_path) and time.monotonic() < end:
                time.sleep(0.01)
            self.assertEqual(drain(idle.sock, harness.DEADLINE), 0)  # waiting for a request: closed
            reply = conn.decoder.value()
            self.assertEqual(reply[0], 0, reply[1] if reply[0] else "")
            self.assertEqual(drain(conn.sock, harness.DEADLINE), 0)  # then its connection closes
            code, err = service.finish()
            self.assertEqual(code, 0, err)
            self.assertIn("SIGTERM received: exiting", err)
            self.assertNotIn("still running", err)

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
