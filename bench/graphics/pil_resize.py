"""Times Pillow's resize of a raw 8-bit grey image; prints the median seconds.

Usage: pil_resize.py RAW WIDTH HEIGHT TO_WIDTH TO_HEIGHT BOX|BILINEAR REPEATS
"""
import sys
import time

from PIL import Image


def main():
    path, w, h, dw, dh = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    method = {"BOX": Image.BOX, "BILINEAR": Image.BILINEAR}[sys.argv[6]]
    repeats = int(sys.argv[7])
    with open(path, "rb") as f:
        image = Image.frombytes("L", (w, h), f.read())
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        image.resize((dw, dh), method)
        times.append(time.perf_counter() - start)
    times.sort()
    print(times[len(times) // 2])


if __name__ == "__main__":
    main()
