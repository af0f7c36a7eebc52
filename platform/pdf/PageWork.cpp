#include "platform/pdf/PageWork.h"

// Object.h brings Array.h, Dict.h and Stream.h in the order they need.
#include <Object.h>
#include <Page.h>
#include <Stream.h>
#include <XRef.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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
// Forms drawn inside forms deeper than this: a page no writer makes, refused.
constexpr size_t kMaxFormNesting = 100;
// Different names one content stream draws, and the longest name looked up.
constexpr size_t kMaxDrawnNames = 65536;
constexpr size_t kMaxNameBytes = 4096;
// Drawn names a document keeps between its pages.
constexpr uint64_t kMaxKeptNames = uint64_t(1) << 20;
// Counts saturate here, far past every cap and far from overflowing.
constexpr uint64_t kMany = uint64_t(1) << 62;

uint64_t KeyOf(const Ref& ref)
{
    return (uint64_t(uint32_t(ref.num)) << 32) | uint32_t(ref.gen);
}

uint64_t Sum(uint64_t a, uint64_t b)
{
    return std::min(kMany, a + b);
}

uint64_t Times(uint64_t a, uint64_t b)
{
    if (a == 0 || b == 0)
        return 0;
    return a > kMany / b ? kMany : std::min(kMany, a * b);
}

bool IsSpace(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}

bool IsDelimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The names that a content stream's "Do" operators draw, and how often, from the
// stream's bytes fed in pieces. A tokeniser of its own rather than the renderer's parser,
// so that weighing costs far less than drawing; it passes over strings, comments and
// inline image data as the renderer does, and like the renderer takes the operand just
// before the operator.
class DrawScanner {
public:
    void Feed(const unsigned char* bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            Byte(bytes[i]);
    }

    // The end of the stream ends the token it is in.
    void Finish() { Byte(' '); }

    // More different names than are kept, or a name too long to look up, drawn.
    bool Overflowed() const { return overflowed_; }

    std::vector<std::pair<std::string, uint64_t>> Take()
    {
        return std::vector<std::pair<std::string, uint64_t>>(counts_.begin(), counts_.end());
    }

private:
    enum class State {
        kSpace,
        kName,
        kNameHash,
        kNameHashDigit,
        kWord,
        kComment,
        kString,
        kStringEscape,
        kAngle,
        kHex,
        kInlineData
    };
    enum class Operand { kNone, kName, kOther };

    void Byte(unsigned char c)
    {
        switch (state_) {
            case State::kSpace: Start(c); return;
            case State::kName:
                if (c == '#') {
                    state_ = State::kNameHash;
                } else if (IsSpace(c) || IsDelimiter(c)) {
                    operand_ = Operand::kName;
                    state_ = State::kSpace;
                    Start(c);
                } else {
                    NameByte(c);
                }
                return;
            case State::kNameHash:
                if (HexValue(c) >= 0) {
                    hash_ = HexValue(c);
                    state_ = State::kNameHashDigit;
                    return;
                }
                // A '#' without digits stays as it is.
                NameByte('#');
                state_ = State::kName;
                Byte(c);
                return;
            case State::kNameHashDigit:
                // As the renderer reads it: a second character that is no digit is dropped.
                state_ = State::kName;
                NameByte(static_cast<unsigned char>(hash_ * 16 + std::max(0, HexValue(c))));
                return;
            case State::kWord:
                if (IsSpace(c) || IsDelimiter(c)) {
                    EndWord();
                    if (state_ == State::kInlineData) {
                        Inline(c);
                        return;
                    }
                    Start(c);
                } else if (word_.size() < 8) {
                    word_ += char(c);
                } else {
                    wordLong_ = true;
                }
                return;
            case State::kComment:
                if (c == '\n' || c == '\r')
                    state_ = State::kSpace;
                return;
            case State::kString:
                if (c == '\\') {
                    state_ = State::kStringEscape;
                } else if (c == '(') {
                    ++depth_;
                } else if (c == ')' && --depth_ == 0) {
                    operand_ = Operand::kOther;
                    state_ = State::kSpace;
                }
                return;
            case State::kStringEscape: state_ = State::kString; return;
            case State::kAngle:
                if (c == '<') {  // a dictionary
                    operand_ = Operand::kOther;
                    state_ = State::kSpace;
                    return;
                }
                state_ = State::kHex;
                Byte(c);
                return;
            case State::kHex:
                if (c == '>') {
                    operand_ = Operand::kOther;
                    state_ = State::kSpace;
                }
                return;
            case State::kInlineData: Inline(c); return;
        }
    }

    void Start(unsigned char c)
    {
        if (IsSpace(c))
            return;
        switch (c) {
            case '/':
                name_.clear();
                nameLong_ = false;
                state_ = State::kName;
                return;
            case '%': state_ = State::kComment; return;
            case '(':
                depth_ = 1;
                state_ = State::kString;
                return;
            case '<': state_ = State::kAngle; return;
            case '>':
            case '[':
            case ']': operand_ = Operand::kOther; return;
            case ')': return;
            case '{':
            case '}': operand_ = Operand::kNone; return;
            default:
                word_.assign(1, char(c));
                wordLong_ = false;
                state_ = State::kWord;
                return;
        }
    }

    void NameByte(unsigned char c)
    {
        if (name_.size() < kMaxNameBytes)
            name_ += char(c);
        else
            nameLong_ = true;
    }

    void EndWord()
    {
        state_ = State::kSpace;
        const char first = word_[0];
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' || word_ == "true" ||
            word_ == "false" || word_ == "null") {
            operand_ = Operand::kOther;
            return;
        }
        if (!wordLong_ && word_ == "Do" && operand_ == Operand::kName) {
            if (nameLong_) {
                overflowed_ = true;
            } else {
                auto found = counts_.find(name_);
                if (found != counts_.end())
                    found->second = std::min(kMany, found->second + 1);
                else if (counts_.size() < kMaxDrawnNames)
                    counts_.emplace(name_, 1);
                else
                    overflowed_ = true;
            }
        }
        operand_ = Operand::kNone;
        if (!wordLong_ && word_ == "ID") {
            state_ = State::kInlineData;
            inline_ = 0;
        }
    }

    // Inline image data ends at "EI" between white space (or the end).
    void Inline(unsigned char c)
    {
        switch (inline_) {
            case 0: inline_ = IsSpace(c) ? 1 : 0; return;
            case 1: inline_ = c == 'E' ? 2 : (IsSpace(c) ? 1 : 0); return;
            case 2: inline_ = c == 'I' ? 3 : (IsSpace(c) ? 1 : 0); return;
            default:
                if (IsSpace(c) || IsDelimiter(c)) {
                    state_ = State::kSpace;
                    Start(c);
                } else {
                    inline_ = 0;
                }
                return;
        }
    }

    State state_ = State::kSpace;
    Operand operand_ = Operand::kNone;
    std::string name_;
    bool nameLong_ = false;
    std::string word_;
    bool wordLong_ = false;
    int hash_ = 0;
    int depth_ = 0;
    int inline_ = 0;
    bool overflowed_ = false;
    std::unordered_map<std::string, uint64_t> counts_;
};

class Weigher {
public:
    Weigher(XRef* xref, StreamSizes& sizes, const PageWorkLimits& limits, const std::function<bool()>& stop)
        : xref_(xref), sizes_(sizes), limits_(limits), stop_(stop)
    {
    }

    PageWorkResult Run(Page* page)
    {
        Object pageDict = xref_->fetch(page->getRef());
        std::vector<Object> contents;
        if (pageDict.isDict()) {
            const Object& named = pageDict.dictLookupNF("Contents");
            Object fetched = named.fetch(xref_);
            if (fetched.isArray()) {
                for (int i = 0; i < fetched.arrayGetLength(); ++i)
                    contents.push_back(fetched.arrayGetNF(i).copy());
            } else if (fetched.isStream()) {
                contents.push_back(named.copy());
            }
        }
        for (size_t i = 0; i < contents.size() && Content(contents[i]); ++i) {}
        if (result_ == PageWorkResult::kFits && page->getResourceDictObject())
            Resources(*page->getResourceDictObject(), 0);
        if (result_ == PageWorkResult::kFits)
            Annotations(page);
        if (result_ == PageWorkResult::kFits)
            AsDrawn(page, contents);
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
            auto known = sizes_.bytes.find(KeyOf(named.getRef()));
            if (known != sizes_.bytes.end()) {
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
            sizes_.bytes[KeyOf(named.getRef())] = *size;
        return true;
    }

    bool Measure(Stream* stream, uint64_t cap, uint64_t* size, DrawScanner* scanner = nullptr)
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
            if (scanner)
                scanner->Feed(buffer, size_t(got));
            if (chunks % kChunksBetweenStops == 0 && stop_()) {
                stream->close();
                return Fail(PageWorkResult::kStopped);
            }
        }
        stream->close();
        return true;
    }

    // A content stream's inflated size and what its "Do" operators draw: the document's
    // when it knows the stream, else `local` filled. Null when the weighing ends.
    const StreamSizes::Content* Facts(const Object& named, StreamSizes::Content* local)
    {
        if (!Step())
            return nullptr;
        if (named.isRef()) {
            auto known = sizes_.contents.find(KeyOf(named.getRef()));
            if (known != sizes_.contents.end())
                return &known->second;
        }
        Object object = named.fetch(xref_);
        if (!object.isStream())
            return local;
        DrawScanner scanner;
        if (!Measure(object.getStream(), limits_.contentBytes, &local->bytes, &scanner))
            return nullptr;
        scanner.Finish();
        if (scanner.Overflowed()) {
            Fail(PageWorkResult::kTooMuch);
            return nullptr;
        }
        local->drawn = scanner.Take();
        if (!named.isRef() || sizes_.names + local->drawn.size() > kMaxKeptNames)
            return local;
        sizes_.names += local->drawn.size();
        return &(sizes_.contents[KeyOf(named.getRef())] = std::move(*local));
    }

    bool Content(const Object& named)
    {
        StreamSizes::Content local;
        const StreamSizes::Content* facts = Facts(named, &local);
        if (!facts)
            return false;
        content_ += facts->bytes;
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
        EachValue(resources.dictLookup("Pattern"), [&](const Object& p) { Form(p, depth, true); });
        EachValue(resources.dictLookup("Font"), [&](const Object& f) { Font(f, depth); });
        EachValue(resources.dictLookup("ExtGState"), [&](const Object& state) {
            Object gs = state.fetch(xref_);
            if (!gs.isDict())
                return;
            Object mask = gs.dictLookup("SMask");
            if (mask.isDict())
                Form(mask.dictLookupNF("G").copy(), depth, true);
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
    // with resources of its own. `root`: drawn by other means than a "Do" operator.
    void Form(const Object& named, int depth, bool root = false)
    {
        if (depth >= kMaxWeighDepth || !FirstVisit(named))
            return;
        Object object = named.fetch(xref_);
        if (!object.isStream() || !Content(named))
            return;
        Object resources = object.streamGetDict()->lookupNF("Resources").copy();
        if (root)
            roots_.push_back({named.copy(), resources.copy()});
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
        auto known = named.isRef() ? sizes_.bytes.find(key) : sizes_.bytes.end();
        if (known != sizes_.bytes.end()) {
            size = known->second;
        } else {
            if (!Measure(source, cap, &size))
                return;
            if (named.isRef())
                sizes_.bytes[key] = size;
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
        Object resources = font.dictLookupNF("Resources").copy();
        EachValue(font.dictLookup("CharProcs"), [&](const Object& glyph) {
            if (Content(glyph))
                roots_.push_back({glyph.copy(), resources.copy()});
        });
        if (result_ == PageWorkResult::kFits)
            Resources(resources, depth + 1);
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
                Form(normal, 0, true);
            else
                EachValue(states, [&](const Object& state) { Form(state, 0, true); });
        }
    }

    // ---- the page as drawn: every content stream counted each time it is drawn

    struct Drawn {
        uint64_t bytes = 0;   // content inflated
        uint64_t pixels = 0;  // image pixels decoded
        uint64_t forms = 0;   // forms drawn
    };

    bool Over(const Drawn& work) const
    {
        return work.bytes > limits_.contentBytes || work.pixels > limits_.pagePixels || work.forms > limits_.formDraws;
    }

    static void Add(Drawn* to, const Drawn& work, uint64_t times)
    {
        to->bytes = Sum(to->bytes, Times(times, work.bytes));
        to->pixels = Sum(to->pixels, Times(times, work.pixels));
        to->forms = Sum(to->forms, Times(times, work.forms));
    }

    // The page's contents, then what is drawn other than by "Do" (patterns, soft masks,
    // appearances, glyphs), each over its own resources and the page's.
    void AsDrawn(Page* page, const std::vector<Object>& contents)
    {
        // Objects are counted again from here: each name looked up, each stream read.
        objects_ = 0;
        Drawn total;
        chain_.clear();
        chain_.push_back(page->getResourceDictObject() ? page->getResourceDictObject()->copy() : Object(objNull));
        for (const Object& content : contents) {
            size_t dependsOn = 0;
            Add(&total, StreamAsDrawn(content, 0, &dependsOn), 1);
            if (result_ != PageWorkResult::kFits)
                return;
            if (Over(total)) {
                Fail(PageWorkResult::kTooMuch);
                return;
            }
        }
        for (const Root& root : roots_) {
            chain_.push_back(root.resources.fetch(xref_));
            stack_.push_back(root.named.isRef() ? root.named.getRef().num : -1);
            size_t dependsOn = 1;
            const Drawn work = StreamAsDrawn(root.named, 1, &dependsOn);
            stack_.pop_back();
            chain_.pop_back();
            Add(&total, work, 1);
            if (result_ != PageWorkResult::kFits)
                return;
            if (Over(total)) {
                Fail(PageWorkResult::kTooMuch);
                return;
            }
        }
    }

    // What a content stream at nesting `level` draws. *dependsOn is lowered to the
    // lowest level whose resources or forms the answer depended on: a form's answer is
    // kept only when it depends on nothing around it.
    Drawn StreamAsDrawn(const Object& named, size_t level, size_t* dependsOn)
    {
        Drawn work;
        StreamSizes::Content local;
        const StreamSizes::Content* facts = Facts(named, &local);
        if (!facts)
            return work;
        work.bytes = facts->bytes;
        // The document's record grows while the forms below are weighed; its entries
        // stay where they are (a map's elements do not move).
        for (size_t i = 0; i < facts->drawn.size(); ++i) {
            const std::string& name = facts->drawn[i].first;
            const uint64_t times = facts->drawn[i].second;
            if (!Step())
                return work;
            size_t from = 0;
            Object child = Lookup(name, &from);
            *dependsOn = std::min(*dependsOn, from);
            Object object = child.fetch(xref_);
            if (!object.isStream())
                continue;
            Dict* dict = object.streamGetDict();
            Object subtype = dict->lookup("Subtype");
            if (subtype.isName("Image")) {
                work.pixels = Sum(work.pixels, Times(times, DecodedPixels(dict)));
            } else if (subtype.isName("Form")) {
                Drawn form;
                if (!FormAsDrawn(child, dict, level + 1, dependsOn, &form))
                    return work;
                form.forms = Sum(form.forms, 1);
                Add(&work, form, times);
            }
            if (Over(work)) {
                Fail(PageWorkResult::kTooMuch);
                return work;
            }
        }
        return work;
    }

    bool FormAsDrawn(const Object& named, Dict* dict, size_t level, size_t* dependsOn, Drawn* work)
    {
        // The renderer passes over a form that it is drawing already.
        const int num = named.isRef() ? named.getRef().num : -1;
        for (size_t i = 0; num >= 0 && i < stack_.size(); ++i) {
            if (stack_[i] == num) {
                *dependsOn = std::min(*dependsOn, i + 1);
                return true;
            }
        }
        if (level > kMaxFormNesting)
            return Fail(PageWorkResult::kTooMuch);
        if (named.isRef()) {
            auto known = forms_.find(KeyOf(named.getRef()));
            if (known != forms_.end()) {
                *work = known->second;
                return true;
            }
        }
        chain_.push_back(dict->lookup("Resources"));
        stack_.push_back(num);
        size_t own = level;
        *work = StreamAsDrawn(named, level, &own);
        stack_.pop_back();
        chain_.pop_back();
        if (result_ != PageWorkResult::kFits)
            return false;
        if (own >= level && named.isRef())
            forms_[KeyOf(named.getRef())] = *work;
        *dependsOn = std::min(*dependsOn, own);
        return true;
    }

    // As the renderer looks an XObject up: in the innermost resources first, then
    // outwards. *from is the level where it was found (0 when nowhere: elsewhere it
    // might be found).
    Object Lookup(const std::string& name, size_t* from)
    {
        for (size_t level = chain_.size(); level-- > 0;) {
            if (!chain_[level].isDict())
                continue;
            Object xobjects = chain_[level].dictLookup("XObject");
            if (!xobjects.isDict())
                continue;
            Object found = xobjects.dictLookupNF(name.c_str()).copy();
            if (!found.isNull()) {
                *from = level;
                return found;
            }
        }
        *from = 0;
        return Object(objNull);
    }

    // The pixels an image decodes each time it is drawn, its masks included.
    static uint64_t DecodedPixels(Dict* dict)
    {
        auto pixels = [](Dict* d) {
            double width = 0, height = 0;
            if (!Declared(d, &width, &height))
                return uint64_t(0);
            const double product = width * height;
            return product >= double(kMany) ? kMany : uint64_t(product);
        };
        uint64_t total = pixels(dict);
        for (const char* key : {"SMask", "Mask"}) {
            Object mask = dict->lookup(key);
            if (mask.isStream())
                total = Sum(total, pixels(mask.streamGetDict()));
        }
        return total;
    }

    struct Root {
        Object named;
        Object resources;
    };

    XRef* xref_;
    StreamSizes& sizes_;
    const PageWorkLimits& limits_;
    const std::function<bool()>& stop_;
    std::unordered_set<uint64_t> visited_;
    uint64_t objects_ = 0;
    uint64_t content_ = 0;
    uint64_t pixels_ = 0;
    PageWorkResult result_ = PageWorkResult::kFits;
    std::vector<Root> roots_;
    std::vector<Object> chain_;  // resources by nesting level, the page's first
    std::vector<int> stack_;     // forms being drawn, by object number, from level 1
    std::unordered_map<uint64_t, Drawn> forms_;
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
