#!/usr/bin/env python3
"""Hostile files through the real service: decodes that stop at their time limit or when
the client hangs up, a small file answered while a hostile one of its kind runs, and the
service's peak memory with several hostile requests at once under a set decode budget.
Files are written here byte by byte or made with ffmpeg and ImageMagick.

    hostile_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import os
import struct
import subprocess
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import movie_service_test  # noqa: E402

harness = None  # tests/server/service_test.py

# The service's time limit of one decode, and a generous margin over it for a loaded
# machine: no request may run past their sum.
TIME_LIMIT = 15.0
TIME_MARGIN = 15.0
BUDGET = 1 << 30
# The side of the compressed document of zeros in the budget test.
PSD_SIDE = 10000
# The poster time of the long movie that a small one is answered beside: reaching it
# takes under two seconds of processor time here, far under the decode's time limit on
# a slow or loaded machine too, and still many times the small one's decode.
LONG_POSTER_SECONDS = 8
# Beyond the decode budget: the process's own code and heap, the thumbnails being
# encoded and scaled, and the decoders' tables that the budget does not count.
MEMORY_MARGIN = 512 << 20


def run(*argv):
    return subprocess.run(list(argv), check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def write_layered(path, version, width, height, compression, data=b"", logical_size=None):
    """A one-channel 8-bit gray layered document with empty sections and the composite
    `data`; `logical_size` extends the file with a hole, so that it is mostly sparse."""
    length = 8 if version == 2 else 4
    header = (b"8BPS" + struct.pack(">H", version) + bytes(6) +
              struct.pack(">HIIHH", 1, height, width, 8, 1) +
              struct.pack(">I", 0) + struct.pack(">I", 0) + bytes(length) + struct.pack(">H", compression))
    with open(path, "wb") as f:
        f.write(header + data)
        if logical_size:
            f.truncate(logical_size)


def zeros_deflated(total, row=None, chunk=16 << 20):
    """A zlib stream of `total` zero bytes; with `row`, each row of that many zeros is
    preceded by a zero (PNG's filter byte)."""
    packer = zlib.compressobj(9)
    out = []
    if row:
        line = bytes(row + 1)
        block = line * max(1, chunk // len(line))
        rows = total // row
        per = len(block) // len(line)
        while rows > 0:
            n = min(rows, per)
            out.append(packer.compress(block[:n * len(line)]))
            rows -= n
    else:
        block = bytes(chunk)
        left = total
        while left > 0:
            n = min(left, chunk)
            out.append(packer.compress(block[:n]))
            left -= n
    out.append(packer.flush())
    return b"".join(out)


def write_sparse_document(path, side=300000):
    """A raw gray composite of side x side: 90 GB that the file system keeps as one hole."""
    write_layered(path, 2, side, side, 0)
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) + side * side)


def write_zero_document(path, side=30000):
    """A zlib-compressed gray composite of side x side zeros: under a megabyte on disk."""
    write_layered(path, 1, side, side, 2, zeros_deflated(side * side))


def write_4k_movie(path):
    """Two seconds of 4K from one key frame."""
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=3840x2160:rate=25", "-t", "2",
        "-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "keyint=infinite:scenecut=0", "-bf", "0",
        "-pix_fmt", "yuv420p", path)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_zero_png(path, width, height, depth, color_type, samples):
    idat = zeros_deflated(width * height * samples * depth // 8, row=width * samples * depth // 8)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type,
                                                                        0, 0, 0)) +
                png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b""))


def write_long_movie(path, folder, seconds):
    """A 4K movie of one key frame and then the same two predicted frames over and over
    (so ffmpeg makes it in seconds), its poster `seconds` in: showing it means decoding
    every frame up to there."""
    stream = os.path.join(folder, "three.h264")
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=3840x2160:rate=25", "-t", "0.12",
        "-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "keyint=infinite:scenecut=0", "-bf", "0",
        "-pix_fmt", "yuv420p", "-f", "h264", stream)
    with open(stream, "rb") as f:
        data = f.read()
    # Each NAL unit begins 00 00 01; type 1 is a slice of a predicted frame.
    starts = [i for i in range(len(data) - 3) if data[i:i + 3] == b"\0\0\1"]
    first = next(i for i in starts if data[i + 3] & 31 == 1)
    if data[first - 1] == 0:
        first -= 1
    long_stream = os.path.join(folder, "long.h264")
    frames = int(seconds * 25) + 50
    with open(long_stream, "wb") as f:
        f.write(data[:first] + data[first:] * (frames // 2))
    run("ffmpeg", "-v", "error", "-y", "-r", "25", "-i", long_stream, "-c", "copy", path)
    movie_service_test.set_poster_time(path, seconds)


def make_tests():
    base = harness.ServiceTestCase

    class HostileFilesTest(base):
        def start_service(self, env=None):
            self.service = self.start("-debug", env=env)
            return self.service

        def ask(self, path, size=256):
            # Requests may wait for the budget behind others: longer than the harness waits.
            conn = harness.ncclient.Connection.unix(self.service.socket_path, timeout=2 * (TIME_LIMIT + TIME_MARGIN))
            try:
                return conn.call("createThumbnail", {"filePath": path, "sizes": [size]})
            finally:
                conn.close()

        def in_background(self, path, size=256):
            """Sends the request on a thread; gives (thread, reply holder, seconds holder)."""
            reply, seconds = [], []

            def send():
                start = time.monotonic()
                reply.append(self.ask(path, size))
                seconds.append(time.monotonic() - start)

            thread = threading.Thread(target=send)
            thread.start()
            return thread, reply, seconds

        def answered_while(self, path, small, size):
            """Asks for `small` once the service has spent half a second of processor
            time on `path`, sent before it; `small` must be answered while `path` is
            still under way. Gives the background request of `path`."""
            start = self.service.cpu_seconds()
            thread, reply, seconds = self.in_background(path)
            harness.wait_for(lambda: reply or self.service.cpu_seconds() - start > 0.5, "the work to start")
            self.assertThumbnail(self.ask(small), *size)
            self.assertFalse(reply, "answered before the small file")
            return thread, reply, seconds

        def sparse_document(self):
            path = self.path("sparse.psb")
            write_sparse_document(path)
            return path

        def small_document(self):
            path = self.path("small.psd")
            run("convert-im6.q16", "-size", "256x192", "gradient:red-blue", path)
            return path

        def assertThumbnail(self, reply, width, height):
            status, result = reply
            self.assertEqual(status, 0, result)
            entry = result["thumbnails"][0]
            self.assertEqual((entry["width"], entry["height"]), (width, height))
            self.assertEqual(harness.decode_jpeg(entry["data"])[:2], (width, height))

        def test_a_huge_sparse_document_stops_at_its_limit_while_a_small_one_answers(self):
            self.start_service()
            small = self.small_document()
            self.assertThumbnail(self.ask(small), 256, 192)
            thread, reply, seconds = self.answered_while(self.sparse_document(), small, (256, 192))
            thread.join(TIME_LIMIT + TIME_MARGIN + 30)
            self.assertTrue(reply, "no reply for the sparse document")
            status, result = reply[0]
            self.assertEqual(status, 1, result)
            self.assertIn("time limit of 15 s", result["errWhy"])
            self.assertLess(seconds[0], TIME_LIMIT + TIME_MARGIN)
            self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def test_the_work_stops_soon_after_the_client_hangs_up(self):
            self.start_service()
            movie = self.path("long.mov")
            # Beyond the frame cap: the decode would go on for its whole time limit.
            write_long_movie(movie, self.folder, 45)
            for path in (self.sparse_document(), movie):
                with self.subTest(path=os.path.basename(path)):
                    _, after = self.service.cpu_after_hang_up(["createThumbnail", {"filePath": path, "sizes": [256]}])
                    self.assertLess(after, 0.3)
                    self.assertEqual(self.service.call("NCOMM_PING"), (0, {}))

        def test_a_small_movie_answers_while_a_long_one_decodes(self):
            self.start_service()
            movie = self.path("long.mov")
            write_long_movie(movie, self.folder, LONG_POSTER_SECONDS)
            small = self.path("small.mp4")
            run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "1", small)
            thread, reply, _ = self.answered_while(movie, small, (256, 192))
            thread.join(TIME_LIMIT + TIME_MARGIN + 30)
            self.assertTrue(reply)
            self.assertThumbnail(reply[0], 256, 144)

        def test_four_hostile_requests_at_once_stay_within_the_budget(self):
            self.start_service({"KALVENOR_DECODE_BUDGET": str(BUDGET)})
            png = self.path("zeros16.png")
            write_zero_png(png, 8192, 8192, 16, 6, 4)
            document = self.path("zeros.psd")
            # 100 MB of pixels: with the two PNGs (512 MiB each) still more than the budget,
            # so it waits its turn (a wait its time limit does not count); its own decode,
            # under a second here beside the others, stays far under that limit on a slow or
            # loaded two-core machine, where one of 400 MB did not always.
            write_zero_document(document, side=PSD_SIDE)
            movie = self.path("4k.mov")
            write_4k_movie(movie)
            self.assertThumbnail(self.ask(self.small_document()), 256, 192)
            with open("/proc/%d/clear_refs" % self.service.process.pid, "w") as f:
                f.write("5")
            requests = [(png, (256, 256)), (document, (256, 256)), (movie, (256, 144)), (png, (256, 256))]
            started = [self.in_background(path) for path, _ in requests]
            for (thread, reply, seconds), (path, size) in zip(started, requests):
                thread.join(TIME_LIMIT + TIME_MARGIN + 60)
                with self.subTest(path=os.path.basename(path)):
                    self.assertTrue(reply)
                    status, result = reply[0]
                    sys.stderr.write("%s: %.1f s, status %d %s\n" % (os.path.basename(path), seconds[0], status,
                                                                     result.get("errWhy", "")))
                    # Every one is answered: a thumbnail of zeros, or a clear refusal. On a loaded
                    # machine a decode that fits the budget may reach its time limit first (the
                    # movie library, which reads the PNGs and the movie, words it as its limits);
                    # the document is small enough that it never does (its wait does not count).
                    if status == 0:
                        self.assertThumbnail(reply[0], *size)
                    elif "budget" not in result["errWhy"]:
                        self.assertNotEqual(path, document, result["errWhy"])
                        self.assertTrue(any(why in result["errWhy"] for why in
                                            ("time limit of 15 s", "decoding ran past its limits")), result["errWhy"])
            with open("/proc/%d/status" % self.service.process.pid) as f:
                peak = int([line for line in f if line.startswith("VmHWM:")][0].split()[1]) * 1024
            sys.stderr.write("\npeak resident size with four hostile requests: %d MiB\n" % (peak >> 20))
            self.assertLess(peak, BUDGET + MEMORY_MARGIN)

    return [HostileFilesTest]


def main():
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    import service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
