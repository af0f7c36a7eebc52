#!/usr/bin/env python3
"""Movie thumbnails per second through the warm service, beside ffmpegthumbnailer and
the ffmpeg command line run once per file on the same movies in the same run.

    bench_movie.py BUILD_DIR [--files N] [--rounds R] [--jobs J,J,...] [--kinds K,K,...]

Folders of movies (10 s of ffmpeg's testsrc2 at 25 frames per second) are made once
under BUILD_DIR/bench-data/movie and kept: 1080p H.264 MP4 as x264 makes it by default,
1080p H.264 MOV with three B-frames and a key frame every 12, 4K H.264 MP4 with a
single key frame, and 1080p H.264 MOV as x264 makes it by default whose movie header
names a poster time of 6.5 s (frame 162, far from the only key frame). Every file is
asked for once to warm the page cache and the service, then each tool makes a 256-pixel
thumbnail of every file of a kind, R rounds, J at a time (J clients of the service, J
processes of the other tools). The service shows the frame 45 frames in, or the poster
frame; ffmpeg is asked for the same time, ffmpegthumbnailer picks its own.

Memory: the service's peak resident size over each concurrency level (VmHWM, cleared
through /proc/PID/clear_refs before the level), its resident size once the level is
over and the service idle (VmRSS), and the largest peak of any one ffmpegthumbnailer
process (times J: what J of them hold together at most).

Processor time per thumbnail: the service's user and system time over the level (from
/proc/PID/stat), and each peer process's own (from wait4), divided by the thumbnails.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
import bench_thumbs  # noqa: E402

SECONDS = 45 / 25

KINDS = {
    "mp4-1080p": ("1920x1080", ["-c:v", "libx264"], "mp4"),
    "mov-1080p-bframes": ("1920x1080", ["-c:v", "libx264", "-bf", "3", "-g", "12"], "mov"),
    "mp4-4k-one-key": ("3840x2160", ["-c:v", "libx264", "-g", "1000", "-preset", "veryfast"], "mp4"),
    "mov-1080p-poster": ("1920x1080", ["-c:v", "libx264"], "mov"),
}
POSTER_SECONDS = {"mov-1080p-poster": 6.5}


def set_poster_time(path, seconds):
    """Writes the poster time into the movie header (version 0: version and flags, two
    32-bit dates, the time scale, duration, rate, volume, 10 reserved bytes, the matrix,
    preview time and duration, then the poster time)."""
    with open(path, "r+b") as f:
        data = f.read()
        at = data.find(b"mvhd")
        if at < 0 or data[at + 4] != 0:
            raise RuntimeError("no version 0 movie header in %s" % path)
        scale_at = at + 4 + 4 + 8
        scale = int.from_bytes(data[scale_at:scale_at + 4], "big")
        f.seek(scale_at + 4 + 4 + 4 + 2 + 10 + 36 + 8)
        f.write(int(seconds * scale).to_bytes(4, "big"))


def make_folder(folder, kind, count):
    size, codec, extension = KINDS[kind]
    os.makedirs(folder, exist_ok=True)
    files = []
    for i in range(count):
        path = os.path.join(folder, "%s-%02d.%s" % (kind, i, extension))
        if not os.path.exists(path):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size,
                            "-t", "10", "-vf", "hue=h=%d" % (i * 30)] + codec +
                           ["-pix_fmt", "yuv420p", "-f", extension, path + ".tmp"], check=True)
            if kind in POSTER_SECONDS:
                set_poster_time(path + ".tmp", POSTER_SECONDS[kind])
            os.rename(path + ".tmp", path)
        files.append(path)
    return files


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        return int([line for line in f if line.startswith(field + ":")][0].split()[1])


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_child(command, key, peaks, cpu, lock):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s failed" % " ".join(command))
    with lock:
        peaks[key] = max(peaks.get(key, 0), usage.ru_maxrss)
        cpu[0] += usage.ru_utime + usage.ru_stime


def clear_peak(pid):
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--files", type=int, default=6)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--jobs", default="1,8", help="concurrency levels, comma-separated")
    parser.add_argument("--kinds", default=",".join(KINDS), help="movie kinds, comma-separated")
    parser.add_argument("--exe", help="the service to run (default: BUILD_DIR/server/KalvenorLx4)")
    args = parser.parse_args()
    levels = [int(j) for j in args.jobs.split(",")]
    kinds = args.kinds.split(",")
    exe = args.exe or os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    data = os.path.join(os.path.abspath(args.build), "bench-data", "movie")
    files = {kind: make_folder(data, kind, args.files) for kind in kinds}
    out = tempfile.mkdtemp(prefix="bench-movie-out-")

    def name(tool, path):
        return os.path.join(out, "%s-%d-%s.jpg" % (tool, threading.get_ident(), os.path.basename(path)))

    peer_peaks, ffmpeg_peaks = {}, {}
    lock = threading.Lock()
    thumbnailer_cpu, ffmpeg_cpu = [0.0], [0.0]

    def thumbnailer(path, state):
        run_child(["ffmpegthumbnailer", "-i", path, "-o", name("ft", path), "-s", "256"],
                  os.path.basename(path).rsplit("-", 1)[0], peer_peaks, thumbnailer_cpu, lock)

    def ffmpeg(path, state):
        key = os.path.basename(path).rsplit("-", 1)[0]
        seconds = POSTER_SECONDS.get(key, SECONDS)
        run_child(["ffmpeg", "-v", "error", "-y", "-ss", "%.2f" % seconds, "-i", path, "-frames:v", "1", "-vf",
                   "scale=256:-1", name("ff", path)], key, ffmpeg_peaks, ffmpeg_cpu, lock)

    service = bench_thumbs.Service(exe)
    pid = service.process.pid

    def service_thumbnail(path, state):
        service.thumbnail(path, state, 256)
    rates, memory, cpu = {}, {}, {}
    try:
        for kind in kinds:
            bench_thumbs.run_parallel(1, files[kind], service_thumbnail)  # warm: page cache and service
            items = files[kind] * args.rounds
            for jobs in levels:
                clear_peak(pid)
                before = cpu_seconds(pid)
                rates[(kind, "service", jobs)] = len(items) / bench_thumbs.run_parallel(jobs, items, service_thumbnail)
                cpu[(kind, "service", jobs)] = (cpu_seconds(pid) - before) / len(items)
                time.sleep(0.5)  # the last reply leaves before the request's memory is given back
                memory[(kind, jobs)] = (status_kb(pid, "VmHWM"), status_kb(pid, "VmRSS"))
                thumbnailer_cpu[0] = ffmpeg_cpu[0] = 0.0
                rates[(kind, "ffmpegthumbnailer", jobs)] = len(items) / bench_thumbs.run_parallel(jobs, items,
                                                                                                   thumbnailer)
                rates[(kind, "ffmpeg", jobs)] = len(items) / bench_thumbs.run_parallel(jobs, items, ffmpeg)
                cpu[(kind, "ffmpegthumbnailer", jobs)] = thumbnailer_cpu[0] / len(items)
                cpu[(kind, "ffmpeg", jobs)] = ffmpeg_cpu[0] / len(items)
    finally:
        service.stop()
        shutil.rmtree(out, ignore_errors=True)

    print("%d files of each kind, %d rounds, thumbnails of 256 pixels" % (args.files, args.rounds))
    print("%-18s %4s %10s %10s %10s %7s %8s %8s %8s %10s" % ("kind", "jobs", "service/s", "ffmpegth/s", "ffmpeg/s",
                                                            "x ffth", "x ffmpeg", "peak MB", "idle MB", "ffth MB x J"))
    for kind in kinds:
        for jobs in levels:
            ours = rates[(kind, "service", jobs)]
            ft, ff = rates[(kind, "ffmpegthumbnailer", jobs)], rates[(kind, "ffmpeg", jobs)]
            peak, idle = memory[(kind, jobs)]
            print("%-18s %4d %10.2f %10.2f %10.2f %7.2f %8.2f %8.0f %8.0f %10.0f" % (
                kind, jobs, ours, ft, ff, ours / ft, ours / ff, peak / 1024, idle / 1024,
                jobs * peer_peaks.get(kind, 0) / 1024))
    print()
    print("processor seconds per thumbnail; x: the peer's time over ours")
    print("%-18s %4s %10s %10s %10s %7s %8s" % ("kind", "jobs", "service", "ffmpegth", "ffmpeg", "x ffth", "x ffmpeg"))
    for kind in kinds:
        for jobs in levels:
            ours, ft, ff = (cpu[(kind, tool, jobs)] for tool in ("service", "ffmpegthumbnailer", "ffmpeg"))
            print("%-18s %4d %10.3f %10.3f %10.3f %7.2f %8.2f" % (kind, jobs, ours, ft, ff, ft / ours, ff / ours))


if __name__ == "__main__":
    main()
