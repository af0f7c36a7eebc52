#!/usr/bin/env python3
"""Thumbnails per second through the running service, beside vipsthumbnail and
ImageMagick run once per file on the same folder in the same run.

    bench_thumbs.py BUILD_DIR [--files N] [--rounds R] [--jobs J]

A folder of 24-megapixel JPEGs (6000 x 4000, photo-like content) is made once under
BUILD_DIR/bench-data/thumbs and kept. The service is started with a runtime folder of
its own; every file is asked for once to warm the page cache and the service, then
each tool makes a 256-pixel thumbnail of every file, R rounds, first one at a time,
then J at a time (J clients of the service, J processes of the other tools).
"""

import argparse
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402

SIZE = 256


def make_folder(folder, count):
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, "base.ppm")
    if not os.path.exists(base):
        # Fractal clouds scaled up with fine noise: content that compresses like a photo.
        subprocess.run(["convert-im6.q16", "-seed", "7", "-size", "1500x1000", "plasma:fractal", "-resize",
                        "6000x4000!", "-attenuate", "0.4", "+noise", "Gaussian", "-depth", "8", base], check=True)
    files = []
    for i in range(count):
        path = os.path.join(folder, "photo-%02d.jpg" % i)
        if not os.path.exists(path):
            subprocess.run(["convert-im6.q16", base, "-roll", "+%d+%d" % (i * 397, i * 211), "-modulate",
                            "100,%d" % (80 + 5 * i), "-quality", "90", "jpeg:" + path + ".tmp"], check=True)
            os.rename(path + ".tmp", path)
        files.append(path)
    return files


def run_parallel(jobs, items, work):
    """Runs work(item) for every item on `jobs` threads; returns the seconds taken."""
    queue = list(items)
    lock = threading.Lock()
    errors = []

    def worker():
        state = {}
        while True:
            with lock:
                if not queue:
                    break
                item = queue.pop()
            try:
                work(item, state)
            except Exception as e:  # noqa: BLE001 - reported after the run
                errors.append(repr(e))
        if "conn" in state:
            state["conn"].close()

    start = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(jobs)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise RuntimeError("failures: %s" % errors[:3])
    return time.monotonic() - start


class Service:
    def __init__(self, exe):
        self.runtime = tempfile.mkdtemp(prefix="bench-thumbs-")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("KOVRA_NCOMM_logdir", None)
        self.process = subprocess.Popen([exe, "-idleTimeout", "600"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.socket = os.path.join(self.runtime, "com.kovra.kalvenorLx4-" + pwd.getpwuid(os.getuid()).pw_name)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the service did not start")
            time.sleep(0.02)

    def thumbnail(self, path, state):
        if "conn" not in state:
            state["conn"] = ncclient.Connection.unix(self.socket, timeout=120)
        status, result = state["conn"].call("createThumbnail", {"filePath": path, "sizes": [SIZE]})
        if status != 0:
            raise RuntimeError(result)
        entry = result["thumbnails"][0]
        if max(entry["width"], entry["height"]) != SIZE:
            raise RuntimeError("wrong size %r" % ((entry["width"], entry["height"]),))

    def peak_kb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            return int([line for line in f if line.startswith("VmHWM:")][0].split()[1])

    def stop(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--files", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    files = make_folder(os.path.join(os.path.abspath(args.build), "bench-data", "thumbs"), args.files)
    out = tempfile.mkdtemp(prefix="bench-thumbs-out-")
    items = files * args.rounds

    def vips(path, state):
        subprocess.run(["vipsthumbnail", path, "-s", str(SIZE), "-o",
                        os.path.join(out, "vips-%d-%s" % (threading.get_ident(), os.path.basename(path)))],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def magick(path, state):
        subprocess.run(["convert-im6.q16", path, "-thumbnail", "%dx%d" % (SIZE, SIZE),
                        os.path.join(out, "im-%d-%s" % (threading.get_ident(), os.path.basename(path)))],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    service = Service(exe)
    try:
        run_parallel(1, files, service.thumbnail)  # warm: page cache and service
        run_parallel(1, files, vips)
        results = {}
        for jobs in (1, args.jobs):
            results[("service", jobs)] = len(items) / run_parallel(jobs, items, service.thumbnail)
            results[("vipsthumbnail", jobs)] = len(items) / run_parallel(jobs, items, vips)
            results[("convert-im6.q16", jobs)] = len(items) / run_parallel(jobs, items, magick)
        peak = service.peak_kb()
    finally:
        service.stop()
        shutil.rmtree(out, ignore_errors=True)

    print("%d files of 6000x4000 JPEG, %d rounds, thumbnails of %d pixels" % (len(files), args.rounds, SIZE))
    for jobs in (1, args.jobs):
        print("-- %d at a time" % jobs)
        for tool in ("service", "vipsthumbnail", "convert-im6.q16"):
            rate = results[(tool, jobs)]
            print("  %-16s %7.2f thumbnails/s  (service x%.2f)" % (tool, rate, results[("service", jobs)] / rate))
    print("service peak resident size: %d kB" % peak)


if __name__ == "__main__":
    main()
