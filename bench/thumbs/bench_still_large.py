#!/usr/bin/env python3
"""Thumbnails of still images past 8192 x 8192 pixels through the running service, beside
vipsthumbnail on the same files in the same run.

    bench_still_large.py BUILD_DIR [--rounds R] [--kinds k,k,...] [--exe PATH]

The files are made once under BUILD_DIR/bench-data/still-large and kept: PNGs of
12000 x 8000 and 20000 x 10000 (8- and 16-bit, plain and interlaced) with smooth content
(a sine across, a ramp down), a 24-bit BMP of 12000 x 8000, a lossy WebP of
16383 x 16383 (written by vips, when its build writes WebP), and GIFs of 12000 x 8000,
plain and interlaced (written by Pillow). Each file is taken to 256
pixels R times by the service and R times by vipsthumbnail, interleaved; per file:

- processor time: the service's threads' time (/proc/PID/task/*/schedstat) against
  vipsthumbnail's user and system time (wait4), the median of the runs and their ratio;
- memory: the service's peak resident size (VmHWM, cleared through clear_refs before
  each file) less its resident size when idle just before, beside vipsthumbnail's
  peak resident size;
- quality: the PSNR of the service's thumbnail (its JPEG) against vipsthumbnail's,
  by ImageMagick's compare.
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_thumbs  # noqa: E402

SIZE = 256


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


PASSES = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def write_png(path, width, height, depth, interlaced):
    """Smooth RGB: a sine across in red and green, a ramp down in blue (256 steps, so
    that rows repeat and the file is made quickly)."""
    size = depth // 8

    def sample(v):
        v = min(1.0, max(0.0, v))
        return int(v * 65535 + 0.5).to_bytes(2, "big") if size == 2 else bytes([int(v * 255 + 0.5)])
    across = [(0.5 + 0.4 * math.sin(2 * math.pi * x * 3 / width), 0.5 + 0.4 * math.cos(2 * math.pi * x * 2 / width))
              for x in range(width)]
    z = zlib.compressobj(1)
    with open(path + ".part", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 2, 0, 0,
                                                                   1 if interlaced else 0)))
        for sx, sy, dx, dy in PASSES if interlaced else ((0, 0, 1, 1),):
            xs = range(sx, width, dx)
            rows = {}
            for y in range(sy, height, dy) if len(xs) else ():
                band = y * 256 // height
                if band not in rows:
                    t = band / 255
                    rows[band] = b"\0" + b"".join(sample(across[x][0]) + sample(across[x][1] * (1 - t) + 0.3 * t) +
                                                  sample(t) for x in xs)
                data = z.compress(rows[band])
                if data:
                    f.write(chunk(b"IDAT", data))
        f.write(chunk(b"IDAT", z.flush()) + chunk(b"IEND", b""))
    os.replace(path + ".part", path)


def write_bmp(path, width, height):
    stride = (width * 24 + 31) // 32 * 4
    with open(path + ".part", "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", (54 + stride * height) & 0xffffffff, 0, 0, 54) +
                struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, (stride * height) & 0xffffffff, 2835, 2835,
                            0, 0))
        rows = {}
        for y in range(height):
            band = y * 64 // height
            if band not in rows:
                rows[band] = b"".join(bytes([int(127 + 100 * math.sin(x / width * 9)), band * 4,
                                             int(127 + 100 * math.cos(x / width * 5 + band / 20))])
                                      for x in range(width)) + bytes(stride - 3 * width)
            f.write(rows[band])
    os.replace(path + ".part", path)


def write_webp(path, side):
    work = tempfile.mkdtemp(prefix="bench-webp-")
    try:
        sines, grey = os.path.join(work, "s.v"), os.path.join(work, "g.v")
        subprocess.run(["vips", "sines", sines, str(side), str(side), "--hfreq", "3", "--vfreq", "2"], check=True)
        subprocess.run(["vips", "linear", sines, grey, "100", "128", "--uchar"], check=True)
        rgb = os.path.join(work, "rgb.v")
        subprocess.run(["vips", "bandjoin", "%s %s %s" % (grey, grey, grey), rgb], check=True)
        subprocess.run(["vips", "webpsave", rgb, path + ".part.webp", "--Q", "75"], check=True)
        os.replace(path + ".part.webp", path)
    finally:
        subprocess.run(["rm", "-rf", work])


GIF_SCRIPT = """
import sys
from PIL import Image, ImageChops
path, W, H, interlaced = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'
down = Image.linear_gradient('L').resize((W, H))
across = Image.linear_gradient('L').rotate(90).resize((W, H))
p = ImageChops.blend(down, across, 0.5).convert('P')
p.putpalette([v for i in range(256) for v in (i, 255 - i, 64 + i // 2)])
p.save(path, format='GIF', interlace=interlaced)
"""


def write_gif(path, width, height, interlaced):
    """Diagonal shading of a 256-colour ramp, by Pillow (the system's Python, which has
    it). Smooth, as the other kinds are: vipsthumbnail rounds the thumbnail's height up
    (171 rows here, ours 170), which costs hard edges their PSNR."""
    subprocess.run(["/usr/bin/python3", "-c", GIF_SCRIPT, path + ".part", str(width), str(height),
                    "1" if interlaced else "0"], check=True)
    os.replace(path + ".part", path)


KINDS = {
    "png-12000x8000-8": lambda p: write_png(p, 12000, 8000, 8, False),
    "png-12000x8000-16": lambda p: write_png(p, 12000, 8000, 16, False),
    "png-12000x8000-8-adam7": lambda p: write_png(p, 12000, 8000, 8, True),
    "png-12000x8000-16-adam7": lambda p: write_png(p, 12000, 8000, 16, True),
    "png-20000x10000-8": lambda p: write_png(p, 20000, 10000, 8, False),
    "png-20000x10000-16": lambda p: write_png(p, 20000, 10000, 16, False),
    "png-20000x10000-8-adam7": lambda p: write_png(p, 20000, 10000, 8, True),
    "png-20000x10000-16-adam7": lambda p: write_png(p, 20000, 10000, 16, True),
    "bmp-12000x8000-24": lambda p: write_bmp(p, 12000, 8000),
    "webp-16383x16383-lossy": lambda p: write_webp(p, 16383),
    "gif-12000x8000": lambda p: write_gif(p, 12000, 8000, False),
    "gif-12000x8000-interlaced": lambda p: write_gif(p, 12000, 8000, True),
}


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int([line for line in f if line.startswith("VmRSS:")][0].split()[1])


def psnr(a, b):
    done = subprocess.run(["compare", "-metric", "PSNR", a, b, "null:"], capture_output=True, text=True)
    return done.stderr.strip().split()[0] if done.stderr.strip() else "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(bench_thumbs.ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--exe")
    args = parser.parse_args()
    exe = args.exe or os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    folder = os.path.join(os.path.abspath(args.build), "bench-data", "still-large")
    os.makedirs(folder, exist_ok=True)
    files = {}
    for kind in args.kinds.split(","):
        ext = kind.split("-")[0]
        path = os.path.join(folder, kind + "." + ext)
        if not os.path.exists(path):
            try:
                KINDS[kind](path)
            except (subprocess.CalledProcessError, OSError) as e:
                print("%s: not made (%s)" % (kind, e))
                continue
        files[kind] = path
    out = tempfile.mkdtemp(prefix="bench-still-large-")
    service = bench_thumbs.Service(exe)
    state = {}
    rows = []
    try:
        for kind, path in files.items():
            ours_cpu, theirs_cpu, theirs_kb = [], [], []
            idle = resident_kb(service.process.pid)
            service.reset_peak()
            for run in range(args.rounds):
                for side in ((0, 1) if run % 2 == 0 else (1, 0)):
                    if side == 0:
                        before = service.cpu_seconds()
                        if "conn" not in state:
                            state["conn"] = bench_thumbs.ncclient.Connection.unix(service.socket, timeout=300)
                        status, result = state["conn"].call("createThumbnail", {"filePath": path, "sizes": [SIZE]})
                        if status != 0:
                            raise RuntimeError("%s: %r" % (kind, result))
                        ours_cpu.append(service.cpu_seconds() - before)
                        with open(os.path.join(out, kind + ".jpg"), "wb") as f:
                            f.write(result["thumbnails"][0]["data"])
                    else:
                        usage = []
                        theirs_kb.append(bench_thumbs.run_vipsthumbnail(path, SIZE, out, ".png", usage))
                        theirs_cpu.append(usage[0].ru_utime + usage[0].ru_stime)
            peak = service.peak_kb()
            name = "vips-%d-%s.png" % (bench_thumbs.threading.get_ident(), os.path.basename(path))
            rows.append((kind, bench_thumbs.median(ours_cpu), bench_thumbs.median(theirs_cpu), (peak - idle) / 1024.0,
                         max(theirs_kb) / 1024.0, psnr(os.path.join(out, kind + ".jpg"), os.path.join(out, name))))
    finally:
        if "conn" in state:
            state["conn"].close()
        service.stop()
    print("still images past 8192 x 8192 to %d pixels, %d interleaved runs each; processor time medians" % (
        SIZE, args.rounds))
    print("%-26s %9s %9s %7s %14s %11s %7s" % ("kind", "ours s", "vips s", "ratio", "ours over idle", "vips peak",
                                               "PSNR"))
    for kind, ours, theirs, ours_mb, theirs_mb, db in rows:
        print("%-26s %9.2f %9.2f %6.2fx %11.1f MB %8.0f MB %7s" % (kind, ours, theirs, theirs / ours, ours_mb,
                                                                  theirs_mb, db))


if __name__ == "__main__":
    main()
