#!/usr/bin/env python3
"""Movie thumbnails per second through the warm service, beside ffmpegthumbnailer and
the ffmpeg command line run once per file on the same movies in the same run.

    bench_movie.py BUILD_DIR [--files N] [--rounds R]

A folder of 1080p H.264 MP4 movies (10 s of ffmpeg's testsrc2 at 25 frames per
second) is made once under BUILD_DIR/bench-data/movie and kept. Every file is asked
for once to warm the page cache and the service, then each tool makes a 256-pixel
thumbnail of every file, R rounds, one at a time. The service shows the frame 45
frames in; ffmpeg is asked for the same time.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
import bench_thumbs  # noqa: E402

bench_thumbs.SIZE = 256
SECONDS = 45 / 25


def make_folder(folder, count):
    os.makedirs(folder, exist_ok=True)
    files = []
    for i in range(count):
        path = os.path.join(folder, "movie-%02d.mp4" % i)
        if not os.path.exists(path):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=1920x1080:rate=25", "-t", "10", "-vf", "hue=h=%d" % (i * 30),
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mp4", path + ".tmp"], check=True)
            os.rename(path + ".tmp", path)
        files.append(path)
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--files", type=int, default=6)
    parser.add_argument("--rounds", type=int, default=2)
    args = parser.parse_args()
    exe = os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    files = make_folder(os.path.join(os.path.abspath(args.build), "bench-data", "movie"), args.files)
    out = tempfile.mkdtemp(prefix="bench-movie-out-")
    items = files * args.rounds

    def name(tool, path):
        return os.path.join(out, "%s-%d-%s.jpg" % (tool, threading.get_ident(), os.path.basename(path)))

    def thumbnailer(path, state):
        subprocess.run(["ffmpegthumbnailer", "-i", path, "-o", name("ft", path), "-s", "256"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def ffmpeg(path, state):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "%.2f" % SECONDS, "-i", path, "-frames:v", "1", "-vf",
                        "scale=256:-1", name("ff", path)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    service = bench_thumbs.Service(exe)
    try:
        bench_thumbs.run_parallel(1, files, service.thumbnail)  # warm: page cache and service
        results = {}
        for tool, work in (("service", service.thumbnail), ("ffmpegthumbnailer", thumbnailer), ("ffmpeg", ffmpeg)):
            results[tool] = len(items) / bench_thumbs.run_parallel(1, items, work)
        peak = service.peak_kb()
    finally:
        service.stop()
        shutil.rmtree(out, ignore_errors=True)

    print("%d files of 1080p H.264, %d rounds, thumbnails of 256 pixels, one at a time" % (len(files), args.rounds))
    for tool in ("service", "ffmpegthumbnailer", "ffmpeg"):
        rate = results[tool]
        print("  %-18s %7.2f thumbnails/s  (service x%.2f)" % (tool, rate, results["service"] / rate))
    print("service peak resident size: %d kB" % peak)


if __name__ == "__main__":
    main()
