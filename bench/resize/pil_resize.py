"""Times Pillow's resize of a raw image; prints the median seconds per resize.

Usage: pil_resize.py RAW WIDTH HEIGHT MODE DST_WIDTH DST_HEIGHT REPEATS [FILTER]
FILTER is a Pillow filter name (BILINEAR when left out), or REDUCE for Image.reduce by the
whole factor WIDTH / DST_WIDTH.
"""
import sys
import time

from PIL import Image


def main():
    path, w, h, mode, dw, dh, repeats = sys.argv[1:8]
    w, h, dw, dh, repeats = int(w), int(h), int(dw), int(dh), int(repeats)
    name = sys.argv[8] if len(sys.argv) > 8 else "BILINEAR"
    with open(path, "rb") as f:
        data = f.read()
    image = Image.frombytes(mode, (w, h), data)
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        if name == "REDUCE":
            image.reduce(w // dw)
        else:
            image.resize((dw, dh), getattr(Image, name))
        times.append(time.perf_counter() - start)
    times.sort()
    print(times[len(times) // 2])


if __name__ == "__main__":
    main()
