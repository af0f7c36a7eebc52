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

// A cap stays only where the cheapest page just past it takes pdftoppm more than a page's
// time (15 s of processor time) or memory (512 MB) on a desktop machine of today: such a
// page is answered at once rather than at its limit, and every page pdftoppm draws within
// them is drawn. Each figure below is what that page cost pdftoppm at 256 pixels.
struct PageWorkLimits {
    // Page contents, forms and appearances, inflated, together, as drawn: past 2 GB of
    // white space (the cheapest content to read), 22 s.
    uint64_t contentBytes;
    // One embedded font program, inflated: the renderer holds it whole, past 256 MB 522 MB.
    uint64_t fontBytes;
    // One image, as its dictionary declares it: past 2^33 pixels of a one-bit mask, over 20 s.
    uint64_t imagePixels;
    // Forms drawn, each time it is drawn: past 2^22 draws of empty forms, over 20 s.
    uint64_t formDraws;
    // The encoded data of one JPEG, JPEG 2000, JBIG2 or fax image, which those decoders read
    // until their own data ends, so that a few kilobytes of deflated zeros could feed one
    // gigabytes. JPEG 2000 and JBIG2 decoders hold all of it at once: past 512 MB, more than
    // 512 MB. JPEG and fax decoders read it as they go: past 4 GB of JPEG markers, 32 s.
    uint64_t heldImageData;
    uint64_t streamedImageData;
};

inline constexpr PageWorkLimits kPageWorkLimits{uint64_t(2) << 30, uint64_t(256) << 20, uint64_t(1) << 33,
                                                uint64_t(1) << 22, uint64_t(512) << 20, uint64_t(4) << 30};

// The most encoded bytes a JPEG, JPEG 2000 (`whole`), JBIG2 (`whole`) or fax image is read
// for, whatever its size.
inline uint64_t ImageSourceCap(double /*width*/, double /*height*/, bool whole = false)
{
    return whole ? kPageWorkLimits.heldImageData : kPageWorkLimits.streamedImageData;
}

// A JPEG, JPEG 2000, JBIG2 or fax decoder: one that reads until its own data ends.
bool IsSelfDelimiting(Stream* stream);
// A JPEG 2000 or JBIG2 decoder: one that holds all of its data at once.
bool HoldsWholeData(Stream* stream);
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
