#!/usr/bin/env python3
"""The start of a PDF page worker, from the ask to its ready record, as the service makes
it: the worker program started anew (posix_spawn, as before the launcher) against a fork
asked of the launcher, interleaved, each N times.

    bench_worker_start.py WORKER_PROGRAM [--count N]

Wall time (median and 90th percentile) and the processor time of what ran for it (the
worker until ready; for a fork also the launcher's share and its middle process), read
from /proc/PID/schedstat. The launcher's own start is paid once and is not counted.
"""

import argparse
import os
import socket
import statistics
import struct
import subprocess
import time

ANSWER_SIZE = 48
RECORD = struct.Struct("<IIIi")
LAUNCHER_MAGIC = 0x4B56504C


def cpu_ns(pid):
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0])
    except OSError:
        return 0


def spawn(program):
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    start = time.monotonic()
    process = subprocess.Popen([program], close_fds=False, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=lambda: os.dup2(theirs.fileno(), 3))
    theirs.close()
    ours.recv(ANSWER_SIZE)
    wall = time.monotonic() - start
    cpu = cpu_ns(process.pid) / 1e9
    ours.close()
    process.wait()
    return wall, cpu


class Launcher:
    def __init__(self, program):
        self.control, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.process = subprocess.Popen([program, "--launcher"], close_fds=False,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=lambda: os.dup2(theirs.fileno(), 3))
        theirs.close()
        magic, kind, _, _ = RECORD.unpack(self.control.recv(RECORD.size))
        assert magic == LAUNCHER_MAGIC and kind == 1
        self.sequence = 0

    def launch(self):
        ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.sequence += 1
        before = cpu_ns(self.process.pid)
        start = time.monotonic()
        socket.send_fds(self.control, [RECORD.pack(LAUNCHER_MAGIC, 2, self.sequence, 0)], [theirs.fileno()])
        theirs.close()
        _, kind, sequence, pid = RECORD.unpack(self.control.recv(RECORD.size))
        assert kind == 3 and sequence == self.sequence and pid > 0
        ours.recv(ANSWER_SIZE)
        wall = time.monotonic() - start
        # The middle process's share is in the launcher's reaped-children time.
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        children = (int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")
        cpu = (cpu_ns(pid) + cpu_ns(self.process.pid) - before) / 1e9
        ours.close()
        os.kill(pid, 9)
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass  # not this process's child: the launcher's middle process ended first
        return wall, cpu, children

    def close(self):
        self.control.close()
        self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--count", type=int, default=30)
    args = parser.parse_args()
    # Forked workers come to this process as they do to the service.
    import ctypes
    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    launcher = Launcher(args.program)
    spawned, forked, middle = [], [], 0.0
    for _ in range(args.count):
        spawned.append(spawn(args.program))
        wall, cpu, middle = launcher.launch()
        forked.append((wall, cpu))
    launcher.close()
    print("worker start to ready, %d each, interleaved; load average %s" %
          (args.count, " ".join("%.2f" % v for v in os.getloadavg())))
    for name, runs in (("program started", spawned), ("launcher fork", forked)):
        walls = sorted(w for w, _ in runs)
        print("  %-16s wall median %6.2f ms, 90%% %6.2f ms; processor median %6.2f ms" %
              (name, statistics.median(walls) * 1000, walls[int(len(walls) * 0.9) - 1] * 1000,
               statistics.median(c for _, c in runs) * 1000))
    print("  launcher's middle processes together: %.2f s processor" % middle)


if __name__ == "__main__":
    main()
