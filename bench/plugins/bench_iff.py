#!/usr/bin/env python3
"""Decode and encode of 4000 x 3000 IFF images by our codecs (through iff_probe) beside
netpbm's ilbmtoppm / ppmtoilbm and OpenImageIO's oiiotool, in the same run.

    bench_iff.py BUILD [WIDTH HEIGHT]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

W, H = 4000, 3000


def timed(cmd, out=None):
    """Seconds for cmd; its standard output goes to `out`, so that a peer writing to
    standard output writes a file as our probe does."""
    start = time.perf_counter()
    with open(out, "wb") if out else open(os.devnull, "wb") as sink:
        subprocess.run(cmd, stdout=sink, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def picture(path, levels, sixteen=False):
    """A smooth picture; `levels` per component quantises it (0: full range)."""
    rows = []
    for y in range(H):
        g = y * 255 // (H - 1)
        row = bytearray(W * 3)
        for x in range(0, W):
            r = x * 255 // (W - 1)
            b = (r + g) // 2
            if levels:
                step = 255 // (levels - 1)
                r, g2, b = (v // step * step for v in (r, g, b))
            else:
                g2 = g
            row[3 * x:3 * x + 3] = bytes((r, g2, b))
        rows.append(bytes(row))
    with open(path, "wb") as f:
        if sixteen:
            f.write(b"P6\n%d %d\n32768\n" % (W, H))
            for row in rows:
                f.write(b"".join((v * 128).to_bytes(2, "big") for v in row))
        else:
            f.write(b"P6\n%d %d\n255\n" % (W, H))
            f.writelines(rows)


def line(what, ours, peer, tool):
    ratio = ours / peer if peer else float("nan")
    print("%-28s ours %7.3f s   %-10s %7.3f s   ratio %.2f" % (what, ours, tool, peer, ratio))


def main():
    global W, H
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    if len(sys.argv) > 3:
        W, H = int(sys.argv[2]), int(sys.argv[3])
    probe = os.path.join(build, "tests", "plugins", "iff", "iff_probe")
    if not os.path.exists(probe) or not shutil.which("ilbmtoppm"):
        print("bench_iff: needs %s and netpbm" % probe)
        return
    work = tempfile.mkdtemp(prefix="kv-bench-iff-")
    try:
        rgb = os.path.join(work, "rgb.ppm")
        few = os.path.join(work, "few.ppm")
        picture(rgb, 0)
        picture(few, 6)
        j = lambda name: os.path.join(work, name)
        # 24 planes.
        line("encode ILBM 24 planes", timed([probe, "encode", "rgb", rgb, j("o24.iff")]),
             timed(["ppmtoilbm", "-24force", rgb], j("p24.iff")), "ppmtoilbm")
        line("decode ILBM 24 planes", timed([probe, "decode", j("p24.iff"), j("d24.ppm")]),
             timed(["ilbmtoppm", j("p24.iff")], j("peer.ppm")), "ilbmtoppm")
        # 8 planes.
        line("encode ILBM 8 planes", timed([probe, "encode", "indexed", few, j("o8.iff")]),
             timed(["ppmtoilbm", "-maxplanes", "8", few], j("p8.iff")), "ppmtoilbm")
        line("decode ILBM 8 planes", timed([probe, "decode", j("p8.iff"), j("d8.ppm")]),
             timed(["ilbmtoppm", j("p8.iff")], j("peer.ppm")), "ilbmtoppm")
        # HAM6: only decoding is ours.
        timed(["ppmtoilbm", "-hamforce", rgb], j("ham.iff"))
        line("decode ILBM HAM6", timed([probe, "decode", j("ham.iff"), j("dham.ppm")]),
             timed(["ilbmtoppm", j("ham.iff")], j("peer.ppm")), "ilbmtoppm")
        if shutil.which("oiiotool"):
            deep = j("deep.ppm")
            picture(deep, 0, sixteen=True)
            for name, src, fmt in (("Maya 8-bit", rgb, "uint8"), ("Maya 16-bit", deep, "uint16")):
                ours = timed([probe, "encode", "rgb", src, j("om.iff"), "maya"])
                peer = timed(["oiiotool", src, "-d", fmt, "-o", j("pm.iff")])
                line("encode " + name, ours, peer, "oiiotool")
                line("decode " + name, timed([probe, "decode", j("pm.iff"), j("dm.ppm")]),
                     timed(["oiiotool", j("pm.iff"), "-o", j("dm2.ppm")]), "oiiotool")
        else:
            print("bench_iff: oiiotool missing, Maya rows left out")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
