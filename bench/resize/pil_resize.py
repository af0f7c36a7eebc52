"""Times Pillow's bilinear resize of a raw image; prints the median seconds per resize.

Usage: pil_resize.py RAW WIDTH HEIGHT MODE DST_WIDTH DST_HEIGHT REPEATS
"""
import sys
import time

from PIL import Image


def main():
    path, w, h, mode, dw, dh, repeats = sys.argv[1:8]
    w, h, dw, dh, repeats = int(w), int(h), int(dw), int(dh), int(repeats)
    with open(path, "rb") as f:
        data = f.read()
    image = Image.frombytes(mode, (w, h), data)
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        image.resize((dw, dh), Image.BILINEAR)
        times.append(time.perf_counter() - start)
    times.sort()
    print(times[len(times) // 2])


if __name__ == "__main__":
    main()
