"""Writes the small PNG pictures that the picture-set tests embed as resources.

Usage: /usr/bin/python3 make_picture_fixtures.py  (writes into data/ beside this script)
The alpha values are the ones the tests list; change both together.
"""
import os

from PIL import Image

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def main():
    grey_alpha = Image.new("LA", (3, 2))
    grey_alpha.putdata([(10, 0), (20, 1), (30, 100), (40, 128), (50, 254), (60, 255)])
    grey_alpha.save(os.path.join(HERE, "PictureGreyAlpha.png"))
    colour_alpha = Image.new("RGBA", (2, 2))
    colour_alpha.putdata([(255, 0, 0, 10), (0, 255, 0, 127), (0, 0, 255, 200), (9, 8, 7, 255)])
    colour_alpha.save(os.path.join(HERE, "PictureColourAlpha.png"))
    grey = Image.new("L", (2, 1))
    grey.putdata([77, 199])
    grey.save(os.path.join(HERE, "PictureGrey.png"))
    with open(os.path.join(HERE, "PictureGrey.png"), "rb") as f:
        whole = f.read()
    with open(os.path.join(HERE, "PictureTruncated.png"), "wb") as f:
        f.write(whole[:40])
    open(os.path.join(HERE, "Empty.bin"), "wb").close()


if __name__ == "__main__":
    main()
