#!/usr/bin/env python3
"""Thumbnails of PDF documents per second through the running service, beside
pdftoppm (and mutool draw when installed) run once per file in the same run.

    bench_pdf.py BUILD_DIR [--rounds R] [--jobs J] [--repeats N]
                 [--rows mixed,photo,flate,pages,pages100,icons,manual] [--exe SERVICE]

Documents are made once under BUILD_DIR/bench-data/pdf and kept. Seven rows:
  mixed   first-page thumbnails of vector pages of several sizes, text pages, photo
          pages (a 3000 x 2000 JPEG from ImageMagick) and many-page documents;
  photo   first-page thumbnails of a page holding a 24 MP (6000 x 4000) JPEG;
  flate   first-page thumbnails of a 720 x 480 point page holding a 24 MP JPEG on its
          top half and a 4000 x 3000 RGB Flate image of photo-like content (some 31 MB
          deflated) on its bottom right;
  pages   "createPageThumbnails" of a 50-page text document against pdftoppm drawing
          every page;
  pages100  the same of a 100-page text document;
  icons   first-page thumbnails of an A4 page of 5,000 different 32 x 32 deflated icons;
  manual  "createPageThumbnails" of a real 117-page document against pdftoppm and mutool
          drawing every page: the manual pages bash(1), groff(7) and groff(1) of this
          machine set by groff's PDF device, cut to 117 pages by qpdf (left out when groff
          cannot set PDF or a page is missing).
The service is warmed with every file once; then each tool makes 256-pixel thumbnails,
R rounds, one at a time and then J at a time. The tools take turns N times over (each
turn every tool once), so that load from elsewhere falls on all of them alike; rates and
processor times are the medians of the turns, ratios the medians of each turn's ratio.
With --nice N the outside tools run at nice N: the service draws page thumbnails at
nice 5 (below normal, as its requests ask), which on a machine busy with other work
gives it a third of the share of the processor that a tool at nice 0 gets; --nice 5
compares the two at the same priority. "createPageThumbnails" is asked by client processes
of their own, one per request at a time, so that decoding the answers here never holds the
service back. The service's peak resident size, and its page workers' together, is taken per row
(cleared through /proc/PID/clear_refs before it); the service's processor time counts its workers',
live (read from /proc) and ended; the page rows also give it per page.
"""

import argparse
import multiprocessing
import os
import queue
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "pdf"))
import bench_thumbs  # noqa: E402  (service start and the parallel runner)
import pdf_service_test as writer  # noqa: E402  (the hand-written PDF writer)

SIZE = 256
# The page counts of the rows whose every page is drawn.
PAGES = {"pages": 50, "pages100": 100, "manual": 117}
# The manual pages the real document is set from, and the pages kept of it.
MANUAL_PAGES = ["/usr/share/man/man1/bash.1.gz", "/usr/share/man/man7/groff.7.gz", "/usr/share/man/man1/groff.1.gz"]


def client_loop(socket_path, pipe):
    # Connected at the first request: the service closes a connection whose first request
    # does not come within 10 seconds, and the rows before this one take longer.
    conn = None
    while True:
        path = pipe.recv()
        if path is None:
            break
        try:
            if conn is None:
                conn = bench_thumbs.ncclient.Connection.unix(socket_path, timeout=300)
            status, result = conn.call("createPageThumbnails", {"filePath": path, "sizes": [SIZE]})
            ok = status == 0 and all("data" in page for page in result["thumbnails"])
            pipe.send(None if ok else repr(result)[:300])
        except Exception as e:  # noqa: BLE001 - reported by the caller
            pipe.send(repr(e))
    if conn is not None:
        conn.close()


class ClientProcess:
    """A client of the service in a process of its own. An answer of 100 page thumbnails
    takes this client longer to decode than the service takes to draw it: threads of one
    process would decode their answers one at a time, under Python's lock, and the service
    would wait on them, blocked in its writes."""

    def __init__(self, socket_path):
        self.pipe, child = multiprocessing.Pipe()
        self.process = multiprocessing.get_context("fork").Process(target=client_loop, args=(socket_path, child),
                                                                   daemon=True)
        self.process.start()

    def call(self, path):
        self.pipe.send(path)
        error = self.pipe.recv()
        if error:
            raise RuntimeError(error)

    def close(self):
        self.pipe.send(None)
        self.process.join()


def text_content(w, h):
    lines = [b"BT /F1 11 Tf 40 %d Td 14 TL" % (h - 60)]
    for i in range(int((h - 100) / 14)):
        lines.append(b"(Line %d of a page of running text set in a standard face, long enough to wrap) '" % i)
    lines.append(b"ET")
    return b"\n".join(lines)


def make_folder(folder):
    os.makedirs(folder, exist_ok=True)
    files = []

    def add(name, make):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            make(path + ".tmp")
            os.rename(path + ".tmp", path)
        files.append(path)

    for i, (w, h) in enumerate(((612, 792), (595.3, 841.9), (1224, 792), (2384, 3370))):
        add("vector-%d.pdf" % i, lambda p, w=w, h=h: writer.write_pdf(
            p, [("0 0 %g %g" % (w, h), 0, writer.vector_content(w, h, b"0.2 0.4 0.8") * 40)] * 3, compress=True))
    font = b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"

    def text_pdf(path, pages):
        objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
                   b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % (3 + 2 * i)
                                                                          for i in range(pages)), pages)]
        content = text_content(612, 792)
        for i in range(pages):
            objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R %s >>" %
                           (4 + 2 * i, font))
            objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        writer.write_objects(path, objects)

    for i in range(3):
        add("text-%d.pdf" % i, lambda p, n=1 + 20 * i: text_pdf(p, n))
    photo = os.path.join(folder, "photo.jpg")
    if not os.path.exists(photo):
        subprocess.run(["convert-im6.q16", "-seed", "7", "-size", "750x500", "plasma:fractal", "-resize", "3000x2000!",
                        "-quality", "88", photo], check=True)
    with open(photo, "rb") as f:
        jpeg = f.read()
    for i in range(3):
        add("photo-%d.pdf" % i, lambda p, n=1 + i: writer.write_image_pdf(p, [((3000, 2000), jpeg)] * n))
    big = os.path.join(folder, "photo24.jpg")
    if not os.path.exists(big):
        subprocess.run(["convert-im6.q16", "-seed", "11", "-size", "1500x1000", "plasma:fractal", "-resize",
                        "6000x4000!", "-quality", "88", big], check=True)
    with open(big, "rb") as f:
        jpeg24 = f.read()
    rows = {"mixed": files}
    files = []
    add("photo24.pdf", lambda p: writer.write_image_pdf(p, [((6000, 4000), jpeg24)]))
    rows["photo"] = files
    files = []
    add("mixed-flate.pdf", lambda p: flate_pdf(p, folder, jpeg24))
    rows["flate"] = files
    files = []
    add("text-50.pdf", lambda p: text_pdf(p, 50))
    rows["pages"] = files
    files = []
    add("text-100.pdf", lambda p: text_pdf(p, 100))
    rows["pages100"] = files
    files = []
    add("icons-5000.pdf", icons_pdf)
    rows["icons"] = files
    if shutil.which("gropdf") and shutil.which("qpdf") and all(os.path.exists(m) for m in MANUAL_PAGES):
        files = []
        add("manual-117.pdf", manual_pdf)
        rows["manual"] = files
    else:
        print("manual: left out (groff's PDF device, qpdf or a manual page is missing)", file=sys.stderr)
    return rows


def manual_pdf(path):
    """A real document of 117 pages: the machine's manual pages set by groff -Tpdf -man."""
    source = b"".join(subprocess.run(["zcat", m], check=True, stdout=subprocess.PIPE).stdout for m in MANUAL_PAGES)
    whole = path + ".whole"
    with open(whole, "wb") as out:
        subprocess.run(["groff", "-Tpdf", "-man", "-t", "-e"], input=source, check=True, stdout=out,
                       stderr=subprocess.DEVNULL)
    subprocess.run(["qpdf", "--empty", "--pages", whole, "1-%d" % PAGES["manual"], "--", path], check=True)
    os.remove(whole)


def icons_pdf(path, count=5000, side=32):
    """An A4 page of 5,000 different small icons, each its own deflated 32 x 32 RGB image
    drawn a few pixels wide: a disc of its own colour over a ramp."""
    images, names = [], []
    for k in range(count):
        pixels = bytearray()
        for y in range(side):
            for x in range(side):
                disc = (x - side / 2) ** 2 + (y - side / 2) ** 2 < (side / 3) ** 2
                pixels += bytes(((k * 37) & 255, (k * 91) & 255, 255 - k % 256) if disc else
                                (255 * x // side, 255 * y // side, 128))
        data = zlib.compress(bytes(pixels), 9)
        images.append(b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                      b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % (side, side, len(data)) +
                      data + b"\nendstream")
        names.append(b"/I%d %d 0 R" % (k, 5 + k))
    draws = zlib.compress(b" ".join(b"q 10 0 0 7 %.1f %.1f cm /I%d Do Q" % (10 + 11.5 * (i % 50), 10 + 8.2 * (i // 50), i)
                                    for i in range(count)))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
               b"/Resources << /XObject << %s >> >> >>" % b" ".join(names),
               b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(draws) + draws + b"\nendstream"] + images
    writer.write_objects(path, objects)


def flate_pdf(path, folder, jpeg24):
    """A page whose time goes to a large Flate image: photo-like pixels with grain, which
    deflate to most of their raw size as camera pictures do."""
    raw = os.path.join(folder, "flate-4000x3000.rgb")
    subprocess.run(["convert-im6.q16", "-seed", "5", "-size", "1000x750", "plasma:fractal", "-resize", "4000x3000!",
                    "-seed", "9", "-attenuate", "0.6", "+noise", "Gaussian", "-depth", "8", "rgb:" + raw], check=True)
    with open(raw, "rb") as f:
        pixels = zlib.compress(f.read(), 6)
    os.remove(raw)
    draw = b"q 720 0 0 240 0 240 cm /J Do Q q 360 0 0 240 360 0 cm /F Do Q"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 720 480] /Contents 4 0 R "
               b"/Resources << /XObject << /J 5 0 R /F 6 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n" % len(draw) + draw + b"\nendstream",
               b"<< /Type /XObject /Subtype /Image /Width 6000 /Height 4000 /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg24) + jpeg24 +
               b"\nendstream",
               b"<< /Type /XObject /Subtype /Image /Width 4000 /Height 3000 /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(pixels) + pixels +
               b"\nendstream"]
    writer.write_objects(path, objects)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--repeats", type=int, default=3, help="turns of the tools per row and concurrency")
    parser.add_argument("--nice", type=int, default=0, help="nice value of the outside tools")
    parser.add_argument("--rows", default="mixed,photo,flate,pages,pages100,icons,manual",
                        help="rows to run, comma-separated")
    parser.add_argument("--exe", help="the service to run (default: BUILD_DIR/server/KalvenorLx4)")
    args = parser.parse_args()
    exe = args.exe or os.path.join(os.path.abspath(args.build), "server", "KalvenorLx4")
    rows = make_folder(os.path.join(os.path.abspath(args.build), "bench-data", "pdf"))
    rows = {row: files for row, files in rows.items() if row in args.rows.split(",")}
    out = tempfile.mkdtemp(prefix="bench-pdf-out-")
    niced = ["nice", "-n", str(args.nice)] if args.nice else []

    def pdftoppm(path, state, first=True):
        base = os.path.join(out, "pp-%d-%s" % (threading.get_ident(), os.path.basename(path)))
        pages = ["-f", "1", "-l", "1", "-singlefile"] if first else []
        subprocess.run(niced + ["pdftoppm"] + pages + ["-scale-to", str(SIZE), "-jpeg", path, base],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def mutool(path, state, first=True):
        target = os.path.join(out, "mu-%d-%s-%%d.jpg" % (threading.get_ident(), os.path.basename(path)))
        pages = ["1"] if first else []
        subprocess.run(niced + ["mutool", "draw", "-w", str(SIZE), "-h", str(SIZE), "-r", "72", "-o", target, path] +
                       pages,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    service = bench_thumbs.Service(exe)

    # Made while this process has no other thread, and reused by every run.
    clients = [ClientProcess(service.socket) for _ in range(max(1, args.jobs))]
    idle = queue.Queue()

    def all_clients_idle():
        with idle.mutex:
            idle.queue.clear()
        for client in clients:
            idle.put(client)

    def page_thumbnails(path, state):
        if "client" not in state:
            state["client"] = idle.get_nowait()
        state["client"].call(path)

    def tools_for(row):
        first = row not in PAGES
        first_page = lambda p, s: service.thumbnail(p, s, SIZE)
        tools = [("service", first_page if first else page_thumbnails),
                 ("pdftoppm", lambda p, s: pdftoppm(p, s, first))]
        if shutil.which("mutool"):
            tools.append(("mutool draw", lambda p, s: mutool(p, s, first)))
        return tools

    def workers():
        """The service's page workers: its child processes."""
        pids = []
        for task in os.listdir("/proc/%d/task" % service.process.pid):
            try:
                with open("/proc/%d/task/%s/children" % (service.process.pid, task)) as f:
                    pids += [int(word) for word in f.read().split()]
            except OSError:
                pass
        return pids

    def service_cpu():
        """The service's processor time and its workers' (live and reaped)."""
        ticks = 0
        for pid, fields in [(service.process.pid, (11, 12, 13, 14))] + [(pid, (11, 12)) for pid in workers()]:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    values = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            ticks += sum(int(values[i]) for i in fields)
        return ticks / os.sysconf("SC_CLK_TCK")

    def reset_peaks():
        for pid in [service.process.pid] + workers():
            try:
                with open("/proc/%d/clear_refs" % pid, "w") as f:
                    f.write("5")
            except OSError:
                pass

    def peaks_kb():
        """The peak resident sizes of the service and of its workers together, in kB."""
        own, theirs = service.peak_kb(), 0
        for pid in workers():
            try:
                with open("/proc/%d/status" % pid) as f:
                    theirs += int([line for line in f if line.startswith("VmHWM:")][0].split()[1])
            except (OSError, IndexError):
                pass
        return own, theirs

    def children_cpu():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime

    # Processor time per document beside the rates: on a machine shared with other work
    # it moves less than the elapsed time does.
    results, peaks, cpu, ratios, cpu_ratios = {}, {}, {}, {}, {}
    try:
        for row, files in rows.items():
            tools = tools_for(row)
            for _, work in tools:
                all_clients_idle()
                bench_thumbs.run_parallel(1, files, work)  # warm: page cache, fonts and service
            items = files * args.rounds * (4 if row in ("photo", "flate") else 1)
            reset_peaks()
            for jobs in (1, args.jobs):
                rates, used = {}, {}
                for _ in range(max(1, args.repeats)):
                    for name, work in tools:
                        clock = service_cpu if name == "service" else children_cpu
                        before = clock()
                        count = len(items) * (jobs if row != "mixed" else 1)
                        all_clients_idle()
                        rates.setdefault(name, []).append(count / bench_thumbs.run_parallel(
                            jobs, items * (jobs if row != "mixed" else 1), work))
                        used.setdefault(name, []).append((clock() - before) / count)
                for name, _ in tools:
                    results[(row, name, jobs)] = statistics.median(rates[name])
                    cpu[(row, name, jobs)] = statistics.median(used[name])
                    ratios[(row, name, jobs)] = statistics.median(
                        s / t for s, t in zip(rates["service"], rates[name]))
                    cpu_ratios[(row, name, jobs)] = statistics.median(
                        t / max(s, 1e-9) for s, t in zip(used["service"], used[name]))
            peaks[row] = peaks_kb()
    finally:
        for client in clients:
            client.close()
        service.stop()
        shutil.rmtree(out, ignore_errors=True)

    print("256-pixel thumbnails, %d rounds, medians of %d turns; ratio = the tool's time / the service's; "
          "outside tools at nice %d; load average %s" % (args.rounds, max(1, args.repeats), args.nice,
                                               " ".join("%.2f" % v for v in os.getloadavg())))
    for row in rows:
        for jobs in (1, args.jobs):
            print("-- %-5s %d at a time" % (row, jobs))
            for name, _ in tools_for(row):
                rate = results[(row, name, jobs)]
                used = cpu[(row, name, jobs)]
                per_page = "  %5.2f ms/page" % (used * 1000 / PAGES[row]) if row in PAGES else ""
                print("  %-12s %7.2f documents/s  (ratio %.2f)  %8.1f ms processor/document%s  (ratio %.2f)" %
                      (name, rate, ratios[(row, name, jobs)], used * 1000, per_page, cpu_ratios[(row, name, jobs)]))
        print("  service peak resident size: %d kB, its page workers' together %d kB" % peaks[row])


if __name__ == "__main__":
    main()
