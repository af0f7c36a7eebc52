#!/usr/bin/env python3
"""A client of one process beside other processes that hold every place with a request
begun and never finished.

    bench_connection_trickle.py BUILD_DIR [--seconds 30] [--places 64] [--processes 1] [--stagger]

The service is started with a runtime folder of its own (loopback only: its per-user
socket). Each of `processes` tricklers, processes of their own, opens its share of `places`
connections, reads each hello
and sends one byte of a request, and opens a new connection in the place of each one that
the service closes (the request time-out, or room made), for the seconds. With --stagger it
opens its connections spread over the service's 10-second request time, so that they time
out one by one rather than all at once. Meanwhile a client in this process opens a
connection and asks for a ping every 0.1 s.

Prints the share of the client's requests answered, the median, 99th percentile and
largest wait, the waits over a second, and how many connections the trickler opened.
Target: 99% answered and none waiting more than a second.
"""

import argparse
import multiprocessing
import os
import selectors
import socket
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402
from stress_service import StressService  # noqa: E402

INTERVAL = 0.1
REQUEST_SECONDS = 10


def trickle(path, places, stagger, end, ready, opened):
    sel = selectors.DefaultSelector()

    def open_one():
        while time.monotonic() < end:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                sock.connect(path)
                ncclient.Connection(sock, 30)
                sock.setblocking(False)
                sock.send(b"\x00")
                sel.register(sock, selectors.EVENT_READ)
                with opened.get_lock():
                    opened.value += 1
                return
            except (OSError, EOFError):
                sock.close()

    for n in range(places):
        open_one()
        if stagger:
            time.sleep(REQUEST_SECONDS / places)
    ready.set()
    while time.monotonic() < end:
        for key, _ in sel.select(0.2):
            try:
                data = key.fileobj.recv(1 << 16)
            except OSError:
                data = b""
            if not data:
                sel.unregister(key.fileobj)
                key.fileobj.close()
                open_one()
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--places", type=int, default=64)
    parser.add_argument("--processes", type=int, default=1, help="tricklers sharing the places")
    parser.add_argument("--stagger", action="store_true")
    args = parser.parse_args()
    multiprocessing.set_start_method("fork")
    service = StressService(args.build, "bench-trickle-")
    try:
        service.wait_ready()
        opened = multiprocessing.Value("l", 0)
        end = time.monotonic() + args.seconds + REQUEST_SECONDS + 5
        tricklers = []
        for i in range(args.processes):
            ready = multiprocessing.Event()
            share = args.places // args.processes + (i < args.places % args.processes)
            trickler = multiprocessing.Process(target=trickle, args=(service.path, share, args.stagger, end, ready,
                                                                      opened))
            trickler.start()
            tricklers.append((trickler, ready))
        for _, ready in tricklers:
            ready.wait(120)
        waits, failures = [], 0
        stop = time.monotonic() + args.seconds
        while time.monotonic() < stop:
            start = time.monotonic()
            try:
                conn = ncclient.Connection.unix(service.path, timeout=30)
                ok = conn.call("NCOMM_PING") == (0, {})
                conn.close()
            except (OSError, EOFError, ncclient.ProtocolError):
                ok = False
            took = time.monotonic() - start
            if ok:
                waits.append(took)
            else:
                failures += 1
            time.sleep(max(0.0, start + INTERVAL - time.monotonic()))
        for trickler, _ in tricklers:
            trickler.terminate()
            trickler.join(30)
        asked = len(waits) + failures
        ordered = sorted(waits) or [float("nan")]
        over = sum(1 for w in waits if w > 1)
        share = len(waits) / max(1, asked)
        print("trickle: %d places held by %d process(es)%s, %.0f s" %
              (args.places, args.processes, ", staggered" if args.stagger else "", args.seconds))
        print("trickle: %d of %d answered (%.1f%%); wait median %.1f ms, p99 %.1f ms, max %.1f ms; %d over 1 s" %
              (len(waits), asked, 100 * share, statistics.median(ordered) * 1000,
               ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))] * 1000, ordered[-1] * 1000, over))
        print("trickle: the tricklers opened %d connections" % opened.value)
        met = share >= 0.99 and over == 0
        print("target (99%% answered, none over 1 s): %s" % ("met" if met else "NOT met"))
        return 0 if met else 1
    finally:
        service.stop()
        service.remove()


if __name__ == "__main__":
    sys.exit(main())
