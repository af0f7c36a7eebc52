"""Times Pillow's resize of a raw image by processor time, as the scaler beside it is timed;
prints the median seconds per resize.

Usage: pil_resize_cpu.py RAW WIDTH HEIGHT MODE DST_WIDTH DST_HEIGHT REPEATS FILTER
"""
import sys
import time

from PIL import Image


def main():
    path, w, h, mode, dw, dh, repeats, name = sys.argv[1:9]
    w, h, dw, dh, repeats = int(w), int(h), int(dw), int(dh), int(repeats)
    with open(path, "rb") as f:
        image = Image.frombytes(mode, (w, h), f.read())
    resample = getattr(Image, name)
    image.resize((dw, dh), resample)
    times = []
    for _ in range(repeats):
        start = time.process_time()
        image.resize((dw, dh), resample)
        times.append(time.process_time() - start)
    times.sort()
    print(times[len(times) // 2])


if __name__ == "__main__":
    main()
