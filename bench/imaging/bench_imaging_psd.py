#!/usr/bin/env python3
"""A 256-pixel thumbnail of a 24-megapixel PSD through the running service, beside
vipsthumbnail (when it reads PSD here) and convert-im6.q16 x.psd[0] -thumbnail, in
the same run.

    bench_imaging_psd.py BUILD_DIR [--rounds R]

The document (6000 x 4000 RGB, 8 bits, RLE composite, as ImageMagick writes it) is
made once under BUILD_DIR/bench-data/imaging and kept.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
from bench_thumbs import Service  # noqa: E402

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


def timed(rounds, work):
    start = time.monotonic()
    for _ in range(rounds):
        work()
    return (time.monotonic() - start) / rounds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    path = make_document(os.path.join(os.path.abspath(args.build), "bench-data", "imaging"))
    out = tempfile.mkdtemp(prefix="bench-imaging-")
    run = lambda argv: subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tools = {
        "vipsthumbnail": lambda: run(["vipsthumbnail", path, "-s", str(SIZE), "-o", os.path.join(out, "v.jpg")]),
        "convert-im6.q16": lambda: run(["convert-im6.q16", path + "[0]", "-thumbnail", "%dx%d" % (SIZE, SIZE),
                                        os.path.join(out, "m.jpg")]),
    }
    service = Service(exe)
    results = {}
    try:
        state = {}
        service.thumbnail(path, state)  # warm: page cache and service
        results["service"] = timed(args.rounds, lambda: service.thumbnail(path, state))
        for name, work in tools.items():
            try:
                work()
            except (subprocess.CalledProcessError, FileNotFoundError):
                results[name] = None  # does not read PSD here
                continue
            results[name] = timed(args.rounds, work)
        peak = service.peak_kb()
    finally:
        service.stop()
        shutil.rmtree(out, ignore_errors=True)
    print("6000x4000 RGB PSD (RLE), thumbnail of %d pixels, %d rounds" % (SIZE, args.rounds))
    for name in ("service", "vipsthumbnail", "convert-im6.q16"):
        if results.get(name) is None:
            print("  %-16s does not read PSD here" % name)
        else:
            print("  %-16s %8.3f s per thumbnail" % (name, results[name]))
    print("service peak resident size: %d kB" % peak)


if __name__ == "__main__":
    main()
