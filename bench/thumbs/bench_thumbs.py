#!/usr/bin/env python3
"""Thumbnails per second through the running service, beside vipsthumbnail (and
ImageMagick) run once per file on the same folder in the same run.

    bench_thumbs.py BUILD_DIR [--files N] [--rounds R] [--jobs J,J,...] [--sizes S,S,...] [--still] [--png-pairs N]

Folders of 24-megapixel JPEGs (6000 x 4000, photo-like content) are made once under
BUILD_DIR/bench-data/thumbs and kept: baseline and progressive, each without and with
an embedded ICC profile (a wide-gamut RGB, so that the colour stage runs). The service
is started with a runtime folder of its own; every file is asked for once to warm the
page cache and the service, then each tool makes a thumbnail of each size (256 and 1024
pixels by default) of every file of a kind, R rounds, 1, 4 and 8 at a time (J clients of
the service, J processes of the other tools; ImageMagick, the slowest by far, one at a
time only, at the first size). Peak memory per kind and size: the service's peak resident
size (its peak is reset before each group, /proc/PID/clear_refs) beside the largest
vipsthumbnail process's times the jobs of the highest level, what that many processes
would hold at once.

With --still the files are PNGs of 6000 x 4000 (RGB and RGBA), lossy WebPs of
3840 x 2160, GIFs of 6000 x 4000 (plain and interlaced) and 24-bit BMPs of 6000 x 4000
instead, at 256 pixels, and beside the rates the peak memory is given: the
service's (VmHWM, cleared before each level) and eight times the largest vipsthumbnail
process's. The still kinds also include 16-bit PNGs (RGB and RGBA, with fine noise in
their low bytes).

With --png-pairs N one PNG of each kind (8- and 16-bit, RGB and RGBA) is taken to 256
pixels N times by the service and N times by vipsthumbnail, one at a time and
interleaved (the order swapped every run, so that drift in the machine's load falls on
both); each pair gives a ratio, vipsthumbnail's time over ours, and the median ratio is
given with the lowest and highest, for the wall time and for the processor time (the
service's threads' time on a processor from /proc/PID/task/*/schedstat, vipsthumbnail's
user and system time from wait4), the second much less moved by other work on the
machine.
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


SIZE = 256  # the still-image rows' thumbnail size

KINDS = (("baseline", False, False), ("baseline_icc", False, True), ("progressive", True, False),
         ("progressive_icc", True, True))
ICC = "/usr/share/color/icc/ghostscript/a98.icc"


def make_folder(folder, count):
    """{kind: [paths]} with `count` files of each kind; kept between runs."""
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, "base.ppm")
    if not os.path.exists(base):
        # Fractal clouds scaled up with fine noise: content that compresses like a photo.
        subprocess.run(["convert-im6.q16", "-seed", "7", "-size", "1500x1000", "plasma:fractal", "-resize",
                        "6000x4000!", "-attenuate", "0.4", "+noise", "Gaussian", "-depth", "8", base], check=True)
    files = {}
    for kind, progressive, profile in KINDS:
        files[kind] = []
        for i in range(count):
            path = os.path.join(folder, "%s-%02d.jpg" % (kind, i))
            if not os.path.exists(path):
                tmp = path + ".tmp"
                subprocess.run(["convert-im6.q16", base, "-roll", "+%d+%d" % (i * 397, i * 211), "-modulate",
                                "100,%d" % (80 + 5 * i), "-sampling-factor", "2x2", "-quality", "90"] +
                               (["-profile", ICC] if profile else []) + ["jpeg:" + tmp], check=True)
                if progressive:
                    subprocess.run(["jpegtran", "-progressive", "-copy", "all", "-outfile", tmp + "2", tmp],
                                   check=True)
                    os.rename(tmp + "2", tmp)
                os.rename(tmp, path)
            files[kind].append(path)
    return files


STILL_KINDS = (("png_rgb", "png"), ("png_rgba", "png"), ("png16_rgb", "png"), ("png16_rgba", "png"),
               ("webp_4k", "webp"), ("gif", "gif"), ("gif_interlaced", "gif"), ("bmp", "bmp"))
PNG_KINDS = ("png_rgb", "png_rgba", "png16_rgb", "png16_rgba")


def make_still_folder(folder, count, wanted):
    """{kind: [paths]} of PNGs, WebPs, GIFs and BMPs made from the JPEGs' base picture; kept
    between runs."""
    make_folder(folder, 0)
    base = os.path.join(folder, "base.ppm")
    files = {}
    for kind, ext in STILL_KINDS:
        if kind not in wanted:
            continue
        files[kind] = []
        for i in range(count):
            path = os.path.join(folder, "%s-%02d.%s" % (kind, i, ext))
            if not os.path.exists(path):
                tmp = path + ".tmp"
                shape = ["-roll", "+%d+%d" % (i * 397, i * 211), "-modulate", "100,%d" % (80 + 5 * i)]
                depth = "16" if kind.startswith("png16") else "8"
                if depth == "16":
                    # Noise in the low bytes too, so that they compress like a real 16-bit picture's.
                    shape += ["-depth", "16", "-attenuate", "0.1", "+noise", "Gaussian"]
                if kind in ("png_rgba", "png16_rgba"):
                    # Alpha from a soft gradient: every pixel is flattened over white.
                    shape += ["(", "-size", "6000x4000", "gradient:white-gray20", ")", "-alpha", "off",
                              "-compose", "CopyOpacity", "-composite"]
                if kind == "webp_4k":
                    shape += ["-resize", "3840x2160!", "-quality", "80"]
                if kind == "gif_interlaced":
                    shape += ["-interlace", "GIF"]
                if kind == "bmp":
                    shape += ["-type", "TrueColor"]
                subprocess.run(["convert-im6.q16", base] + shape + ["-depth", depth, "%s:%s" % (ext, tmp)], check=True)
                os.rename(tmp, path)
            files[kind].append(path)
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

    def thumbnail(self, path, state, size):
        if "conn" not in state:
            state["conn"] = ncclient.Connection.unix(self.socket, timeout=120)
        status, result = state["conn"].call("createThumbnail", {"filePath": path, "sizes": [size]})
        if status != 0:
            raise RuntimeError(result)
        entry = result["thumbnails"][0]
        if max(entry["width"], entry["height"]) != size:
            raise RuntimeError("wrong size %r" % ((entry["width"], entry["height"]),))

    def cpu_seconds(self):
        """The processor time of the service's threads so far (nanoseconds in schedstat)."""
        total = 0
        folder = "/proc/%d/task" % self.process.pid
        for task in os.listdir(folder):
            try:
                with open(os.path.join(folder, task, "schedstat")) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass  # a thread that ended meanwhile
        return total / 1e9

    def peak_kb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            return int([line for line in f if line.startswith("VmHWM:")][0].split()[1])

    def reset_peak(self):
        with open("/proc/%d/clear_refs" % self.process.pid, "w") as f:
            f.write("5")

    def stop(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


def run_vipsthumbnail(path, size, out, suffix="", usage_out=None):
    """One vipsthumbnail process on path, its output in out under a name of this thread's own;
    answers the process's peak resident size in kB (and puts its rusage in usage_out)."""
    name = "vips-%d-%s%s" % (threading.get_ident(), os.path.basename(path), suffix)
    child = subprocess.Popen(["vipsthumbnail", path, "-s", str(size), "-o", os.path.join(out, name)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = status
    if status != 0:
        raise RuntimeError("vipsthumbnail failed on %s" % path)
    if usage_out is not None:
        usage_out.append(usage)
    return usage.ru_maxrss


def bench_still(args, exe, levels):
    kinds = make_still_folder(os.path.join(os.path.abspath(args.build), "bench-data", "thumbs"), args.files,
                              args.still_kinds.split(","))
    out = tempfile.mkdtemp(prefix="bench-thumbs-out-")
    peer_kb = {}
    lock = threading.Lock()

    def vips(path, state):
        kb = run_vipsthumbnail(path, SIZE, out, ".png")
        with lock:
            key = state["kind"]
            peer_kb[key] = max(peer_kb.get(key, 0), kb)

    service = Service(exe)
    results = {}

    def ours(path, state):
        return service.thumbnail(path, state, SIZE)
    try:
        every = [path for paths in kinds.values() for path in paths]
        run_parallel(1, every, ours)  # warm: page cache and service
        for kind, paths in kinds.items():
            items = paths * args.rounds
            for jobs in levels:
                service.reset_peak()
                rate = len(items) / run_parallel(jobs, items, ours)
                results[(kind, "service", jobs)] = (rate, service.peak_kb())

                def peer(path, state, kind=kind):
                    state["kind"] = kind
                    vips(path, state)
                results[(kind, "vipsthumbnail", jobs)] = (len(items) / run_parallel(jobs, items, peer),
                                                          peer_kb.pop(kind, 0) * jobs)
    finally:
        service.stop()
        shutil.rmtree(out, ignore_errors=True)

    print("PNG, GIF and BMP 6000x4000, WebP 3840x2160, %d of each kind, %d rounds, thumbnails of %d pixels" % (
        args.files, args.rounds, SIZE))
    print("%-10s %5s %10s %12s %8s %14s %16s" % ("kind", "jobs", "service/s", "vipsthumb/s", "ratio",
                                                 "service peak", "vips peak x jobs"))
    for kind in kinds:
        for jobs in levels:
            (ours, our_kb), (theirs, their_kb) = results[(kind, "service", jobs)], results[
                (kind, "vipsthumbnail", jobs)]
            print("%-10s %5d %10.2f %12.2f %7.2fx %11.0f MB %13.0f MB" % (kind, jobs, ours, theirs, ours / theirs,
                                                                         our_kb / 1024.0, their_kb / 1024.0))


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def bench_png_pairs(args, exe):
    kinds = make_still_folder(os.path.join(os.path.abspath(args.build), "bench-data", "thumbs"), 1, PNG_KINDS)
    out = tempfile.mkdtemp(prefix="bench-thumbs-out-")
    service = Service(exe)
    state = {}
    wall = {kind: [] for kind in kinds}
    cpu = {kind: [] for kind in kinds}

    def ours(path):
        cpu_before = service.cpu_seconds()
        start = time.monotonic()
        service.thumbnail(path, state, SIZE)
        return time.monotonic() - start, service.cpu_seconds() - cpu_before

    def theirs(path):
        usage = []
        start = time.monotonic()
        run_vipsthumbnail(path, SIZE, out, ".png", usage)
        return time.monotonic() - start, usage[0].ru_utime + usage[0].ru_stime

    try:
        for kind, paths in kinds.items():  # warm: page cache and service
            ours(paths[0])
            theirs(paths[0])
        for run in range(args.png_pairs):
            for kind, paths in kinds.items():
                first, second = (ours, theirs) if run % 2 == 0 else (theirs, ours)
                a, b = first(paths[0]), second(paths[0])
                (our_wall, our_cpu), (peer_wall, peer_cpu) = (a, b) if run % 2 == 0 else (b, a)
                wall[kind].append((peer_wall / our_wall, our_wall, peer_wall))
                cpu[kind].append((peer_cpu / our_cpu, our_cpu, peer_cpu))
    finally:
        if "conn" in state:
            state["conn"].close()
        service.stop()
        shutil.rmtree(out, ignore_errors=True)

    print("PNG 6000x4000 to %d pixels, one at a time, %d interleaved pairs of runs a kind" % (SIZE, args.png_pairs))
    print("ratio: vipsthumbnail's time over the service's (median [lowest - highest]); times are medians")
    print("%-11s %28s %10s %10s %28s %10s %10s" % ("kind", "wall ratio", "ours ms", "vips ms", "processor ratio",
                                                   "ours ms", "vips ms"))
    for kind in kinds:
        line = "%-11s" % kind
        for pairs in (wall[kind], cpu[kind]):
            ratios = [p[0] for p in pairs]
            line += " %9.2fx [%5.2fx - %5.2fx] %10.1f %10.1f" % (median(ratios), min(ratios), max(ratios),
                                                                1000 * median([p[1] for p in pairs]),
                                                                1000 * median([p[2] for p in pairs]))
        print(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--files", type=int, default=4, help="files of each kind")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--jobs", default="1,4,8", help="concurrency levels, comma-separated")
    parser.add_argument("--sizes", default="256,1024", help="thumbnail sizes, comma-separated")
    parser.add_argument("--kinds", default=",".join(k[0] for k in KINDS), help="kinds of file, comma-separated")
    parser.add_argument("--still", action="store_true", help="PNG, WebP, GIF and BMP instead of JPEG")
    parser.add_argument("--still-kinds", default=",".join(k[0] for k in STILL_KINDS),
                        help="kinds of still file, comma-separated")
    parser.add_argument("--png-pairs", type=int, default=0,
                        help="interleaved runs of the service and vipsthumbnail on each kind of PNG")
    parser.add_argument("--exe", help="the service to run (default: BUILD_DIR/server/KalvenorLx4)")
    args = parser.parse_args()
    levels = [int(j) for j in args.jobs.split(",")]
    sizes = [int(s) for s in args.sizes.split(",")]
    exe = args.exe or os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    if args.png_pairs:
        bench_png_pairs(args, exe)
        return
    if args.still:
        bench_still(args, exe, levels)
        return
    kinds = make_folder(os.path.join(os.path.abspath(args.build), "bench-data", "thumbs"), args.files)
    kinds = {kind: paths for kind, paths in kinds.items() if kind in args.kinds.split(",")}
    out = tempfile.mkdtemp(prefix="bench-thumbs-out-")

    vips_peak = {"kb": 0}

    def vips_at(size):
        def vips(path, state):
            vips_peak["kb"] = max(vips_peak["kb"], run_vipsthumbnail(path, size, out))
        return vips

    def magick_at(size):
        def magick(path, state):
            subprocess.run(["convert-im6.q16", path, "-thumbnail", "%dx%d" % (size, size),
                            os.path.join(out, "im-%d-%s" % (threading.get_ident(), os.path.basename(path)))],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return magick

    def ours_at(size):
        return lambda path, state: service.thumbnail(path, state, size)

    service = Service(exe)
    results = {}
    peaks = {}
    try:
        every = [path for paths in kinds.values() for path in paths]
        run_parallel(1, every, ours_at(sizes[0]))  # warm: page cache and service
        run_parallel(1, every, vips_at(sizes[0]))
        for kind, paths in kinds.items():
            items = paths * args.rounds
            for size in sizes:
                service.reset_peak()
                vips_peak["kb"] = 0
                for jobs in levels:
                    results[(kind, size, "service", jobs)] = len(items) / run_parallel(jobs, items, ours_at(size))
                    results[(kind, size, "vipsthumbnail", jobs)] = len(items) / run_parallel(jobs, items,
                                                                                             vips_at(size))
                peaks[(kind, size)] = (service.peak_kb(), vips_peak["kb"])
            results[(kind, "convert-im6.q16")] = len(paths) / run_parallel(1, paths, magick_at(sizes[0]))
    finally:
        service.stop()
        shutil.rmtree(out, ignore_errors=True)

    print("6000x4000 JPEGs, %d of each kind, %d rounds, thumbnails of %s pixels" %
          (args.files, args.rounds, ", ".join(str(s) for s in sizes)))
    print("ratio: thumbnails per second of the service over vipsthumbnail's (peer time / ours)")
    print("%-16s %5s %5s %12s %14s %8s %16s" % ("kind", "size", "jobs", "service/s", "vipsthumb/s", "ratio",
                                                "service ms each"))
    for kind in kinds:
        for size in sizes:
            for jobs in levels:
                ours, theirs = results[(kind, size, "service", jobs)], results[(kind, size, "vipsthumbnail", jobs)]
                print("%-16s %5d %5d %12.2f %14.2f %7.2fx %16.1f" % (kind, size, jobs, ours, theirs, ours / theirs,
                                                                     1000.0 * jobs / ours))
            ours_kb, vips_kb = peaks[(kind, size)]
            print("%-16s %5d peak memory: service %d MB, vipsthumbnail %d MB a process (x%d: %d MB)" % (
                kind, size, ours_kb // 1024, vips_kb // 1024, levels[-1], vips_kb * levels[-1] // 1024))
        magick_rate = results[(kind, "convert-im6.q16")]
        print("%-16s %5d %5d %12s %14s  ImageMagick %.2f/s (service x%.2f)" % (
            kind, sizes[0], 1, "", "", magick_rate, results[(kind, sizes[0], "service", 1)] / magick_rate))

if __name__ == "__main__":
    main()
