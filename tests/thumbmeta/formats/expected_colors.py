#!/usr/bin/python3
"""Colours of four sample points of a JPEG, converted to sRGB by LittleCMS (Pillow).

usage: expected_colors.py image.jpg source.icc|- intent srgb.icc
'-' takes the profile embedded in the file. Prints one 'r g b' line per point, at
the centres of the image's four quadrants.
"""
import io
import sys

from PIL import Image, ImageCms

path, source, intent, srgb = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
img = Image.open(path)
img.load()
if source == '-':
    src = ImageCms.ImageCmsProfile(io.BytesIO(img.info['icc_profile']))
else:
    src = ImageCms.ImageCmsProfile(source)
dst = ImageCms.ImageCmsProfile(srgb)
flags = ImageCms.FLAGS['BLACKPOINTCOMPENSATION'] if len(sys.argv) > 5 and sys.argv[5] == 'bpc' else 0
out = ImageCms.profileToProfile(img, src, dst, renderingIntent=intent, outputMode='RGB', flags=flags)
w, h = out.size
for fx, fy in ((1, 1), (3, 1), (1, 3), (3, 3)):
    print(*out.getpixel((w * fx // 4, h * fy // 4)))
