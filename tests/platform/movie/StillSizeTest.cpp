// Still images past 8192 x 8192 pixels read a band of rows at a time: an interlaced PNG
// of 72 megapixels, a BMP of 69 and a GIF of 96 get their thumbnails with the service's
// memory growing by far less than the picture, a GIF's screen far larger than its image
// costs no more than the image, and a file too short for the picture its header claims
// is refused before anything of it is decoded.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"
#include "tests/platform/movie/MovieTestSupport.h"

namespace platform::movie {
namespace {

std::string SizeFolder()
{
    static const std::string folder = movie_test::MadeFolder("kv-still-size");
    return folder;
}

// Quadrants of a checkerboard of two colours each (their mean is what a thumbnail
// shows), written in Adam7 passes or row by row; and a header of 100000 x 100000
// pixels over a few rows.
constexpr const char* kSizeScript = R"(
import struct, sys, zlib
d = sys.argv[1]
def chunk(k, b): return struct.pack('>I', len(b)) + k + b + struct.pack('>I', zlib.crc32(k + b))
pairs = [((200, 40, 40), (100, 140, 240)), ((10, 250, 90), (30, 50, 70)),
         ((255, 255, 255), (0, 0, 0)), ((240, 200, 10), (180, 100, 60))]
def write(name, W, H, inter):
    c = zlib.compressobj(1)
    f = open(d + '/' + name, 'wb')
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, inter)))
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    for sx, sy, dx, dy in passes if inter else [(0, 0, 1, 1)]:
        xs = range(sx, W, dx)
        cache = {}
        for y in range(sy, H, dy) if len(xs) else ():
            key = (y < H // 2, y % 2)
            if key not in cache:
                q = 0 if key[0] else 2
                cache[key] = b'\0' + b''.join(bytes(pairs[q + (x >= W // 2)][(x + y) % 2]) for x in xs)
            z = c.compress(cache[key])
            if z: f.write(chunk(b'IDAT', z))
    f.write(chunk(b'IDAT', c.flush()) + chunk(b'IEND', b''))
write('interlaced.png', 9000, 8000, 1)
head = struct.pack('>IIBBBBB', 100000, 100000, 8, 2, 0, 0, 0)
body = zlib.compress(bytes(300001 * 4))
# A 1-bit BMP of 8400 x 8200, red on the left, blue on the right, and a BMP header of
# 100000 x 100000 over a few rows.
def bmp(name, W, H, bits, rows):
    stride = (W * bits + 31) // 32 * 4
    pal = b''.join(bytes([b, g, r, 0]) for r, g, b in [(200, 40, 40), (40, 40, 200)]) if bits == 1 else b''
    off = 54 + len(pal)
    with open(d + '/' + name, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', (off + stride * H) & 0xffffffff, 0, 0, off) +
                struct.pack('<IiiHHIIiiII', 40, W, H, 1, bits, 0, (stride * H) & 0xffffffff, 2835, 2835, 0, 0) + pal)
        row = bytes(W // 16) + b'\xff' * (stride - W // 16)
        for _ in range(rows):
            f.write(row)
bmp('halves.bmp', 8400, 8200, 1, 8200)
bmp('claims.bmp', 100000, 100000, 24, 3)
# A GIF of 20000 x 20000 pixels over a few bytes of codes.
open(d + '/claims.gif', 'wb').write(b'GIF89a' + struct.pack('<HHBBB', 20000, 20000, 0x80, 0, 0) + bytes(6) +
    b'\x2c' + struct.pack('<HHHHB', 0, 0, 20000, 20000, 0) + b'\x07\x04\x80\x01\x01\x81\x00\x3b')
open(d + '/claims.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', body) + chunk(b'IEND', b''))
)";

uint64_t StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::strtoull(line.c_str() + std::string(key).size(), nullptr, 10);
    return 0;
}

TEST(StillImageSize, LargeInterlacedPngInBoundedMemory)
{
    const std::string script = SizeFolder() + "/size.py";
    {
        std::ofstream out(script, std::ios::binary);
        out << kSizeScript;
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + SizeFolder() + "'").c_str()), 0);

    // Peak resident memory from here on: writing 5 to clear_refs resets VmHWM.
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    [[maybe_unused]] const uint64_t idleKb = StatusKb("VmRSS:");
    Frame frame;
    uint64_t reserved = 0;
    Limits limits;
    limits.reserve = [&reserved](uint64_t bytes) { reserved = bytes; };
    ASSERT_EQ(FirstImage(SizeFolder() + "/interlaced.png", 256, frame, limits), 0);
    [[maybe_unused]] const uint64_t peakKb = StatusKb("VmHWM:");
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 227u);  // 8000 * 256 / 9000, rounded down
    EXPECT_LT(reserved, uint64_t(64) << 20);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peakKb - idleKb, uint64_t(64) << 10) << "peak " << peakKb << " KB over " << idleKb << " KB idle";
#endif
    // Each quadrant's inside shows the mean of its two colours.
    const uint8_t means[4][3] = {{150, 90, 140}, {20, 150, 80}, {128, 128, 128}, {210, 150, 35}};
    for (int q = 0; q < 4; ++q) {
        const uint32_t x = frame.width / 4 + (q % 2) * frame.width / 2,
                       y = frame.height / 4 + (q / 2) * frame.height / 2;
        const uint8_t* bgr = frame.bgr.data() + size_t(y) * frame.rowBytes + size_t(x) * 3;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(int(bgr[2 - k]), int(means[q][k]), 2) << "quadrant " << q << " sample " << k;
    }
}

TEST(StillImageSize, LargeBmpInBoundedMemory)
{
    const std::string script = SizeFolder() + "/size.py";
    if (std::ifstream(SizeFolder() + "/halves.bmp").fail()) {
        std::ofstream out(script, std::ios::binary);
        out << kSizeScript;
        out.close();
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + SizeFolder() + "'").c_str()), 0);
    }
    Frame frame;
    uint64_t reserved = 0;
    Limits limits;
    limits.reserve = [&reserved](uint64_t bytes) { reserved = bytes; };
    ASSERT_EQ(FirstImage(SizeFolder() + "/halves.bmp", 256, frame, limits), 0);
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 249u);  // 8200 * 256 / 8400, rounded down
    EXPECT_LT(reserved, uint64_t(64) << 20);
    const uint8_t halves[2][3] = {{200, 40, 40}, {40, 40, 200}};
    for (int side = 0; side < 2; ++side)
        for (const uint32_t y : {10u, frame.height / 2, frame.height - 10}) {
            const uint32_t x = frame.width / 4 + uint32_t(side) * frame.width / 2;
            const uint8_t* bgr = frame.bgr.data() + size_t(y) * frame.rowBytes + size_t(x) * 3;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(int(bgr[2 - k]), int(halves[side][k]), 1) << "side " << side << " row " << y;
        }
}

// A lossy WebP past the pixel limit (lowered here) is reduced by libwebp as its rows come
// and matches Pillow's full decode, resized; a lossless one past it, which libwebp would
// hold whole, is refused unreserved.
TEST(StillImageSize, LossyWebPPastThePixelLimitIsReducedAsItsRowsCome)
{
    const std::string source = SizeFolder() + "/webp-source.png", lossy = SizeFolder() + "/past-limit-lossy.webp",
                      lossless = SizeFolder() + "/past-limit-lossless.webp";
    const std::string make = "convert-im6.q16 -size 720x480 gradient:red-blue -fill yellow -draw 'circle 360,240 "
                             "360,120' -blur 0x2 '" +
                             source + "' && convert-im6.q16 '" + source + "' -quality 95 '" + lossy +
                             "' && convert-im6.q16 '" + source + "' -define webp:lossless=true '" + lossless + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    Limits limits;
    limits.maxPixels = 100000;  // below its 345,600
    Frame frame;
    ASSERT_EQ(FirstImage(lossy, 80, frame, limits), 0);
    ASSERT_EQ(frame.width, 80u);
    ASSERT_EQ(frame.height, 53u);
    const std::vector<uint8_t> want = movie_test::Output(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; sys.stdout.buffer.write(Image.open(sys.argv[1])"
        ".convert('RGB').resize((80, 53), Image.Resampling.BICUBIC).tobytes())\" '" +
        lossy + "'");
    ASSERT_EQ(want.size(), size_t(80) * 53 * 3);
    double squares = 0;
    for (uint32_t y = 0; y < 53; ++y)
        for (uint32_t x = 0; x < 80; ++x)
            for (int k = 0; k < 3; ++k) {
                const double d =
                    double(frame.bgr[size_t(y) * frame.rowBytes + x * 3 + 2 - k]) - want[(y * 80 + x) * 3 + k];
                squares += d * d;
            }
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / want.size(), 1e-9));
    EXPECT_GT(psnr, 32.0);

    bool asked = false;
    limits.reserve = [&asked](uint64_t) { asked = true; };
    EXPECT_EQ(FirstImage(lossless, 80, frame, limits), kTooLarge);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(frame.bgr.empty());
}

// The PSNR of a frame against red, green, blue bytes of the same size.
double PsnrAgainst(const Frame& frame, const std::vector<uint8_t>& want)
{
    const std::vector<uint8_t> got = movie_test::ToRGB(frame);
    if (got.size() != want.size() || want.empty())
        return 0;
    double squares = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d = double(got[i]) - double(want[i]);
        squares += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 / std::max(squares / double(want.size()), 1e-9));
}

// Pillow's reading of an opaque picture, reduced to `w` x `h` by its bicubic.
std::vector<uint8_t> PillowThumbnail(const std::string& path, uint32_t w, uint32_t h)
{
    return movie_test::Output("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.MAX_IMAGE_PIXELS = None; "
                              "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').resize((" +
                              std::to_string(w) + ", " + std::to_string(h) +
                              "), Image.Resampling.BICUBIC, reducing_gap=3.0).tobytes())\" '" + path + "'");
}

// GIFs made by Pillow from smooth diagonal shading with hard-edged shapes over it, its
// 256 colours a ramp: 12000 x 8000 plain, each pixel of a 1200 x 800 picture (kept as a
// PNG) made a block of 10 x 10, so that its thumbnail is that picture's; and 2400 x 1600
// interlaced (read past a lowered pixel limit).
constexpr const char* kGifScript = R"(
import sys
from PIL import Image, ImageChops, ImageDraw
d = sys.argv[1]
def picture(W, H):
    down = Image.linear_gradient('L').resize((W, H))
    across = Image.linear_gradient('L').rotate(90).resize((W, H))
    p = ImageChops.blend(down, across, 0.5).convert('P')
    p.putpalette([v for i in range(256) for v in (i, 255 - i, 64 + i // 2)])
    g = ImageDraw.Draw(p)
    g.rectangle((W // 10, H // 10, W // 3, H // 3), fill=250)
    g.ellipse((W // 2, H // 2, W * 9 // 10, H * 9 // 10), fill=5)
    return p
small = picture(1200, 800)
small.save(d + '/large-source.png')
small.resize((12000, 8000), Image.Resampling.NEAREST).save(d + '/large.gif', interlace=False)
picture(2400, 1600).save(d + '/interlaced.gif', interlace=True)
# A screen of 65535 x 65535 of background colour 0, and on it at (30000, 20000) an image
# of 1000 x 800 pixels of colour 1, its codes of 8 bits each with a clear code before
# every 126 (so that the table never needs wider codes).
codes = []
for i in range(0, 1000 * 800, 126):
    codes += [128] + [1] * min(126, 1000 * 800 - i)
data = bytes(codes + [129])
blocks = b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
palette = bytes([30, 60, 90, 220, 200, 40]) + bytes(3 * 126)
import struct
open(d + '/screen.gif', 'wb').write(b'GIF89a' + struct.pack('<HHBBB', 65535, 65535, 0x86, 0, 0) + palette +
    b'\x2c' + struct.pack('<HHHHB', 30000, 20000, 1000, 800, 0) + b'\x07' + blocks + b'\x00\x3b')
)";

void MakeGifs()
{
    if (!std::ifstream(SizeFolder() + "/screen.gif").fail())
        return;
    const std::string script = SizeFolder() + "/gif.py";
    {
        std::ofstream out(script, std::ios::binary);
        out << kGifScript;
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + SizeFolder() + "'").c_str()), 0);
}

TEST(StillImageSize, LargeGifsAreSummedIntoBoxesAsTheirRowsCome)
{
    MakeGifs();
    const std::string large = SizeFolder() + "/large.gif", interlaced = SizeFolder() + "/interlaced.gif";
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    [[maybe_unused]] const uint64_t idleKb = StatusKb("VmRSS:");
    Frame frame;
    uint64_t reserved = 0;
    Limits limits;
    limits.reserve = [&reserved](uint64_t bytes) { reserved = bytes; };
    ASSERT_EQ(FirstImage(large, 256, frame, limits), 0);
    [[maybe_unused]] const uint64_t peakKb = StatusKb("VmHWM:");
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 170u);  // 8000 * 256 / 12000, rounded down
    EXPECT_LT(reserved, uint64_t(64) << 20);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(peakKb - idleKb, uint64_t(64) << 10) << "peak " << peakKb << " KB over " << idleKb << " KB idle";
#endif
    EXPECT_GT(PsnrAgainst(frame, PillowThumbnail(SizeFolder() + "/large-source.png", 256, 170)), 32.0);

    // The interlaced one's passes, past a lowered limit, are summed as they come: less is
    // reserved than holding its indices would take.
    limits.maxPixels = 1000000;
    ASSERT_EQ(FirstImage(interlaced, 100, frame, limits), 0);
    ASSERT_EQ(frame.width, 100u);
    ASSERT_EQ(frame.height, 66u);
    EXPECT_LT(reserved, uint64_t(2400) * 1600 / 2);
    EXPECT_GT(PsnrAgainst(frame, PillowThumbnail(interlaced, 100, 66)), 32.0);
}

// 4.3 billion pixels of screen around 0.8 million of image: the background is added by
// its count, so the read costs a fraction of a second of processor time where composing
// the screen's rows would cost minutes.
TEST(StillImageSize, AGifScreenFarLargerThanItsImageCostsTheImage)
{
    MakeGifs();
    Frame frame;
    const std::clock_t start = std::clock();
    ASSERT_EQ(FirstImage(SizeFolder() + "/screen.gif", 256, frame), 0);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    EXPECT_LT(seconds, 5.0);
    ASSERT_EQ(frame.width, 256u);
    ASSERT_EQ(frame.height, 256u);
    // The image spans x 117.2 to 121.1 and y 78.1 to 81.3 of the thumbnail (its screen
    // position times 256 / 65535); away from it the screen shows its background.
    const uint8_t background[3] = {30, 60, 90}, image[3] = {220, 200, 40};
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* bgr = frame.bgr.data() + size_t(y) * frame.rowBytes + size_t(x) * 3;
            if (x >= 113 && x <= 125 && y >= 74 && y <= 85)
                continue;
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(int(bgr[2 - k]), int(background[k]), 1) << x << ", " << y;
        }
    const uint8_t* centre = frame.bgr.data() + size_t(80) * frame.rowBytes + size_t(119) * 3;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(int(centre[2 - k]), int(image[k]), 12) << "sample " << k;
}

// A lossy WebP past the pixel limit (lowered here) is fed to libwebp a piece at a time
// from the file: with a single partition of coefficients, which libwebp drops as it
// consumes them, the peak grows by far less than the file (5 MB of noise), which was
// held whole, and again in libwebp's buffer.
TEST(StillImageSize, ALossyWebPPastThePixelLimitIsNotHeldWhole)
{
    const std::string path = SizeFolder() + "/noise.webp";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"import sys; from PIL import Image; n = Image.effect_noise((2400, "
                           "2400), 100); Image.merge('RGB', (n, n.rotate(90), n.transpose(Image.Transpose."
                           "FLIP_LEFT_RIGHT))).save(sys.argv[1], quality=90, method=0)\" '" +
                           path + "'")
                              .c_str()),
              0);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const auto fileBytes = uint64_t(in.tellg());
    ASSERT_GT(fileBytes, uint64_t(4) << 20);
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    [[maybe_unused]] const uint64_t idleKb = StatusKb("VmRSS:");
    Limits limits;
    limits.maxPixels = 1000000;
    Frame frame;
    ASSERT_EQ(FirstImage(path, 64, frame, limits), 0);
    [[maybe_unused]] const uint64_t peakKb = StatusKb("VmHWM:");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT((peakKb - idleKb) << 10, fileBytes / 2) << "peak " << peakKb << " KB over " << idleKb << " KB idle";
#endif
    ASSERT_EQ(frame.width, 64u);
    ASSERT_EQ(frame.height, 64u);
    EXPECT_GT(PsnrAgainst(frame, PillowThumbnail(path, 64, 64)), 32.0);
}

TEST(StillImageSize, FileTooShortForItsPictureIsRefusedAtOnce)
{
    const std::string script = SizeFolder() + "/size.py";
    if (std::ifstream(SizeFolder() + "/claims.gif").fail()) {
        std::ofstream out(script, std::ios::binary);
        out << kSizeScript;
        out.close();
        ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + SizeFolder() + "'").c_str()), 0);
    }
    Frame frame;
    bool reserved = false;
    Limits limits;
    limits.reserve = [&reserved](uint64_t) { reserved = true; };
    for (const char* name : {"claims.png", "claims.bmp", "claims.gif"}) {
        EXPECT_LT(FirstImage(SizeFolder() + "/" + name, 256, frame, limits), 0) << name;
        EXPECT_FALSE(reserved) << name;
        EXPECT_TRUE(frame.bgr.empty()) << name;
    }
}

}  // namespace
}  // namespace platform::movie
