#!/usr/bin/env python3
"""A 256-pixel thumbnail of a 24-megapixel PSD through the running service, beside
vipsthumbnail (when it reads PSD here) and convert-im6.q16 x.psd[0] -thumbnail, in
the same run.

    bench_imaging_psd.py BUILD_DIR [--rounds R] [--jobs J]

Each tool runs one thumbnail at a time, then J at a time (J x R thumbnails); the
service's peak resident size is taken per level.

The document (6000 x 4000 RGB, 8 bits, RLE composite, as ImageMagick writes it) is
made once under BUILD_DIR/bench-data/imaging and kept.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
from bench_thumbs import Service, run_parallel  # noqa: E402

SIZE = 256


def make_document(folder):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "photo.psd")
    if not os.path.exists(path):
        subprocess.run(["convert-im6.q16", "-seed", "7", "-size", "1500x1000", "plasma:fractal", "-resize",
                        "6000x4000!", "-attenuate", "0.4", "+noise", "Gaussian", "-depth", "8", path + ".tmp.psd"],
                       check=True)
        os.rename(path + ".tmp.psd", path)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=8)
    args = parser.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    path = make_document(os.path.join(os.path.abspath(args.build), "bench-data", "imaging"))
    out = tempfile.mkdtemp(prefix="bench-imaging-")
    run = lambda argv: subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Each call writes a file of its own, so that parallel runs do not share one.
    tools = {
        "vipsthumbnail": lambda n: run(["vipsthumbnail", path, "-s", str(SIZE), "-o",
                                        os.path.join(out, "v%d.jpg" % n)]),
        "convert-im6.q16": lambda n: run(["convert-im6.q16", path + "[0]", "-thumbnail", "%dx%d" % (SIZE, SIZE),
                                          os.path.join(out, "m%d.jpg" % n)]),
    }
    levels = sorted({1, args.jobs})
    service = Service(exe)
    results = {}
    peaks = {}
    try:
        state = {}
        service.thumbnail(path, state, SIZE)  # warm: page cache and service
        for jobs in levels:
            count = jobs * args.rounds
            service.reset_peak()
            results[("service", jobs)] = run_parallel(jobs, range(count),
                                                      lambda n, st: service.thumbnail(path, st, SIZE)) / count
            peaks[jobs] = service.peak_kb()
            for name, work in tools.items():
                try:
                    work(-1)
                except (subprocess.CalledProcessError, FileNotFoundError):
                    results[(name, jobs)] = None  # does not read PSD here
                    continue
                results[(name, jobs)] = run_parallel(jobs, range(count), lambda n, st: work(n)) / count
    finally:
        service.stop()
        shutil.rmtree(out, ignore_errors=True)
    print("6000x4000 RGB PSD (RLE), thumbnail of %d pixels, %d rounds; load average %s" %
          (SIZE, args.rounds, " ".join("%.2f" % v for v in os.getloadavg())))
    for jobs in levels:
        print("c=%d (seconds per thumbnail, ratio = tool / service; service peak %d kB)" % (jobs, peaks[jobs]))
        for name in ("service", "vipsthumbnail", "convert-im6.q16"):
            took = results.get((name, jobs))
            if took is None:
                print("  %-16s does not read PSD here" % name)
            else:
                print("  %-16s %8.3f s  ratio %.2f" % (name, took, took / results[("service", jobs)]))


if __name__ == "__main__":
    main()
