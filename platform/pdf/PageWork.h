#pragma once
// What a page will make the renderer read, weighed before it draws. The renderer checks
// its time limit between operators only: a content stream of gigabytes of white space
// is a single token to it, and a font program or an image is read whole whatever the
// limit. Streams are inflated here, within caps, to learn their true size. A stream is
// counted as often as it is drawn: a form drawn ten times by a form drawn ten times
// counts a hundred times.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Object;
class Page;
class Stream;
class XRef;

namespace platform::pdf {

// What weighing learnt of the streams a document's pages share, so that a form or a font
// used by every page is inflated once per document: decoded sizes, and for content
// streams also the XObjects their "Do" operators draw, by name, with how often, and the
// character codes shown in each font, by the font's name, with how often.
struct StreamSizes {
    struct Shown {
        std::string font;
        std::vector<std::pair<uint8_t, uint64_t>> codes;
        bool inherited = false;  // shown before any font was set: in the font of what draws it
    };
    struct Content {
        uint64_t bytes = 0;
        std::vector<std::pair<std::string, uint64_t>> drawn;
        std::vector<Shown> shown;
    };
    std::unordered_map<uint64_t, uint64_t> bytes;
    std::unordered_map<uint64_t, Content> contents;
    uint64_t names = 0;  // names held in contents: bounded, past it nothing more is kept
};

enum class PageWorkResult { kFits, kTooMuch, kStopped };

struct PageWorkLimits {
    uint64_t contentBytes;  // page contents, forms and appearances, inflated, together, as drawn
    uint64_t fontBytes;     // one embedded font program, inflated
    uint64_t imagePixels;   // one image, as its dictionary declares it
    uint64_t pagePixels;    // every image of the page together, as drawn
    uint64_t formDraws;     // forms drawn, each time it is drawn
};

inline constexpr PageWorkLimits kPageWorkLimits{uint64_t(256) << 20, uint64_t(64) << 20, uint64_t(1) << 28,
                                                uint64_t(1) << 29, uint64_t(1) << 19};

// The most encoded bytes a JPEG, JPEG 2000, JBIG2 or fax image of width × height
// pixels is read for. Those decoders take from the filter below them until their own
// data ends, so a few kilobytes of deflated zeros could feed one gigabytes. Eight bytes
// a pixel (four 16-bit channels) and a megabyte of headers and tables is more than any
// real encoder writes; 256 MB at most.
inline uint64_t ImageSourceCap(double width, double height)
{
    constexpr double kMost = double(uint64_t(256) << 20);
    const double bytes = 8.0 * (width > 0 ? width : 0) * (height > 0 ? height : 0) + double(1 << 20);
    return uint64_t(bytes < kMost ? bytes : kMost);
}

// A JPEG, JPEG 2000, JBIG2 or fax decoder: one that reads until its own data ends.
bool IsSelfDelimiting(Stream* stream);
// Whether a filter in the chain from stream down inflates what it reads.
bool Expands(Stream* stream);

// Each annotation's normal appearance, as the renderer may draw it: the stream itself,
// or each of its states. next() is asked before each annotation and each state; false
// ends the walk.
void EachAppearance(Page* page, XRef* xref, const std::function<bool()>& next,
                    const std::function<void(const Object&)>& each);

// stop() is asked between streams and every megabyte of inflating; when it answers
// true the weighing ends with kStopped.
PageWorkResult WeighPage(Page* page, XRef* xref, StreamSizes& sizes, const PageWorkLimits& limits,
                         const std::function<bool()>& stop);

}  // namespace platform::pdf
