#!/usr/bin/env python3
"""Movie frames and the fallback thumbnails of raster files through the real service.
Movies are made at test time with ffmpeg, images with ImageMagick; every expected
picture comes from those tools, and every JPEG the service sends is decoded by djpeg.

    movie_service_test.py --exe build/server/KalvenorLx4 --tools tools --harness tests/server
"""

import math
import os
import struct
import subprocess
import sys
import zlib

thumbs = None  # thumbs_service_test.py beside this file
harness = None  # tests/server/service_test.py

TESTSRC = ["-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-t", "3"]
# The frame the service shows of a movie without a poster time: 45 frame steps in.
STEP_SECONDS = 45 / 25
ICC_FOLDER = "/usr/share/color/icc/ghostscript"

# Thumbnails against the independent tools' pictures of the same frame, after both
# were scaled by different resamplers and ours went through JPEG: measured 31 to
# 46 dB here. The wrong frame measured 12 to 16 dB, swapped red and blue 5 dB and
# colours left unconverted from their profile 19 dB.
MIN_PSNR = 28.0


def run(*argv, stdin=None):
    return subprocess.run(list(argv), input=stdin, check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE).stdout


def psnr(a, b):
    """Peak signal-to-noise ratio of two equal-sized 8-bit buffers."""
    assert len(a) == len(b) and a
    mse = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


def ffmpeg_frame(path, seconds, width, height):
    """The frame ffmpeg shows at that time, scaled to the size, as RGB bytes."""
    return run("ffmpeg", "-v", "error", "-ss", "%.3f" % seconds, "-i", path, "-frames:v", "1", "-vf",
               "scale=%d:%d" % (width, height), "-f", "rawvideo", "-pix_fmt", "rgb24", "-")


def magick_rgb(path, width, height, extra=()):
    """ImageMagick's first image of the file fitted to the size, as RGB bytes."""
    return run("convert-im6.q16", path + "[0]", *extra, "-resize", "%dx%d!" % (width, height), "-depth", "8",
               "rgb:-")


def set_poster_time(path, seconds):
    """Writes the poster time into the QuickTime movie header, in its own time scale."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        moov = data.index(b"moov")
        mvhd = data.index(b"mvhd", moov) + 4
        version = data[mvhd]
        scale_at = mvhd + (20 if version == 1 else 12)
        scale = struct.unpack(">I", data[scale_at:scale_at + 4])[0]
        poster_at = scale_at + 4 + (8 if version == 1 else 4) + 4 + 2 + 10 + 36 + 8
        data[poster_at:poster_at + 4] = struct.pack(">I", round(seconds * scale))
        f.seek(0)
        f.write(data)


def make_tests():
    class MovieThumbnailTest(thumbs.ThumbnailTestCase, harness.ServiceTestCase):
        def movie(self, name, *codec):
            path = self.path(name)
            run("ffmpeg", "-v", "error", "-y", *TESTSRC, *codec, path)
            return path

        def thumbnail_rgb(self, path, size=160):
            entry = self.thumbnails({"filePath": path, "sizes": [size]})[0]
            image = self.assertJPEGMap(entry, size)
            return image

        def test_movies_show_the_frame_45_steps_in(self):
            cases = [("clip.mov", ()), ("clip.mp4", ()), ("clip.avi", ()), ("clip.3gp", ("-c:v", "libx264"))]
            for name, codec in cases:
                with self.subTest(name=name):
                    path = self.movie(name, *codec)
                    width, height, rgb = self.thumbnail_rgb(path)
                    self.assertEqual((width, height), (160, 120))
                    right = psnr(rgb, ffmpeg_frame(path, STEP_SECONDS, 160, 120))
                    first = psnr(rgb, ffmpeg_frame(path, 0, 160, 120))
                    self.assertGreater(right, MIN_PSNR)
                    self.assertGreater(right, first + 3)
                    self.assertServing()

        def test_a_poster_time_in_the_header_chooses_the_frame(self):
            for name in ("poster.mov", "poster.mp4"):
                with self.subTest(name=name):
                    path = self.movie(name)
                    set_poster_time(path, 2.6)
                    _, _, rgb = self.thumbnail_rgb(path)
                    right = psnr(rgb, ffmpeg_frame(path, 2.6, 160, 120))
                    self.assertGreater(right, MIN_PSNR)
                    self.assertGreater(right, psnr(rgb, ffmpeg_frame(path, STEP_SECONDS, 160, 120)) + 3)

        def test_a_poster_frame_beyond_the_frame_cap_gives_the_last_frame_within_it(self):
            # One key frame at the start of 60 s, the poster at 50 s: reaching it would
            # take 1250 frames, and the service decodes at most frame_cap of them.
            rate, frame_cap = 25, 1000
            path = self.path("one-key.mov")
            run("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=%d" % rate, "-t", "60",
                "-c:v", "libx264", "-x264-params", "keyint=infinite:scenecut=0", "-bf", "0", "-pix_fmt", "yuv420p",
                path)
            keys = run("ffprobe", "-v", "error", "-select_streams", "v", "-skip_frame", "nokey", "-show_entries",
                       "frame=pts_time", "-of", "csv=p=0", path).split()
            self.assertEqual(len(keys), 1)
            set_poster_time(path, 50)
            _, _, rgb = self.thumbnail_rgb(path)
            last_within = (frame_cap - 1) / rate
            right = psnr(rgb, ffmpeg_frame(path, last_within, 160, 120))
            self.assertGreater(right, MIN_PSNR)
            self.assertGreater(right, psnr(rgb, ffmpeg_frame(path, 0, 160, 120)) + 3)

        def test_gifs_show_their_first_frame(self):
            frames = []
            for i, seconds in enumerate((0.0, 1.0, 2.0)):
                frame = self.path("frame%d.png" % i)
                run("ffmpeg", "-v", "error", "-y", "-ss", str(seconds), *TESTSRC[:4], "-frames:v", "1", frame)
                frames.append(frame)
            animated = self.path("anim.gif")
            run("convert-im6.q16", "-delay", "10", "-loop", "0", *frames, animated)
            single = self.path("single.gif")
            run("convert-im6.q16", frames[1], single)
            for path in (animated, single):
                with self.subTest(path=os.path.basename(path)):
                    width, height, rgb = self.thumbnail_rgb(path)
                    self.assertEqual((width, height), (160, 120))
                    self.assertGreater(psnr(rgb, magick_rgb(path, 160, 120)), MIN_PSNR)

        def test_raster_files_no_format_takes_get_a_fallback_thumbnail(self):
            source = self.path("source.png")
            run("convert-im6.q16", "-size", "400x300", "gradient:red-blue", "(", "-size", "400x300",
                "gradient:yellow-green", "-rotate", "90", "-resize", "400x300!", ")", "-compose", "multiply",
                "-composite", source)
            wide = os.path.join(ICC_FOLDER, "rommrgb.icc")
            srgb = os.path.join(ICC_FOLDER, "srgb.icc")
            cases = [("plain.bmp", ["bmp3:"], ()), ("lossless.webp", ["-define", "webp:lossless=true", ""], ()),
                     ("tagged.png", ["-profile", wide, ""], ("-profile", srgb))]
            for name, options, to_srgb in cases:
                with self.subTest(name=name):
                    path = self.path(name)
                    run("convert-im6.q16", source, *options[:-1], options[-1] + path)
                    width, height, rgb = self.thumbnail_rgb(path)
                    self.assertEqual((width, height), (160, 120))
                    expected = magick_rgb(path, 160, 120, to_srgb)
                    self.assertGreater(psnr(rgb, expected), MIN_PSNR)
                    if to_srgb:  # the profile made a visible difference
                        self.assertGreater(psnr(rgb, expected), psnr(rgb, magick_rgb(path, 160, 120)) + 3)

        def test_a_damaged_embedded_profile_leaves_the_pixels_as_decoded_with_a_log_line(self):
            plain = self.path("plain.png")
            run("convert-im6.q16", "-size", "400x300", "gradient:red-blue", plain)
            with open(plain, "rb") as f:
                png = f.read()
            # An iCCP chunk right after the header whose profile is 200 bytes of nothing.
            damaged = bytes(200)
            body = b"iCCP" + b"broken\0\0" + zlib.compress(damaged)
            chunk = struct.pack(">I", len(body) - 4) + body + struct.pack(">I", zlib.crc32(body))
            header_end = 8 + 8 + 13 + 4
            path = self.path("damaged-profile.png")
            with open(path, "wb") as f:
                f.write(png[:header_end] + chunk + png[header_end:])
            width, height, rgb = self.thumbnail_rgb(path)
            self.assertEqual((width, height), (160, 120))
            self.assertGreater(psnr(rgb, magick_rgb(plain, 160, 120)), MIN_PSNR)
            self.service.process.kill()
            _, log = self.service.finish()
            said = "embedded colour profile of %d bytes is damaged, ignored: %s" % (len(damaged), path)
            self.assertEqual(sum(said in line for line in log.splitlines()), 1, log)

        def test_broken_movies_get_no_thumbnail_and_the_service_goes_on(self):
            good = self.movie("good.mov")
            with open(good, "rb") as f:
                data = f.read()
            empty = self.path("empty.mp4")
            run("ffmpeg", "-v", "error", "-y", *TESTSRC, "-frames:v", "0", empty)
            with open(empty, "rb") as f:
                no_frames = f.read()
            cases = {"truncated.mov": data[:len(data) // 3], "text.mov": b"just some text\n" * 20,
                     "zero-frames.mp4": no_frames, "zero-frames.mov": no_frames, "empty.avi": b""}
            for name, content in cases.items():
                with self.subTest(name=name):
                    path = self.path(name)
                    with open(path, "wb") as f:
                        f.write(content)
                    status, result = self.call("createThumbnail", {"filePath": path, "sizes": [160]})
                    self.assertEqual(status, 1, result)
                    self.assertEqual(result["errReason"], "kVantorIO_NoThumb")
                    self.assertServing()
            self.assertEqual(self.thumbnail_rgb(good)[:2], (160, 120))

    return [MovieThumbnailTest]


def main():
    global thumbs
    sys.path.insert(0, sys.argv[sys.argv.index("--harness") + 1])
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import service_test
    import thumbs_service_test
    thumbs = thumbs_service_test
    thumbs.harness = service_test
    service_test.run_module(sys.modules[__name__])


if __name__ == "__main__":
    main()
