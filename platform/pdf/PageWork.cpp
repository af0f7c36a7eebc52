#include "platform/pdf/PageWork.h"

// Object.h brings Array.h, Dict.h and Stream.h in the order they need.
#include <Object.h>
#include <Page.h>
#include <Parser.h>
#include <Stream.h>
#include <XRef.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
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
// The renderer draws forms, patterns and glyphs nested this deep and passes over what
// lies deeper: it is neither drawn nor counted.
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

// Where a content source hands the bytes it gives out while it is tapped.
class ByteTap {
public:
    virtual void Tapped(const unsigned char* bytes, size_t count) = 0;

protected:
    ~ByteTap() = default;
};

// One content stream as the scanner and the decoders of its inline images read it:
// inflated in chunks, its size counted against a cap, the stop asked every few chunks.
// Past the cap or after a stop it ends as though the stream had. To a decoder it is the
// stream the renderer hands an inline image's decoders: they read from where the
// scanner is, and the scanner goes on from where they stopped.
class ContentSource : public Stream {
public:
    ContentSource(Stream* stream, uint64_t cap, uint64_t* size, const std::function<bool()>& stop)
        : stream_(stream), cap_(cap), size_(size), stop_(stop)
    {
        stream_->reset();
    }
    ~ContentSource() override { stream_->close(); }
    ContentSource(const ContentSource&) = delete;
    ContentSource& operator=(const ContentSource&) = delete;

    bool Stopped() const { return stopped_; }

    // The bytes read and not yet taken; false at the end.
    bool Span(const unsigned char** data, size_t* count)
    {
        if (pos_ == end_ && !Refill())
            return false;
        *data = buffer_ + pos_;
        *count = end_ - pos_;
        return true;
    }
    void Take(size_t count) { pos_ += count; }
    int Next()
    {
        if (pos_ == end_ && !Refill())
            return EOF;
        if (tap_)
            tap_->Tapped(buffer_ + pos_, 1);
        return buffer_[pos_++];
    }
    // Bytes given out by Next() and to decoders are also handed to `tap`, until unset.
    void SetTap(ByteTap* tap) { tap_ = tap; }

    StreamKind getKind() const override { return strWeird; }
    void reset() override {}
    int getChar() override { return Next(); }
    int lookChar() override { return pos_ < end_ || Refill() ? buffer_[pos_] : EOF; }
    int getUnfilteredChar() override { return Next(); }
    void unfilteredReset() override {}
    Goffset getPos() override { return Goffset(before_ + pos_); }
    void setPos(Goffset, int) override {}
    bool isBinary(bool) const override { return true; }
    BaseStream* getBaseStream() override { return stream_->getBaseStream(); }
    Stream* getUndecodedStream() override { return this; }
    Dict* getDict() override { return nullptr; }
    Object* getDictObject() override { return nullptr; }

private:
    bool hasGetChars() override { return true; }
    int getChars(int count, unsigned char* out) override
    {
        int done = 0;
        while (done < count && (pos_ < end_ || Refill())) {
            const int n = std::min(count - done, int(end_ - pos_));
            std::memcpy(out + done, buffer_ + pos_, size_t(n));
            if (tap_)
                tap_->Tapped(buffer_ + pos_, size_t(n));
            pos_ += size_t(n);
            done += n;
        }
        return done;
    }

    bool Refill()
    {
        if (ended_)
            return false;
        before_ += end_;
        pos_ = end_ = 0;
        const int got = stream_->doGetChars(kInflateChunk, buffer_);
        if (got <= 0 || (*size_ += uint64_t(got)) > cap_) {
            ended_ = true;
            return false;
        }
        if (++chunks_ % kChunksBetweenStops == 0 && stop_()) {
            stopped_ = ended_ = true;
            return false;
        }
        end_ = size_t(got);
        return true;
    }

    Stream* stream_;
    ByteTap* tap_ = nullptr;
    uint64_t cap_;
    uint64_t* size_;
    const std::function<bool()>& stop_;
    unsigned char buffer_[kInflateChunk];
    size_t pos_ = 0, end_ = 0;
    uint64_t before_ = 0;  // bytes of the chunks before this one
    int chunks_ = 0;
    bool ended_ = false;
    bool stopped_ = false;
};

// Colour components of an inline image's colour space, as the renderer reads it: a
// name of the resources' colour spaces first, then the abbreviations. 0 when unknown.
int Components(Object space, const Object& colorSpaces)
{
    if (space.isName() && colorSpaces.isDict()) {
        Object named = colorSpaces.dictLookup(space.getName());
        if (!named.isNull())
            space = std::move(named);
    }
    Object family = space.isArray() && space.arrayGetLength() > 0 ? space.arrayGet(0) : space.copy();
    if (!family.isName())
        return 0;
    const std::string name = family.getName();
    if (name == "G" || name == "DeviceGray" || name == "CalGray" || name == "I" || name == "Indexed" ||
        name == "Separation")
        return 1;
    if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB" || name == "Lab")
        return 3;
    if (name == "CMYK" || name == "DeviceCMYK")
        return 4;
    if (name == "DeviceN" && space.isArray() && space.arrayGetLength() > 1) {
        Object names = space.arrayGet(1);
        return names.isArray() ? names.arrayGetLength() : 0;
    }
    if (name == "ICCBased" && space.isArray() && space.arrayGetLength() > 1) {
        Object profile = space.arrayGet(1);
        Object n = profile.isStream() ? profile.streamGetDict()->lookup("N") : Object(objNull);
        return n.isInt() && n.getInt() > 0 ? n.getInt() : 0;
    }
    return 0;
}

// The entries of an inline image's dictionary that its size and its filters are read from.
bool IsImageKey(const char* key)
{
    static constexpr const char* kKeys[] = {"W",  "Width",       "H",  "Height",    "BPC", "BitsPerComponent",
                                            "CS", "ColorSpace",  "IM", "ImageMask", "F",   "Filter",
                                            "DP", "DecodeParms", "L",  "Length"};
    for (const char* one : kKeys) {
        if (std::strcmp(one, key) == 0)
            return true;
    }
    return false;
}

Object InlineEntry(Dict* dict, const char* key, const char* abbreviation)
{
    Object value = dict->lookup(key);
    return value.isNull() ? dict->lookup(abbreviation) : std::move(value);
}

// The bytes the renderer decodes of an inline image: its rows as its dictionary declares
// them, none when it would refuse the image. *pixels: width × height.
uint64_t InlineImageBytes(Dict* dict, const Object& colorSpaces, double* pixels)
{
    *pixels = 0;
    Object w = InlineEntry(dict, "Width", "W"), h = InlineEntry(dict, "Height", "H");
    if (!w.isNum() || !h.isNum() || w.getNum() < 1 || h.getNum() < 1)
        return 0;
    const double width = std::floor(w.getNum()), height = std::floor(h.getNum());
    *pixels = width * height;
    Object mask = InlineEntry(dict, "ImageMask", "IM");
    Object bpc = InlineEntry(dict, "BitsPerComponent", "BPC");
    const bool isMask = mask.isBool() && mask.getBool();
    const int bits = bpc.isInt() ? bpc.getInt() : (isMask ? 1 : 0);
    int components = 1;
    if (isMask) {
        if (bits != 1)
            return 0;
    } else {
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
            return 0;
        // A colour space not known here counts one component: the fewest bytes, so that
        // what follows the image is read as content rather than passed over.
        components = std::max(1, Components(InlineEntry(dict, "ColorSpace", "CS"), colorSpaces));
    }
    const double bytes = height * std::floor((width * components * bits + 7) / 8);
    return bytes >= double(kMany) ? kMany : uint64_t(bytes);
}

// What a page's content streams draw, read as the renderer reads them: the names its
// "Do" operators draw and how often, and the character codes shown in each font named
// by "Tf". A tokeniser of its own rather than the renderer's parser, so that weighing
// costs far less than drawing, but one that ends where the renderer's does: strings,
// comments and inline image data are passed over as the renderer passes over them, the
// operand just before an operator is the one taken, and the streams of a page's content
// array are one stream, split only between tokens.
class DrawScanner : public ByteTap {
public:
    // colorSpaces: the resources' colour space dictionary, for inline images. With
    // `imageData` the scanner reads an inline image's data as the renderer would when
    // it decodes none of it: from just past its first "EI", as content.
    DrawScanner(XRef* xref, const Object& colorSpaces, uint64_t imagePixels, const std::function<bool()>& stop,
                bool imageData = false)
        : xref_(xref), colorSpaces_(colorSpaces), imagePixels_(imagePixels), stop_(stop), imageData_(imageData),
          beforeEI_(imageData)
    {
    }

    // One stream, on from the stream before it.
    void Read(ContentSource& source)
    {
        const unsigned char* data = nullptr;
        size_t count = 0;
        if (skipNext_) {
            skipNext_ = false;
            source.Next();
        }
        while (!stopped_ && source.Span(&data, &count)) {
            size_t i = 0;
            while (i < count && state_ != State::kInlineData) {
                // Most of a page of text is strings: their plain bytes are counted here.
                if (state_ == State::kString && !imageDict_) {
                    const unsigned char c = data[i];
                    if (c != '\\' && c != '(' && c != ')') {
                        Shown(c);
                        ++i;
                        continue;
                    }
                }
                Byte(data[i++]);
            }
            source.Take(i);
            if (state_ == State::kInlineData)
                InlineImage(source);
        }
        EndOfStream();
    }

    // Weighing ended in the middle of an inline image, asked to stop.
    bool Stopped() const { return stopped_; }
    // More different names than are kept, a name too long to look up, or an inline
    // image past the pixel cap.
    bool Refused() const { return refused_; }

    std::vector<std::pair<std::string, uint64_t>> Take()
    {
        return std::vector<std::pair<std::string, uint64_t>>(counts_.begin(), counts_.end());
    }

    void Tapped(const unsigned char* bytes, size_t count) override
    {
        for (size_t i = 0; i < count; ++i) {
            if (beforeEI_) {
                beforeEI_ = !(last_ == 'E' && bytes[i] == 'I');
                last_ = bytes[i];
            } else {
                Byte(bytes[i]);
            }
        }
    }

    std::vector<StreamSizes::Shown> TakeShown()
    {
        std::vector<StreamSizes::Shown> shown;
        for (size_t font = 0; font < fonts_.size(); ++font) {
            StreamSizes::Shown one{fonts_[font], {}, int(font) == inherited_};
            for (int code = 0; code < 256; ++code) {
                if (shown_[font][code])
                    one.codes.emplace_back(uint8_t(code), shown_[font][code]);
            }
            if (!one.codes.empty())
                shown.push_back(std::move(one));
        }
        return shown;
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
        kStringOctal,
        kAngle,
        kHex,
        kInlineData
    };
    enum class Operand { kNone, kName, kOther };

    void Byte(unsigned char c)
    {
        if (imageDict_ && dictText_.size() < kMaxInlineDict)
            dictText_ += char(c);
        switch (state_) {
            case State::kSpace: Start(c); return;
            case State::kName:
                if (c == '#') {
                    state_ = State::kNameHash;
                } else if (IsSpace(c) || IsDelimiter(c)) {
                    EndName();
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
                    // The renderer passes over the character after "ID" whatever it is.
                    if (!EndWord())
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
                    Shown(c);
                } else if (c == ')' && --depth_ == 0) {
                    operand_ = Operand::kOther;
                    state_ = State::kSpace;
                } else {
                    Shown(c);
                }
                return;
            case State::kStringEscape: Escape(c); return;
            case State::kStringOctal:
                if (c >= '0' && c <= '7' && ++octalDigits_ <= 3) {
                    octal_ = octal_ * 8 + (c - '0');
                    if (octalDigits_ == 3) {
                        Shown(static_cast<unsigned char>(octal_));
                        state_ = State::kString;
                    }
                    return;
                }
                Shown(static_cast<unsigned char>(octal_));
                state_ = State::kString;
                Byte(c);
                return;
            case State::kAngle:
                if (c == '<') {  // a dictionary
                    operand_ = Operand::kOther;
                    state_ = State::kSpace;
                    return;
                }
                state_ = State::kHex;
                hexHigh_ = -1;
                Byte(c);
                return;
            case State::kHex:
                if (c == '>') {
                    if (hexHigh_ >= 0)
                        Shown(static_cast<unsigned char>(hexHigh_ * 16));
                    operand_ = Operand::kOther;
                    state_ = State::kSpace;
                } else if (HexValue(c) >= 0) {
                    if (hexHigh_ < 0) {
                        hexHigh_ = HexValue(c);
                    } else {
                        Shown(static_cast<unsigned char>(hexHigh_ * 16 + HexValue(c)));
                        hexHigh_ = -1;
                    }
                }
                return;
            case State::kInlineData: return;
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

    // The renderer ends a token, but not a string, comment or hexadecimal string, where
    // one stream of a content array ends.
    void EndOfStream()
    {
        switch (state_) {
            case State::kName:
            case State::kNameHashDigit: EndName(); return;
            case State::kNameHash:
                NameByte('#');
                EndName();
                return;
            case State::kWord:
                // The character the renderer passes over after "ID" is the next stream's first.
                skipNext_ = EndWord();
                return;
            default: return;
        }
    }

    void Escape(unsigned char c)
    {
        state_ = State::kString;
        switch (c) {
            case 'n': Shown('\n'); return;
            case 'r': Shown('\r'); return;
            case 't': Shown('\t'); return;
            case 'b': Shown('\b'); return;
            case 'f': Shown('\f'); return;
            case '\r':
            case '\n': return;  // a line continued
            default:
                if (c >= '0' && c <= '7') {
                    octal_ = c - '0';
                    octalDigits_ = 1;
                    state_ = State::kStringOctal;
                    return;
                }
                Shown(c);
                return;
        }
    }

    // A byte of a string, counted as a character code should an operator show it.
    void Shown(unsigned char c)
    {
        if (pending_[c]++ == 0)
            touched_[touchedCount_++] = c;
    }

    void NameByte(unsigned char c)
    {
        if (name_.size() < kMaxNameBytes)
            name_ += char(c);
        else
            nameLong_ = true;
    }

    void EndName()
    {
        operand_ = Operand::kName;
        nameOperand_ = true;
        state_ = State::kSpace;
    }

    // True when the word began inline image data.
    bool EndWord()
    {
        state_ = State::kSpace;
        const char first = word_[0];
        if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.' || word_ == "true" ||
            word_ == "false" || word_ == "null") {
            operand_ = Operand::kOther;
            return false;
        }
        bool data = false;
        if (!wordLong_)
            data = Operator();
        operand_ = Operand::kNone;
        nameOperand_ = false;
        for (size_t i = 0; i < touchedCount_; ++i)
            pending_[touched_[i]] = 0;
        touchedCount_ = 0;
        return data;
    }

    // The operators that matter here have one or two letters: told apart by a switch,
    // as the scanner meets an operator every few bytes.
    static constexpr unsigned Op(char first, char second = 0)
    {
        return unsigned(static_cast<unsigned char>(first)) << 8 | static_cast<unsigned char>(second);
    }

    bool Operator()
    {
        if (word_.size() > 2)
            return false;
        switch (Op(word_[0], word_.size() > 1 ? word_[1] : 0)) {
            case Op('D', 'o'):
                if (operand_ == Operand::kName)
                    Drawn();
                return false;
            case Op('T', 'f'): font_ = nameOperand_ && !nameLong_ ? FontIndex() : kNoFont; return false;
            case Op('T', 'j'):
            case Op('T', 'J'):
            case Op('\''):
            case Op('"'):
                if (touchedCount_ > 0 && font_ == kInherited && inherited_ < 0)
                    inherited_ = FontIndex(std::string());
                if (touchedCount_ > 0 && (font_ >= 0 || (font_ == kInherited && inherited_ >= 0))) {
                    std::array<uint64_t, 256>& shown = shown_[size_t(font_ >= 0 ? font_ : inherited_)];
                    for (size_t i = 0; i < touchedCount_; ++i)
                        shown[touched_[i]] = Sum(shown[touched_[i]], pending_[touched_[i]]);
                }
                return false;
            case Op('q'):
                if (fontStack_.size() < kMaxSaved)
                    fontStack_.push_back(font_);
                else
                    ++unsaved_;
                return false;
            case Op('Q'):
                if (unsaved_ > 0) {
                    --unsaved_;
                } else if (!fontStack_.empty()) {
                    font_ = fontStack_.back();
                    fontStack_.pop_back();
                }
                return false;
            case Op('B', 'I'):
                imageDict_ = true;
                dictText_.clear();
                return false;
            case Op('I', 'D'):
                // "ID" outside an inline image is an error the renderer passes over.
                if (imageDict_ && !imageData_)
                    state_ = State::kInlineData;
                imageDict_ = false;
                return true;
            default: return false;
        }
    }

    void Drawn()
    {
        if (nameLong_) {
            refused_ = true;
            return;
        }
        auto found = counts_.find(name_);
        if (found != counts_.end())
            found->second = std::min(kMany, found->second + 1);
        else if (counts_.size() < kMaxDrawnNames)
            counts_.emplace(name_, 1);
        else
            refused_ = true;
    }

    int FontIndex() { return FontIndex(name_); }

    int FontIndex(const std::string& name)
    {
        for (size_t i = 0; i < fonts_.size(); ++i) {
            if (fonts_[i] == name)
                return int(i);
        }
        if (fonts_.size() >= kMaxShownFonts) {
            // Text in more fonts than are kept counts as shown in every Type 3 font within
            // reach, as text in the font of whatever draws the stream does.
            if (inherited_ < 0) {
                fonts_.emplace_back();
                shown_.emplace_back();
                shown_.back().fill(0);
                inherited_ = int(fonts_.size() - 1);
            }
            return inherited_;
        }
        fonts_.push_back(name);
        shown_.emplace_back();
        shown_.back().fill(0);
        return int(fonts_.size() - 1);
    }

    // The renderer reads an inline image's data through its filters as far as its rows
    // declare, then passes over everything up to the next "E" and "I", however joined to
    // what stands before and after them.
    void InlineImage(ContentSource& source)
    {
        state_ = State::kSpace;
        operand_ = Operand::kNone;
        if (dictText_.size() >= kMaxInlineDict) {
            refused_ = true;
            return;
        }
        Object dict(new Dict(xref_));
        {
            Parser parser(xref_, new MemStream(dictText_.data(), 0, Goffset(dictText_.size()), Object(objNull)), false);
            for (Object key = parser.getObj(); key.isName(); key = parser.getObj()) {
                Object value = parser.getObj();
                if (value.isEOF() || value.isError() || value.isCmd())
                    break;
                // Only what sizes and decodes the image is kept: a dictionary of millions
                // of other entries takes no memory here.
                if (IsImageKey(key.getName()))
                    dict.dictAdd(key.getName(), std::move(value));
            }
        }
        double pixels = 0;
        const uint64_t bytes = InlineImageBytes(dict.getDict(), colorSpaces_, &pixels);
        if (pixels > double(imagePixels_)) {
            refused_ = true;
            return;
        }
        // The renderer reads none of the data of an image it refuses (of a colour space
        // it does not know, say) and goes on from the first "EI" in it: what the data
        // would then draw is counted as well.
        DrawScanner data(xref_, colorSpaces_, imagePixels_, stop_, true);
        source.SetTap(&data);
        if (bytes > 0) {
            Stream* decoded = (new EmbedStream(&source, dict.copy(), false, 0))->addFilters(dict.getDict());
            // A JPEG 2000 decoder takes all that its source gives before it decodes: the
            // source is read to its end instead, and nothing decoded.
            const bool whole = decoded->getKind() == strJPX && decoded->getNextStream();
            Stream* reading = whole ? decoded->getNextStream() : decoded;
            reading->reset();
            unsigned char buffer[4096];
            uint64_t left = whole ? kMany : bytes;
            for (int chunks = 1; left > 0; ++chunks) {
                const int got = reading->doGetChars(int(std::min<uint64_t>(left, sizeof buffer)), buffer);
                if (got <= 0)
                    break;
                left -= uint64_t(got);
                if (chunks % (kChunksBetweenStops * (kInflateChunk / int(sizeof buffer))) == 0 && stop_()) {
                    stopped_ = true;
                    break;
                }
            }
            delete decoded;  // and the embedded stream under it, not the source
        }
        int c1 = source.Next(), c2 = source.Next();
        while ((c1 != 'E' || c2 != 'I') && c2 != EOF) {
            c1 = c2;
            c2 = source.Next();
        }
        source.SetTap(nullptr);
        Absorb(data);
    }

    void Absorb(const DrawScanner& other)
    {
        refused_ = refused_ || other.refused_;
        for (const auto& [name, times] : other.counts_) {
            auto found = counts_.find(name);
            if (found != counts_.end())
                found->second = Sum(found->second, times);
            else if (counts_.size() < kMaxDrawnNames)
                counts_.emplace(name, times);
            else
                refused_ = true;
        }
        for (size_t font = 0; font < other.fonts_.size(); ++font) {
            int into = -1;
            if (int(font) != other.inherited_)
                into = FontIndex(other.fonts_[font]);
            else if ((into = inherited_) < 0)
                into = inherited_ = FontIndex(std::string());
            for (int code = 0; into >= 0 && code < 256; ++code)
                shown_[size_t(into)][code] = Sum(shown_[size_t(into)][code], other.shown_[font][code]);
        }
    }

    // Fonts one stream keeps the shown codes of apart, and saved graphics states kept.
    static constexpr size_t kMaxShownFonts = 1024;
    static constexpr size_t kMaxSaved = 4096;
    // The longest inline image dictionary read; past it the page is refused: the renderer
    // keeps every entry, and 32 MB of four-byte entries took pdftoppm over 1 GB.
    static constexpr size_t kMaxInlineDict = size_t(32) << 20;

    XRef* xref_;
    const Object& colorSpaces_;
    uint64_t imagePixels_;
    const std::function<bool()>& stop_;
    const bool imageData_;
    bool beforeEI_;
    unsigned char last_ = 0;
    State state_ = State::kSpace;
    Operand operand_ = Operand::kNone;
    bool nameOperand_ = false;  // a name among the operands of the coming operator
    std::string name_;
    bool nameLong_ = false;
    std::string word_;
    bool wordLong_ = false;
    int hash_ = 0;
    int depth_ = 0;
    int octal_ = 0;
    int octalDigits_ = 0;
    int hexHigh_ = -1;
    bool imageDict_ = false;
    std::string dictText_;
    bool skipNext_ = false;
    bool refused_ = false;
    bool stopped_ = false;
    std::unordered_map<std::string, uint64_t> counts_;
    // Character codes of the strings among the coming operator's operands.
    std::array<uint64_t, 256> pending_{};
    std::array<uint8_t, 256> touched_{};  // the codes counted in pending_, in the order met
    size_t touchedCount_ = 0;
    // The font text is shown in: an index in fonts_, or none set in this stream (the
    // font of whatever draws it), or one that cannot be looked up.
    static constexpr int kInherited = -1;
    static constexpr int kNoFont = -2;
    int font_ = kInherited;
    int inherited_ = -1;  // the index in fonts_ of text shown in the inherited font
    std::vector<int> fontStack_;
    size_t unsaved_ = 0;
    std::vector<std::string> fonts_;
    std::vector<std::array<uint64_t, 256>> shown_;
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
        const Object resources =
            page->getResourceDictObject() ? page->getResourceDictObject()->copy() : Object(objNull);
        // The renderer reads a content array as one stream.
        StreamSizes::Content local;
        const StreamSizes::Content* facts = contents.size() == 1 ? Facts(contents[0], resources, &local)
                                            : Scan(contents.data(), contents.size(), resources, &local) ? &local
                                                                                                        : nullptr;
        if (facts && Counted(*facts))
            Resources(resources, 0);
        if (result_ == PageWorkResult::kFits)
            Annotations(page);
        if (result_ == PageWorkResult::kFits)
            AsDrawn(page, *facts);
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

    // Adds the inflated size of a stream, up to just past cap, to *size.
    bool Measure(Stream* stream, uint64_t cap, uint64_t* size, DrawScanner* scanner = nullptr)
    {
        ContentSource source(stream, cap, size, stop_);
        if (scanner) {
            scanner->Read(source);
        } else {
            const unsigned char* data = nullptr;
            size_t count = 0;
            while (source.Span(&data, &count))
                source.Take(count);
        }
        if (source.Stopped() || (scanner && scanner->Stopped()))
            return Fail(PageWorkResult::kStopped);
        return true;
    }

    // A content stream's inflated size and what its "Do" operators draw: the document's
    // when it knows the stream, else `local` filled. Null when the weighing ends.
    // `resources`: those the stream is drawn with, for the colour spaces of its inline
    // images.
    const StreamSizes::Content* Facts(const Object& named, const Object& resources, StreamSizes::Content* local)
    {
        if (named.isRef()) {
            auto known = sizes_.contents.find(KeyOf(named.getRef()));
            if (known != sizes_.contents.end())
                return Step() ? &known->second : nullptr;
        }
        if (!Scan(&named, 1, resources, local))
            return nullptr;
        size_t kept = local->drawn.size();
        for (const StreamSizes::Shown& shown : local->shown)
            kept += 1 + shown.codes.size();
        if (!named.isRef() || sizes_.names + kept > kMaxKeptNames)
            return local;
        sizes_.names += kept;
        return &(sizes_.contents[KeyOf(named.getRef())] = std::move(*local));
    }

    // Content streams read one after another as one stream, into *facts.
    bool Scan(const Object* streams, size_t count, const Object& resources, StreamSizes::Content* facts)
    {
        Object dict = resources.fetch(xref_);
        const Object colorSpaces = dict.isDict() ? dict.dictLookup("ColorSpace") : Object(objNull);
        DrawScanner scanner(xref_, colorSpaces, limits_.imagePixels, stop_);
        for (size_t i = 0; i < count && facts->bytes <= limits_.contentBytes; ++i) {
            if (!Step())
                return false;
            Object object = streams[i].fetch(xref_);
            if (object.isStream() && !Measure(object.getStream(), limits_.contentBytes, &facts->bytes, &scanner))
                return false;
        }
        if (scanner.Refused())
            return Fail(PageWorkResult::kTooMuch);
        facts->drawn = scanner.Take();
        facts->shown = scanner.TakeShown();
        return true;
    }

    bool Counted(const StreamSizes::Content& facts)
    {
        content_ += facts.bytes;
        if (content_ > limits_.contentBytes)
            return Fail(PageWorkResult::kTooMuch);
        return true;
    }

    bool Content(const Object& named, const Object& resources)
    {
        StreamSizes::Content local;
        const StreamSizes::Content* facts = Facts(named, resources, &local);
        return facts && Counted(*facts);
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
        if (!object.isStream())
            return;
        Object resources = object.streamGetDict()->lookupNF("Resources").copy();
        if (!Content(named, resources))
            return;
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
        Source(named, image.getStream(),
               HoldsWholeData(image.getStream()) ? limits_.heldImageData : limits_.streamedImageData);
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
            if (Content(glyph, resources))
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
        EachAppearance(
            page, xref_, [&] { return result_ == PageWorkResult::kFits && Step(); },
            [&](const Object& appearance) { Form(appearance, 0, true); });
    }

    // ---- the page as drawn: every content stream counted each time it is drawn

    struct Drawn {
        uint64_t bytes = 0;  // content inflated
        uint64_t forms = 0;  // forms drawn
    };

    bool Over(const Drawn& work) const { return work.bytes > limits_.contentBytes || work.forms > limits_.formDraws; }

    static void Add(Drawn* to, const Drawn& work, uint64_t times)
    {
        to->bytes = Sum(to->bytes, Times(times, work.bytes));
        to->forms = Sum(to->forms, Times(times, work.forms));
    }

    // The page's contents, then what is drawn other than by "Do" (patterns, soft masks,
    // appearances, glyphs), each over its own resources and the page's.
    void AsDrawn(Page* page, const StreamSizes::Content& contents)
    {
        // Objects are counted again from here: each name looked up, each stream read.
        objects_ = 0;
        Drawn total;
        chain_.clear();
        chain_.push_back(page->getResourceDictObject() ? page->getResourceDictObject()->fetch(xref_) : Object(objNull));
        size_t dependsOn = 0;
        Add(&total, FactsAsDrawn(contents, 0, &dependsOn), 1);
        if (result_ != PageWorkResult::kFits)
            return;
        if (Over(total)) {
            Fail(PageWorkResult::kTooMuch);
            return;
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
        StreamSizes::Content local;
        const StreamSizes::Content* facts = Facts(named, chain_.back(), &local);
        return facts ? FactsAsDrawn(*facts, level, dependsOn) : Drawn();
    }

    Drawn FactsAsDrawn(const StreamSizes::Content& facts, size_t level, size_t* dependsOn)
    {
        Drawn work;
        work.bytes = facts.bytes;
        // The document's record grows while the forms below are weighed; its entries
        // stay where they are (a map's elements do not move).
        for (size_t i = 0; i < facts.drawn.size(); ++i) {
            const std::string& name = facts.drawn[i].first;
            const uint64_t times = facts.drawn[i].second;
            if (!Step())
                return work;
            size_t from = 0;
            Object child = Lookup("XObject", name, &from);
            *dependsOn = std::min(*dependsOn, from);
            Object object = child.fetch(xref_);
            if (!object.isStream())
                continue;
            Dict* dict = object.streamGetDict();
            Object subtype = dict->lookup("Subtype");
            if (subtype.isName("Form")) {
                Drawn form;
                if (!FormAsDrawn(child, dict->lookup("Resources"), 0, level + 1, dependsOn, &form))
                    return work;
                form.forms = Sum(form.forms, 1);
                Add(&work, form, times);
            }
            if (Over(work)) {
                Fail(PageWorkResult::kTooMuch);
                return work;
            }
        }
        for (const StreamSizes::Shown& shown : facts.shown) {
            if (!GlyphsAsDrawn(shown, level, dependsOn, &work))
                return work;
        }
        return work;
    }

    // The glyphs of a Type 3 font, each counted as often as it is shown. The renderer
    // keeps a drawn glyph only when the glyph sets its box with "d1" and the font's box
    // at the size drawn is within its glyph cache (under 1,310,720 pixels); the size
    // drawn is known only once the text and its matrices are, and a hostile font makes
    // its box as large as it likes, so no glyph is taken as kept.
    bool GlyphsAsDrawn(const StreamSizes::Shown& shown, size_t level, size_t* dependsOn, Drawn* work)
    {
        if (!Step())
            return false;
        if (!shown.inherited) {
            size_t from = 0;
            const Object named = Lookup("Font", shown.font, &from);
            *dependsOn = std::min(*dependsOn, from);
            return FontGlyphsAsDrawn(named, shown, level, dependsOn, work);
        }
        // Text in the font of whatever draws the stream: any Type 3 font within reach may
        // be that font, and each counts.
        *dependsOn = 0;
        for (size_t at = chain_.size(); at-- > 0 && result_ == PageWorkResult::kFits;) {
            const Object fonts = chain_[at].isDict() ? chain_[at].dictLookup("Font") : Object(objNull);
            EachValue(fonts, [&](const Object& named) { FontGlyphsAsDrawn(named, shown, level, dependsOn, work); });
        }
        return result_ == PageWorkResult::kFits;
    }

    bool FontGlyphsAsDrawn(const Object& named, const StreamSizes::Shown& shown, size_t level, size_t* dependsOn,
                           Drawn* work)
    {
        Object font = named.fetch(xref_);
        if (!font.isDict() || !font.dictLookup("Subtype").isName("Type3"))
            return true;
        Object procs = font.dictLookup("CharProcs");
        if (!procs.isDict())
            return true;
        const std::array<std::string, 256> names = GlyphNames(font);
        // A font without resources of its own draws with those of the text.
        Object resources = font.dictLookup("Resources");
        const uint64_t fontKey = named.isRef() ? KeyOf(named.getRef()) + 1 : 0;
        for (const auto& [code, times] : shown.codes) {
            if (!Step())
                return false;
            if (names[code].empty())
                continue;
            const Object glyph = procs.dictLookupNF(names[code].c_str()).copy();
            if (!glyph.fetch(xref_).isStream())
                continue;
            Drawn one;
            if (!FormAsDrawn(glyph, resources.copy(), fontKey, level + 1, dependsOn, &one))
                return false;
            Add(work, one, times);
            if (Over(*work))
                return Fail(PageWorkResult::kTooMuch);
        }
        return true;
    }

    // A Type 3 font's glyph names by character code, from its encoding's differences.
    std::array<std::string, 256> GlyphNames(const Object& font)
    {
        std::array<std::string, 256> names;
        Object encoding = font.dictLookup("Encoding");
        Object differences = encoding.isDict() ? encoding.dictLookup("Differences") : Object(objNull);
        if (!differences.isArray())
            return names;
        int code = 0;
        for (int i = 0; i < differences.arrayGetLength(); ++i) {
            Object entry = differences.arrayGet(i);
            if (entry.isInt()) {
                code = entry.getInt();
            } else if (entry.isName()) {
                if (code >= 0 && code < 256)
                    names[size_t(code)] = entry.getName();
                ++code;
            }
        }
        return names;
    }

    // A form, or with `fontKey` (its font's key + 1) a Type 3 glyph, drawn at `level`
    // with `resources` innermost.
    bool FormAsDrawn(const Object& named, Object resources, uint64_t fontKey, size_t level, size_t* dependsOn,
                     Drawn* work)
    {
        // The renderer passes over a form that it is drawing already.
        const int num = named.isRef() ? named.getRef().num : -1;
        for (size_t i = 0; num >= 0 && i < stack_.size(); ++i) {
            if (stack_[i] == num) {
                *dependsOn = std::min(*dependsOn, i + 1);
                return true;
            }
        }
        if (level > kMaxFormNesting) {
            // What the forms above draw depends on the level they are drawn at: none of
            // them is kept.
            *dependsOn = 0;
            return true;
        }
        const std::pair<uint64_t, uint64_t> key{named.isRef() ? KeyOf(named.getRef()) : 0, fontKey};
        if (named.isRef()) {
            auto known = forms_.find(key);
            if (known != forms_.end()) {
                *work = known->second;
                return true;
            }
        }
        chain_.push_back(resources.fetch(xref_));
        stack_.push_back(num);
        size_t own = level;
        *work = StreamAsDrawn(named, level, &own);
        stack_.pop_back();
        chain_.pop_back();
        if (result_ != PageWorkResult::kFits)
            return false;
        if (own >= level && named.isRef())
            forms_[key] = *work;
        *dependsOn = std::min(*dependsOn, own);
        return true;
    }

    // As the renderer looks an XObject up: in the innermost resources first, then
    // outwards. *from is the level where it was found (0 when nowhere: elsewhere it
    // might be found).
    Object Lookup(const char* category, const std::string& name, size_t* from)
    {
        for (size_t level = chain_.size(); level-- > 0;) {
            if (!chain_[level].isDict())
                continue;
            Object xobjects = chain_[level].dictLookup(category);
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
    PageWorkResult result_ = PageWorkResult::kFits;
    std::vector<Root> roots_;
    std::vector<Object> chain_;  // resources by nesting level, the page's first
    std::vector<int> stack_;     // forms being drawn, by object number, from level 1
    // What forms and glyphs draw, by their key and their font's (0 for a form).
    std::map<std::pair<uint64_t, uint64_t>, Drawn> forms_;
};

}  // namespace

bool IsSelfDelimiting(Stream* stream)
{
    const StreamKind kind = stream->getKind();
    return kind == strDCT || kind == strJPX || kind == strJBIG2 || kind == strCCITTFax;
}

bool HoldsWholeData(Stream* stream)
{
    return stream->getKind() == strJPX || stream->getKind() == strJBIG2;
}

bool Expands(Stream* stream)
{
    for (Stream* s = stream; s; s = s->getNextStream()) {
        if (s->getKind() == strFlate || s->getKind() == strLZW || s->getKind() == strRunLength)
            return true;
    }
    return false;
}

void EachAppearance(Page* page, XRef* xref, const std::function<bool()>& next,
                    const std::function<void(const Object&)>& each)
{
    Object annotations = page->getAnnotsObject(xref);
    if (!annotations.isArray())
        return;
    for (int i = 0; i < annotations.arrayGetLength() && next(); ++i) {
        Object annotation = annotations.arrayGet(i);
        if (!annotation.isDict())
            continue;
        Object appearance = annotation.dictLookup("AP");
        if (!appearance.isDict())
            continue;
        const Object& normal = appearance.dictLookupNF("N");
        Object states = normal.fetch(xref);
        if (states.isStream()) {
            each(normal);
        } else if (states.isDict()) {
            for (int j = 0; j < states.dictGetLength() && next(); ++j)
                each(states.dictGetValNF(j));
        }
    }
}

PageWorkResult WeighPage(Page* page, XRef* xref, StreamSizes& sizes, const PageWorkLimits& limits,
                         const std::function<bool()>& stop)
{
    Weigher weigher(xref, sizes, limits, stop);
    return weigher.Run(page);
}

}  // namespace platform::pdf
