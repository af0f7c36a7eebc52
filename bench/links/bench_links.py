#!/usr/bin/env python3
""""updateRefs" on a document of 20,000 web links, beside qpdf rewriting the same file
in the same run.

    bench_links.py BUILD_DIR [--links N] [--per-page P] [--rounds R] [--budget SECONDS]

The document is made once under BUILD_DIR/bench-data/links and kept: pages of text,
each line a link annotation over its printed address (http://example.com/N), P to a
page. Each round copies it to a work file (not timed) and times one request on an open
connection: every link replaced, then none (as many addresses, none in the document).
qpdf's plain rewrite (`qpdf in.pdf out.pdf`) of the same document is timed the same
number of rounds. Medians are reported, with qpdf's time over ours.

The first full replacement is read back with qpdf --json: the bench fails unless qpdf
finds every new address and none of the old.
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
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "pdf"))
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "links"))
import bench_thumbs  # noqa: E402  (service start)
import links_service_test as links  # noqa: E402  (qpdf's reading of the links)
import ncclient  # noqa: E402  (on the path through bench_thumbs)
import pdf_service_test as writer  # noqa: E402  (the hand-written PDF writer)

TARGET_SECONDS = 2.0


def old_uri(i):
    return b"http://example.com/%d" % i


def new_uri(i):
    return b"https://example.org/moved/%d" % i


def absent_uri(i):
    return b"http://example.net/%d" % i


def make_document(path, count, per_page):
    """Pages of 612 x 792 with a line of text per link and the link's rectangle over it."""
    pages = (count + per_page - 1) // per_page
    font = b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None]
    kids = []
    line = 7.0
    for page in range(pages):
        first = page * per_page
        numbers = range(first, min(count, first + per_page))
        page_number = len(objects) + 1
        kids.append(page_number)
        text = [b"BT /F1 6 Tf 36 760 Td %g TL" % line]
        annots = []
        for row, i in enumerate(numbers):
            text.append(b"(See %s for item %d) '" % (old_uri(i), i))
            y = 760 - line * (row + 1)
            annots.append(b"<< /Type /Annot /Subtype /Link /Rect [36 %g 240 %g] /Border [0 0 0] /F 4 "
                          b"/A << /Type /Action /S /URI /URI (%s) >> >>" % (y - 1, y + line - 1, old_uri(i)))
        text.append(b"ET")
        content = b"\n".join(text)
        refs = b" ".join(b"%d 0 R" % (page_number + 2 + k) for k in range(len(annots)))
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R %s /Annots [%s] >>"
                       % (page_number + 1, font, refs))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        objects.extend(annots)
    objects[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
    writer.write_objects(path, objects)


def document(build, count, per_page):
    folder = os.path.join(build, "bench-data", "links")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "links-%d-%d.pdf" % (count, per_page))
    if not os.path.exists(path):
        make_document(path + ".tmp", count, per_page)
        subprocess.run(["qpdf", "--check", path + ".tmp"], check=True, stdout=subprocess.DEVNULL)
        os.rename(path + ".tmp", path)
    return path


def check_replaced(path, count):
    """qpdf, not our reader, says what the rewritten file links to."""
    found = links.qpdf_links(path)
    new = {new_uri(i) for i in range(count)}
    hits = sum(1 for link in found if link in new)
    if hits != count or len(found) != count:
        raise SystemExit("FAIL: qpdf finds %d links, %d of them new, after replacing %d" % (len(found), hits, count))
    subprocess.run(["qpdf", "--check", path], check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--links", type=int, default=20000)
    parser.add_argument("--per-page", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--budget", type=float, default=300.0, help="seconds after which no new round starts")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    exe = os.path.join(build, "server", "KalvenorLx4")
    source = document(build, args.links, args.per_page)
    work_folder = tempfile.mkdtemp(prefix="bench-links-")
    work = os.path.join(work_folder, "work.pdf")
    out = os.path.join(work_folder, "qpdf-out.pdf")
    old = [old_uri(i) for i in range(args.links)]
    cases = (("all replaced", [new_uri(i) for i in range(args.links)], old, args.links),
             ("none replaced", [new_uri(i) for i in range(args.links)], [absent_uri(i) for i in range(args.links)], 0))
    times = {name: [] for name, _, _, _ in cases}
    times["qpdf"] = []
    ending = time.monotonic() + args.budget
    service = bench_thumbs.Service(exe)
    conn = None
    try:
        conn = ncclient.Connection.unix(service.socket, timeout=max(120.0, args.budget))
        for round_number in range(args.rounds):
            if round_number > 0 and time.monotonic() > ending:
                print("(budget of %g s spent after %d rounds)" % (args.budget, round_number))
                break
            for name, new, wanted, expected in cases:
                shutil.copyfile(source, work)
                start = time.monotonic()
                status, result = conn.call("updateRefs", {"filePath": work, "oldLinks": wanted, "newLinks": new})
                times[name].append(time.monotonic() - start)
                if (status, result) != (0, {"replacedCount": expected}):
                    raise SystemExit("FAIL: %s: %r" % (name, (status, result)))
                if round_number == 0 and expected:
                    check_replaced(work, expected)
            start = time.monotonic()
            subprocess.run(["qpdf", source, out], check=True)
            times["qpdf"].append(time.monotonic() - start)
        peak = service.peak_kb()
    finally:
        if conn is not None:
            conn.close()
        service.stop()
        shutil.rmtree(work_folder, ignore_errors=True)

    size = os.path.getsize(source)
    qpdf = statistics.median(times["qpdf"])
    print("%d link annotations, %d to a page, %.1f MB; %d rounds, medians" % (
        args.links, args.per_page, size / 1e6, len(times["qpdf"])))
    print("  %-24s %9.3f s" % ("qpdf in.pdf out.pdf", qpdf))
    for name, _, _, expected in cases:
        ours = statistics.median(times[name])
        print("  %-24s %9.3f s  (qpdf / ours x%.2f)%s" % (
            "updateRefs, " + name, ours, qpdf / ours,
            "  target < %g s: %s" % (TARGET_SECONDS, "met" if ours < TARGET_SECONDS else "MISSED") if expected else ""))
    print("service peak resident size: %d kB" % peak)


if __name__ == "__main__":
    main()
