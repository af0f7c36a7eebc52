#!/usr/bin/env python3
"""Pages of long streams, large functions, meshes, images, patterns and many drawings,
with what pdftoppm and the service spend on each at 256 pixels, side by side in one run.
Nothing counts a page before it is drawn: a page pdftoppm draws within 15 s and 512 MB
must be drawn, and every other one ends at the page's time or memory limit in its worker.

    bench_pdf_caps.py FOLDER [NAME...] [--exe SERVICE] [--no-service]

pdftoppm: its processor time (user + sys, stopped past 45 s) and peak resident size, from
/usr/bin/time. The service (default: build/server/KalvenorLx4 of this tree), asked for a
"createThumbnail" of 256 pixels on a connection of its own: its outcome ("ok" or the
error's message), the request's elapsed time, the processor time of the service and its
page workers (live ones from /proc, ended ones as the service's children once it has
reaped them: read half a second after the answer), and the largest peak resident size
of a page worker during the request (each worker's VmHWM, read every 20 ms and reset
before each page; a worker killed past its ceiling may have grown up to 20 ms more).
"""
import argparse
import os
import sys
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
# The tests' PDF writer, and the service's start and client.
sys.path.insert(0, os.path.join(ROOT, "tests", "server", "pdf"))
sys.path.insert(0, os.path.join(ROOT, "bench", "thumbs"))
from pdf_service_test import write_objects  # noqa: E402

MB = 1 << 20


def stream(data, entries=b""):
    return b"<< /Length %d %s >>\nstream\n" % (len(data), entries) + data + b"\nendstream"


def repeated_deflate(unit, total):
    """A zlib stream of `unit` repeated to `total` bytes (total a multiple of len(unit) and
    of MB), made from two compressions of one megabyte."""
    chunk = (unit * (MB // len(unit) + 1))[:MB] if MB % len(unit) else unit * (MB // len(unit))
    assert len(chunk) == MB
    z = zlib.compressobj(9)
    first = z.compress(chunk) + z.flush(zlib.Z_FULL_FLUSH)
    again = z.compress(chunk) + z.flush(zlib.Z_FULL_FLUSH)
    n = total // MB
    adler = 1
    for _ in range(n):
        adler = zlib.adler32(chunk, adler)
    return first + again * (n - 1) + b"\x03\x00" + adler.to_bytes(4, "big")


def page(path, contents, resources=b"", extra=(), box=b"0 0 595 842", page_entries=b""):
    """Objects: 1 catalog, 2 pages, 3 page, 4 contents; extra from 5 on."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [%s] /Contents 4 0 R /Resources << %s >> %s >>" %
               (box, resources, page_entries), contents]
    objects.extend(extra)
    write_objects(path, objects)


def logo(side):
    """A grey logo: a checker of 16 x 16 squares, deflated."""
    rows = []
    block = max(1, side // 16)
    for y in range(side):
        row = bytearray(side)
        for x0 in range(0, side, block):
            v = 60 if ((x0 // block) + (y // block)) % 2 else 200
            row[x0:x0 + block] = bytes([v]) * len(row[x0:x0 + block])
        rows.append(bytes(row))
    data = b"".join(rows)
    return zlib.compress(data, 9)


def logo_page(path, side, count, columns, margin=10):
    rows_n = (count + columns - 1) // columns
    w, h = 595.0, 842.0
    cw, ch = (w - 2 * margin) / columns, (h - 2 * margin) / rows_n
    s = min(cw, ch) * 0.9
    ops = []
    for i in range(count):
        x, y = margin + (i % columns) * cw, margin + (i // columns) * ch
        ops.append(b"q %.2f 0 0 %.2f %.2f %.2f cm /L Do Q" % (s, s, x, y))
    data = zlib.compress(b"\n".join(ops), 9)
    image = stream(logo(side), b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 8 /Filter /FlateDecode" % (side, side))
    page(path, stream(data, b"/Filter /FlateDecode"), b"/XObject << /L 5 0 R >>", [image])


def scatter_page(path, markers, per_row=1000):
    """markers forms drawn, each once, a row form of per_row drawn markers/per_row times."""
    rows = markers // per_row
    seed = 12345
    ops = []
    for i in range(per_row):
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        ops.append(b"q 1 0 0 1 %.2f %.2f cm /M Do Q" % (i * 575.0 / per_row, (seed % 1000) / 100.0))
    row = stream(zlib.compress(b" ".join(ops), 9), b"/Type /XObject /Subtype /Form /BBox [0 0 600 20] "
                 b"/Resources << /XObject << /M 7 0 R >> >> /Filter /FlateDecode")
    marker = stream(b"0 0 0.6 rg 0 0 1.2 1.2 re f", b"/Type /XObject /Subtype /Form /BBox [0 0 2 2]")
    content = b" ".join(b"q 1 0 0 1 10 %.3f cm /R Do Q" % (10 + i * 810.0 / rows) for i in range(rows))
    page(path, stream(zlib.compress(content, 9), b"/Filter /FlateDecode"), b"/XObject << /R 6 0 R >>",
         [b"<< >>", row, marker])


def nested_forms_page(path, levels, times, leaf=b"0 0 1 1 re f"):
    """Forms levels deep, each drawing the next `times` times; page draws the first once."""
    extra = []
    for level in range(levels):
        if level + 1 < levels:
            extra.append(stream(b"/X Do " * times, b"/Type /XObject /Subtype /Form /BBox [0 0 600 900] "
                                b"/Resources << /XObject << /X %d 0 R >> >>" % (6 + level)))
        else:
            extra.append(stream(leaf, b"/Type /XObject /Subtype /Form /BBox [0 0 600 900]"))
    page(path, stream(b"/X Do"), b"/XObject << /X 5 0 R >>", extra)


def big_image_page(path, width, height, components=1):
    space = {1: b"/DeviceGray", 3: b"/DeviceRGB"}[components]
    # The samples' values do not matter for the cost: a ramp, inflated in full.
    total = width * components * height
    data = repeated_deflate(bytes(range(256)), (total + MB - 1) // MB * MB)
    image = stream(data, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s "
                   b"/BitsPerComponent 8 /Filter /FlateDecode" % (width, height, space))
    page(path, stream(b"q 595 0 0 842 0 0 cm /I Do Q"), b"/XObject << /I 5 0 R >>", [image])


def content_page(path, unit, megabytes):
    page(path, stream(repeated_deflate(unit, megabytes * MB), b"/Filter /FlateDecode"))


def font_page(path, megabytes):
    font = b"<< /Type /Font /Subtype /TrueType /BaseFont /Big /FirstChar 32 /LastChar 126 /FontDescriptor 6 0 R >>"
    desc = (b"<< /Type /FontDescriptor /FontName /Big /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            b"/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>")
    prog = stream(repeated_deflate(b"\0", megabytes * MB), b"/Filter /FlateDecode")
    page(path, stream(b"BT /F 24 Tf 10 10 Td (Hi) Tj ET"), b"/Font << /F 5 0 R >>", [font, desc, prog])


def fonts_page(path, count):
    """Text shown in `count` fonts (by name), each a Helvetica of its own."""
    fonts = b" ".join(b"/F%d %d 0 R" % (i, 5 + i) for i in range(count))
    extra = [b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" for _ in range(count)]
    content = b"BT 10 800 Td " + b" ".join(b"/F%d 8 Tf (a) Tj" % i for i in range(count)) + b" ET"
    page(path, stream(zlib.compress(content), b"/Filter /FlateDecode"), b"/Font << %s >>" % fonts, extra)


def inline_dict_page(path, kilobytes):
    pad = b"/Pad 1 " * (kilobytes * 1024 // 7 + 1)
    content = b"q 100 0 0 100 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 " + pad + b"ID\n\x00\xff\xff\x00\nEI Q"
    page(path, stream(zlib.compress(content), b"/Filter /FlateDecode"))


def jpeg_markers_page(path, megabytes):
    """A 64 x 64 grey JPEG whose APP15 markers hold `megabytes` MB, deflated."""
    import subprocess
    jpeg = subprocess.run(["convert-im6.q16", "-size", "64x64", "gradient:", "-colorspace", "Gray", "jpeg:-"],
                          check=True, stdout=subprocess.PIPE).stdout
    marker = b"\xFF\xEF\xFF\xFF" + bytes(65533)
    body = marker * 16  # 1 MB of markers
    z = zlib.compressobj(9)
    head = z.compress(jpeg[:2])
    first = z.compress(body) + z.flush(zlib.Z_FULL_FLUSH)
    again = z.compress(body) + z.flush(zlib.Z_FULL_FLUSH)
    tail = z.compress(jpeg[2:]) + z.flush()
    adler = zlib.adler32(jpeg[:2])
    for _ in range(megabytes):
        adler = zlib.adler32(body, adler)
    adler = zlib.adler32(jpeg[2:], adler)
    data = head + first + again * (megabytes - 1) + tail
    data = data[:-4] + adler.to_bytes(4, "big")
    image = stream(data, b"/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]")
    page(path, stream(b"q 595 0 0 842 0 0 cm /I Do Q"), b"/XObject << /I 5 0 R >>", [image])


def dash_page(path, segments_per_line):
    """One stroke across A4 cut into about `segments` dashes."""
    length = 595 * 4 + 842 * 2
    d = length / segments_per_line / 2
    page(path, stream(b"0 0 0 RG 1 w [%.6f %.6f] 0 d 0 0 m 595 842 l 0 842 l 595 0 l S" % (d, d)))


def tiling_page(path, cell):
    pat = stream(b"0 0 1 rg 0 0 0.5 0.5 re f", b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                 b"/XStep 1 /YStep 1 /Matrix [%.6f 0 0 %.6f 0 0] /Resources << >>" % (cell, cell))
    page(path, stream(b"/Pattern cs /P0 scn 0 0 595 842 re f"), b"/Pattern << /P0 5 0 R >>", [pat])


def tiling_spread_page(path, cell):
    pat = stream(b"0 0 1 rg 0 0 0.5 0.5 re f", b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                 b"/XStep 2 /YStep 2 /Matrix [%.6f 0 0 %.6f 0 0] /Resources << >>" % (cell, cell))
    page(path, stream(b"/Pattern cs /P0 scn 0 0 595 842 re f"), b"/Pattern << /P0 5 0 R >>", [pat])


def postscript_page(path, operators):
    program = b"{ " + b"1 pop " * (operators // 2) + b"pop pop 0.5 0.5 0.5 }"
    extra = [b"<< /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [595 0 0 842 0 0] /Function 6 0 R >>",
             stream(zlib.compress(program, 9), b"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Filter /FlateDecode")]
    page(path, stream(b"/S0 sh"), b"/Shading << /S0 5 0 R >>", extra)


def sampled_page(path, side):
    extra = [b"<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [595 0 0 842 0 0] /Function 6 0 R >>",
             stream(repeated_deflate(bytes(range(256)), (side * side + MB - 1) // MB * MB),
                    b"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [%d %d] /BitsPerSample 8 "
                    b"/Filter /FlateDecode" % (side, side))]
    page(path, stream(b"/S0 sh"), b"/Shading << /S0 5 0 R >>", extra)


def sampled_rect_page(path, w, h):
    extra = [b"<< /ShadingType 1 /ColorSpace /DeviceGray /Domain [0 1 0 1] /Matrix [595 0 0 842 0 0] /Function 6 0 R >>",
             stream(repeated_deflate(bytes(range(256)), (w * h + MB - 1) // MB * MB),
                    b"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [%d %d] /BitsPerSample 8 "
                    b"/Filter /FlateDecode" % (w, h))]
    page(path, stream(b"/S0 sh"), b"/Shading << /S0 5 0 R >>", extra)


def inline_ab_page(path, megabytes):
    """An inline image whose dictionary holds `megabytes` MB of four-byte entries."""
    unit = b"/a/b"
    pad = repeated_deflate(unit, megabytes * MB)
    return page_array(path, [b"q 100 0 0 100 10 10 cm BI /W 2 /H 2 /CS /G /BPC 8 ", None,
                             b" ID\n\x00\xff\xff\x00\nEI Q"], pad)


def page_array(path, parts, middle):
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [4 0 R 5 0 R 6 0 R] >>",
               stream(parts[0]), stream(middle, b"/Filter /FlateDecode"), stream(parts[2])]
    write_objects(path, objects)


def mask_page(path, width, height):
    total = (width + 7) // 8 * height
    data = repeated_deflate(bytes(range(256)), (total + MB - 1) // MB * MB)
    image = stream(data, b"/Type /XObject /Subtype /Image /Width %d /Height %d /ImageMask true "
                   b"/BitsPerComponent 1 /Filter /FlateDecode" % (width, height))
    page(path, stream(b"0 0 1 rg q 595 0 0 842 0 0 cm /I Do Q"), b"/XObject << /I 5 0 R >>", [image])


def jpx_page(path, megabytes):
    image = stream(repeated_deflate(b"\0", megabytes * MB), b"/Type /XObject /Subtype /Image /Width 64 /Height 64 "
                   b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/FlateDecode /JPXDecode]")
    page(path, stream(b"q 595 0 0 842 0 0 cm /I Do Q"), b"/XObject << /I 5 0 R >>", [image])


def mesh_page(path, vertices, patches=False):
    if patches:
        # type 6: flag 8 bits, 12 points of 2x32 bits, 4 colours of 3x16 bits = 1 + 96 + 24 bytes
        unit = 121
        entries = b"/ShadingType 6"
    else:
        unit = 15
        entries = b"/ShadingType 4"
    total = unit * vertices
    data = zlib.compress(bytes(total), 9)
    extra = [stream(data, entries + b" /ColorSpace /DeviceRGB /BitsPerCoordinate 32 /BitsPerComponent 16 "
                    b"/BitsPerFlag 8 /Decode [0 595 0 842 0 1 0 1 0 1] /Filter /FlateDecode")]
    page(path, stream(b"/S0 sh"), b"/Shading << /S0 5 0 R >>", extra)


def nested_depth_page(path, depth):
    nested_forms_page(path, depth, 1)


def pdftoppm_cost(pdf, seconds):
    """pdftoppm's processor time (user + sys) and peak resident MB at 256 pixels, stopped
    past `seconds` of processor time and 4 GB of address space."""
    import re
    import subprocess
    command = ("ulimit -v 4000000; ulimit -t %d; exec /usr/bin/time -v pdftoppm -r 72 -scale-to 256 -png "
               "-singlefile '%s' '%s'" % (seconds, pdf, pdf[:-4] + "-pdftoppm"))
    err = subprocess.run(["bash", "-c", command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stderr
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % k, err).group(1)) for k in ("User", "System"))
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1)) / 1024
    return cpu, peak, "terminated by signal" in err


def makers():
    return {
        "logo1600x250": lambda p: logo_page(p, 1600, 250, 10),
        "logo2000x150": lambda p: logo_page(p, 2000, 150, 10),
        "labels1200x400": lambda p: logo_page(p, 1200, 400, 16),
        "scatter600k": lambda p: scatter_page(p, 600000),
        "forms524289": lambda p: nested_forms_page(p, 3, 725),  # 1 + 725 + 525,625
        "forms2M": lambda p: nested_forms_page(p, 3, 1415),
        "forms8M": lambda p: nested_forms_page(p, 3, 2897),
        "forms16M": lambda p: nested_forms_page(p, 3, 4097),
        "depth101": lambda p: nested_depth_page(p, 101),
        "depth150": lambda p: nested_depth_page(p, 150),
        "depth1000": lambda p: nested_depth_page(p, 1000),
        "content257ws": lambda p: content_page(p, b" ", 257),
        "content255ws": lambda p: content_page(p, b" ", 255),
        "content257fill": lambda p: content_page(p, b"0 0 1 1 re f   \n", 257),
        "content1024ws": lambda p: content_page(p, b" ", 1024),
        "font65": lambda p: font_page(p, 65),
        "font257": lambda p: font_page(p, 257),
        "font513": lambda p: font_page(p, 513),
        "image2p28gray": lambda p: big_image_page(p, 16385, 16384),
        "a0gray600": lambda p: big_image_page(p, 19866, 28087),
        "a0rgb600": lambda p: big_image_page(p, 19866, 28087, 3),
        "fonts1025": lambda p: fonts_page(p, 1025),
        "fonts16384": lambda p: fonts_page(p, 16384),
        "inline65k": lambda p: inline_dict_page(p, 65),
        "inline16M": lambda p: inline_dict_page(p, 16 * 1024),
        "jpeg10M": lambda p: jpeg_markers_page(p, 10),
        "jpeg300M": lambda p: jpeg_markers_page(p, 300),
        "dash1M": lambda p: dash_page(p, (1 << 20) + 1024),
        "dash16M": lambda p: dash_page(p, 16 << 20),
        "tiling33M": lambda p: tiling_page(p, (595 * 842 / float((1 << 25) + 4096)) ** 0.5),
        "tilingspread1M": lambda p: tiling_spread_page(p, 2 * (595 * 842 / float((1 << 20) + 4096)) ** 0.5 / 2),
        "ps16385": lambda p: postscript_page(p, 16386),
        "sampled2049": lambda p: sampled_page(p, 2049),
        "sampled8192": lambda p: sampled_page(p, 8192),
        "mesh1M": lambda p: mesh_page(p, (1 << 20) + 3),
        "mesh8M": lambda p: mesh_page(p, (8 << 20) + 3),
        "patch131k": lambda p: mesh_page(p, (1 << 17) + 1, patches=True),
        "mesh2M": lambda p: mesh_page(p, (1 << 21) + 3),
        "patch262k": lambda p: mesh_page(p, (1 << 18) + 1, patches=True),
        "sampled8192x8193": lambda p: sampled_rect_page(p, 8192, 8193),
        "inlineab48M": lambda p: inline_ab_page(p, 48),
        "inlineab96M": lambda p: inline_ab_page(p, 96),
        "forms4M": lambda p: nested_forms_page(p, 3, 2049),
        "forms4Mempty": lambda p: nested_forms_page(p, 3, 2049, leaf=b""),
        "forms2Mempty": lambda p: nested_forms_page(p, 3, 1449, leaf=b""),
        "inlineab32M": lambda p: inline_ab_page(p, 32),
        "mask2p32": lambda p: mask_page(p, 65536, 65537),
        "gray2p32": lambda p: big_image_page(p, 65536, 65537),
        "jpx257": lambda p: jpx_page(p, 257),
        "jpeg4100M": lambda p: jpeg_markers_page(p, 4100),
        "jpx513": lambda p: jpx_page(p, 513),
        "mask2p33": lambda p: mask_page(p, 131072, 65537),
        "ps131073": lambda p: postscript_page(p, 131074),
        "tilingspread16M": lambda p: tiling_spread_page(p, (595 * 842 / float((1 << 24) + 4096)) ** 0.5),
        "content2049ws": lambda p: content_page(p, b" ", 2049),
        "patch1M": lambda p: mesh_page(p, (1 << 20) + 1, patches=True),
    }


class ServiceCost:
    """The running service, and what one page's thumbnail costs it."""

    def __init__(self, exe):
        import bench_thumbs
        self.ncclient = bench_thumbs.ncclient
        self.service = bench_thumbs.Service(exe)

    def workers(self):
        pids = []
        folder = "/proc/%d/task" % self.service.process.pid
        for task in os.listdir(folder):
            try:
                with open(os.path.join(folder, task, "children")) as f:
                    pids += [int(word) for word in f.read().split()]
            except OSError:
                pass
        return pids

    def cpu(self):
        """The service's processor time with its workers', live and reaped."""
        ticks = 0
        for pid, fields in [(self.service.process.pid, (11, 12, 13, 14))] + [(p, (11, 12)) for p in self.workers()]:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    values = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            ticks += sum(int(values[i]) for i in fields)
        return ticks / os.sysconf("SC_CLK_TCK")

    def worker_peak_kb(self, pid):
        try:
            with open("/proc/%d/status" % pid) as f:
                return int([line for line in f if line.startswith("VmHWM:")][0].split()[1])
        except (OSError, IndexError, ValueError):
            return 0

    def cost(self, path, size=256):
        """(outcome, elapsed seconds, processor seconds, a worker's peak resident MB)."""
        for pid in self.workers():
            try:
                with open("/proc/%d/clear_refs" % pid, "w") as f:
                    f.write("5")
            except OSError:
                pass
        peak = [0]
        done = threading.Event()

        def watch():
            while not done.is_set():
                for pid in self.workers():
                    peak[0] = max(peak[0], self.worker_peak_kb(pid))
                done.wait(0.02)

        watcher = threading.Thread(target=watch, daemon=True)
        before = self.cpu()
        watcher.start()
        start = time.monotonic()
        conn = self.ncclient.Connection.unix(self.service.socket, timeout=300)
        try:
            status, result = conn.call("createThumbnail", {"filePath": path, "sizes": [size]})
        finally:
            elapsed = time.monotonic() - start
            conn.close()
        done.set()
        watcher.join()
        time.sleep(0.5)  # the service reaps an ended worker
        used = self.cpu() - before
        if status == 0:
            outcome = "ok"
        else:
            why = str(result.get("errWhy", result)) if isinstance(result, dict) else str(result)
            # The message the service gives, without the code and place around it.
            outcome = why.split("'")[1] if why.count("'") >= 2 else why
        return outcome, elapsed, used, peak[0] / 1024

    def stop(self):
        self.service.stop()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("names", nargs="*")
    parser.add_argument("--exe", default=os.path.join(ROOT, "build", "server", "KalvenorLx4"))
    parser.add_argument("--no-service", action="store_true", help="measure pdftoppm alone")
    args = parser.parse_intermixed_args()
    os.makedirs(args.folder, exist_ok=True)
    table = makers()
    service = None if args.no_service else ServiceCost(args.exe)
    try:
        print("%-18s %11s  %-28s  %s" % ("page", "bytes", "pdftoppm: cpu s, peak MB",
                                         "service: outcome, elapsed s, cpu s, worker peak MB"), flush=True)
        for name in args.names or table:
            path = os.path.join(args.folder, name + ".pdf")
            table[name](path)
            cpu, peak, stopped = pdftoppm_cost(path, 45)
            line = "%-18s %11d  %6.2f s%-10s %6.0f MB" % (name, os.path.getsize(path), cpu,
                                                          " (stopped)" if stopped else "", peak)
            if service:
                outcome, elapsed, used, worker = service.cost(path)
                line += "  %-8s %6.2f s %6.2f s %6.0f MB" % ("ok" if outcome == "ok" else "error", elapsed, used,
                                                             worker)
                if outcome != "ok":
                    line += "  " + outcome[:90]
            print(line, flush=True)
    finally:
        if service:
            service.stop()
