#!/usr/bin/env python3
"""Slow readers of a large reply, and one that stops reading.

    bench_slow_reader.py BUILD_DIR [--rates 2,8,16] [--reply-kb 835] [--stop-seconds 12]

The service is started with a runtime folder of its own (loopback only: its per-user
socket) and its log in a folder of its own. At once, one client per rate asks for a reply
of about reply-kb (an XMP packet whose value the answer carries twice) and reads it at
that many KB a second through a 16 KB receive buffer, and one more client reads the first
64 KB of the same reply, then stops for stop-seconds (longer than the service's 10 s)
before reading on. Every paced reader must get the whole reply; the stopped one must be
cut, and the service's log must say that its reply was lost. Takes as long as the
slowest rate needs (about 7 minutes at 2 KB a second).
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_connection_churn import carries, final_reply, packet  # noqa: E402
from stress_service import StressService  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402

CUT_LINE = "did not read its reply for"


def paced_decoder(sock, rate, pause_after=None, pause=0.0):
    """Reads at `rate` bytes a second; with pause_after, stops once for `pause` seconds
    after that many bytes. Counts what it took in the returned list's first item."""
    got = [0]
    paused = [False]

    def read(n):
        chunks = []
        while n > 0:
            chunk = sock.recv(min(n, 4096))
            if not chunk:
                raise EOFError("connection closed after %d bytes" % got[0])
            got[0] += len(chunk)
            chunks.append(chunk)
            n -= len(chunk)
            if rate:
                time.sleep(len(chunk) / rate)
            if pause_after is not None and not paused[0] and got[0] >= pause_after:
                paused[0] = True
                time.sleep(pause)
        return b"".join(chunks)

    return ncclient.Decoder(read), got


def reader(path, value, rate, outcome, pause_after=None, pause=0.0):
    began = time.monotonic()
    token = b"slow-%d-" % rate + value
    try:
        conn = ncclient.Connection.unix(path, timeout=60)
        conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024)
        conn.send_value(["parseRawXMP", {"xmp": packet(token)}])
        conn.decoder, got = paced_decoder(conn.sock, rate, pause_after, pause)
        status, result = final_reply(conn)
        whole = status == 0 and carries(result, token)
        outcome.update(result="whole reply" if whole else "WRONG reply", bytes=got[0])
        conn.close()
    except (OSError, EOFError, ncclient.ProtocolError) as e:
        outcome.update(result="cut (%s)" % e, bytes=None)
    outcome["seconds"] = time.monotonic() - began


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rates", default="2,8,16", help="KB a second, comma-separated")
    parser.add_argument("--reply-kb", type=int, default=835)
    parser.add_argument("--stop-seconds", type=float, default=12)
    args = parser.parse_args()
    rates = [int(r) for r in args.rates.split(",") if r]
    value = b"B" * (args.reply_kb * 1024 // 2)
    service = StressService(args.build, "bench-slow-")
    path = service.path
    outcomes = {}
    try:
        service.wait_ready()
        threads = []
        for rate in rates:
            outcomes["%d KB/s" % rate] = {}
            threads.append(threading.Thread(target=reader,
                                            args=(path, value, rate * 1024, outcomes["%d KB/s" % rate])))
        stopped = "stops %g s" % args.stop_seconds
        outcomes[stopped] = {}
        threads.append(threading.Thread(target=reader, args=(path, value, 0, outcomes[stopped], 64 * 1024,
                                                             args.stop_seconds)))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        service.stop()
    cut_lines = [line.strip() for line in service.log_lines() if CUT_LINE in line]
    service.remove()
    print("slow readers of a %d KB reply (16 KB receive buffer)" % args.reply_kb)
    failures = 0
    for label, o in outcomes.items():
        got = "%d bytes" % o["bytes"] if o.get("bytes") is not None else "-"
        print("  %-12s %-40s %14s %7.1f s" % (label, o.get("result", "?"), got, o.get("seconds", 0)))
        wanted = "cut" if label == stopped else "whole reply"
        failures += not o.get("result", "").startswith(wanted)
    print("service log lines for replies cut: %d" % len(cut_lines))
    for line in cut_lines:
        print("  " + line)
    failures += len(cut_lines) != 1 or "is lost" not in cut_lines[0]
    print("as expected: %s" % ("yes" if failures == 0 else "NO"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
