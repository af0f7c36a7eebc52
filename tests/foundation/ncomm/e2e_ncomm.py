#!/usr/bin/env python3
"""End-to-end tests of the request host: the test host serves its endpoint, the
independent client of tools/ncclient.py talks to it.

    e2e_ncomm.py PATH-TO-ncomm_test_host
"""

import os
import resource
import select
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

import ncclient

HOST = None
NCCLIENT = os.path.join(os.path.dirname(ncclient.__file__), "ncclient.py")
PIPE = "\\\\.\\pipe\\com.kovra.kalvenorLx4-e2e"
DEADLINE = 20.0


def u32(*words):
    return b"".join(struct.pack(">I", w & 0xFFFFFFFF) for w in words)


def start_host(env, *args, fd_limit=None):
    """Starts the test host; returns (process, socket path) once it serves. Its log
    goes to a file, so that a chatty host never blocks on a full pipe. fd_limit caps
    the host's open descriptors."""
    log_path = os.path.join(env["XDG_RUNTIME_DIR"], "host-%d.log" % time.monotonic_ns())

    def limit_descriptors():
        if fd_limit is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (fd_limit, fd_limit))

    with open(log_path, "wb") as log:
        proc = subprocess.Popen([HOST] + list(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=log, env=env, preexec_fn=limit_descriptors)
    ready, _, _ = select.select([proc.stdout], [], [], DEADLINE)
    if not ready:
        proc.kill()
        stop_host(proc)
        raise AssertionError("host did not start")
    proc.log_path = log_path
    line = proc.stdout.readline().decode()
    if not line.startswith("READY "):
        stop_host(proc)
        with open(log_path) as log:
            raise AssertionError("host failed: %r %r" % (line, log.read()))
    return proc, line[len("READY "):].strip()


def stop_host(proc):
    """Ends the host's input and waits for it; answers its exit code."""
    proc.stdin.close()
    try:
        return proc.wait(DEADLINE)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        raise AssertionError("host did not stop")
    finally:
        proc.stdout.close()


def read_log(proc):
    with open(proc.log_path, errors="replace") as log:
        return log.read()


def describe_descriptors(pid):
    """The targets of a process's open descriptors, one a line."""
    folder = "/proc/%d/fd" % pid
    lines = []
    for name in sorted(os.listdir(folder), key=int):
        try:
            lines.append("%s -> %s" % (name, os.readlink(os.path.join(folder, name))))
        except OSError:
            pass
    return "\n".join(lines)


def wait_for_log(proc, text):
    """Waits until the host has logged text; answers whether it did in time."""
    deadline = time.monotonic() + DEADLINE
    while text not in read_log(proc):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def recv_exactly(sock, count):
    got = b""
    while len(got) < count:
        chunk = sock.recv(count - len(got))
        if not chunk:
            break
        got += chunk
    return got


def ended_without_reply(sock):
    """True when the peer closes the connection without sending anything more."""
    sock.settimeout(DEADLINE)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


class HostCase(unittest.TestCase):
    HOST_ARGS = ()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kv-e2e-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.folder)
        self.proc, self.path = start_host(self.env, PIPE, *self.HOST_ARGS)

    def tearDown(self):
        code = stop_host(self.proc)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.assertEqual(code, 0)

    def connect(self):
        return ncclient.Connection.unix(self.path, timeout=DEADLINE)


class Conversation(HostCase):
    def test_socket_lives_in_the_runtime_folder(self):
        self.assertEqual(self.path, os.path.join(self.folder, "com.kovra.kalvenorLx4-e2e"))

    def test_preface_and_hello_come_first(self):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(self.path)
        conn = ncclient.Connection(sock, DEADLINE)  # reads and checks the preface
        self.assertEqual(set(conn.hello), {"version", "protocol", "pid", "cwd"})
        self.assertEqual(conn.hello["version"], 200)
        self.assertEqual(conn.hello["protocol"], 200)
        self.assertEqual(conn.hello["pid"], self.proc.pid)
        self.assertIsInstance(conn.hello["cwd"], str)
        conn.close()

    def test_raw_preface_bytes(self):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(self.path)
        sock.settimeout(DEADLINE)
        got = b""
        while len(got) < 8:
            got += sock.recv(8 - len(got))
        self.assertEqual(got, b"QMNC\x00\x00\x00\xc8")
        sock.close()

    def test_ping_echo_and_error_reply(self):
        conn = self.connect()
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        args = {"s": "h\u00e9llo \u20ac", "n": -7, "big": 1 << 40, "f": 1.5, "b": True, "z": None,
                "l": [1, [2, "x"], {}], "m": {"k": "v"}, "d": b"\x00\x01\x02\x03\x04"}
        status, result = conn.call("echo", args)
        self.assertEqual(status, 0)
        self.assertEqual(result, args)
        status, result = conn.call("fail", {"why": "kVantorIO_BadRequest", "reason": "Unknown function: foo"})
        self.assertEqual((status, result), (1, {"errReason": "kVantorIO_BadRequest",
                                                "errWhy": "Unknown function: foo"}))
        # The connection goes on after a failure.
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()

    def test_nil_ends_the_connection(self):
        conn = self.connect()
        conn.send_value(None)
        self.assertTrue(ended_without_reply(conn.sock))
        conn.sock.close()

    def test_non_list_closes_without_reply(self):
        for value in (5, "NCOMM_PING", {"a": 1}):
            conn = self.connect()
            conn.send_value(value)
            self.assertTrue(ended_without_reply(conn.sock), value)
            conn.sock.close()

    @unittest.skipUnless(os.geteuid() == 0 and os.path.exists("/usr/bin/python3"), "needs root to act as another user")
    def test_peer_of_another_user_is_refused_and_logged(self):
        os.chmod(self.folder, 0o755)
        os.chmod(self.path, 0o777)
        probe = ("import socket, sys\n"
                 "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                 "s.settimeout(%r)\n"
                 "s.connect(sys.argv[1])\n"
                 "sys.exit(0 if s.recv(1) == b'' else 4)\n" % DEADLINE)
        stranger = subprocess.run(["/usr/bin/python3", "-c", probe, self.path], user=65534, cwd="/",
                                  capture_output=True, timeout=DEADLINE)
        self.assertEqual(stranger.returncode, 0, stranger.stderr)
        conn = self.connect()
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()
        with open(self.proc.log_path) as log:
            self.assertIn("refused a connection from user id 65534", log.read())

    def test_command_line_client(self):
        out = subprocess.run([sys.executable, NCCLIENT, "--socket", self.path, "ping"], capture_output=True,
                             timeout=DEADLINE, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn('"status": 0', out.stdout)
        with tempfile.TemporaryDirectory() as outdir:
            blob = os.path.join(outdir, "in.bin")
            with open(blob, "wb") as f:
                f.write(bytes(range(256)) * 20)
            saved = os.path.join(outdir, "saved")
            out = subprocess.run([sys.executable, NCCLIENT, "--socket", self.path, "-o", saved, "call", "echo",
                                  "blob=@" + blob, "sizes:=[256]"], capture_output=True, timeout=DEADLINE, text=True)
            self.assertEqual(out.returncode, 0, out.stderr)
            with open(os.path.join(saved, "blob.bin"), "rb") as f:
                self.assertEqual(f.read(), bytes(range(256)) * 20)


def deep(n):
    return u32(6, 1) * n + u32(0)


# Each closes only its own connection, without a reply.
HOSTILE = [
    ("unknown type id", u32(9)),
    ("unknown type id in a request", u32(6, 2, 4, 1) + b"x\0\0\0" + u32(0x10)),
    ("string length 2^31-1", u32(6, 2, 4, 0x7FFFFFFF)),
    ("data length 2^31-1", u32(6, 2) + ncclient.encode("f") + u32(7, 1) + ncclient.encode("k") + u32(5, 0x7FFFFFFF)),
    ("negative string length", u32(6, 2, 4, 0xFFFFFFFF)),
    ("list count 2^31-1", u32(6, 0x7FFFFFFF)),
    ("map count 2^31-1", u32(6, 2) + ncclient.encode("f") + u32(7, 0x7FFFFFFF)),
    ("nesting 10000 deep", deep(10000)),
    ("request of one item", ncclient.encode(["NCOMM_PING"])),
    ("name not a string", ncclient.encode([1, {}])),
    ("arguments not a map", ncclient.encode(["NCOMM_PING", []])),
]

# Each ends in the middle of a value: the client shuts down its sending side.
TRUNCATED = [
    ("truncated type id", u32(6)[:2]),
    ("truncated string", u32(6, 2, 4, 10) + b"abc"),
    ("truncated map", ncclient.encode(["f", {"a": 1}])[:-3]),
]


class HostileInput(HostCase):
    def check(self, name, raw, shut):
        bystander = self.connect()
        victim = self.connect()
        victim.send_raw(raw)
        if shut:
            victim.sock.shutdown(socket.SHUT_WR)
        self.assertTrue(ended_without_reply(victim.sock), name)
        victim.sock.close()
        self.assertEqual(bystander.call("NCOMM_PING", {}), (0, {}), name)
        bystander.close()

    def test_hostile_inputs_close_only_their_connection(self):
        for name, raw in HOSTILE:
            with self.subTest(name):
                self.check(name, raw, False)
        for name, raw in TRUNCATED:
            with self.subTest(name):
                self.check(name, raw, True)

    def test_strings_that_are_not_utf8_come_back_as_sent(self):
        # Once a lone byte ended the connection (a name cut short) or swallowed the
        # bytes after it; now every byte is kept, and the reply carries the same bytes.
        conn = self.connect()
        for raw in (b"a\xe2\x82", b"caf\xe9.jpg", b"\x80", b"\xed\xb2\x80", b"\xc0\x80"):
            text = raw.decode("utf-8", "surrogateescape")
            self.assertEqual(ncclient.encode(text), u32(4, len(raw)) + raw + b"\0" * ((4 - len(raw) % 4) % 4))
            self.assertEqual(conn.call("echo", {"k": text}), (0, {"k": text}), raw)
        conn.close()

    def test_client_vanishing_mid_request(self):
        victim = self.connect()
        victim.send_raw(u32(6, 2, 4, 100) + b"partial")
        victim.sock.close()
        conn = self.connect()
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()


def peak_resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


# Sanitizers keep shadow memory and freed blocks: resident sizes say nothing there.
SANITIZED = any(name in os.environ for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"))


def costly_requests():
    """Requests whose objects would take hundreds of megabytes; every one fits the
    byte limits of its kind except the map, the case as first reported (24 MB)."""
    keys = 2000000
    two_million = (u32(6, 2) + ncclient.encode("echo") + u32(7, keys) +
                   struct.pack(">%dI" % (3 * keys), *[w for i in range(keys) for w in (1, i, 0)]))
    # 32 x 65,536 empty maps: 16.8 MB on the wire, each map over 100 bytes in memory.
    empty_maps = (u32(6, 2) + ncclient.encode("echo") + u32(7, 1) + ncclient.encode("k") + u32(6, 32) +
                  (u32(6, 65536) + u32(7, 0) * 65536) * 32)
    return [("map of 2,000,000 integer keys", two_million), ("32 lists of 65,536 empty maps", empty_maps)]


class CostlyRequests(HostCase):
    def test_refused_while_another_client_is_served_in_bounded_memory(self):
        bystander = self.connect()
        self.assertEqual(bystander.call("NCOMM_PING", {}), (0, {}))
        before = peak_resident_kib(self.proc.pid)
        for name, raw in costly_requests():
            with self.subTest(name):
                victim = self.connect()
                sending = threading.Thread(target=self.send_until_refused, args=(victim.sock, raw))
                sending.start()
                self.assertEqual(bystander.call("echo", {"a": 1}), (0, {"a": 1}))
                sending.join(DEADLINE)
                self.assertTrue(ended_without_reply(victim.sock))
                victim.sock.close()
                self.assertEqual(bystander.call("NCOMM_PING", {}), (0, {}))
                grown = peak_resident_kib(self.proc.pid) - before
                if not SANITIZED:
                    # What one request may hold (24 MiB) with room for the allocator.
                    self.assertLess(grown, 64 * 1024, "peak resident memory grew by %d KiB" % grown)
        bystander.close()

    @staticmethod
    def send_until_refused(sock, raw):
        try:
            sock.sendall(raw)
        except (BrokenPipeError, ConnectionResetError):
            pass


class FullHost(HostCase):
    """Every place holds a request being handled; newcomers read their hello and send."""

    PLACES = 64
    NEWCOMERS = 20

    def newcomer(self, early, outcomes):
        """One client's outcome: "answered", "not taken" (the service's reply that nothing
        was done), "send failed" (EPIPE: no byte was taken), "no hello", or what else
        happened (a request sent whole whose connection then ended: the fault). An early
        client sends its request as it connects, before it reads its hello."""
        request = ["echo", {"k": 1}]
        try:
            if early:
                sock = ncclient.connect_unix(self.path, DEADLINE)
                try:
                    sock.sendall(ncclient.encode(request))
                except (BrokenPipeError, ConnectionResetError):
                    sock.close()
                    outcomes.append("send failed")
                    return
                conn = ncclient.Connection(sock, DEADLINE)
            else:
                conn = self.connect()
        except ncclient.NotTaken:
            outcomes.append("no hello")
            return
        try:
            if early:
                try:
                    status, result = conn.decoder.value()
                except (EOFError, ConnectionResetError) as e:
                    raise ncclient.Lost() from e
            else:
                status, result = conn.call(*request)
            if (status, result) == (0, {"k": 1}):
                outcomes.append("answered")
            elif ncclient.is_not_taken(status, result):
                outcomes.append("not taken")
            else:
                outcomes.append("reply %r %r" % (status, result))
        except ncclient.NotTaken:
            outcomes.append("send failed")
        except ncclient.Lost as e:
            outcomes.append("lost after a whole request: %r" % (e.__cause__,))
        finally:
            conn.sock.close()

    def test_a_refused_newcomer_knows_its_request_was_not_taken(self):
        held = []
        for i in range(self.PLACES):
            conn = self.connect()
            conn.send_value(["hold", {"dir": self.folder, "n": i}])
            held.append(conn)
        deadline = time.monotonic() + DEADLINE
        while len([n for n in os.listdir(self.folder) if n.startswith("held-")]) < self.PLACES:
            self.assertLess(time.monotonic(), deadline, "the held requests did not all start")
            time.sleep(0.02)
        # Half send the moment they have their hello, half as they connect.
        outcomes = []
        threads = [threading.Thread(target=self.newcomer, args=(i % 2 == 1, outcomes)) for i in range(self.NEWCOMERS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(DEADLINE)
        self.assertEqual(len(outcomes), self.NEWCOMERS)
        known = {"answered", "not taken", "send failed", "no hello"}
        self.assertEqual([o for o in outcomes if o not in known], [], outcomes)
        sys.stderr.write("\nnewcomers to a full host: %s\n" % ", ".join(
            "%s %d" % (k, outcomes.count(k)) for k in sorted(set(outcomes))))
        # The held requests are answered once released, and the host serves again.
        open(os.path.join(self.folder, "release"), "w").close()
        for i, conn in enumerate(held):
            status, result = conn.decoder.value()
            self.assertEqual((status, result["n"]), (0, i))
            conn.close()
        conn = self.connect()
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()


class ManyClients(HostCase):
    HOST_ARGS = ("--max-connections", "256")

    def stats(self, conn):
        status, result = conn.call("stats", {})
        self.assertEqual(status, 0)
        return result

    def test_200_clients_pinging_at_once(self):
        watcher = self.connect()
        before = self.stats(watcher)
        self.assertEqual(before["busy"], 1)
        conns = [self.connect() for _ in range(200)]
        # A client reads its hello as soon as the endpoint accepts it, maybe before the host
        # has counted it.
        deadline = time.monotonic() + DEADLINE
        while self.stats(watcher)["busy"] != 201 and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(self.stats(watcher)["busy"], 201)
        start = threading.Barrier(len(conns))
        answers = [None] * len(conns)

        def ping(i):
            start.wait()
            answers[i] = conns[i].call("NCOMM_PING", {})

        threads = [threading.Thread(target=ping, args=(i,)) for i in range(len(conns))]
        for t in threads:
            t.start()
        for t in threads:
            t.join(DEADLINE)
        self.assertEqual(answers, [(0, {})] * len(conns))
        for i, conn in enumerate(conns):
            conn.close(send_nil=i % 2 == 0)  # half say goodbye, half just go
        deadline = time.time() + DEADLINE
        while True:
            now = self.stats(watcher)
            if now == before or time.time() > deadline:
                break
            time.sleep(0.05)
        # What the host still holds, read from outside it, says which descriptor stayed.
        held = describe_descriptors(self.proc.pid) if now != before else ""
        # Closed before any failure is told: a connection left open would keep the host
        # from stopping and hide this failure behind that one.
        watcher.close()
        self.assertEqual(now, before, "descriptors still open:\n%s\nlog:\n%s" % (held, read_log(self.proc)[-4000:]))


def flood_connections(path, count):
    """A hostile local program: opens and at once closes count connections."""
    for _ in range(count):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
        except OSError:
            pass
        sock.close()


class RequestsUnderAFlood(HostCase):
    FLOODERS = 4
    FLOOD = 1500  # connections each

    def test_requests_sent_whole_are_answered_while_others_flood(self):
        """64 clients (every place) send a whole request at once, each held until all are in,
        while other processes connect and close as fast as they can: a request in its
        socket is begun, read by its worker or not, so none is closed to make room."""
        folder = tempfile.mkdtemp(prefix="kv-hold-", dir=self.folder)
        request = ncclient.encode(["hold", {"dir": folder}])
        flooders = [subprocess.Popen([sys.executable, "-c",
                                      "import sys; sys.path[:0] = [%r]; import e2e_ncomm; "
                                      "e2e_ncomm.flood_connections(%r, %d)"
                                      % (os.path.dirname(os.path.abspath(__file__)), self.path, self.FLOOD)],
                                     env=dict(self.env, PYTHONPATH=os.pathsep.join(sys.path)))
                    for _ in range(self.FLOODERS)]
        socks = []
        for _ in range(64):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(DEADLINE * 6)
            sock.connect(self.path)
            sock.sendall(request)  # before the hello: whole in the socket from the start
            socks.append(sock)
        for proc in flooders:
            self.assertEqual(proc.wait(DEADLINE * 6), 0)
        # Every request is being handled, and with all 64 places so taken, nobody else
        # comes in.
        deadline = time.monotonic() + DEADLINE * 6
        while len([n for n in os.listdir(folder) if n.startswith("held-")]) < 64:
            self.assertLess(time.monotonic(), deadline, "a request sent whole was never handled")
            time.sleep(0.01)
        # Greeted as it is accepted, then closed: there is no place for it.
        newcomer = ncclient.Connection.unix(self.path, timeout=DEADLINE)
        self.assertTrue(ended_without_reply(newcomer.sock))
        newcomer.sock.close()
        open(os.path.join(folder, "release"), "w").close()
        for sock in socks:
            conn = ncclient.Connection(sock, DEADLINE * 6)
            self.assertEqual(conn.decoder.value(), [0, {"dir": folder}])
            conn.close()
        log = read_log(self.proc)
        self.assertNotIn("to let a new client in (64 open, the most allowed); a request", log)


class ClientInAFloodingProcess(HostCase):
    ASKS = 100
    HELD = 96  # more than every place

    def flood(self, stop, hold):
        """Opens connections until stopped: closes each at once, or holds the newest HELD
        silent (never reading their hellos) and closes the older ones."""
        held = []
        while not stop.is_set():
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(self.path)
            except OSError:
                sock.close()
                continue
            if not hold:
                sock.close()
                continue
            held.append(sock)
            if len(held) > self.HELD:
                held.pop(0).close()
        for sock in held:
            sock.close()

    def test_a_client_beside_its_own_processs_flood_is_answered(self):
        """Threads of this process flood the endpoint (its connections take turns with the
        client's, one process) while another thread asks ASKS times on new connections and
        on one kept open: a client that reads its hello and asks is never closed to make
        room for connections that say nothing."""
        stop = threading.Event()
        floods = [threading.Thread(target=self.flood, args=(stop, hold)) for hold in (False, True)]
        for thread in floods:
            thread.start()
        answers = []
        try:
            kept = self.connect()
            for i in range(self.ASKS):
                fresh = self.connect()
                answers.append(fresh.call("NCOMM_PING", {}))
                fresh.close()
                answers.append(kept.call("echo", {"i": i}))
            kept.close()
        finally:
            stop.set()
            for thread in floods:
                thread.join(DEADLINE)
        expected = []
        for i in range(self.ASKS):
            expected += [(0, {}), (0, {"i": i})]
        self.assertEqual(answers, expected)


class DescriptorShortage(unittest.TestCase):
    LIMIT = 64
    CLIENTS = 80

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kv-e2e-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.folder)
        self.proc, self.path = start_host(self.env, PIPE, fd_limit=self.LIMIT)

    def tearDown(self):
        code = stop_host(self.proc)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.assertEqual(code, 0)

    # UBSan probes memory through a pipe before its vptr check, so a process out of
    # descriptors gets false reports there; the release and TSan runs cover this.
    @unittest.skipIf("UBSAN_OPTIONS" in os.environ, "UBSan needs spare descriptors")
    def test_more_clients_than_descriptors_leave_the_endpoint_serving(self):
        clients = []
        for _ in range(self.CLIENTS):
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.addCleanup(sock.close)
            sock.settimeout(DEADLINE)
            sock.connect(self.path)
            clients.append(sock)
        self.assertTrue(wait_for_log(self.proc, "Named pipe: accept failed <24: "), read_log(self.proc))
        self.assertEqual(recv_exactly(clients[0], 8), b"QMNC\x00\x00\x00\xc8")
        # Descriptors freed: the clients still queued are served in turn.
        for sock in clients[:self.CLIENTS // 2]:
            sock.close()
        self.assertEqual(recv_exactly(clients[-1], 8), b"QMNC\x00\x00\x00\xc8")
        for sock in clients[self.CLIENTS // 2:]:
            sock.close()
        self.assertTrue(os.path.exists(self.path))
        conn = ncclient.Connection.unix(self.path, timeout=DEADLINE)
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()
        self.assertIn("Named pipe: accepting again after ", read_log(self.proc))
        self.assertNotIn("closing the endpoint", read_log(self.proc))


class Endpoint(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kv-e2e-")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_second_server_fails_and_stale_socket_is_replaced(self):
        first, path = start_host(self.env, PIPE)
        second = subprocess.run([HOST, PIPE], stdin=subprocess.DEVNULL, capture_output=True, env=self.env,
                                timeout=DEADLINE, text=True)
        self.assertEqual(second.returncode, 66)
        self.assertIn("CreateNamedPipeW('%s') failed <13: Permission denied>: another instance is running" % path,
                      second.stderr)
        conn = ncclient.Connection.unix(path, timeout=DEADLINE)
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()

        first.send_signal(signal.SIGKILL)
        stop_host(first)
        self.assertTrue(os.path.exists(path))  # left behind by the killed server
        third, path3 = start_host(self.env, PIPE)
        self.assertEqual(path3, path)
        conn = ncclient.Connection.unix(path, timeout=DEADLINE)
        self.assertEqual(conn.call("NCOMM_PING", {}), (0, {}))
        conn.close()
        self.assertEqual(stop_host(third), 0)
        self.assertFalse(os.path.exists(path))

    def test_private_instance_over_tcp(self):
        client = subprocess.Popen([sys.executable, NCCLIENT, "--listen", "0", "--connections", "3",
                                   "--timeout", str(DEADLINE), "call", "echo", "a:=1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = client.stdout.readline()
        self.assertIn("listening", line)
        port = int(line.split(":")[1].strip(" }\n"))
        host = subprocess.run([HOST, "--tcp", str(port), "3"], capture_output=True, env=self.env,
                              timeout=DEADLINE, text=True)
        out, err = client.communicate(timeout=DEADLINE)
        self.assertEqual(host.returncode, 0, host.stderr)
        self.assertEqual(client.returncode, 0, err)
        self.assertIn('"status": 0, "result": {"a": 1}', out)


if __name__ == "__main__":
    HOST = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
