#!/bin/sh
# How the JPEG files in this folder were made (libjpeg-turbo 2.1.5's cjpeg, ImageMagick 6.9.11).
# They are kept as made: the decoder tests pin digests of decoding these exact bytes, so a newer
# cjpeg or ImageMagick cannot move them. Remaking one changes its size and checksum, which the
# tests check first, by name. Run in an empty folder.
set -e
convert-im6.q16 -seed 7 -size 317x213 plasma: src.ppm
convert-im6.q16 src.ppm -resize 400% big.ppm
convert-im6.q16 src.ppm -resize 300% big3.ppm

cjpeg -quality 85 -sample 2x2 src.ppm > b420.jpg
cjpeg -quality 85 -sample 1x1 src.ppm > b444.jpg
cjpeg -quality 85 -sample 2x1 src.ppm > b422.jpg
cjpeg -quality 90 -sample 1x2 src.ppm > b411v.jpg
cjpeg -optimize -quality 95 src.ppm > optimized.jpg
cjpeg -restart 2 -sample 2x2 src.ppm > restart.jpg
cjpeg -restart 5B -sample 1x1 src.ppm > restartb.jpg
cjpeg -grayscale -restart 5B src.ppm > grayrestart.jpg
cjpeg -progressive -quality 85 src.ppm > prog420.jpg
cjpeg -progressive -sample 1x1 -restart 1 src.ppm > prog444.jpg
cjpeg -grayscale -quality 80 src.ppm > gray.jpg
cjpeg -grayscale -progressive src.ppm > grayprog.jpg
printf '0;\n1;\n2;\n' > scans.txt && cjpeg -scans scans.txt src.ppm > multiscan.jpg
cjpeg -quality 100 -sample 1x1 src.ppm > q100.jpg
convert-im6.q16 -size 17x9 gradient:red-blue -sampling-factor 2x2 small.jpg
convert-im6.q16 -seed 3 -size 400x24 plasma: -quality 90 wide.jpg
convert-im6.q16 rose: -interlace JPEG -quality 80 im_prog.jpg
convert-im6.q16 rose: -colorspace CMYK cmyk.jpg
convert-im6.q16 rose: -colorspace CMYK -interlace JPEG cmykprog.jpg
cjpeg -arithmetic src.ppm > arith.jpg
# Components named 'R', 'G', 'B', no colour transform.
cjpeg -rgb -quality 90 src.ppm > rgb.jpg
cjpeg -rgb -progressive -quality 90 src.ppm > rgbprog.jpg

# Large enough for the paths that only pay over many blocks (1268 x 852).
cjpeg -quality 80 -sample 2x2 big.ppm > big420.jpg
cjpeg -quality 92 -sample 1x1 -restart 3 big.ppm > big444r.jpg

# 951 x 639: every component has over 8192 blocks; restart intervals for the refill tests.
cjpeg -quality 90 -sample 1x1 -restart 3B big3.ppm > refill444.jpg
cjpeg -quality 80 -sample 2x2 -restart 1 big3.ppm > refill420.jpg
cjpeg -quality 70 -grayscale -restart 2B big3.ppm > refillgray.jpg
# Progressive with successive approximation and restarts (317 x 213).
cjpeg -progressive -quality 80 -sample 2x2 -restart 1 src.ppm > progrst420.jpg
cjpeg -progressive -quality 92 -sample 1x1 -restart 3B src.ppm > progrst444.jpg
cjpeg -progressive -quality 75 -grayscale -restart 1B src.ppm > progrstgray.jpg

rm -f src.ppm big.ppm big3.ppm scans.txt
