// Draws every page of the PDF files named, as the page worker does (DrawBGRA) and as
// Draw does (RGB), at the thumbnail's size (the long side 256 pixels), 256 pixels wide,
// and at the page's natural size, and prints a hash of each drawing's pixels: two builds
// that print the same lines draw the same bytes. With --repeat N it only draws the
// 256-pixel-wide drawings N times over, for a profile of the drawing alone.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"

namespace {

using platform::pdf::Document;
using platform::pdf::FixedRect;
using platform::pdf::PageRef;
using platform::pdf::PdfError;

// Opens each named file, works out pixel sizes for each page from its box, draws into a reused
// buffer and hashes what the buffer holds. SizesOf gives the sizes, Destination turns one into the
// rectangle the engine takes, and Fnv folds the bytes into 64 bits, in order. The engine's thread
// is started before the first document opens and ended after the last is destroyed. Engine errors
// are printed in place of results and do not stop the run or change its exit code.
uint64_t Fnv(const uint8_t* data, size_t size)
{
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

struct Size {
    const char* name;
    int64_t width, height;
};

// The box is 16.16 fixed point. A 612 x 792 page gives thumb 198 x 256, wide256 256 x 331 and
// natural 612 x 792. The order matters: main takes entry 1 for its repeated drawing.
std::vector<Size> SizesOf(const PageRef& page)
{
    const FixedRect box = page.Box();
    const double width = std::fabs(double(box.right - box.left)) / 65536.0;
    const double height = std::fabs(double(box.top - box.bottom)) / 65536.0;
    // A zero here means the page is turned by a quarter, so its sides swap: 612 x 792 is then
    // drawn as 792 x 612.
    const bool turned = page.Matrix().a == 0;
    const double w = turned ? height : width, h = turned ? width : height;
    const double fit = 256.0 / std::max(w, h);
    // Never below 1, so a very thin page still has a drawable size: 10000 x 10 scales to 256 x
    // 0.256, which becomes 256 x 1.
    auto at = [](double v) { return std::max<int64_t>(1, int64_t(std::lround(v))); };
    return {{"thumb", at(w * fit), at(h * fit)}, {"wide256", 256, at(h * 256.0 / w)}, {"natural", at(w), at(h)}};
}

FixedRect Destination(const Size& size)
{
    // The shift makes 16.16 values: a width of 198 becomes 12976128.
    return {0, platform::pdf::Fixed(size.height << 16), platform::pdf::Fixed(size.width << 16), 0};
}

}  // namespace

int main(int argc, char** argv)
{
    if (!platform::pdf::StartThread())
        return 2;
    platform::pdf::SetDrawTimeLimit(60);
    int repeat = 0;
    int first = 1;
    // A count of 0, or one that is not a number, leaves repeat at 0 and the ordinary hashing runs.
    if (argc > 2 && std::strcmp(argv[1], "--repeat") == 0) {
        repeat = std::atoi(argv[2]);
        first = 3;
    }
    std::vector<uint8_t> pixels;
    for (int a = first; a < argc; ++a) {
        try {
            Document document(argv[a]);
            const int count = document.PageCount();
            if (repeat > 0) {
                for (int round = 0; round < repeat; ++round) {
                    for (int i = 0; i < count; ++i) {
                        PageRef page(document, i);
                        const Size size = SizesOf(page)[1];
                        // The old contents are not cleared, as nothing reads the pixels in this
                        // mode.
                        pixels.resize(size_t(size.width * size.height * 4));
                        page.DrawBGRA(Destination(size), pixels.data(), size_t(size.width) * 4);
                    }
                }
                continue;
            }
            for (int i = 0; i < count; ++i) {
                PageRef page(document, i);
                for (const Size& size : SizesOf(page)) {
                    std::string line = std::string(argv[a]) + " " + std::to_string(i) + " " + size.name + " " +
                                       std::to_string(size.width) + "x" + std::to_string(size.height);
                    try {
                        // Filled with a fixed byte first, so that any byte the drawing leaves
                        // alone hashes the same in every run.
                        pixels.assign(size_t(size.width * size.height * 4), 0x5A);
                        page.DrawBGRA(Destination(size), pixels.data(), size_t(size.width) * 4);
                        char hex[40];
                        std::snprintf(hex, sizeof hex, " bgra %016llx",
                                      (unsigned long long)Fnv(pixels.data(), pixels.size()));
                        line += hex;
                        const size_t bytes = page.DrawSize(Destination(size));
                        pixels.assign(bytes, 0x5A);
                        page.Draw(Destination(size), pixels.data(), bytes);
                        std::snprintf(hex, sizeof hex, " rgb %016llx",
                                      (unsigned long long)Fnv(pixels.data(), pixels.size()));
                        line += hex;
                    } catch (const PdfError& error) {
                        // Hashes already added stay on the line, so a page can show its bgra hash
                        // followed by an error from the second drawing.
                        line += " error " + std::to_string(error.Code());
                    }
                    std::printf("%s\n", line.c_str());
                }
            }
        } catch (const PdfError& error) {
            // Reached when the document or a page cannot be opened, or when a repeated drawing
            // fails; the file's remaining pages are skipped and the next file follows.
            std::printf("%s error %d\n", argv[a], error.Code());
        }
    }
    platform::pdf::EndThread();
    return 0;
}
