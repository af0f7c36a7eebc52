#!/usr/bin/env python3
"""First-page thumbnails of many distinct one-page PDFs through the running service: what
a folder of small documents costs, where each file is new to the service and, with fresh
workers, each needs a worker of its own.

    bench_pdf_distinct.py --exe SERVICE [--exe OTHER ...] [--count 50] [--jobs 8] [--repeats 3]
                          [--fresh]

The files are copies of one page, each with a byte of its content changed, so that each is
a document of its own; every turn writes new ones. Each service given is started once and
the services take turns (interleaved), so that load from elsewhere falls on all alike;
pdftoppm makes the same thumbnails in the same turns as the yardstick. With --fresh the
services end an idle page worker at once (KALVENOR_PDF_WORKER_IDLE_SECONDS=0), so that
nearly every request starts one: the start of a worker is then most of what is measured.
Printed: wall time per batch (one after another, then J at a time), medians of the turns,
and the processor time of the service with its workers (live and ended) per document.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "pdf"))
import bench_thumbs  # noqa: E402  (service start and the parallel runner)
import pdf_service_test as writer  # noqa: E402  (the hand-written PDF writer)

SIZE = 256


def write_files(folder, count, turn):
    """count one-page PDFs, each a colour of its own (a byte of the content differs)."""
    paths = []
    for i in range(count):
        grey = "%.3f" % ((i * 7 + turn) % 1000 / 1000.0)
        content = ("%s 0 0 rg 20 20 400 300 re f 0 0 1 RG 3 w 0 0 m 612 792 l S" % grey).encode()
        objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                   b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)]
        path = os.path.join(folder, "d%d-%03d.pdf" % (turn, i))
        writer.write_objects(path, objects)
        paths.append(path)
    return paths


def tree_cpu(pid):
    """Processor seconds of pid and its children, live and ended (what each reaped)."""
    ticks = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0.0
    children = []
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                children += [int(word) for word in f.read().split()]
        except OSError:
            pass
    for who in [pid] + children:
        try:
            with open("/proc/%d/stat" % who) as f:
                values = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        ticks += sum(int(values[i]) for i in (11, 12, 13, 14))
    return ticks / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", action="append", required=True, help="a service to run (repeatable)")
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--fresh", action="store_true", help="end idle page workers at once")
    args = parser.parse_args()
    if args.fresh:
        os.environ["KALVENOR_PDF_WORKER_IDLE_SECONDS"] = "0"
    folder = tempfile.mkdtemp(prefix="bench-pdf-distinct-")
    out = tempfile.mkdtemp(prefix="bench-pdf-distinct-out-")
    services = [bench_thumbs.Service(exe) for exe in args.exe]

    def pdftoppm(path, state):
        base = os.path.join(out, os.path.basename(path))
        subprocess.run(["pdftoppm", "-f", "1", "-l", "1", "-singlefile", "-scale-to", str(SIZE), "-jpeg", path, base],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    walls, cpus = {}, {}
    turn = 0
    try:
        # Warm: each service's first worker (and launcher), the page cache and the fonts.
        warm = write_files(folder, 4, 999)
        for service in services:
            bench_thumbs.run_parallel(1, warm, lambda p, s, service=service: service.thumbnail(p, s, SIZE))
        for _ in range(max(1, args.repeats)):
            for jobs in (1, args.jobs):
                for index, service in enumerate(services + [None]):
                    turn += 1
                    files = write_files(folder, args.count, turn)
                    if service is None:
                        work, before = pdftoppm, None
                    else:
                        work = lambda p, s, service=service: service.thumbnail(p, s, SIZE)
                        before = tree_cpu(service.process.pid)
                    seconds = bench_thumbs.run_parallel(jobs, files, work)
                    walls.setdefault((index, jobs), []).append(seconds)
                    if service is not None:
                        cpus.setdefault((index, jobs), []).append((tree_cpu(service.process.pid) - before) / len(files))
                    for path in files:
                        os.unlink(path)
    finally:
        for service in services:
            service.stop()
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)

    names = args.exe + ["pdftoppm"]
    print("%d distinct one-page PDFs, %d-pixel createThumbnail, medians of %d turns%s; load average %s" %
          (args.count, SIZE, max(1, args.repeats), ", fresh workers" if args.fresh else "",
           " ".join("%.2f" % v for v in os.getloadavg())))
    for jobs in (1, args.jobs):
        print("-- %d at a time" % jobs)
        for index, name in enumerate(names):
            wall = statistics.median(walls[(index, jobs)])
            cpu = " %7.2f ms processor/document" % (statistics.median(cpus[(index, jobs)]) * 1000) \
                if (index, jobs) in cpus else ""
            print("  %-50s %7.3f s wall%s" % (name, wall, cpu))


if __name__ == "__main__":
    main()
