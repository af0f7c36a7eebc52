#!/usr/bin/env python3
"""A format plug-in's thumbnail through the running service when the shared plug-in
folder holds thousands of identical copies of it, beside the same folder with one copy
(the yardstick) in the same run.

    bench_plugin_copies.py BUILD_DIR [--copies N] [--requests R]

Each setting starts its own service: the first request (which finds and registers the
plug-ins) is timed alone, then R more requests on the same connection, whose median is
reported. Copies are hard links: the manager compares contents, not names or inodes.
"""

import argparse
import os
import pwd
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402


def start(exe, common, runtime):
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, KALVENOR_COMMON_FILES=common)
    env.pop("KOVRA_NCOMM_logdir", None)
    process = subprocess.Popen([exe, "-idleTimeout", "600"], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socket = os.path.join(runtime, "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)
    deadline = time.monotonic() + 60
    while not os.path.exists(socket):
        if process.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError("the service did not start")
        time.sleep(0.02)
    return process, socket


def measure(exe, plugin, copies, requests, picture):
    folder = tempfile.mkdtemp(prefix="bench-plugin-copies-")
    formats = os.path.join(folder, "common", "Kovra", "Plug-Ins", "Lx4", "File Formats")
    os.makedirs(formats)
    first = os.path.join(formats, "copy0.so")
    shutil.copy(plugin, first)
    for i in range(1, copies):
        os.link(first, os.path.join(formats, "copy%d.so" % i))
    runtime = os.path.join(folder, "run")
    os.makedirs(runtime)
    process, socket = start(exe, os.path.join(folder, "common"), runtime)
    try:
        conn = ncclient.Connection.unix(socket, timeout=600)
        times = []
        for _ in range(requests + 1):
            began = time.monotonic()
            status, result = conn.call("createThumbnail", {"filePath": picture, "sizes": [256]})
            times.append(time.monotonic() - began)
            if status != 0:
                raise RuntimeError("%d copies: %r" % (copies, result))
        return times[0], statistics.median(times[1:])
    finally:
        process.kill()
        process.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--copies", type=int, default=5000)
    parser.add_argument("--requests", type=int, default=50)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    exe = os.path.join(build, "server", "KalvenorLx4")
    plugin = os.path.join(build, "bench", "pluginhost", "plugins", "bench_format_plugin.so")
    if not os.path.exists(plugin):
        plugin = os.path.join(build, "tests", "pluginhost", "formats", "plugins", "fp_tst.so")
    with tempfile.NamedTemporaryFile(suffix=".tst", delete=False) as f:
        f.write(b"a file only the test format plug-in reads")
        picture = f.name
    try:
        one_first, one = measure(exe, plugin, 1, args.requests, picture)
        many_first, many = measure(exe, plugin, args.copies, args.requests, picture)
    finally:
        os.unlink(picture)
    print("first request (finds the plug-ins): 1 copy %.3f s, %d copies %.3f s" % (one_first, args.copies, many_first))
    print("median request: 1 copy %.2f ms, %d copies %.2f ms, ratio (1 copy / %d copies) %.2f"
          % (one * 1e3, args.copies, many * 1e3, args.copies, one / many))


if __name__ == "__main__":
    main()
