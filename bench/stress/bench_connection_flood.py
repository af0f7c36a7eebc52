#!/usr/bin/env python3
"""Two clients' latency while other processes flood the service with connections, beside
the same clients' latency without the flood in the same run.

    bench_connection_flood.py BUILD_DIR [--seconds 6] [--flooders 1,8,32] [--held 32]
                              [--fresh-rate 15] [--fresh-hold 3] [--fresh-flooders 8]
                              [--max-connections 1000000] [--one-byte]

The service is started with a runtime folder of its own (loopback only: its per-user
socket). Each phase lasts the seconds. Two clients ask at once, each a small request (a
ping and a small XMP packet to parse, in turn) every 10 ms, every other one on a
connection of its own (opened, asked once and closed: its opening counted) and the others
on a connection it keeps:

- the client in its own process (this script's, which opens no other connection);
- the client in a flooding process: the first flooder runs it in its main thread while
  a thread of the same process (one pid) floods. Python's lock is handed over at each
  system call, and the process's switch interval is lowered to 1 ms, so that the flood
  thread does not hold up its client for Python's own reasons.

Phases: alone (no flood; only the first client), then for each count of flooders that
many processes, each opening connections as fast as it can, keeping the newest `held` open
and never reading a byte (with --one-byte: sending one byte of a request on each, so
that every flood connection has a request begun), closing the older ones; then, unless --fresh-rate is 0,
--fresh-flooders such flooders while a spawner starts fresh-rate new processes a second,
each of which opens one connection, holds it without reading or sending anything for
--fresh-hold seconds, and exits. The flood stops early once the flooders have opened
max-connections between them.

Prints, per phase and client, the median, 90th and 99th percentile and largest latency,
requests and failures (a request not answered, or answered with a failure); and the
flood's rate. Target: median under 20 ms and no failure for both clients in every phase.
"""

import argparse
import collections
import multiprocessing
import os
import signal
import socket
import statistics
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402
from stress_service import StressService  # noqa: E402

PACKET = (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
          b"<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'/>"
          b"</rdf:RDF></x:xmpmeta>")
INTERVAL = 0.01
TIMEOUT = 30


ONE_BYTE = False  # set by --one-byte before the flooders fork


def flood(path, end, held, budget, opened):
    """Opens connections until the time (monotonic) or the budget is spent; counts them."""
    kept = []
    count = 0
    while time.monotonic() < end and count < budget:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            if ONE_BYTE:
                sock.send(b"\x00")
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


def ask(path, seconds):
    """Requests every INTERVAL for the seconds; answers (kept latencies, kept failures,
    new-connection latencies, new-connection failures), latencies in ms."""
    kept, new = [], []
    kept_failures = new_failures = 0
    why = collections.Counter()
    conn = None
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        start = time.monotonic()
        fresh = i % 2 == 1
        try:
            if fresh:
                other = ncclient.Connection.unix(path, timeout=TIMEOUT)
                status, _ = other.call("NCOMM_PING", {})
                other.close()
            else:
                if conn is None:
                    conn = ncclient.Connection.unix(path, timeout=TIMEOUT)
                if i % 4 == 0:
                    status, _ = conn.call("parseRawXMP", {"xmp": PACKET})
                else:
                    status, _ = conn.call("NCOMM_PING", {})
            ok = status == 0
            if not ok:
                why["status %d" % status] += 1
        except (OSError, EOFError, ncclient.ProtocolError) as e:
            ok = False
            why["%s (%s)" % (type(e).__name__, "new" if fresh else "kept")] += 1
            if not fresh and conn is not None:
                conn.sock.close()
                conn = None
        took = (time.monotonic() - start) * 1000
        if fresh:
            new_failures += not ok
            if ok:
                new.append(took)
        else:
            kept_failures += not ok
            if ok:
                kept.append(took)
        i += 1
        time.sleep(max(0.0, start + INTERVAL - time.monotonic()))
    if conn is not None:
        conn.close()
    return kept, kept_failures, new, new_failures, dict(why)


def flood_and_ask(path, end, held, budget, opened, seconds, results):
    """A flooder whose own process also runs a client: the flood in a thread, the client here."""
    sys.setswitchinterval(0.001)
    flooding = threading.Thread(target=flood, args=(path, end, held, budget, opened))
    flooding.start()
    time.sleep(0.2)  # the flood under way
    results.put(ask(path, seconds))
    flooding.join()


def hold_silent(path, seconds):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        sock.connect(path)
    except OSError:
        os._exit(1)
    time.sleep(seconds)
    os._exit(0)


def spawn_fresh(path, end, rate, hold, spawned):
    """Starts `rate` new processes a second until the end; each holds one connection silent."""
    children = set()
    count = 0
    began = time.monotonic()
    while time.monotonic() < end:
        pid = os.fork()
        if pid == 0:
            hold_silent(path, hold)
        children.add(pid)
        count += 1
        while children:
            done, _ = os.waitpid(-1, os.WNOHANG)
            if done == 0:
                break
            children.discard(done)
        time.sleep(max(0.0, began + count / rate - time.monotonic()))
    for pid in children:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
    with spawned.get_lock():
        spawned.value += count


def run_phase(path, args, flooders, fresh_rate):
    """Rows of (client, kind, latencies, failures) and the flood's figures."""
    seconds = args.seconds
    end = time.monotonic() + seconds + 0.6
    opened = multiprocessing.Value("l", 0)
    spawned = multiprocessing.Value("l", 0)
    results = multiprocessing.Queue()
    budget = args.max_connections // max(1, flooders)
    processes = []
    for n in range(flooders):
        if n == 0:
            target, extra = flood_and_ask, (seconds, results)
        else:
            target, extra = flood, ()
        processes.append(multiprocessing.Process(target=target,
                                                 args=(path, end, args.held, budget, opened) + extra))
    if fresh_rate > 0:
        processes.append(multiprocessing.Process(target=spawn_fresh,
                                                 args=(path, end, fresh_rate, args.fresh_hold, spawned)))
    began = time.monotonic()
    for process in processes:
        process.start()
    if processes:
        time.sleep(0.2)  # the flood under way
    own = ask(path, seconds)
    rows = [("own process", "kept", own[0], own[1]), ("own process", "new", own[2], own[3])]
    why = collections.Counter(own[4])
    if flooders > 0:
        theirs = results.get(timeout=seconds + 60)
        rows += [("flooding process", "kept", theirs[0], theirs[1]),
                 ("flooding process", "new", theirs[2], theirs[3])]
        why.update(theirs[4])
    for process in processes:
        process.join(seconds + 60)
    took = time.monotonic() - began
    return rows, opened.value / took, spawned.value / took, why


def summary(latencies):
    ordered = sorted(latencies)
    return (statistics.median(ordered), ordered[int(len(ordered) * 0.9)],
            ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))], ordered[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=6)
    parser.add_argument("--flooders", default="1,8,32", help="counts of flooding processes, one phase each")
    parser.add_argument("--held", type=int, default=32)
    parser.add_argument("--fresh-rate", type=float, default=15, help="new processes a second; 0: no such phase")
    parser.add_argument("--fresh-hold", type=float, default=3)
    parser.add_argument("--fresh-flooders", type=int, default=8)
    parser.add_argument("--max-connections", type=int, default=1000000)
    parser.add_argument("--one-byte", action="store_true", help="each flood connection sends one byte")
    args = parser.parse_args()
    global ONE_BYTE
    ONE_BYTE = args.one_byte
    multiprocessing.set_start_method("fork")
    service = StressService(args.build, "bench-flood-")
    path = service.path
    phases = [("alone", 0, 0)]
    phases += [("%d flooders" % n, n, 0) for n in (int(v) for v in args.flooders.split(",") if v)]
    if args.fresh_rate > 0:
        phases.append(("%d flooders + %g new processes/s" % (args.fresh_flooders, args.fresh_rate),
                       args.fresh_flooders, args.fresh_rate))
    try:
        service.wait_ready()
        ncclient.Connection.unix(path, timeout=TIMEOUT).close()
        print("%-34s %-17s %-4s %9s %9s %9s %9s %8s %8s" % ("phase", "client", "conn", "median", "p90", "p99",
                                                              "max", "requests", "failures"))
        met = True
        for label, flooders, fresh_rate in phases:
            rows, rate, spawn_rate, why = run_phase(path, args, flooders, fresh_rate)
            for client, kind, latencies, failures in rows:
                met = met and failures == 0
                if not latencies:
                    print("%-34s %-17s %-4s %s %8d" % (label, client, kind, "no request answered", failures))
                    met = False
                    continue
                median, p90, p99, most = summary(latencies)
                met = met and median < 20
                print("%-34s %-17s %-4s %6.2f ms %6.2f ms %6.1f ms %6.1f ms %8d %8d"
                      % (label, client, kind, median, p90, p99, most, len(latencies), failures))
            if why:
                print("%-34s failures: %s" % ("", ", ".join("%s: %d" % kv for kv in sorted(why.items()))))
            if flooders:
                print("%-34s flood: %.0f connections a second%s" % (
                    "", rate, ", %.1f new processes a second" % spawn_rate if fresh_rate else ""))
            sys.stdout.flush()
        print("target (median under 20 ms, no failure, every phase and client): %s" % ("met" if met else "NOT met"))
    finally:
        service.stop()
        service.remove()


if __name__ == "__main__":
    main()
