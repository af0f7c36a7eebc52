#!/usr/bin/env python3
"""Connection churn against one service: every kind of client at once, for a while.

    bench_connection_churn.py BUILD_DIR [--seconds 180] [--long] [--checking 8] [--per-request 4]
                              [--silent 70] [--slow 2] [--hangers 2] [--max-requests 200000] [--idle 60]

The service is started with a runtime folder of its own (loopback only: its per-user
socket) and its log in a folder of its own. At once, until the seconds are over (600 with
--long) or the clients have sent max-requests between them:

- checking clients keep one connection and send a packet with a token of their own;
  the answer must carry that token back (a request lost or a wrong answer counts);
- connection-per-request clients open a connection, send one such request, check it and
  close;
- the silent connections are opened and closed again all the time, never sending a byte;
- slow readers ask for a reply of about 600 KB and read it at 32 KB a second;
- hangers ask for the same reply and hang up after its first 64 KB.

Reports requests and losses of each kind of client (a checking client's lost requests
must be 0), errors, the connections the service closed, by the reason its log gives, and
the service's resident memory at the start, at its peak and --idle seconds after the
last client left (within 50 MB of the start: it gives back what its clients took).
"""

import argparse
import collections
import os
import re
import socket
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402
from stress_service import StressService  # noqa: E402

BIG = 300 * 1024  # the packet's value; the reply carries it twice
SLOW_RATE = 32 * 1024  # bytes a second
HANG_AFTER = 64 * 1024


def packet(token):
    return (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
            b"<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:source='" + token +
            b"'/></rdf:RDF></x:xmpmeta>")


def carries(result, token):
    values = result.get("propeties", {}).get("value", []) if isinstance(result, dict) else []
    return token in values


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = collections.Counter()

    def add(self, key, n=1):
        with self.lock:
            self.counts[key] += n


def checking(path, stop, budget, tally, number):
    conn = None
    i = 0
    while not stop.is_set() and budget.take():
        i += 1
        token = b"check-%d-%d" % (number, i)
        try:
            if conn is None:
                conn = ncclient.Connection.unix(path, timeout=60)
                tally.add("checking connections")
            status, result = conn.call("parseRawXMP", {"xmp": packet(token)})
            if ncclient.is_not_taken(status, result):
                raise ncclient.NotTaken("request not taken")
        except ncclient.NotTaken:
            # Nothing was done: not a loss (the next request goes on a new connection).
            tally.add("checking not taken")
            conn = None
            continue
        except (OSError, EOFError, ncclient.ProtocolError):
            tally.add("checking lost")
            conn = None
            continue
        tally.add("checking requests")
        if status != 0 or not carries(result, token):
            tally.add("checking wrong")
    if conn is not None:
        conn.close()


def per_request(path, stop, budget, tally, number):
    i = 0
    while not stop.is_set() and budget.take():
        i += 1
        token = b"fresh-%d-%d" % (number, i)
        try:
            conn = ncclient.Connection.unix(path, timeout=60)
        except (OSError, EOFError, ncclient.ProtocolError):
            tally.add("per-request not let in")
            continue
        try:
            status, result = conn.call("parseRawXMP", {"xmp": packet(token)})
            if ncclient.is_not_taken(status, result):
                raise ncclient.NotTaken("request not taken")
            tally.add("per-request requests")
            if status != 0 or not carries(result, token):
                tally.add("per-request wrong")
            conn.close()
        except ncclient.NotTaken:
            tally.add("per-request not let in")
            conn.sock.close()
        except (OSError, EOFError, ncclient.ProtocolError):
            tally.add("per-request lost")
            conn.sock.close()


def silent(path, stop, count, tally):
    held = collections.deque()
    while not stop.is_set():
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
        except OSError:
            sock.close()
            time.sleep(0.01)
            continue
        tally.add("silent opened")
        held.append(sock)
        if len(held) > count:
            held.popleft().close()
        time.sleep(0.002)
    for sock in held:
        sock.close()


def big_request(conn, token):
    conn.send_value(["parseRawXMP", {"xmp": packet(token + b"-" + b"B" * BIG)}])


def slow_reader(path, stop, budget, tally, number, hang):
    i = 0
    while not stop.is_set() and budget.take():
        i += 1
        token = b"slow-%d-%d" % (number, i)
        key = "hanger" if hang else "slow reader"
        try:
            conn = ncclient.Connection.unix(path, timeout=60)
            conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024)
            big_request(conn, token)
            if hang:
                got = 0
                while got < HANG_AFTER:
                    chunk = conn.sock.recv(4096)
                    if not chunk:
                        raise EOFError("closed")
                    got += len(chunk)
                conn.sock.close()
                tally.add("hanger hung up")
                continue
            # Reads at a bounded rate: the socket buffer fills and the service waits.
            def paced(n, sock=conn.sock):
                chunks = []
                while n > 0:
                    chunk = sock.recv(min(n, 4096))
                    if not chunk:
                        raise EOFError("connection closed")
                    time.sleep(len(chunk) / SLOW_RATE)
                    chunks.append(chunk)
                    n -= len(chunk)
                return b"".join(chunks)

            conn.decoder = ncclient.Decoder(paced)
            status, result = final_reply(conn)
            tally.add("slow reader requests")
            if status != 0 or not carries(result, token + b"-" + b"B" * BIG):
                tally.add("slow reader wrong")
            conn.close()
        except (OSError, EOFError, ncclient.ProtocolError):
            tally.add(key + " lost")


def final_reply(conn):
    """The final reply of a request already sent (progress messages skipped)."""
    while True:
        value = conn.decoder.value()
        if not isinstance(value, list) or len(value) < 2:
            raise ncclient.ProtocolError("malformed reply")
        if value[0] != 2:
            return value[0], value[1]


class Budget:
    def __init__(self, count):
        self.lock = threading.Lock()
        self.left = count

    def take(self):
        with self.lock:
            if self.left <= 0:
                return False
            self.left -= 1
            return True


CLOSES = [
    ("whose client had hung up", "made room: client gone"),
    ("whose reply had not moved", "made room: stuck reply"),
    ("silent since it opened", "made room: silent since opened"),
    ("idle between requests", "made room: idle between requests"),
    ("sent no whole request within", "time-out: no whole request"),
    ("did not read its reply for", "time-out: reply not read"),
    ("refused a connection", "refused: all busy"),
]


def closes_in_log(service):
    counts = collections.Counter()
    lost = 0
    for line in service.log_lines():
        for text, label in CLOSES:
            if text in line:
                more = re.search(r"; (\d+) more since the last such line", line)
                counts[label] += 1 + (int(more.group(1)) if more else 0)
                if "is lost" in line and "made room" in label:
                    lost += 1
                break
    return counts, lost


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=180)
    parser.add_argument("--long", action="store_true", help="ten minutes")
    parser.add_argument("--checking", type=int, default=8)
    parser.add_argument("--per-request", type=int, default=4)
    parser.add_argument("--silent", type=int, default=70)
    parser.add_argument("--slow", type=int, default=2)
    parser.add_argument("--hangers", type=int, default=2)
    parser.add_argument("--max-requests", type=int, default=200000)
    parser.add_argument("--idle", type=float, default=60, help="seconds idle before the last memory reading")
    args = parser.parse_args()
    seconds = 600 if args.long else args.seconds
    service = StressService(args.build, "bench-churn-")
    path = service.path
    try:
        service.wait_ready()
        ncclient.Connection.unix(path, timeout=30).close()
        start_mb = service.resident_mb()
        peak_mb = start_mb
        stop = threading.Event()
        budget = Budget(args.max_requests)
        tally = Tally()
        threads = [threading.Thread(target=silent, args=(path, stop, args.silent, tally))]
        threads += [threading.Thread(target=checking, args=(path, stop, budget, tally, n))
                    for n in range(args.checking)]
        threads += [threading.Thread(target=per_request, args=(path, stop, budget, tally, n))
                    for n in range(args.per_request)]
        threads += [threading.Thread(target=slow_reader, args=(path, stop, budget, tally, n, False))
                    for n in range(args.slow)]
        threads += [threading.Thread(target=slow_reader, args=(path, stop, budget, tally, n, True))
                    for n in range(args.hangers)]
        began = time.monotonic()
        for t in threads:
            t.start()
        while not stop.wait(min(1.0, max(0.0, began + seconds - time.monotonic()))):
            peak_mb = max(peak_mb, service.resident_mb())
            if time.monotonic() >= began + seconds:
                break
        stop.set()
        for t in threads:
            t.join(120)
        ran = time.monotonic() - began
        time.sleep(args.idle)
        idle_mb = service.resident_mb()
        alive = service.proc.poll() is None
        if alive:
            probe = ncclient.Connection.unix(path, timeout=30)
            still_serving = probe.call("NCOMM_PING", {})[0] == 0
            probe.close()
        else:
            still_serving = False
    finally:
        code = service.stop()
    counts, lost_in_log = closes_in_log(service)
    service.remove()
    c = tally.counts
    print("connection churn: %.0f s, %d checking, %d per-request, %d silent, %d slow readers, %d hangers"
          % (ran, args.checking, args.per_request, args.silent, args.slow, args.hangers))
    print("checking clients:   %7d requests, %d lost (must be 0), %d wrong, %d not taken (nothing done)"
          % (c["checking requests"], c["checking lost"], c["checking wrong"], c["checking not taken"]))
    print("per-request:        %7d requests, %d lost after being let in, %d not let in, %d wrong"
          % (c["per-request requests"], c["per-request lost"], c["per-request not let in"], c["per-request wrong"]))
    print("slow readers:       %7d whole replies, %d lost, %d wrong"
          % (c["slow reader requests"], c["slow reader lost"], c["slow reader wrong"]))
    print("hangers:            %7d hung up mid-reply, %d lost before" % (c["hanger hung up"], c["hanger lost"]))
    print("silent connections: %7d opened" % c["silent opened"])
    print("closes by the service, from its log:")
    for _, label in CLOSES:
        print("  %-34s %7d" % (label, counts[label]))
    print("  lines saying a request or reply was lost when making room: %d" % lost_in_log)
    print("service still serving at the end: %s; exit code on SIGTERM: %d" % ("yes" if still_serving else "NO", code))
    errors = c["checking lost"] + c["checking wrong"] + c["per-request wrong"] + c["slow reader wrong"]
    print("errors (checking lost + wrong answers): %d" % errors)
    idle_ok = idle_mb - start_mb <= 50
    print("resident memory: %.0f MB at the start, %.0f MB at the peak (sampled), %.0f MB %.0f s after the last "
          "client left (%+.0f MB): %s" % (start_mb, peak_mb, idle_mb, args.idle, idle_mb - start_mb,
                                         "within 50 MB" if idle_ok else "NOT within 50 MB"))
    return 1 if errors or not still_serving or not idle_ok else 0


if __name__ == "__main__":
    sys.exit(main())
