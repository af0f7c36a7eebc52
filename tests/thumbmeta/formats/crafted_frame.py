#!/usr/bin/python3
"""Writes a baseline JPEG whose frame header declares any size over a given number of
zero bytes of scan data.

usage: crafted_frame.py out.jpg width height data_bytes

Three components sampled 2x2, 1x1, 1x1 share one quantisation table of ones and one DC
and one AC Huffman table, each with a single one-bit code (DC difference 0, end of
block). A zero bit is therefore a whole block with DC difference 0: the data fills
data_bytes * 8 / 2 blocks, a mid-grey image, and a frame that declares more blocks than
that cannot be filled by it.
"""
import struct
import sys


def segment(marker, payload):
    return struct.pack('>BBH', 0xFF, marker, len(payload) + 2) + payload


path, width, height, data = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
out = bytearray(b'\xff\xd8')
out += segment(0xDB, bytes([0x00]) + bytes([1] * 64))
out += segment(0xC0, struct.pack('>BHHB', 8, height, width, 3) + bytes([1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0]))
one_code = bytes([1] + [0] * 15) + bytes([0])  # one code of length 1 for symbol 0
out += segment(0xC4, bytes([0x00]) + one_code + bytes([0x10]) + one_code)
out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]))
out += bytes(data)
out += b'\xff\xd9'
with open(path, 'wb') as f:
    f.write(out)
