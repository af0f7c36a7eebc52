"""Times Pillow's resize of a raw image; prints the median seconds per resize.

Usage: pil_resize.py RAW WIDTH HEIGHT MODE DST_WIDTH DST_HEIGHT REPEATS [FILTER]
FILTER is a Pillow filter name (BILINEAR when left out).
"""
import sys
import time

from PIL import Image


def main():
    path, w, h, mode, dw, dh, repeats = sys.argv[1:8]
    w, h, dw, dh, repeats = int(w), int(h), int(dw), int(dh), int(repeats)
    resample = getattr(Image, sys.argv[8] if len(sys.argv) > 8 else "BILINEAR")
    with open(path, "rb") as f:
        data = f.read()
    image = Image.frombytes(mode, (w, h), data)
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        image.resize((dw, dh), resample)
        times.append(time.perf_counter() - start)
    times.sort()
    print(times[len(times) // 2])


if __name__ == "__main__":
    main()
