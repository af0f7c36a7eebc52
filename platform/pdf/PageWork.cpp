#include "platform/pdf/PageWork.h"

// Object.h brings Array.h, Dict.h and Stream.h in the order they need.
#include <Object.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include <algorithm>
#include <unordered_set>

namespace platform::pdf {
namespace {

// Forms inside forms deeper than this are left to the renderer's own limits.
constexpr int kMaxWeighDepth = 24;
// Objects looked at for one page; a page that names more is no page to thumbnail.
constexpr uint64_t kMaxWeighObjects = 200000;
constexpr int kInflateChunk = 64 * 1024;
constexpr int kChunksBetweenStops = 16;
// Marks the size of an image's encoded data apart from its object's own stream size.
constexpr uint64_t kSourceKey = uint64_t(1) << 63;

uint64_t KeyOf(const Ref& ref)
{
    return (uint64_t(uint32_t(ref.num)) << 32) | uint32_t(ref.gen);
}

class Weigher {
public:
    Weigher(XRef* xref, StreamSizes& sizes, const PageWorkLimits& limits, const std::function<bool()>& stop)
        : xref_(xref), sizes_(sizes), limits_(limits), stop_(stop)
    {
    }

    PageWorkResult Run(Page* page)
    {
        Object pageDict = xref_->fetch(page->getRef());
        if (pageDict.isDict()) {
            const Object& named = pageDict.dictLookupNF("Contents");
            Object contents = named.fetch(xref_);
            if (contents.isArray()) {
                for (int i = 0; i < contents.arrayGetLength() && Content(contents.arrayGetNF(i)); ++i) {}
            } else if (contents.isStream()) {
                Content(named);
            }
        }
        if (result_ == PageWorkResult::kFits && page->getResourceDictObject())
            Resources(*page->getResourceDictObject(), 0);
        if (result_ == PageWorkResult::kFits)
            Annotations(page);
        return result_;
    }

private:
    bool Fail(PageWorkResult result)
    {
        result_ = result;
        return false;
    }

    // Every object looked at counts, and is a point to stop at.
    bool Step()
    {
        if (++objects_ > kMaxWeighObjects)
            return Fail(PageWorkResult::kTooMuch);
        if (stop_())
            return Fail(PageWorkResult::kStopped);
        return true;
    }

    // The inflated size of a stream, up to cap + 1; streams named by reference are
    // inflated once per document.
    bool Inflated(const Object& named, uint64_t cap, uint64_t* size)
    {
        *size = 0;
        if (!Step())
            return false;
        if (named.isRef()) {
            auto known = sizes_.find(KeyOf(named.getRef()));
            if (known != sizes_.end()) {
                *size = known->second;
                return true;
            }
        }
        Object object = named.fetch(xref_);
        if (!object.isStream())
            return true;
        if (!Measure(object.getStream(), cap, size))
            return false;
        if (named.isRef())
            sizes_[KeyOf(named.getRef())] = *size;
        return true;
    }

    bool Measure(Stream* stream, uint64_t cap, uint64_t* size)
    {
        unsigned char buffer[kInflateChunk];
        stream->reset();
        for (int chunks = 1;; ++chunks) {
            const int got = stream->doGetChars(kInflateChunk, buffer);
            if (got <= 0)
                break;
            *size += uint64_t(got);
            if (*size > cap)
                break;
            if (chunks % kChunksBetweenStops == 0 && stop_()) {
                stream->close();
                return Fail(PageWorkResult::kStopped);
            }
        }
        stream->close();
        return true;
    }

    bool Content(const Object& named)
    {
        uint64_t size = 0;
        if (!Inflated(named, limits_.contentBytes, &size))
            return false;
        content_ += size;
        if (content_ > limits_.contentBytes)
            return Fail(PageWorkResult::kTooMuch);
        return true;
    }

    // Loops through references are cut: a dictionary already weighed on this page is
    // not weighed again.
    bool FirstVisit(const Object& named) { return !named.isRef() || visited_.insert(KeyOf(named.getRef())).second; }

    void Resources(const Object& named, int depth)
    {
        if (depth > kMaxWeighDepth || !FirstVisit(named) || !Step())
            return;
        Object resources = named.fetch(xref_);
        if (!resources.isDict())
            return;
        EachValue(resources.dictLookup("XObject"), [&](const Object& x) { XObject(x, depth); });
        EachValue(resources.dictLookup("Pattern"), [&](const Object& p) { Form(p, depth); });
        EachValue(resources.dictLookup("Font"), [&](const Object& f) { Font(f, depth); });
        EachValue(resources.dictLookup("ExtGState"), [&](const Object& state) {
            Object gs = state.fetch(xref_);
            if (!gs.isDict())
                return;
            Object mask = gs.dictLookup("SMask");
            if (mask.isDict())
                Form(mask.dictLookupNF("G").copy(), depth);
        });
    }

    template <typename Visit>
    void EachValue(const Object& dict, Visit visit)
    {
        if (!dict.isDict())
            return;
        for (int i = 0; i < dict.dictGetLength() && result_ == PageWorkResult::kFits; ++i)
            visit(dict.dictGetValNF(i));
    }

    void XObject(const Object& named, int depth)
    {
        Object object = named.fetch(xref_);
        if (!object.isStream())
            return;
        Object subtype = object.streamGetDict()->lookup("Subtype");
        if (subtype.isName("Image")) {
            Image(named, object);
            return;
        }
        Form(named, depth);
    }

    // A form, a tiling pattern, a soft mask's group or an appearance: a content stream
    // with resources of its own.
    void Form(const Object& named, int depth)
    {
        if (depth >= kMaxWeighDepth || !FirstVisit(named))
            return;
        Object object = named.fetch(xref_);
        if (!object.isStream() || !Content(named))
            return;
        Object resources = object.streamGetDict()->lookupNF("Resources").copy();
        Resources(resources, depth + 1);
    }

    void Image(const Object& named, const Object& image)
    {
        if (!FirstVisit(named) || !Step())
            return;
        Dict* dict = image.streamGetDict();
        double width = 0, height = 0;
        if (!Declared(dict, &width, &height) || !Pixels(width, height))
            return;
        // A mask is an image of its own size, decoded with the image it masks.
        for (const char* key : {"SMask", "Mask"}) {
            Object mask = dict->lookup(key);
            double maskWidth = 0, maskHeight = 0;
            if (mask.isStream() && Declared(mask.streamGetDict(), &maskWidth, &maskHeight) &&
                !Pixels(maskWidth, maskHeight))
                return;
        }
        Source(named, image.getStream(), ImageSourceCap(width, height));
    }

    static bool Declared(Dict* dict, double* width, double* height)
    {
        Object w = dict->lookup("Width"), h = dict->lookup("Height");
        if (!w.isNum() || !h.isNum())
            return false;
        *width = std::max(0.0, w.getNum());
        *height = std::max(0.0, h.getNum());
        return true;
    }

    bool Pixels(double width, double height)
    {
        const double pixels = width * height;
        if (pixels > double(limits_.imagePixels))
            return Fail(PageWorkResult::kTooMuch);
        pixels_ += uint64_t(pixels);
        if (pixels_ > limits_.pagePixels)
            return Fail(PageWorkResult::kTooMuch);
        return true;
    }

    // The renderer reads an image's rows only as far as its declared size, except through
    // a decoder that ends where its own data ends; what such a decoder would read from
    // an inflating filter below it is measured against the cap.
    void Source(const Object& named, Stream* stream, uint64_t cap)
    {
        if (!IsSelfDelimiting(stream))
            return;
        Stream* source = stream->getNextStream();
        if (!Expands(source)) {
            // Read from the file as it stands: its length in the file is its size.
            Object length = stream->getDict()->lookup("Length");
            if (length.isNum() && length.getNum() > double(cap))
                Fail(PageWorkResult::kTooMuch);
            return;
        }
        uint64_t size = 0;
        const uint64_t key = named.isRef() ? KeyOf(named.getRef()) | kSourceKey : 0;
        auto known = named.isRef() ? sizes_.find(key) : sizes_.end();
        if (known != sizes_.end()) {
            size = known->second;
        } else {
            if (!Measure(source, cap, &size))
                return;
            if (named.isRef())
                sizes_[key] = size;
        }
        if (size > cap)
            Fail(PageWorkResult::kTooMuch);
    }

    void Font(const Object& named, int depth)
    {
        if (!FirstVisit(named) || !Step())
            return;
        Object font = named.fetch(xref_);
        if (!font.isDict())
            return;
        Program(font.dictLookup("FontDescriptor"));
        Object descendants = font.dictLookup("DescendantFonts");
        if (descendants.isArray() && descendants.arrayGetLength() > 0) {
            Object descendant = descendants.arrayGet(0);
            if (descendant.isDict())
                Program(descendant.dictLookup("FontDescriptor"));
        }
        // A type 3 font draws its glyphs with content streams of its own.
        EachValue(font.dictLookup("CharProcs"), [&](const Object& glyph) { Content(glyph); });
        if (result_ == PageWorkResult::kFits)
            Resources(font.dictLookupNF("Resources").copy(), depth + 1);
    }

    void Program(const Object& descriptor)
    {
        if (!descriptor.isDict())
            return;
        for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
            uint64_t size = 0;
            if (!Inflated(descriptor.dictLookupNF(key), limits_.fontBytes, &size))
                return;
            if (size > limits_.fontBytes) {
                Fail(PageWorkResult::kTooMuch);
                return;
            }
        }
    }

    void Annotations(Page* page)
    {
        Object annotations = page->getAnnotsObject(xref_);
        if (!annotations.isArray())
            return;
        for (int i = 0; i < annotations.arrayGetLength() && result_ == PageWorkResult::kFits; ++i) {
            if (!Step())
                return;
            Object annotation = annotations.arrayGet(i);
            if (!annotation.isDict())
                continue;
            Object appearance = annotation.dictLookup("AP");
            if (!appearance.isDict())
                continue;
            const Object& normal = appearance.dictLookupNF("N");
            Object states = normal.fetch(xref_);
            if (states.isStream())
                Form(normal, 0);
            else
                EachValue(states, [&](const Object& state) { Form(state, 0); });
        }
    }

    XRef* xref_;
    StreamSizes& sizes_;
    const PageWorkLimits& limits_;
    const std::function<bool()>& stop_;
    std::unordered_set<uint64_t> visited_;
    uint64_t objects_ = 0;
    uint64_t content_ = 0;
    uint64_t pixels_ = 0;
    PageWorkResult result_ = PageWorkResult::kFits;
};

}  // namespace

bool IsSelfDelimiting(Stream* stream)
{
    const StreamKind kind = stream->getKind();
    return kind == strDCT || kind == strJPX || kind == strJBIG2 || kind == strCCITTFax;
}

bool Expands(Stream* stream)
{
    for (Stream* s = stream; s; s = s->getNextStream()) {
        if (s->getKind() == strFlate || s->getKind() == strLZW || s->getKind() == strRunLength)
            return true;
    }
    return false;
}

PageWorkResult WeighPage(Page* page, XRef* xref, StreamSizes& sizes, const PageWorkLimits& limits,
                         const std::function<bool()>& stop)
{
    Weigher weigher(xref, sizes, limits, stop);
    return weigher.Run(page);
}

}  // namespace platform::pdf
