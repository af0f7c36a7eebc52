// Reads outside bytes as an Amiga ILBM or Maya IFF file through the plug-in's entry, its
// selectors called by the host core as the adapter calls them. A small image that reads
// is written back through the entry (as a Maya file when it came from one, else as the
// plug-in chooses by itself) and read again: the second image must have the mode, depth
// and planes the format rules give the first and, where the write loses nothing, its
// pixels.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/TempFile.h"
#include "plugins/host/EditorHost.h"

extern "C" void ENTRYPOINT1(int16_t selector, void* record, intptr_t* data, int16_t* result);

namespace {

// An unlinked scratch file, emptied for every input: the plug-in reads files by descriptor.
int IffScratch()
{
    std::string folder, path;
    int made = -1;
    if (platform::os::GetTemporaryFolder(folder) != 0 ||
        platform::os::CreateTempFile(folder, "fuzz_iff", path, made) != 0)
        __builtin_trap();
    (void)platform::os::DeleteFile(path);
    return made;
}

void IffRewind(int fd, const uint8_t* data, size_t size)
{
    if (platform::os::SetFileSize(fd, 0) != 0 || platform::os::SeekFileTo(fd, 0) != 0 ||
        (size && platform::os::WriteFile(fd, data, size) != 0) || platform::os::SeekFileTo(fd, 0) != 0)
        __builtin_trap();
}

// Writing back is for images small enough to keep each input fast.
constexpr int64_t kMaxRewrittenPixels = int64_t(1) << 16;
// The host takes images up to this size; larger ones it refuses before moving a row, as a
// host with less memory would, so that huge headers do not spend the fuzzer's time.
constexpr EditorHost::Limits kIffFuzzLimits{int64_t(16) << 20, int64_t(64) << 20, int64_t(16) << 20};

using Rgb = std::array<uint8_t, 3>;

bool IsBlackOrWhite(const Rgb& c)
{
    return (c[0] == 0 && c[1] == 0 && c[2] == 0) || (c[0] == 0xFF && c[1] == 0xFF && c[2] == 0xFF);
}

Rgb PaletteEntry(const EditorHost::Image& image, int index)
{
    return {image.red[size_t(index)], image.green[size_t(index)], image.blue[size_t(index)]};
}

// The colours an ILBM write of an indexed image keeps: every entry up to the last that is
// neither black nor white, and up to the first black and the first white; the rest of the
// colour map is written black.
int ColoursKept(const EditorHost::Image& image)
{
    int last = 255;
    while (last > 0 && IsBlackOrWhite(PaletteEntry(image, last)))
        --last;
    int count = last + 1;
    const Rgb black{0, 0, 0}, white{0xFF, 0xFF, 0xFF};
    for (const Rgb& c : {black, white})
        for (int i = 0; i < 256; ++i)
            if (PaletteEntry(image, i) == c) {
                count = std::max(count, i + 1);
                break;
            }
    return count;
}

// What the second read must give, from the rules of the format: what each kind of image
// becomes when written, and whether that write keeps every pixel.
struct Expected {
    int16_t mode = 0;
    int16_t depth = 0;
    int16_t planes = 0;
    int32_t transparencyPlane = -1;
    // Planes whose samples must come back as they were (same mode), or every pixel's
    // colour (the mode changes: grey to a grey colour map, two colours to a bitmap).
    bool sameSamples = false;
    bool sameColours = false;
};

Expected ExpectedBack(const EditorHost::Image& image, bool maya)
{
    Expected e;
    switch (image.mode) {
        case EP_MODE_BITMAP: e = {EP_MODE_BITMAP, 1, 1, -1, true, false}; break;
        case EP_MODE_INDEXED: {
            // The ILBM keeps the planes its colours need, and a colour map of that many
            // entries; one plane of white then black, or black then white, reads as a bitmap.
            const int kept = ColoursKept(image);
            int planes = 1;
            while ((1 << planes) < kept)
                ++planes;
            const auto written = [&](int i) { return i < kept ? PaletteEntry(image, i) : Rgb{0, 0, 0}; };
            const Rgb black{0, 0, 0}, white{0xFF, 0xFF, 0xFF};
            const bool bitmap = planes == 1 && ((written(0) == white && written(1) == black) ||
                                                (written(0) == black && written(1) == white));
            uint32_t highest = 0;
            for (int r = 0; r < image.rows; ++r)
                for (int c = 0; c < image.columns; ++c)
                    highest = std::max(highest, image.Sample(0, r, c));
            const bool lossless = int(highest) < kept;
            e = {bitmap ? int16_t(EP_MODE_BITMAP) : int16_t(EP_MODE_INDEXED),
                 int16_t(bitmap ? 1 : 8),
                 1,
                 -1,
                 lossless && !bitmap,
                 lossless};
            break;
        }
        case EP_MODE_GRAY:
            // 16-bit grey goes to a Maya file of that one channel; 8-bit grey to an ILBM of
            // eight planes and a grey colour map, which reads as indexed.
            if (image.depth == 16)
                e = {EP_MODE_GRAY, 16, 1, -1, true, false};
            else
                e = {EP_MODE_INDEXED, 8, 1, -1, false, true};
            break;
        case EP_MODE_RGB:
        case EP_MODE_RGB48: {
            // 16-bit samples are only written as Maya. A Maya file keeps a fourth plane, or
            // the transparency, as its alpha; an ILBM keeps three planes, matted when there
            // is transparency.
            const bool deep = image.depth == 16;
            const bool toMaya = maya || deep;
            const bool alpha = toMaya && (image.planes >= 4 || image.transparencyPlane >= 0);
            e.mode = deep ? EP_MODE_RGB48 : EP_MODE_RGB;
            e.depth = image.depth;
            e.planes = alpha ? 4 : 3;
            e.transparencyPlane = alpha ? 3 : -1;
            e.sameSamples = toMaya || image.transparencyPlane < 0;
            break;
        }
        default: __builtin_trap();
    }
    return e;
}

// A pixel's colour as the image shows it: a bitmap's 1 is black; grey is the same in
// each component. Only for 8-bit images.
Rgb ShownColour(const EditorHost::Image& image, int row, int column)
{
    const uint32_t v = image.Sample(0, row, column);
    switch (image.mode) {
        case EP_MODE_BITMAP: return v ? Rgb{0, 0, 0} : Rgb{0xFF, 0xFF, 0xFF};
        case EP_MODE_INDEXED: return PaletteEntry(image, int(v));
        case EP_MODE_GRAY: return {uint8_t(v), uint8_t(v), uint8_t(v)};
        default: __builtin_trap();
    }
}

void CheckWrittenBack(const EditorHost::Image& first, const EditorHost::Image& again, bool maya)
{
    const Expected e = ExpectedBack(first, maya);
    if (again.rows != first.rows || again.columns != first.columns || again.mode != e.mode || again.depth != e.depth ||
        again.planes != e.planes || again.transparencyPlane != e.transparencyPlane)
        __builtin_trap();
    if (e.sameSamples) {
        // Planes lie one after another, so the planes kept are the first bytes of each.
        const size_t kept = first.SampleOffset(e.planes, 0, 0);
        if (first.samples.size() < kept || again.samples.size() != kept ||
            std::memcmp(first.samples.data(), again.samples.data(), kept) != 0)
            __builtin_trap();
    }
    if (e.sameColours)
        for (int r = 0; r < first.rows; ++r)
            for (int c = 0; c < first.columns; ++c)
                if (ShownColour(first, r, c) != ShownColour(again, r, c))
                    __builtin_trap();
}

// The scripted options that choose a Maya file, as records of native 32-bit words.
std::vector<uint8_t> MayaChoice()
{
    const uint32_t words[3] = {EP_CODE('P', 'l', 't', 'f'), EP_CODE('P', 'l', 't', 'f'), EP_CODE('M', 'a', 'y', 'a')};
    std::vector<uint8_t> bytes(sizeof words);
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int in = IffScratch();
    static const int out = IffScratch();
    IffRewind(in, data, size);
    EditorHost::Image image;
    {
        EditorHost::Session reader(ENTRYPOINT1, nullptr, kIffFuzzLimits);
        if (reader.Read(in, 0, image) != 0)
            return 0;
    }
    if (image.samples.size() != image.SampleOffset(image.planes, 0, 0))
        __builtin_trap();
    if (int64_t(image.rows) * image.columns > kMaxRewrittenPixels)
        return 0;
    // A Maya file is one whose outer chunk is FOR4; only a Maya file read was given a Maya
    // file to write, the options played silently as a script would.
    const bool maya = size >= 4 && std::memcmp(data, "FOR4", 4) == 0;
    IffRewind(out, nullptr, 0);
    EditorHost::Session writer(ENTRYPOINT1, nullptr, kIffFuzzLimits);
    if (maya) {
        writer.PlayDescriptor(MayaChoice(), 0);
        if (writer.Options(image) != 0)
            __builtin_trap();
    }
    if (writer.Write(out, image) != 0)
        __builtin_trap();
    if (platform::os::SeekFileTo(out, 0) != 0)
        __builtin_trap();
    EditorHost::Image again;
    EditorHost::Session rereader(ENTRYPOINT1, nullptr, kIffFuzzLimits);
    if (rereader.Read(out, 0, again) != 0)
        __builtin_trap();
    CheckWrittenBack(image, again, maya);
    return 0;
}
