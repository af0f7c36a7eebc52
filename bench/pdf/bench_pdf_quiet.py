"""A 10-page PDF's "createPageThumbnails" asked after a quiet while, against the same
request asked again at once, beside pdftoppm drawing the same ten pages in the same run;
and the private memory the idle service and the workers it keeps ready hold.

    bench_pdf_quiet.py BUILD_DIR [--quiet SECONDS] [--repeats N] [--exe SERVICE]

The service is started with its kept workers' idle time at 2 seconds, so that a quiet
while of --quiet seconds (default 4) is, to the service, what a minute without requests is
by default. Each turn asks the document once after the quiet while and then three times
at once; the figures are the medians over N turns (default 5). The document is the first
ten pages of bench_pdf.py's 50-page text document (made by it, cut by qpdf).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
sys.path.insert(0, os.path.join(ROOT, "bench", "pdf"))

import bench_pdf  # noqa: E402
import bench_thumbs  # noqa: E402


def private_kb(pid):
    """Anonymous and shared-memory resident kilobytes of one process."""
    total = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(("RssAnon:", "RssShmem:")):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def children(pid):
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(name))
            except OSError:
                pass
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--quiet", type=float, default=4.0)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--exe")
    args = parser.parse_args()
    exe = args.exe or os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    folder = os.path.join(os.path.abspath(args.build), "bench-data", "pdf")
    bench_pdf.make_folder(folder)
    out = tempfile.mkdtemp(prefix="bench-pdf-quiet-")
    doc = os.path.join(out, "ten.pdf")
    subprocess.run(["qpdf", "--empty", "--pages", os.path.join(folder, "text-50.pdf"), "1-10", "--", doc], check=True)

    os.environ["KALVENOR_PDF_WORKER_IDLE_SECONDS"] = "2"
    service = bench_thumbs.Service(exe)
    conn = bench_thumbs.ncclient.Connection.unix(service.socket, timeout=120)

    def ask():
        start = time.monotonic()
        status, result = conn.call("createPageThumbnails", {"filePath": doc, "sizes": [256]})
        seconds = time.monotonic() - start
        if status != 0 or len(result["thumbnails"]) != 10 or any("data" not in p for p in result["thumbnails"]):
            raise RuntimeError(repr(result)[:300])
        return seconds

    def pdftoppm():
        start = time.monotonic()
        subprocess.run(["pdftoppm", "-scale-to", "256", "-jpeg", doc, os.path.join(out, "pp")], check=True)
        return time.monotonic() - start

    try:
        for _ in range(3):
            ask()
            pdftoppm()
        after_quiet, warm, tool, idle_kb, kept = [], [], [], [], []
        for _ in range(args.repeats):
            time.sleep(args.quiet)
            workers = children(service.process.pid)
            kept.append(len(workers))
            idle_kb.append(private_kb(service.process.pid) + sum(private_kb(pid) for pid in workers))
            after_quiet.append(ask())
            warm.append(statistics.median(ask() for _ in range(3)))
            tool.append(pdftoppm())
        median = statistics.median
        print("10 pages after %.0f s quiet: %.1f ms; asked again at once: %.1f ms (%+.1f ms); "
              "pdftoppm: %.1f ms (ratio to the quiet ask %.2f)" %
              (args.quiet, median(after_quiet) * 1e3, median(warm) * 1e3,
               (median(after_quiet) - median(warm)) * 1e3, median(tool) * 1e3, median(tool) / median(after_quiet)))
        print("idle: %d workers kept ready; the service and they hold %.1f MB of private memory" %
              (median(kept), median(idle_kb) / 1024))
    finally:
        conn.close()
        service.stop()
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
