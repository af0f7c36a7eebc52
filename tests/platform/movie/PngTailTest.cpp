// The end of a PNG's pixel data read by the reader of untransformed pictures against
// libpng's own reading of the same bytes in this test (the check bytes of the zlib stream
// left unasked as the service asks, and every chunk to the end read with png_read_end):
// streams that run past the picture, break past it or stop short of their check bytes,
// checksums wrong in the last chunks, and windows smaller than 32 KB; and both roads of
// the service (the own reader's, libpng's) against pngtopnm.

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"
#include "tests/platform/movie/MovieTestSupport.h"

namespace platform::movie {
namespace {

std::string TailFolder()
{
    static const std::string folder = movie_test::MadeFolder("kv-png-tail");
    return folder;
}

[[noreturn]] void TailPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void TailPngWarning(png_structp, png_const_charp) {}

// Fills `rgb` with the 8-bit RGB picture libpng reads from `file`; false where it fails.
// Holds nothing with a destructor across the jump.
bool TailLibpngRead(FILE* file, std::vector<uint8_t>* rgb)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, TailPngError, TailPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
        png_error(png, "not 8-bit RGB");
    rgb->resize(size_t(width) * height * 3);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, rgb->data() + size_t(y) * width * 3, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

std::optional<std::vector<uint8_t>> LibpngPicture(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> rgb;
    const bool read = TailLibpngRead(file, &rgb);
    std::fclose(file);
    if (!read)
        return std::nullopt;
    return rgb;
}

constexpr const char* kTailScript = R"(
import random, struct, sys, zlib
d = sys.argv[1]
rnd = random.Random(11)
def chunk(kind, body, crc_wrong=False):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) ^ crc_wrong)
def write(name, W, H, middle):
    head = struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)
    open(d + '/' + name, 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + middle + chunk(b'IEND', b''))
def idats(z, *cuts, wrong=()):
    bounds = [0] + list(cuts) + [len(z)]
    return b''.join(chunk(b'IDAT', z[a:b], i in wrong) for i, (a, b) in enumerate(zip(bounds, bounds[1:])))
# 33x20 RGB, rows unfiltered; the stream holds three rows more than the picture.
W, H = 33, 20
row = 1 + 3 * W
rows = b''.join(b'\0' + bytes(rnd.randrange(256) for _ in range(3 * W)) for _ in range(H + 3))
picture = rows[:H * row]
z = zlib.compress(picture, 9)
past = zlib.compress(rows, 9)
stored = bytearray(zlib.compress(rows, 0))
flip = 7 + 11 * row + 1 + 3 * 5
stored[flip] ^= 0x5a
write('past.png', W, H, idats(past))
write('past-flip-crc.png', W, H, idats(stored, wrong=(0,)))
write('past-flip.png', W, H, idats(stored))
write('past-last-crc.png', W, H, idats(past, len(past) // 3, 2 * len(past) // 3, wrong=(2,)))
write('past-no-check.png', W, H, idats(past[:-4]))
write('last-crc.png', W, H, idats(z, len(z) - 4, wrong=(1,)))
write('last-crc-data.png', W, H, idats(z, len(z) - 30, wrong=(1,)))
write('after-end-crc.png', W, H, idats(z + bytes(9), len(z), wrong=(1,)))
write('no-check.png', W, H, idats(z[:-4]))
write('cut-check.png', W, H, idats(z[:-2]))
write('cut-check-1.png', W, H, idats(z[:-3]))
write('bad-check.png', W, H, idats(z[:-4] + bytes(b ^ 0xff for b in z[-4:])))
write('check-next.png', W, H, idats(z, len(z) - 4))
write('check-apart.png', W, H, idats(z[:-2], len(z) - 4))
write('check-apart-empty.png', W, H, idats(z[:-4]) + chunk(b'IDAT', b''))
# The picture in a stored block, then a block of fixed codes whose match reaches before
# the stream's start: at once, or after a byte more.
class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0
    def put(self, v, n):
        self.acc |= v << self.n
        self.n += n
        while self.n >= 8:
            self.out.append(self.acc & 255)
            self.acc >>= 8
            self.n -= 8
    def code(self, c, n):
        self.put(int(format(c, '0%db' % n)[::-1], 2), n)
    def bytes(self):
        return bytes(self.out) + (bytes([self.acc]) if self.n else b'')
def broken(literals):
    b = Bits()
    b.put(0, 3)
    out = b'\x78\x01' + b.bytes() + struct.pack('<HH', len(picture), len(picture) ^ 0xffff) + picture
    b = Bits()
    b.put(1, 1)
    b.put(1, 2)
    for v in literals:
        b.code(0x30 + v, 8)
    b.code(1, 7)      # length 3
    b.code(29, 5)     # distance 24577 and 13 extra bits
    b.put(8191, 13)
    b.code(0, 7)
    return out + b.bytes() + struct.pack('>I', zlib.adler32(picture))
write('break-at-end.png', W, H, idats(broken([])))
write('break-later.png', W, H, idats(broken([65])))
# Rows repeated from ten rows above, 30,010 bytes back, under declared windows of 256 B
# to 16 KB; and a 16 KB window its stream keeps to.
W, H = 1000, 24
row = 1 + 3 * W
seed = [b'\0' + bytes(rnd.randrange(256) for _ in range(3 * W)) for _ in range(10)]
far = b''.join(seed[y % 10] for y in range(H))
zfar = zlib.compress(far, 9)
def window(z, bits):
    cmf = (bits - 8) << 4 | 8
    flg = (z[1] & 0xe0) | (31 - (cmf * 256 + (z[1] & 0xe0)) % 31) % 31
    return bytes([cmf, flg]) + z[2:]
names = []
for bits in (8, 10, 12, 14):
    write('window-%d.png' % bits, W, H, idats(window(zfar, bits)))
c = zlib.compressobj(9, zlib.DEFLATED, 14)
near = b''.join(b'\0' + bytes((x * y) % 251 for x in range(3 * W)) for y in range(H))
write('window-kept.png', W, H, idats(c.compress(near) + c.flush()))
)";

// Each file's name and whether libpng gives its picture: the files are made to show both,
// and the reader gives what libpng gives.
TEST(PngPixelEnd, TheEndOfThePixelDataGivesWhatLibpngGives)
{
    const std::string script = TailFolder() + "/tail.py";
    {
        std::ofstream out(script, std::ios::binary);
        out << kTailScript;
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + TailFolder() + "'").c_str()), 0);
    struct Case {
        const char* name;
        bool picture;
    } cases[] = {
        {"past.png", true},                // three rows more than the picture
        {"past-flip-crc.png", false},      // one pixel byte changed, the chunk's checksum left
        {"past-flip.png", true},           // the same with the checksum made anew
        {"past-last-crc.png", false},      // the last of three chunks, past the picture, wrong
        {"past-no-check.png", false},      // running past, then no check bytes
        {"last-crc.png", false},           // the last chunk, the check bytes alone, wrong
        {"last-crc-data.png", false},      // the last chunk, the last rows' bytes, wrong
        {"after-end-crc.png", false},      // a chunk after the stream's end, wrong
        {"no-check.png", false},           // no check bytes
        {"cut-check.png", false},          // two of them
        {"cut-check-1.png", false},        // one of them
        {"bad-check.png", true},           // check bytes of another stream
        {"check-next.png", true},          // the check bytes in a chunk of their own
        {"check-apart.png", true},         // two of them, in a chunk of their own
        {"check-apart-empty.png", false},  // none, an empty chunk after
        {"break-at-end.png", true},        // a match reaching too far right after the picture
        {"break-later.png", true},         // the same a byte later
        {"window-8.png", false},
        {"window-10.png", false},
        {"window-12.png", false},
        {"window-14.png", false},
        {"window-kept.png", true},
    };
    for (const Case& c : cases) {
        const std::string path = TailFolder() + "/" + c.name;
        const std::optional<std::vector<uint8_t>> want = LibpngPicture(path);
        ASSERT_EQ(want.has_value(), c.picture) << c.name << ": the file is not the case it was made to be";
        Frame frame;
        const int err = FirstImage(path, 1000, frame);
        if (!want) {
            EXPECT_LT(err, 0) << c.name;
            EXPECT_TRUE(frame.bgr.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(err, 0) << c.name;
        EXPECT_EQ(movie_test::ToRGB(frame), *want) << c.name;
    }
}

// The same ends of the pixel data, each written three times over one zlib stream: as RGB
// (read by the own reader), as grey of three times the width and as RGB with a
// transparent colour (both read by libpng's road). Streams that run far past the picture
// or stop without their check bytes in many ways, and checksums wrong after the stream's
// end.
constexpr const char* kRoadsScript = R"(
import random, struct, sys, zlib
d = sys.argv[1]
rnd = random.Random(5)
names = []
def chunk(kind, body, crc_wrong=False):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) ^ crc_wrong)
def write(name, W, H, middle):
    names.append(name)
    for road, w, ct, extra in (('own', W, 2, b''), ('grey', 3 * W, 0, b''), ('trns', W, 2, chunk(b'tRNS', bytes(6)))):
        head = struct.pack('>IIBBBBB', w, H, 8, ct, 0, 0, 0)
        with open('%s/%s.%s.png' % (d, name, road), 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + extra + middle + chunk(b'IEND', b''))
def idats(z, *cuts, wrong=()):
    bounds = [0] + list(cuts) + [len(z)]
    return b''.join(chunk(b'IDAT', z[a:b], i in wrong) for i, (a, b) in enumerate(zip(bounds, bounds[1:])))
W, H = 33, 20
row = 1 + 3 * W
rows = b''.join(b'\1' + rnd.randbytes(3 * W) for _ in range(H + 3))
picture = rows[:H * row]
z = zlib.compress(picture, 9)
past = zlib.compress(rows, 9)
write('plain', W, H, idats(z))
write('after-end-crc', W, H, idats(z + bytes(9), len(z), wrong=(1,)))
write('idat-after-crc', W, H, idats(z) + chunk(b'IDAT', b'abc', True))
write('empty-last-crc', W, H, idats(z) + chunk(b'IDAT', b'', True))
write('empty-last', W, H, idats(z) + chunk(b'IDAT', b''))
write('past-empty-last-crc', W, H, idats(past) + chunk(b'IDAT', b'', True))
for k in (5, 40):
    write('past-cut-%d' % k, W, H, idats(past[:-k], len(past) // 2))
# Three megabytes past the picture, then its check bytes, none, or cut.
far = zlib.compress(picture + bytes(3 << 20), 9)
write('far', W, H, idats(far))
write('far-no-check', W, H, idats(far[:-4]))
write('far-cut', W, H, idats(far[:-40]))
# Streams that end with a flush marker rather than a last block, then nothing, bytes
# that are no block, or the marker's last byte in a chunk of its own.
for name, level, flush in (('sync', 9, zlib.Z_SYNC_FLUSH), ('full', 1, zlib.Z_FULL_FLUSH), ('part', 0, zlib.Z_PARTIAL_FLUSH)):
    c = zlib.compressobj(level)
    s = c.compress(picture) + c.flush(flush)
    write(name, W, H, idats(s))
    write(name + '-junk', W, H, idats(s + b'\xff\xff\xff'))
    write(name + '-zero', W, H, idats(s + bytes(5)))
    write(name + '-split', W, H, idats(s, len(s) - 1))
# The picture in a stored block, then a block whose match reaches before the stream's
# start, with and without check bytes, last block or not.
class Bits:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0
    def put(self, v, n):
        self.acc |= v << self.n
        self.n += n
        while self.n >= 8:
            self.out.append(self.acc & 255)
            self.acc >>= 8
            self.n -= 8
    def code(self, c, n):
        self.put(int(format(c, '0%db' % n)[::-1], 2), n)
    def bytes(self):
        return bytes(self.out) + (bytes([self.acc]) if self.n else b'')
def broken(literals, check, final):
    b = Bits()
    b.put(0, 3)
    out = b'\x78\x01' + b.bytes() + struct.pack('<HH', len(picture), len(picture) ^ 0xffff) + picture
    b = Bits()
    b.put(final, 1)
    b.put(1, 2)
    for v in literals:
        b.code(0x30 + v, 8)
    b.code(1, 7)
    b.code(29, 5)
    b.put(8191, 13)
    b.code(0, 7)
    return out + b.bytes() + (struct.pack('>I', zlib.adler32(picture)) if check else b'')
for n in (0, 2):
    write('break-%d' % n, W, H, idats(broken([65] * n, True, 1)))
    write('break-%d-no-check' % n, W, H, idats(broken([65] * n, False, 1)))
    write('break-%d-not-last' % n, W, H, idats(broken([65] * n, False, 0)))
for k in range(1, 5):
    write('cut-%d-empty' % k, W, H, idats(z[:-k]) + chunk(b'IDAT', b''))
open(d + '/names', 'w').write('\n'.join(names))
)";

// pngtopnm's output for `path` as rows of red, green, blue (a grey picture's samples
// repeated), or nothing where it fails.
std::optional<std::vector<uint8_t>> PngtopnmPicture(const std::string& path)
{
    const std::string out = path + ".pnm";
    if (std::system(("pngtopnm '" + path + "' > '" + out + "' 2>/dev/null").c_str()) != 0)
        return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    std::string magic;
    uint32_t width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    std::vector<uint8_t> samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (magic == "P6")
        return samples;
    std::vector<uint8_t> rgb;
    for (const uint8_t v : samples)
        rgb.insert(rgb.end(), {v, v, v});
    return rgb;
}

TEST(PngPixelEnd, BothRoadsAnswerAsPngtopnm)
{
    const std::string folder = TailFolder() + "/roads";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string script = folder + "/roads.py";
    {
        std::ofstream out(script, std::ios::binary);
        out << kRoadsScript;
    }
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + folder + "'").c_str()), 0);
    std::ifstream list(folder + "/names");
    std::string name;
    int cases = 0, pictures = 0;
    while (std::getline(list, name)) {
        ++cases;
        for (const char* road : {"own", "grey", "trns"}) {
            const std::string path = folder + "/" + name + "." + road + ".png";
            const std::optional<std::vector<uint8_t>> want = PngtopnmPicture(path);
            Frame frame;
            const int err = FirstImage(path, 4000, frame);
            if (!want) {
                EXPECT_LT(err, 0) << name << " " << road << ": pngtopnm refuses it";
                continue;
            }
            pictures += std::string(road) == "own";
            EXPECT_EQ(err, 0) << name << " " << road << ": pngtopnm reads it";
            if (err == 0) {
                EXPECT_EQ(movie_test::ToRGB(frame), *want) << name << " " << road;
            }
        }
    }
    // The table holds both answers.
    EXPECT_GT(pictures, 3);
    EXPECT_LT(pictures, cases - 3);
}

}  // namespace
}  // namespace platform::movie
