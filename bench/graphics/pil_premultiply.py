"""Times Pillow's RGBA to RGBa conversion of a raw image; prints the median seconds.

Usage: pil_premultiply.py RAW WIDTH HEIGHT REPEATS
"""
import sys
import time

from PIL import Image


def main():
    path, w, h, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    with open(path, "rb") as f:
        image = Image.frombytes("RGBA", (w, h), f.read())
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        image.convert("RGBa")
        times.append(time.perf_counter() - start)
    times.sort()
    print(times[len(times) // 2])


if __name__ == "__main__":
    main()
