#!/usr/bin/env python3
"""PDF pages under load: heavy single pages asked at once, and a small PNG thumbnail asked
meanwhile.

    [taskset -c 0-5] bench_pdf_load.py BUILD_DIR [--pages 24] [--clients 56] [--petals 30000]

The service is started with a runtime folder of its own. A one-page PDF of `petals`
half-transparent curved fills is written; its page is first asked alone (its time: one
core's). Then `pages` copies of it are asked at once (createThumbnail, 256 pixels), and
while they are drawn a 64 x 64 PNG is asked for its thumbnail every half second; then the
same with `clients` copies. Reported: how many pages were drawn, the time all took against
the time one core after another would take (the alone time x pages / usable cores), and
against pdftoppm drawing the same copies on as many processes at once (the yardstick, in
the same run); the slowest and median PNG answer; the most page workers seen at once; the
highest private memory of the service and its workers together, and the decode budget.
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stress_service import StressService  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import ncclient  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "tests", "server", "pdf"))
from pdf_service_test import write_objects  # noqa: E402


def write_pdf(path, content):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /ExtGState << /G << /ca 0.5 >> >> >> >>"]
    data = zlib.compress(content)
    objects.append(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream")
    write_objects(path, objects)


def heavy_pdf(path, petals):
    parts = [b"/G gs"]
    for k in range(petals):
        a = k * 0.7
        c, s = math.cos(a), math.sin(a)
        parts.append(b"%.3f 0.4 %.3f rg 306 396 m %.1f %.1f %.1f %.1f %.1f %.1f c h f" %
                     (k % 100 / 100, 1 - k % 100 / 100, 306 + 300 * c, 396 + 300 * s, 306 - 250 * s, 396 + 250 * c,
                      306 + 200 * c - 100 * s, 396 + 200 * s + 100 * c))
    write_pdf(path, b" ".join(parts))


def call(service, function, arguments):
    conn = ncclient.Connection.unix(service.path, timeout=600)
    try:
        return conn.call(function, arguments)
    finally:
        conn.close()


def private_memory(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith(("RssAnon:", "RssShmem:")):
                        total += int(line.split()[1]) * 1024
        except OSError:
            pass
    return total


def children(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(word) for word in f.read().split()]
    except OSError:
        pass
    return found


def load(service, pdfs, png):
    """Asks every PDF at once and a PNG thumbnail every half second meanwhile: (pages
    drawn, seconds for all, PNG answer times, most workers, highest memory)."""
    results = [None] * len(pdfs)
    start = time.monotonic()

    def ask(i):
        results[i] = call(service, "createThumbnail", {"filePath": pdfs[i], "sizes": [256]})

    threads = [threading.Thread(target=ask, args=(i,)) for i in range(len(pdfs))]
    for t in threads:
        t.start()
    png_times, workers, memory = [], 0, 0
    while any(t.is_alive() for t in threads):
        if service.proc.poll() is not None:
            raise SystemExit("the service ended (%d): %s" % (service.proc.returncode, "".join(service.log_lines())[-3000:]))
        asked = time.monotonic()
        status, result = call(service, "createThumbnail", {"filePath": png, "sizes": [64]})
        if status != 0:
            raise SystemExit("the PNG was not answered: %r" % (result,))
        png_times.append(time.monotonic() - asked)
        pids = [service.proc.pid] + children(service.proc.pid)
        workers = max(workers, len(pids) - 1)
        memory = max(memory, private_memory(pids))
        time.sleep(0.5)
    for t in threads:
        t.join()
    seconds = time.monotonic() - start
    drawn = sum(1 for status, _ in results if status == 0)
    return drawn, seconds, png_times, workers, memory


def pdftoppm_parallel(pdfs, cores, folder):
    start = time.monotonic()
    running = []
    for i, pdf in enumerate(pdfs):
        if len(running) >= cores:
            running.pop(0).wait()
        running.append(subprocess.Popen(["pdftoppm", "-scale-to", "256", "-png", pdf, os.path.join(folder, "p%d" % i)]))
    for p in running:
        p.wait()
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--pages", type=int, default=24)
    parser.add_argument("--clients", type=int, default=56)
    parser.add_argument("--petals", type=int, default=30000)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    folder = tempfile.mkdtemp(prefix="bench-pdf-load-")
    service = StressService(args.build, "bench-pdf-load-service-")
    try:
        service.wait_ready()
        heavy = os.path.join(folder, "heavy.pdf")
        heavy_pdf(heavy, args.petals)
        png = os.path.join(folder, "small.png")
        subprocess.run(["convert-im6.q16", "-size", "64x64", "gradient:red-blue", png], check=True)
        start = time.monotonic()
        status, result = call(service, "createThumbnail", {"filePath": heavy, "sizes": [256]})
        alone = time.monotonic() - start
        if status != 0:
            raise SystemExit("the page alone was not drawn: %r" % (result,))
        print("machine: %d usable cores; one page alone %.2f s" % (cores, alone))
        for count in (args.pages, args.clients):
            pdfs = []
            for i in range(count):
                pdfs.append(os.path.join(folder, "heavy-%d.pdf" % i))
                shutil.copyfile(heavy, pdfs[-1])
            drawn, seconds, png_times, workers, memory = load(service, pdfs, png)
            serial = alone * max(1.0, count / cores)
            yardstick = pdftoppm_parallel(pdfs, cores, folder)
            print("%d pages at once: %d drawn in %.1f s (one core after another: %.1f s, ratio %.2f; "
                  "pdftoppm on %d processes: %.1f s, ratio %.2f)" %
                  (count, drawn, seconds, serial, seconds / serial, cores, yardstick, seconds / yardstick))
            print("  PNG thumbnail meanwhile: %d asked, slowest %.3f s, median %.3f s" %
                  (len(png_times), max(png_times), statistics.median(png_times)))
            print("  most page workers at once: %d; highest private memory of service and workers: %.0f MB" %
                  (workers, memory / (1 << 20)))
            for pdf in pdfs:
                os.remove(pdf)
    finally:
        service.stop()
        service.remove()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
