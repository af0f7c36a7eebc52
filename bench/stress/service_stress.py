#!/usr/bin/env python3
"""Many clients with mixed large files against one service, for a while; not run by CI.

    service_stress.py [BUILD_DIR] [--clients 200] [--seconds 60] [--budget BYTES] [--hostile] [--idle 60]
                      [--quick-files]

Files are made once under BUILD_DIR/bench-data/stress with ImageMagick and exiftool:
large baseline and progressive JPEGs (up to 96 megapixels), a gray and a CMYK one, small
ones with XMP, a file with many XMP properties, and files that are not images. Each
client connects, asks for thumbnails and packets of random files and checks every answer
against what the file is (the fitted size of a thumbnail, the title of a packet, an error
for a file that is not an image). A connection the service refuses (its connection cap)
is counted and tried again after a pause.

With --hostile, files made to cost the service as much as they can are mixed in (a sparse
300,000-pixel-square layered document, a compressed one of 30,000 square zeros, a 16-bit
PNG of 8192 square zeros, a 4K movie whose poster frame is far from its only key frame):
each must be answered, by a thumbnail or an error, and every normal request as usual.

Reports requests, refusals, errors, wrong answers, the service's resident memory at the
start, its peak, and --idle seconds after the last client left (the service should hold
about what it held at the start by then), and whether it is still serving at the end.
"""

import argparse
import os
import random
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
import bench_thumbs  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "thumbs"))
import hostile_service_test as hostile  # noqa: E402
import ncclient  # noqa: E402

SIZE = 256
TITLE = "stress title"
# ImageMagick's default resource limits refuse images of 96 megapixels.
LIMITS = ["-limit", "area", "4GP", "-limit", "memory", "8GiB", "-limit", "map", "8GiB", "-limit", "disk", "16GiB",
          "-limit", "width", "64KP", "-limit", "height", "64KP"]


def run(*argv):
    subprocess.run(list(argv), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fitted(width, height, size):
    """The thumbnail's sides: the longer side is the size, never enlarged."""
    if max(width, height) <= size:
        return width, height
    if width >= height:
        return size, max(1, round(height * size / width))
    return max(1, round(width * size / height)), size


def make_files(folder, quick=False):
    """[(path, kind, width, height)] where kind is 'jpeg', 'xmp' or 'bad'. Quick: plain
    gradients without noise, made in seconds rather than minutes (smaller files, the same
    pixel counts to decode)."""
    os.makedirs(folder, exist_ok=True)
    specs = [
        ("huge-progressive.jpg", 12000, 8000, ["-interlace", "Plane"]),
        ("large-progressive.jpg", 6000, 4000, ["-interlace", "Plane"]),
        ("large-baseline.jpg", 6000, 4000, []),
        ("tall-baseline.jpg", 3000, 5000, []),
        ("gray.jpg", 4000, 3000, ["-colorspace", "Gray"]),
        ("cmyk.jpg", 3000, 2000, ["-colorspace", "CMYK"]),
        ("small-1.jpg", 640, 480, []),
        ("small-2.jpg", 200, 120, []),
    ]
    files = []
    for name, width, height, extra in specs:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            # Noise made small and scaled up: photo-like enough, and quick to make at 96 megapixels.
            if quick:
                run("convert-im6.q16", *LIMITS, "-size", "%dx%d" % (width, height), "gradient:orange-navy", *extra,
                    "-quality", "88", "jpeg:" + path + ".tmp")
            else:
                run("convert-im6.q16", *LIMITS, "-size", "%dx%d" % (width // 8, height // 8),
                    "gradient:orange-navy", "-attenuate", "0.3", "+noise", "Gaussian", "-resize",
                    "%dx%d!" % (width, height), *extra, "-quality", "88", "jpeg:" + path + ".tmp")
            run("exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=" + TITLE, path + ".tmp")
            os.rename(path + ".tmp", path)
        files.append((path, "jpeg", width, height))
    many = os.path.join(folder, "many-properties.jpg")
    if not os.path.exists(many):
        run("convert-im6.q16", "-size", "800x600", "gradient:green-white", "jpeg:" + many + ".tmp")
        props = "".join('<ex:p%d>v%d</ex:p%d>' % (i, i, i) for i in range(20000))
        packet = ('<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
                  '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" '
                  'xmlns:ex="http://example.com/stress/"><dc:title><rdf:Alt><rdf:li xml:lang="x-default">%s'
                  '</rdf:li></rdf:Alt></dc:title>%s</rdf:Description></rdf:RDF></x:xmpmeta>' % (TITLE, props))
        with open(many + ".xmp", "w") as f:
            f.write(packet)
        run("exiftool", "-q", "-overwrite_original", "-tagsfromfile", many + ".xmp", "-xmp:all", many + ".tmp")
        os.rename(many + ".tmp", many)
    files.append((many, "jpeg", 800, 600))
    for name, data in (("text.jpg", b"not an image at all\n" * 50), ("cut.jpg", None)):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            if data is None:
                with open(os.path.join(folder, "large-baseline.jpg"), "rb") as f:
                    data = f.read(2000)
            with open(path, "wb") as f:
                f.write(data)
        files.append((path, "bad", 0, 0))
    return files


def make_hostile_files(folder):
    """[(path, 'hostile', 0, 0)]: files that must be answered, whichever way."""
    os.makedirs(folder, exist_ok=True)
    makers = [("sparse.psb", hostile.write_sparse_document), ("zeros.psd", hostile.write_zero_document),
              ("zeros16.png", lambda path: hostile.write_zero_png(path, 8192, 8192, 16, 6, 4)),
              ("long-4k.mov", lambda path: hostile.write_long_movie(path, folder, 45))]
    files = []
    for name, make in makers:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            make(path)
        files.append((path, "hostile", 0, 0))
    return files


class Service(bench_thumbs.Service):
    def __init__(self, exe, budget):
        if budget:
            os.environ["KALVENOR_DECODE_BUDGET"] = budget
        super().__init__(exe)

    def resident_kb(self):
        """(current, high-water mark) resident size; zeros once the process is gone."""
        try:
            with open("/proc/%d/status" % self.process.pid) as f:
                fields = dict(line.split(":", 1) for line in f)
            return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])
        except (OSError, KeyError):
            return 0, 0


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {"requests": 0, "refused": 0, "errors": 0, "wrong": 0, "expected errors": 0,
                       "hostile answered": 0}
        self.examples = []

    def add(self, what, example=None):
        with self.lock:
            self.counts[what] += 1
            if example and len(self.examples) < 10:
                self.examples.append(example)


def check(conn, item, rng, tally):
    path, kind, width, height = item
    if rng.random() < 0.7:
        status, result = conn.call("createThumbnail", {"filePath": path, "sizes": [SIZE]})
        tally.add("requests")
        if kind == "hostile":
            tally.add("hostile answered", None if status in (0, 1) else (path, status))
            return
        if kind == "bad":
            tally.add("expected errors" if status == 1 else "wrong", None if status == 1 else (path, status))
            return
        if status != 0:
            tally.add("errors", (path, result.get("errReason"), result.get("errWhy")))
            return
        entry = result["thumbnails"][0]
        got = (entry["width"], entry["height"])
        want = fitted(width, height, SIZE)
        if abs(got[0] - want[0]) > 1 or abs(got[1] - want[1]) > 1 or entry["data"][:2] != b"\xff\xd8":
            tally.add("wrong", (path, got, want))
        return
    status, result = conn.call("getMainPacket", {"filePath": path})
    tally.add("requests")
    if kind in ("bad", "hostile"):
        return  # a file without XMP may answer either way; only a crash would matter
    if status != 0:
        tally.add("errors", (path, result.get("errReason"), result.get("errWhy")))
        return
    packet = result.get("xmp", b"")
    if isinstance(packet, str):
        packet = packet.encode()
    if TITLE.encode() not in packet:
        tally.add("wrong", (path, "no title in the packet"))


def client(service, files, seed, stop_at, tally):
    rng = random.Random(seed)
    conn = None
    while time.monotonic() < stop_at:
        try:
            if conn is None:
                conn = ncclient.Connection.unix(service.socket, timeout=300)
            check(conn, rng.choice(files), rng, tally)
        except (EOFError, ConnectionError, ncclient.ProtocolError, OSError) as e:
            if conn is None:
                tally.add("refused")
            else:
                tally.add("errors", ("connection", repr(e)))
            if conn is not None:
                conn.close(send_nil=False)
            conn = None
            time.sleep(0.2)
    if conn is not None:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--budget", default="", help="KALVENOR_DECODE_BUDGET for the service (default: its own)")
    parser.add_argument("--hostile", action="store_true", help="mix in files made to cost the service")
    parser.add_argument("--quick-files", action="store_true", help="plain gradients, made in seconds (own folder)")
    parser.add_argument("--idle", type=float, default=60, help="seconds to wait, idle, before the last reading")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    files = make_files(os.path.join(build, "bench-data", "stress-quick" if args.quick_files else "stress"),
                       args.quick_files)
    if args.hostile:
        files += make_hostile_files(os.path.join(build, "bench-data", "stress-hostile"))
    service = Service(os.path.join(build, "server", "KalvenorLx4"), args.budget)
    tally = Tally()
    peak = 0
    idle_kb = 0
    try:
        # The service has answered once: its libraries are up, as after any first request.
        conn = ncclient.Connection.unix(service.socket, timeout=30)
        conn.call("NCOMM_PING")
        conn.close()
        start_kb = service.resident_kb()[0]
        stop_at = time.monotonic() + args.seconds
        threads = [threading.Thread(target=client, args=(service, files, n, stop_at, tally), daemon=True)
                   for n in range(args.clients)]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            peak = max(peak, service.resident_kb()[0])
            time.sleep(0.25)
            if time.monotonic() > stop_at + 600:
                break
        idle_from = time.monotonic()
        while time.monotonic() < idle_from + args.idle and service.process.poll() is None:
            time.sleep(1)
        idle_kb = service.resident_kb()[0]
        serving = service.process.poll() is None
        if serving:
            conn = ncclient.Connection.unix(service.socket, timeout=30)
            serving = conn.call("NCOMM_PING") == (0, {})
            conn.close()
        hwm = service.resident_kb()[1]
    finally:
        service.stop()
    print("stress: %d clients for %.0f s" % (args.clients, args.seconds))
    for key, value in tally.counts.items():
        print("stress: %-16s %d" % (key, value))
    print("stress: peak resident %.0f MB (sampled), %.0f MB (high-water mark)" % (peak / 1024, hwm / 1024))
    print("stress: resident at the start %.0f MB, %.0f s after the last client left %.0f MB (%+.0f MB)" %
          (start_kb / 1024, args.idle, idle_kb / 1024, (idle_kb - start_kb) / 1024))
    print("stress: still serving: %s" % ("yes" if serving else "NO"))
    for example in tally.examples:
        print("stress: example:", example)
    idle_ok = idle_kb - start_kb <= 50 * 1024
    print("stress: idle memory within 50 MB of the start: %s" % ("yes" if idle_ok else "NO"))
    return 0 if serving and tally.counts["wrong"] == 0 and idle_ok else 1


if __name__ == "__main__":
    sys.exit(main())
