#!/usr/bin/env python3
"""A normal client's latency while other processes flood the service with connections,
beside the same client's latency without the flood in the same run.

    bench_connection_flood.py BUILD_DIR [--seconds 5] [--flooders 2] [--held 32] [--max-connections 100000]

The service is started with a runtime folder of its own (loopback only: its per-user
socket). One client connects, is served once, and then sends a small request (a ping and
a small XMP packet to parse, in turn) every 10 ms on its connection, first alone, then
while each flooder process opens connections as fast as it can, keeping the newest
`held` open and closing the older ones, until the seconds are over or the flooders have
opened max-connections between them. Reports the median, 90th percentile and largest
latency (and 99th percentile) of both phases and their ratio, the flood's rate, and requests that failed
(a normal client closed to make room would show here). Target: median under 20 ms
during the flood.
"""

import argparse
import multiprocessing
import os
import pwd
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402

PACKET = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
          b"<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'/>"
          b"</rdf:RDF></x:xmpmeta>")
INTERVAL = 0.01


def flood(path, seconds, held, budget, opened):
    """Opens connections until the time or the budget is spent; counts them in `opened`."""
    end = time.monotonic() + seconds
    kept = []
    count = 0
    while time.monotonic() < end and count < budget:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
        except OSError:
            sock.close()
            continue
        count += 1
        kept.append(sock)
        if len(kept) > held:
            kept.pop(0).close()
    for sock in kept:
        sock.close()
    with opened.get_lock():
        opened.value += count


def measure(conn, seconds, path=None):
    """Latencies in ms of requests sent every INTERVAL for the seconds; and the failures.
    With a path, every request comes on a connection of its own (its opening counted)."""
    latencies = []
    failures = 0
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        start = time.monotonic()
        try:
            if path:
                fresh = ncclient.Connection.unix(path, timeout=30)
                status, _ = fresh.call("NCOMM_PING", {})
                fresh.close()
            elif i % 2:
                status, _ = conn.call("parseRawXMP", {"xmp": PACKET})
            else:
                status, _ = conn.call("NCOMM_PING", {})
            if status != 0:
                failures += 1
        except (OSError, EOFError, ncclient.ProtocolError):
            failures += 1
            if not path:
                return latencies, failures
            continue
        latencies.append((time.monotonic() - start) * 1000)
        i += 1
        time.sleep(max(0.0, start + INTERVAL - time.monotonic()))
    return latencies, failures


def summary(latencies):
    ordered = sorted(latencies)
    return (statistics.median(ordered), ordered[int(len(ordered) * 0.9)],
            ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))], ordered[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--flooders", type=int, default=2)
    parser.add_argument("--held", type=int, default=32)
    parser.add_argument("--max-connections", type=int, default=100000)
    args = parser.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    folder = tempfile.mkdtemp(prefix="bench-flood-")
    runtime = os.path.join(folder, "run")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, KOVRA_NCOMM_logdir=folder)
    service = subprocess.Popen([exe], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    path = os.path.join(runtime, "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(path):
            if time.monotonic() > deadline or service.poll() is not None:
                raise SystemExit("the service did not start")
            time.sleep(0.05)
        conn = ncclient.Connection.unix(path, timeout=30)
        conn.call("NCOMM_PING", {})
        phases = []
        for label, fresh in (("", None), (" (new connection)", path)):
            phases.append(("alone" + label,) + measure(conn, args.seconds / 2, fresh))

        opened = multiprocessing.Value("l", 0)
        budget = args.max_connections // max(1, args.flooders)
        flooders = [multiprocessing.Process(target=flood, args=(path, args.seconds, args.held, budget, opened))
                    for _ in range(args.flooders)]
        began = time.monotonic()
        for process in flooders:
            process.start()
        time.sleep(0.2)  # the flood under way
        for label, fresh in (("", None), (" (new connection)", path)):
            phases.append(("flood" + label,) + measure(conn, (args.seconds - 0.4) / 2, fresh))
        for process in flooders:
            process.join(args.seconds + 30)
        flood_seconds = time.monotonic() - began
        conn.close()

        print("connection flood: %d flooders opened %d connections in %.1f s (%.0f a second)"
              % (args.flooders, opened.value, flood_seconds, opened.value / flood_seconds))
        print("%-28s %8s %8s %8s %8s %9s %9s" % ("normal client", "median", "p90", "p99", "max", "requests",
                                                  "failures"))
        medians = {}
        for label, latencies, failures in phases:
            if not latencies:
                print("%-28s %s" % (label, "no request answered"))
                continue
            median, p90, p99, most = summary(latencies)
            medians[label] = median
            print("%-28s %6.2f ms %5.2f ms %5.1f ms %5.1f ms %9d %9d"
                  % (label, median, p90, p99, most, len(latencies), failures))
        for label in ("", " (new connection)"):
            if "flood" + label in medians and "alone" + label in medians:
                median = medians["flood" + label]
                print("median during the flood / alone%s: %.1fx (target: median under 20 ms: %s)"
                      % (label, median / medians["alone" + label], "met" if median < 20 else "NOT met"))
    finally:
        service.terminate()
        try:
            service.wait(30)
        except subprocess.TimeoutExpired:
            service.kill()
            service.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
