/*
 * Holds swatch books in memory and converts colour values between 8-bit, 16-bit and real
 * encodings. KovraSwatchbook adds space choice and name search on top of virtual getters,
 * KovraSwatchbookFormat keeps the colour spaces and a pool of their names, and VantorSwatchBook
 * adds groups and swatches. The swatch calls act on the current group, so it must be selected
 * first. A colour set in any encoding passes through its space's encoding and is then stored as
 * real components, which the getters return.
 */
#include "plugins/swatchbook/core/Swatchbook.h"

#include <cmath>
#include <cstdio>

namespace Swatchfolio {

namespace {

// A higher rank is a finer encoding; ChooseSpace uses it to pick between spaces.
int EncodingRank(int32_t encoding)
{
    return encoding == kReal ? 3 : encoding == kSixteenBit ? 2 : encoding == kEightBit ? 1 : 0;
}

// Used only when the caller names no type; grey and the remaining types share the lowest rank.
int TypeRank(int32_t type)
{
    return type == kLab ? 3 : type == kRGB ? 2 : type == kCMYK ? 1 : 0;
}

double RoundCents(double v)
{
    return std::round(v * 100.0) / 100.0;  // halves away from zero
}

// Rounds halves up, so 127.5 gives 128. The limits apply before the cast because converting an
// out-of-range double to an integer is undefined.
template <typename T>
T ClampRounded(double v, double hi)
{
    v = std::floor(v + 0.5);
    return T(v < 0 ? 0 : v > hi ? hi : v);
}

// Lab has its own scales: L runs 0 to 100, and a and b are centred, so 8-bit 128 and 16-bit 32768
// both give 0. The rest become 0 to 1.
void ToReal(int32_t type, int32_t n, int32_t from, const void* in, double* out)
{
    for (int32_t k = 0; k < n; ++k) {
        if (from == kReal) {
            out[k] = static_cast<const double*>(in)[k];
        } else if (from == kEightBit) {
            const double v = static_cast<const uint8_t*>(in)[k];
            out[k] = type == kLab    ? (k == 0 ? v * 100.0 / 255.0 : v - 128.0)
                     : type == kCMYK ? RoundCents(v / 255.0)
                                     : v / 255.0;
        } else {
            const double v = static_cast<const uint16_t*>(in)[k];
            out[k] = type == kLab ? (k == 0 ? v * 100.0 / 65535.0 : v / 256.0 - 128.0) : v / 65535.0;
        }
    }
}

// The reverse of ToReal with rounding: a Lab a of 0 gives 128 in 8 bits and 32768 in 16 bits.
// Values outside the range stick to its ends.
void FromReal(int32_t type, int32_t n, const double* in, int32_t to, void* out)
{
    for (int32_t k = 0; k < n; ++k) {
        const bool lab = type == kLab;
        if (to == kReal) {
            static_cast<double*>(out)[k] = in[k];
        } else if (to == kEightBit) {
            const double v = lab ? (k == 0 ? in[k] * 255.0 / 100.0 : in[k] + 128.0) : in[k] * 255.0;
            static_cast<uint8_t*>(out)[k] = ClampRounded<uint8_t>(v, 255);
        } else {
            const double v = lab ? (k == 0 ? in[k] * 65535.0 / 100.0 : (in[k] + 128.0) * 256.0) : in[k] * 65535.0;
            static_cast<uint16_t*>(out)[k] = ClampRounded<uint16_t>(v, 65535);
        }
    }
}

}  // namespace

int32_t ComponentCountOf(int32_t colorType)
{
    // kCMYK is tested before the range, so it gets 4 wherever it lies in the enum. Types outside
    // these cases have 0 components.
    return colorType == kGray ? 1 : colorType == kCMYK ? 4 : colorType >= kLab && colorType <= kXYZ ? 3 : 0;
}

void ConvertEncoding(int32_t type, int32_t n, int32_t from, const void* in, int32_t to, void* out)
{
    // The working array below holds four values, so more are never converted. The caller must give
    // out room for n values of the target encoding.
    n = std::clamp(n, 0, 4);
    if (from == to) {
        const size_t size = from == kReal ? sizeof(double) : from == kSixteenBit ? 2 : 1;
        std::memcpy(out, in, size * size_t(n));
        return;
    }
    const bool lab = type == kLab;
    if (from == kEightBit && to == kSixteenBit) {
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t v = static_cast<const uint8_t*>(in)[k];
            // Lab a and b shift by 8 so that their zero stays put, 128 to 32768. The others
            // multiply by 257, which takes 255 to exactly 65535.
            static_cast<uint16_t*>(out)[k] = lab && k > 0 ? uint16_t(v << 8) : uint16_t(v * 257);
        }
        return;
    }
    if (from == kSixteenBit && to == kEightBit) {
        for (int32_t k = 0; k < n; ++k) {
            const uint16_t v = static_cast<const uint16_t*>(in)[k];
            static_cast<uint8_t*>(out)[k] =
                lab && k > 0 ? (v >= 0xFF80 ? 255 : uint8_t((v + 128) >> 8)) : uint8_t(v / 257);
        }
        return;
    }
    // With the three encodings handled here, one side is real by now, so going through doubles
    // adds no extra rounding.
    double real[4];
    ToReal(type, n, from, in, real);
    FromReal(type, n, real, to, out);
}

// A wanted type admits only spaces of that type, and the finest encoding wins. With 0 the type
// rank decides first, so a new VantorSwatchBook answers its Lab space. Returns -1 when nothing
// fits.
int32_t KovraSwatchbook::ChooseSpace(int32_t wanted) const
{
    int32_t ids[4] = {-1, -1, -1, -1};
    const int32_t n = std::min(GetSpaceIds(ids), 4);
    int32_t best = -1;
    auto better = [&](int32_t a, int32_t b) {
        if (wanted == 0 && TypeRank(GetSpaceType(a)) != TypeRank(GetSpaceType(b)))
            return TypeRank(GetSpaceType(a)) > TypeRank(GetSpaceType(b));
        return EncodingRank(GetSpaceEncoding(a)) > EncodingRank(GetSpaceEncoding(b));
    };
    for (int32_t k = 0; k < n; ++k) {
        const int32_t id = ids[k];
        // The listed ids can be ahead of the spaces that exist, for instance after
        // VantorSwatchBook::Clear, so each one is checked.
        if (id < 0 || id >= GetSpaceCount() || (wanted != 0 && GetSpaceType(id) != wanted))
            continue;
        // Only a strictly better space replaces the best one, so the first listed wins a tie.
        if (best < 0 || better(id, best))
            best = id;
    }
    return best;
}

// Gives the bare name between the book's prefix and postfix, or an empty one unless both are set
// and both match.
EncodedString KovraSwatchbook::StripPrefixPostfix(const EncodedString& name) const
{
    const EncodedString prefix = GetPrefix();
    const EncodedString postfix = GetPostfix();
    if (prefix.empty() || postfix.empty() || !name.StartsWith(prefix) || !name.EndsWith(postfix))
        return {};
    // Lengths are counted in decoded characters, not bytes. With prefix "Ink " and postfix " C",
    // the name "Ink 185 C" has 9 characters, and Substring(4, 3) is "185".
    const size_t n = DecodeText(name.kind(), name.bytes(), name.length()).size();
    const size_t a = DecodeText(prefix.kind(), prefix.bytes(), prefix.length()).size();
    const size_t b = DecodeText(postfix.kind(), postfix.bytes(), postfix.length()).size();
    // Prefix and postfix may overlap: "ABC" starts with "AB" and ends with "BC", yet 3 <= 2 + 2.
    // The subtraction below would then wrap, so such a name counts as no match.
    if (n <= a + b)
        return {};
    return name.Substring(a, n - a - b);
}

// Searches the current group from start to the end and then wraps round: with 5 swatches and start
// 3 the order is 3, 4, 0, 1, 2. Passing the index after the last hit therefore finds the next
// duplicate. An empty name matches nothing.
int32_t KovraSwatchbook::FindSwatch(const EncodedString& name, bool bookNaming, int32_t start) const
{
    const EncodedString wanted = bookNaming ? StripPrefixPostfix(name) : name;
    if (wanted.empty())
        return -1;
    const int32_t count = GetGroupSwatchCount();
    if (start < 0 || start >= count)
        start = 0;
    for (int32_t i = start; i < count; ++i)
        if (GetSwatchName(i).Equals(wanted))
            return i;
    for (int32_t i = 0; i < start; ++i)
        if (GetSwatchName(i).Equals(wanted))
            return i;
    return -1;
}

KovraSwatchbookFormat::KovraSwatchbookFormat() : spaces_(256, 256), pool_(1024, 1024), index_(256, 256) {}

// Space indexes and name ids handed out earlier no longer mean anything after this.
void KovraSwatchbookFormat::Clear()
{
    spaces_.Clear();
    pool_.Clear();
    index_.Clear();
    free_.clear();
    freeBytes_ = 0;
}

void KovraSwatchbookFormat::Compact()
{
    CompactPool();
}

// Copies the live names one after another into a new pool. Only offsets change, so the ids held in
// space records stay good, and free ids stay on the free list.
void KovraSwatchbookFormat::CompactPool()
{
    GrowArray<uint8_t> packed(pool_.count() + 1, 1024);
    for (size_t i = 0; i < index_.count(); ++i) {
        PoolEntry& e = index_[i];
        // A length of 0 marks a freed slot.
        if (e.length == 0)
            continue;
        const uint32_t at = uint32_t(packed.count());
        packed.Append(pool_.data() + e.offset, e.length);
        e.offset = at;
    }
    pool_ = std::move(packed);
    freeBytes_ = 0;
}

// Names go at the end of the pool, while a freed id is used again before the index grows. Ids
// start at 1, so the 0 in a fresh space record means no name.
int32_t KovraSwatchbookFormat::AddName(const EncodedString& name)
{
    const std::vector<uint8_t> bytes = name.Serialise();
    const PoolEntry entry{uint32_t(pool_.count()), uint32_t(bytes.size())};
    pool_.Append(bytes.data(), bytes.size());
    if (!free_.empty()) {
        const int32_t id = free_.back();
        free_.pop_back();
        index_[size_t(id - 1)] = entry;
        return id;
    }
    index_.Append(&entry, 1);
    return int32_t(index_.count());
}

// Id 0 or one past the index gives an empty name.
EncodedString KovraSwatchbookFormat::NameOf(int32_t id) const
{
    if (id <= 0 || size_t(id) > index_.count())
        return {};
    const PoolEntry& e = index_[size_t(id - 1)];
    return EncodedString::Deserialise(pool_.data() + e.offset, e.length);
}

void KovraSwatchbookFormat::RemoveName(int32_t id)
{
    // The length test makes a second removal harmless; without it the id would enter the free list
    // twice and be given to two names.
    if (id <= 0 || size_t(id) > index_.count() || index_[size_t(id - 1)].length == 0)
        return;
    freeBytes_ += index_[size_t(id - 1)].length;
    index_[size_t(id - 1)] = PoolEntry{0, 0};
    free_.push_back(id);
    // The pool is packed only when more than 1024 bytes and more than half of it are free: with
    // 3000 bytes in the pool, 1600 free triggers it and 1200 does not.
    if (freeBytes_ > 1024 && freeBytes_ > pool_.count() / 2)
        CompactPool();
}

bool KovraSwatchbookFormat::ReplaceName(int32_t& id, const EncodedString& name)
{
    // Removing first lets AddName take the same id back from the top of the free list. An id of 0
    // is ignored by RemoveName, so a first name takes the same path.
    RemoveName(id);
    id = AddName(name);
    return true;
}

int32_t KovraSwatchbookFormat::GetSpaceType(int32_t space) const
{
    return ValidSpace(space) ? spaces_[size_t(space)].type : 0;
}

int32_t KovraSwatchbookFormat::GetSpaceEncoding(int32_t space) const
{
    return ValidSpace(space) ? spaces_[size_t(space)].encoding : 0;
}

int32_t KovraSwatchbookFormat::GetSpaceComponentCount(int32_t space) const
{
    return ValidSpace(space) ? spaces_[size_t(space)].components : 0;
}

EncodedString KovraSwatchbookFormat::GetSpaceName(int32_t space) const
{
    return ValidSpace(space) ? NameOf(spaces_[size_t(space)].name1) : EncodedString();
}

// Falls back to a fixed name for the colour type when none was set; grey has no fallback and stays
// empty.
EncodedString KovraSwatchbookFormat::GetSpaceName2(int32_t space) const
{
    if (!ValidSpace(space))
        return {};
    EncodedString name = NameOf(spaces_[size_t(space)].name2);
    if (!name.empty())
        return name;
    switch (spaces_[size_t(space)].type) {
        case kLab: return EncodedString("LAB");
        case kRGB: return EncodedString("RGB");
        case kCMYK: return EncodedString("CMYK");
        case kXYZ: return EncodedString("XYZ");
        default: return {};
    }
}

// An unnamed space goes by its index in decimal, so FindSpaceByName finds space 2 under "2".
EncodedString KovraSwatchbookFormat::GetSpaceName3(int32_t space) const
{
    if (!ValidSpace(space))
        return {};
    EncodedString name = NameOf(spaces_[size_t(space)].name3);
    if (!name.empty())
        return name;
    char text[16];
    std::snprintf(text, sizeof text, "%d", space);
    return EncodedString(text);
}

// The new record is all zero, so the type and the encoding must be set before colours are stored
// through it.
int32_t KovraSwatchbookFormat::AddSpace()
{
    const SpaceRecord zero{};
    spaces_.Append(&zero, 1);
    return int32_t(spaces_.count() - 1);
}

bool KovraSwatchbookFormat::SetSpaceType(int32_t space, int32_t type)
{
    if (!ValidSpace(space) || type < kAnyColor || type > kXYZ)
        return false;
    // Fixed types bring their own component count. kAnyColor keeps the present count, which
    // SetSpaceComponentCount can then change. Swatches already stored keep their own type and
    // values.
    spaces_[size_t(space)].type = type;
    if (type != kAnyColor)
        spaces_[size_t(space)].components = ComponentCountOf(type);
    return true;
}

bool KovraSwatchbookFormat::SetSpaceEncoding(int32_t space, int32_t encoding)
{
    if (!ValidSpace(space) || encoding < kEightBit || encoding > kReal)
        return false;
    spaces_[size_t(space)].encoding = encoding;
    return true;
}

bool KovraSwatchbookFormat::SetSpaceComponentCount(int32_t space, int32_t count)
{
    // Only kAnyColor leaves the count open, and four is the most that the conversion buffers hold.
    if (!ValidSpace(space) || spaces_[size_t(space)].type != kAnyColor || count < 1 || count > 4)
        return false;
    spaces_[size_t(space)].components = count;
    return true;
}

bool KovraSwatchbookFormat::SetSpaceName(int32_t space, const EncodedString& name)
{
    return ValidSpace(space) && ReplaceName(spaces_[size_t(space)].name1, name);
}

bool KovraSwatchbookFormat::SetSpaceName2(int32_t space, const EncodedString& name)
{
    return ValidSpace(space) && ReplaceName(spaces_[size_t(space)].name2, name);
}

bool KovraSwatchbookFormat::SetSpaceName3(int32_t space, const EncodedString& name)
{
    return ValidSpace(space) && ReplaceName(spaces_[size_t(space)].name3, name);
}

// Compares the third name, including its decimal fallback; the first match wins.
int32_t KovraSwatchbookFormat::FindSpaceByName(const EncodedString& name) const
{
    for (int32_t i = 0; i < GetSpaceCount(); ++i)
        if (GetSpaceName3(i).Equals(name))
            return i;
    return -1;
}

// Makes the four standard spaces, all real, which get the ids 0 to 3.
VantorSwatchBook::VantorSwatchBook()
{
    const int32_t types[4] = {kGray, kRGB, kLab, kCMYK};
    for (int k = 0; k < 4; ++k) {
        spaceIds_[k] = AddSpace();
        SetSpaceType(spaceIds_[k], types[k]);
        SetSpaceEncoding(spaceIds_[k], kReal);
    }
}

// The spaces go too, while spaceIds_ keeps its numbers. New spaces are numbered from 0 again, so
// up to four added afterwards fall under the same ids: a file with only CMYK gets space 0, and
// ChooseSpace finds it there.
void VantorSwatchBook::Clear()
{
    groups_.clear();
    KovraSwatchbookFormat::Clear();
}

// The new group becomes the current one. Growing the vector may move the records, so pointers from
// Current() or Swatch() must not be held across this call.
int32_t VantorSwatchBook::AddGroup()
{
    groups_.emplace_back();
    current_ = int32_t(groups_.size() - 1);
    return current_;
}

// Null when current_ points at no group, as in an empty book; the swatch calls rely on this
// instead of checking for themselves.
SwatchGroupRecord* VantorSwatchBook::Current()
{
    return current_ >= 0 && size_t(current_) < groups_.size() ? &groups_[size_t(current_)] : nullptr;
}

const SwatchGroupRecord* VantorSwatchBook::Current() const
{
    return current_ >= 0 && size_t(current_) < groups_.size() ? &groups_[size_t(current_)] : nullptr;
}

SwatchRecord* VantorSwatchBook::Swatch(int32_t i)
{
    SwatchGroupRecord* g = Current();
    return g && i >= 0 && size_t(i) < g->swatches.size() ? &g->swatches[size_t(i)] : nullptr;
}

const SwatchRecord* VantorSwatchBook::Swatch(int32_t i) const
{
    const SwatchGroupRecord* g = Current();
    return g && i >= 0 && size_t(i) < g->swatches.size() ? &g->swatches[size_t(i)] : nullptr;
}

// The flags are 1 for a group that AddSwatch made on its own, and 0 comes back when no group is
// current.
int32_t VantorSwatchBook::IsDefaultGroup() const
{
    const SwatchGroupRecord* g = Current();
    return g ? g->flags : 0;
}

int32_t VantorSwatchBook::GetGroupSwatchCount() const
{
    const SwatchGroupRecord* g = Current();
    return g ? int32_t(g->swatches.size()) : 0;
}

void VantorSwatchBook::SetGroupName(const EncodedString& name)
{
    if (SwatchGroupRecord* g = Current())
        g->name = name;
}

EncodedString VantorSwatchBook::GetGroupName() const
{
    const SwatchGroupRecord* g = Current();
    return g ? g->name : EncodedString();
}

EncodedString VantorSwatchBook::GetSwatchName(int32_t i) const
{
    const SwatchRecord* s = Swatch(i);
    return s ? s->name : EncodedString();
}

int32_t VantorSwatchBook::GetSwatchType(int32_t i) const
{
    const SwatchRecord* s = Swatch(i);
    return s ? s->swatchType : 0;
}

int32_t VantorSwatchBook::GetSwatchColorType(int32_t i) const
{
    const SwatchRecord* s = Swatch(i);
    return s ? s->colorType : 0;
}

double VantorSwatchBook::GetSwatchTint(int32_t i) const
{
    const SwatchRecord* s = Swatch(i);
    return s ? s->tint : 0.0;
}

// Copies the stored values without converting them. The space only limits the count, so a CMYK
// swatch asked for through an RGB space gives its first three values; ask with a space of the
// swatch's own colour type. Entries past the returned count are not touched, so callers clear the
// array first.
int32_t VantorSwatchBook::GetSwatchComponents(int32_t i, int32_t space, double* out) const
{
    const SwatchRecord* s = Swatch(i);
    if (!s || std::find(std::begin(spaceIds_), std::end(spaceIds_), space) == std::end(spaceIds_) || !ValidSpace(space))
        return 0;
    const int32_t n = std::min(s->componentCount, GetSpaceComponentCount(space));
    for (int32_t k = 0; k < n; ++k)
        out[k] = s->components[k];
    return n;
}

// Always fills all four ids, whether or not those spaces exist at the moment.
int32_t VantorSwatchBook::GetSpaceIds(int32_t ids[4]) const
{
    for (int k = 0; k < 4; ++k)
        ids[k] = spaceIds_[k];
    return 4;
}

int32_t VantorSwatchBook::AddSwatch()
{
    SwatchGroupRecord* g = Current();
    // A swatch that arrives with no current group gets a default group, which stays current for
    // the swatches after it.
    if (!g) {
        AddGroup();
        groups_.back().flags = 1;
        g = &groups_.back();
    }
    g->swatches.emplace_back();
    ++total_;
    // The index counts within the current group, not over the whole book.
    return int32_t(g->swatches.size() - 1);
}

// Types outside 1 to 3 are refused and the old one is kept.
bool VantorSwatchBook::SetSwatchType(int32_t i, int32_t type)
{
    SwatchRecord* s = Swatch(i);
    if (!s || type < 1 || type > 3)
        return false;
    s->swatchType = type;
    return true;
}

bool VantorSwatchBook::SetSwatchName(int32_t i, const EncodedString& name)
{
    SwatchRecord* s = Swatch(i);
    if (!s)
        return false;
    s->name = name;
    return true;
}

bool VantorSwatchBook::SetSwatchTint(int32_t i, double tint)
{
    SwatchRecord* s = Swatch(i);
    if (!s)
        return false;
    s->tint = tint;
    return true;
}

bool VantorSwatchBook::SetSwatchColor16(int32_t i, int32_t space, const uint16_t* values)
{
    return SetSwatchColorIn(i, space, kSixteenBit, values);
}

bool VantorSwatchBook::SetSwatchColor8(int32_t i, int32_t space, const uint8_t* values)
{
    return SetSwatchColorIn(i, space, kEightBit, values);
}

bool VantorSwatchBook::SetSwatchColorReal(int32_t i, int32_t space, const double* values)
{
    return SetSwatchColorIn(i, space, kReal, values);
}

// Values are first put into the space's own encoding, so that encoding limits the precision: a
// real CMYK value of 0.503 set through an 8-bit space becomes 128 and is then stored as 0.5.
bool VantorSwatchBook::SetSwatchColorIn(int32_t i, int32_t space, int32_t encoding, const void* values)
{
    if (!ValidSpace(space))
        return false;
    double converted[4] = {};  // large enough for any encoding's four components
    ConvertEncoding(GetSpaceType(space), GetSpaceComponentCount(space), encoding, values, GetSpaceEncoding(space),
                    converted);
    return StoreSwatchColor(i, space, converted);
}

// Expects values already in the encoding of the space. The swatch copies the type and count, so
// later changes to the space do not alter it.
bool VantorSwatchBook::StoreSwatchColor(int32_t i, int32_t space, const void* values)
{
    SwatchRecord* s = Swatch(i);
    if (!s || !ValidSpace(space))
        return false;
    s->colorType = GetSpaceType(space);
    s->componentCount = std::clamp(GetSpaceComponentCount(space), 0, 4);
    double real[4] = {};
    ConvertEncoding(s->colorType, s->componentCount, GetSpaceEncoding(space), values, kReal, real);
    // Components are held at single precision, and those the colour type does not use are stored
    // as 0.
    for (int k = 0; k < 4; ++k)
        s->components[k] = double(float(real[k]));
    return true;
}

}  // namespace Swatchfolio
