/*
 * Walks what a page can draw with, drawing nothing, and reports whether it stays within fixed
 * caps, whether the walk was stopped, and the largest memory a single sampled function or mesh
 * needs. The walk starts at the page's resources, goes on to its annotations' appearances, and
 * descends through forms, patterns, colour spaces and graphics states to the functions and meshes
 * that are measured. The methods share one result: once it says refused or stopped, the loops and
 * visits still pending end early. HeldMemory stands apart: it takes bytes from a DrawMemory and
 * gives them back when destroyed.
 */
#include "platform/pdf/PageResources.h"

#include <Object.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "platform/pdf/PageWork.h"
#include "platform/pdf/PdfEngine.h"

namespace platform::pdf {
namespace {

// Objects nested deeper than this are passed over and the page still fits; going past kMaxObjects
// refuses it.
constexpr int kMaxDepth = 64;
constexpr uint64_t kMaxObjects = 1 << 17;
constexpr int kResourceReadChunk = 64 << 10;
// What the renderer keeps of one mesh vertex (two coordinates and a colour of 32
// components) and of one patch (sixteen points and four colours of doubles), twice over
// while its array grows.
constexpr uint64_t kVertexBytes = 2 * (16 + 32 * 4 + 12);
// This comes to 2560 bytes a patch, against 312 for a vertex.
constexpr uint64_t kPatchBytes = 2 * (16 * 16 + 4 * 32 * 8);

// The object number fills the high half and the generation the low one; the casts through uint32_t
// keep a negative value from spilling its sign into the other half.
uint64_t ResourceKey(const Ref& ref)
{
    return (uint64_t(uint32_t(ref.num)) << 32) | uint32_t(ref.gen);
}

// A value of another type, a real number included, gives the fallback.
int IntOf(const Object& dict, const char* key, int otherwise)
{
    Object value = dict.dictLookup(key);
    return value.isInt() ? value.getInt() : otherwise;
}

// Counts a PostScript function's objects as the renderer parses them (numbers, names and
// braces), from text given in pieces.
class ProgramObjects {
public:
    // inWord_ outlives the call, so a word split between two pieces counts once. "{ 2 mul }"
    // counts four: two braces, a number and a name.
    void Count(const unsigned char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = text[i];
            if (c == '{' || c == '}') {
                ++total_;
                inWord_ = false;
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0) {
                inWord_ = false;
            } else if (!inWord_) {
                ++total_;
                inWord_ = true;
            }
        }
    }
    uint64_t Total() const { return total_; }

private:
    uint64_t total_ = 0;
    bool inWord_ = false;
};

class Walker {
public:
    Walker(XRef* xref, const std::function<bool()>& stop) : xref_(xref), stop_(stop) {}

    DrawResources Run(Page* page)
    {
        if (Object* resources = page->getResourceDictObject())
            Resources(*resources, 0);
        // The annotations' appearances are drawn after the contents, as forms.
        EachAppearance(
            page, xref_, [this] { return Going(); }, [this](const Object& form) { Form(form, 0); });
        return result_;
    }

private:
    bool Going() const { return result_.fits && !result_.stopped; }

    // Every object looked at is a point to stop at; one already seen is not looked at again.
    bool Visit(const Object& named, int depth)
    {
        // Tested before the object is marked as seen, so one passed over for its depth can still
        // be looked at when a shorter path reaches it.
        if (!Going() || depth > kMaxDepth)
            return false;
        // Direct objects and repeated references count too, which bounds the walk even where
        // visited_ cannot help.
        if (++objects_ > kMaxObjects) {
            result_.fits = false;
            return false;
        }
        if (stop_()) {
            result_.stopped = true;
            return false;
        }
        // A direct object has no number to remember it by and is looked at each time; a reference
        // passes once, which also cuts loops.
        return !named.isRef() || visited_.insert(ResourceKey(named.getRef())).second;
    }

    // A dictionary, or a stream's.
    Object DictOf(const Object& object) const
    {
        // Anything that is neither a stream nor a dictionary comes back as it is, so callers test
        // isDict() afterwards.
        return object.isStream() ? Object(object.streamGetDict()->copy(xref_)) : object.copy();
    }

    // Values are handed over unfetched: Visit() needs the reference itself to recognise an object
    // it has seen.
    template <typename Each>
    void EachValue(const Object& dict, Each each)
    {
        if (!dict.isDict())
            return;
        for (int i = 0; i < dict.dictGetLength() && Going(); ++i)
            each(dict.dictGetValNF(i));
    }

    void Resources(const Object& named, int depth)
    {
        if (!Visit(named, depth))
            return;
        Object resources = named.fetch(xref_);
        if (!resources.isDict())
            return;
        EachValue(resources.dictLookup("XObject"), [&](const Object& x) { Form(x, depth + 1); });
        EachValue(resources.dictLookup("Pattern"), [&](const Object& p) { Pattern(p, depth + 1); });
        EachValue(resources.dictLookup("Shading"), [&](const Object& s) { Shading(s, depth + 1); });
        EachValue(resources.dictLookup("ColorSpace"), [&](const Object& c) { ColorSpace(c, depth + 1); });
        EachValue(resources.dictLookup("ExtGState"), [&](const Object& g) { GraphicsState(g, depth + 1); });
        EachValue(resources.dictLookup("Font"), [&](const Object& f) {
            if (!Visit(f, depth + 1))
                return;
            Object font = f.fetch(xref_);
            // Type 3 glyphs are content streams and draw with the font's resources; other fonts
            // lead to nothing measured here.
            if (font.isDict() && font.dictLookup("Subtype").isName("Type3"))
                Resources(font.dictLookupNF("Resources").copy(), depth + 2);
        });
    }

    // A form XObject or a soft mask's group: its resources.
    void Form(const Object& named, int depth)
    {
        if (!Visit(named, depth))
            return;
        Object form = named.fetch(xref_);
        // A form without resources passes a null object on, and Resources() ends there.
        if (form.isStream() && !form.streamGetDict()->lookup("Subtype").isName("Image"))
            Resources(form.streamGetDict()->lookupNF("Resources").copy(), depth + 1);
    }

    void Pattern(const Object& named, int depth)
    {
        if (!Visit(named, depth))
            return;
        Object pattern = named.fetch(xref_);
        // A tiling pattern is a stream with resources of its own, a shading pattern a plain
        // dictionary that names its shading.
        if (pattern.isStream())
            Resources(pattern.streamGetDict()->lookupNF("Resources").copy(), depth + 1);
        else if (pattern.isDict())
            Shading(pattern.dictLookupNF("Shading").copy(), depth + 1);
    }

    void GraphicsState(const Object& named, int depth)
    {
        if (!Visit(named, depth))
            return;
        Object state = named.fetch(xref_);
        if (!state.isDict())
            return;
        // A transfer function may also be a name such as Identity; Function() finds no dictionary
        // in it and returns.
        Functions(state.dictLookupNF("TR").copy(), depth + 1);
        Functions(state.dictLookupNF("TR2").copy(), depth + 1);
        Object mask = state.dictLookup("SMask");
        if (mask.isDict()) {
            Functions(mask.dictLookupNF("TR").copy(), depth + 1);
            Form(mask.dictLookupNF("G").copy(), depth + 1);
        }
    }

    void ColorSpace(const Object& named, int depth)
    {
        if (!Visit(named, depth))
            return;
        Object space = named.fetch(xref_);
        if (!space.isArray() || space.arrayGetLength() < 2)
            return;
        Object family = space.arrayGet(0);
        // Element 2 is the alternate space and element 3 the function that converts tints to it.
        if ((family.isName("Separation") || family.isName("DeviceN")) && space.arrayGetLength() >= 4) {
            ColorSpace(space.arrayGetNF(2).copy(), depth + 1);
            Functions(space.arrayGetNF(3).copy(), depth + 1);
        } else if (family.isName("Indexed") || family.isName("Pattern")) {
            ColorSpace(space.arrayGetNF(1).copy(), depth + 1);
        }
    }

    void Shading(const Object& named, int depth)
    {
        if (!Visit(named, depth))
            return;
        Object shading = named.fetch(xref_);
        Object dict = DictOf(shading);
        if (!dict.isDict())
            return;
        ColorSpace(dict.dictLookupNF("ColorSpace").copy(), depth + 1);
        Functions(dict.dictLookupNF("Function").copy(), depth + 1);
        const int type = IntOf(dict, "ShadingType", 0);
        // Types 4 to 7 keep their vertices or patches in stream data; for the others the colour
        // space and function are all there is to weigh.
        if (type >= 4 && type <= 7 && shading.isStream())
            Mesh(shading.getStream(), dict, type);
    }

    // A function or an array of functions.
    void Functions(const Object& named, int depth)
    {
        Object value = named.fetch(xref_);
        if (!value.isArray()) {
            // Passes the unfetched object rather than value, so that Visit() sees the reference.
            Function(named, depth);
            return;
        }
        for (int i = 0; i < value.arrayGetLength() && Going(); ++i)
            Function(value.arrayGetNF(i).copy(), depth + 1);
    }

    void Function(const Object& named, int depth)
    {
        if (!Visit(named, depth))
            return;
        Object function = named.fetch(xref_);
        Object dict = DictOf(function);
        if (!dict.isDict())
            return;
        // The fallback is -1 because 0 would take a dictionary without a type for a sampled
        // function.
        switch (IntOf(dict, "FunctionType", -1)) {
            case 0: Sampled(dict); break;
            case 3: Functions(dict.dictLookupNF("Functions").copy(), depth + 1); break;
            case 4:
                if (function.isStream())
                    Program(function.getStream());
                break;
            default: break;
        }
    }

    void Refuse() { result_.fits = false; }

    // Keeps the largest need, not the sum: 300 bytes and then 200 leave 300.
    void Holds(uint64_t bytes) { result_.largestBytes = std::max(result_.largestBytes, bytes); }

    // Sample values: each size times the outputs, as the renderer makes room for them.
    void Sampled(const Object& dict)
    {
        Object sizes = dict.dictLookup("Size");
        Object range = dict.dictLookup("Range");
        if (!sizes.isArray() || !range.isArray())
            return;
        // Range holds two numbers for each output. A Size of 16, 16, 16 with six Range numbers
        // gives 3 * 4096 = 12288 samples, or 98304 bytes. The product is a double so that huge
        // sizes cannot wrap round; it becomes an integer only after the cap is checked.
        double samples = std::max(1, range.arrayGetLength() / 2);
        for (int i = 0; i < sizes.arrayGetLength(); ++i) {
            Object size = sizes.arrayGet(i);
            if (size.isNum())
                samples *= std::max(1.0, size.getNum());
        }
        if (samples > double(kMaxFunctionSamples))
            return Refuse();
        Holds(uint64_t(samples) * sizeof(double));
    }

    void Program(Stream* stream)
    {
        unsigned char buffer[kResourceReadChunk];
        ProgramObjects objects;
        stream->reset();
        // The total is tested before each read, so a program over the cap is read no further than
        // the chunk that passed it.
        for (int got;
             objects.Total() <= kMaxFunctionOperators && (got = stream->doGetChars(kResourceReadChunk, buffer)) > 0;) {
            objects.Count(buffer, size_t(got));
            if (stop_()) {
                result_.stopped = true;
                break;
            }
        }
        stream->close();
        if (objects.Total() > kMaxFunctionOperators)
            Refuse();
    }

    // A mesh's vertices or patches, from the bits its data holds and the fewest bits one
    // can take; the data is read no further than the cap's worth.
    void Mesh(Stream* stream, const Object& dict, int type)
    {
        // The clamps keep the item size above zero, which the division below relies on, whatever
        // the dictionary declares.
        const int coordinate = std::clamp(IntOf(dict, "BitsPerCoordinate", 1), 1, 32);
        const int component = std::clamp(IntOf(dict, "BitsPerComponent", 1), 1, 16);
        const int flag = type == 5 ? 0 : std::clamp(IntOf(dict, "BitsPerFlag", 2), 2, 8);
        Object decode = dict.dictLookup("Decode");
        // Decode gives two pairs to the coordinates and one to each component: ten numbers make 10
        // / 2 - 2 = 3 components. With a function, a single parameter stands in for the colour.
        const int components = dict.dictLookup("Function").isNull()
                                   ? std::max(1, decode.isArray() ? decode.arrayGetLength() / 2 - 2 : 1)
                                   : 1;
        // A patch that shares an edge with the one before holds 8 (types 6) or 12 points
        // (type 7) and two colours.
        const bool patches = type >= 6;
        // With 8-bit flags, 16-bit coordinates and three 8-bit components, a type 6 patch takes at
        // least 8 + 256 + 48 = 312 bits and a type 4 vertex 8 + 32 + 24 = 64.
        const uint64_t bits = patches
                                  ? uint64_t(flag + 2 * coordinate * (type == 6 ? 8 : 12) + 2 * component * components)
                                  : uint64_t(flag + 2 * coordinate + component * components);
        const uint64_t most = patches ? kMaxMeshPatches : kMaxMeshVertices;
        const uint64_t cap = most * bits / 8 + 1;
        unsigned char buffer[kResourceReadChunk];
        uint64_t bytes = 0;
        stream->reset();
        for (int got; bytes <= cap && (got = stream->doGetChars(kResourceReadChunk, buffer)) > 0;) {
            bytes += uint64_t(got);
            if (stop_()) {
                result_.stopped = true;
                break;
            }
        }
        stream->close();
        // Rounds down, so trailing bits too few for a whole item are not counted.
        const uint64_t items = bytes * 8 / bits;
        if (items > most)
            return Refuse();
        Holds(items * (patches ? kPatchBytes : kVertexBytes));
    }

    XRef* xref_;
    // Held by reference: the caller's function must outlive the walker.
    const std::function<bool()>& stop_;
    DrawResources result_;
    uint64_t objects_ = 0;
    // One set serves all kinds of object, so whatever was seen as one kind is not looked at again
    // as another.
    std::unordered_set<uint64_t> visited_;
};

}  // namespace

DrawResources WeighDrawResources(Page* page, XRef* xref, const std::function<bool()>& stop)
{
    // A new walker for each call: counts and seen objects do not carry over between pages.
    return Walker(xref, stop).Run(page);
}

// True does not mean that bytes are held: it is also the answer without a memory, below the
// counting threshold, and when this object already holds some. A second call after a successful
// take asks for nothing more.
bool HeldMemory::Take(DrawMemory* memory, uint64_t bytes)
{
    if (!memory || memory_ || bytes < kCountedFromBytes)
        return true;
    if (!memory->Take(bytes))
        return false;
    // Set only after the memory agreed, so that the destructor gives back nothing that was
    // refused.
    memory_ = memory;
    return true;
}

HeldMemory::~HeldMemory()
{
    if (memory_)
        memory_->Give();
}

}  // namespace platform::pdf
