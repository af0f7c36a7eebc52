// Path composition, number conversions, Base64 and the leaf iterator.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "platform/os/TextHelpers.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {

namespace {

// Helpers around the property model: they compose path text, convert numbers and Base64, and list
// a tree's nodes for iteration. The composing functions only build strings in the syntax that
// FindNode reads and do not look at a tree. The iterator does all its walking in the constructor,
// where Collect and CollectBelow call each other to fill a list of Item snapshots; Next merely
// steps through that list. Bad input ends in Throw rather than in a return value.
void CheckName(const char* name, const char* what)
{
    if (!name || !*name)
        Throw(kXMPErr_BadXPath, std::string("Empty ") + what);
}

// Quotes a selector value so that ParseBracket gets the same text back: say "hi" becomes "say
// ""hi""".
std::string Quoted(const char* value)
{
    std::string q = "\"";
    for (const char* p = value; *p; ++p) {
        if (*p == '"')
            q += '"';  // a doubled quote stands for one
        q += *p;
    }
    return q + "\"";
}

}  // namespace

void TXMPUtils::ComposeArrayItemPath(const char* ns, const char* arrayName, int32_t index, std::string* path)
{
    CheckName(arrayName, "array name");
    (void)ns;
    // Indexes start at 1; kXMP_ArrayLastItem is let through and yields [last()]. The array name
    // may itself be a longer path, as it is copied in front unchanged: dc:creator and 2 give
    // dc:creator[2].
    if (index < 1 && index != kXMP_ArrayLastItem)
        Throw(kXMPErr_BadIndex, "Array index out of bounds");
    *path = arrayName;
    *path += index == kXMP_ArrayLastItem ? std::string("[last()]") : "[" + std::to_string(index) + "]";
}

void TXMPUtils::ComposeStructFieldPath(const char* ns, const char* structName, const char* fieldNS,
                                       const char* fieldName, std::string* path)
{
    CheckName(structName, "struct name");
    (void)ns;
    *path = std::string(structName) + "/" + QualifyName(fieldNS, fieldName);
}

// Gives array[prefix:field="value"], which selects the first item whose field has that value. A
// null value selects an empty field.
void TXMPUtils::ComposeFieldSelector(const char* ns, const char* arrayName, const char* fieldNS, const char* fieldName,
                                     const char* fieldValue, std::string* path)
{
    CheckName(arrayName, "array name");
    (void)ns;
    *path = std::string(arrayName) + "[" + QualifyName(fieldNS, fieldName) + "=" +
            Quoted(fieldValue ? fieldValue : "") + "]";
}

// ---------------------------------------------------------------------------------------------
// Conversions

int64_t TXMPUtils::ConvertToInt64(const char* text)
{
    if (!text || !*text)
        Throw(kXMPErr_BadParam, "Empty convert-from string");
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* start = p;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // strtoull would itself accept blanks or a second sign, so the first character must be a digit
    // here; otherwise "- 5" or "+-5" would pass.
    if (!std::isxdigit(static_cast<unsigned char>(*p)) || (base == 10 && !std::isdigit(static_cast<unsigned char>(*p))))
        Throw(kXMPErr_BadValue, std::string("Invalid integer string: ") + start);
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    char* end = nullptr;
    unsigned long long magnitude = std::strtoull(p, &end, base);
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        Throw(kXMPErr_BadValue, std::string("Invalid integer string: ") + start);
    // The negative range reaches one further: -9223372036854775808 is accepted,
    // +9223372036854775808 is not. The sign was kept out of strtoull, so both cases compare an
    // unsigned magnitude.
    if (errno == ERANGE || magnitude > (neg ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull))
        Throw(kXMPErr_BadValue, std::string("Integer out of range: ") + start);
    // Negating while still unsigned avoids signed overflow for the lowest value.
    return neg ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int32_t TXMPUtils::ConvertToInt(const char* text)
{
    // Parsed at full width first, so 3000000000 is refused instead of wrapping.
    int64_t v = ConvertToInt64(text);
    if (v < INT32_MIN || v > INT32_MAX)
        Throw(kXMPErr_BadValue, std::string("Integer out of range: ") + text);
    return static_cast<int32_t>(v);
}

void TXMPUtils::ConvertFromInt(int32_t value, const char* /*format*/, std::string* text)
{
    *text = std::to_string(value);
}

void TXMPUtils::ConvertFromFloat(double value, const char* format, std::string* text)
{
    if (!std::isfinite(value))
        Throw(kXMPErr_BadValue, "Value is not a finite number");
    char buf[64];
    std::snprintf(buf, sizeof buf, format && *format ? format : "%f", value);
    *text = buf;
}

// ---------------------------------------------------------------------------------------------
// Base64

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

void TXMPUtils::EncodeToBase64(const std::string& raw, std::string* encoded)
{
    EncodeToBase64(raw.data(), raw.size(), encoded);
}

void TXMPUtils::EncodeToBase64(const char* raw, size_t length, std::string* encoded)
{
    encoded->clear();
    // Every three bytes, begun or complete, give four characters: 4 bytes need (4 + 2) / 3 * 4 =
    // 8.
    encoded->reserve((length + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(raw);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form 24 bits, cut into four groups of six from the top: Man is 0x4D616E,
        // giving 19, 22, 5 and 46, so TWFu.
        uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            *encoded += kBase64[(v >> s) & 63];
    }
    size_t rest = length - i;
    if (rest == 0)
        return;
    // One or two bytes are left; missing bits are zero and '=' fills the group to four: M gives
    // TQ== and Ma gives TWE=.
    uint32_t v = p[i] << 16;
    if (rest == 2)
        v |= p[i + 1] << 8;
    *encoded += kBase64[(v >> 18) & 63];
    *encoded += kBase64[(v >> 12) & 63];
    *encoded += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    *encoded += '=';
}

void TXMPUtils::DecodeFromBase64(const std::string& encoded, std::string* raw)
{
    DecodeFromBase64(encoded.data(), encoded.size(), raw);
}

void TXMPUtils::DecodeFromBase64(const char* encoded, size_t length, std::string* raw)
{
    raw->clear();
    raw->reserve(length / 4 * 3);
    // Collects six bits per character; a byte goes out once eight are there. Bits already emitted
    // stay in acc until they drop off the top, and the mask keeps them out of later bytes.
    uint32_t acc = 0;
    int bits = 0;
    size_t pads = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(encoded[i]);
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c == '=') {
            ++pads;
            continue;
        }
        int v = Base64Value(c);
        // Only blanks and more '=' may follow the first '='.
        if (v < 0 || pads)
            Throw(kXMPErr_BadParam, "Invalid Base64 text");
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            raw->push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Six bits left over mean a lone last character, which cannot hold a byte. Padding may be
    // absent, so TQ decodes like TQ==; more than two '=' are refused.
    if (pads > 2 || bits >= 6)
        Throw(kXMPErr_BadParam, "Invalid Base64 text");
}

// ---------------------------------------------------------------------------------------------
// Iterator

// A snapshot of one node: the walk stays valid when the object changes meanwhile.
struct TXMPIterator::Item {
    std::string ns;
    std::string path;
    std::string value;
    uint32_t options;
};

namespace {

// Writes the step in the form ParseSteps reads: a/?xml:lang for a qualifier, a[1] for the item at
// index 0, a/b for a field. The qualifier flag is tested ahead of the name.
std::string ChildPath(const std::string& parent, const XMPNode& child, size_t index)
{
    if (child.options & kXMP_PropIsQualifier)
        return parent + "/?" + child.name;
    if (child.name == "[]")
        return parent + "[" + std::to_string(index + 1) + "]";
    return parent.empty() ? child.name : parent + "/" + child.name;
}

void Collect(const std::string& ns, const std::string& path, const XMPNode& node, uint32_t options,
             std::vector<TXMPIterator::Item>* items);

void CollectBelow(const std::string& ns, const std::string& path, const XMPNode& node, uint32_t options,
                  std::vector<TXMPIterator::Item>* items)
{
    if (!(options & kXMPIter_OmitQualifiers))
        for (size_t i = 0; i < node.qualifiers.size(); ++i)
            Collect(ns, ChildPath(path, *node.qualifiers[i], i), *node.qualifiers[i], options, items);
    for (size_t i = 0; i < node.children.size(); ++i)
        Collect(ns, ChildPath(path, *node.children[i], i), *node.children[i], options, items);
}

// Order is the node, its qualifiers, then its children. An empty array or struct counts as a leaf;
// with leaves only, inner nodes are left out but still descended into.
void Collect(const std::string& ns, const std::string& path, const XMPNode& node, uint32_t options,
             std::vector<TXMPIterator::Item>* items)
{
    PollCancel();
    bool leaf = node.children.empty();
    if (!(options & kXMPIter_JustLeafNodes) || leaf)
        items->push_back({ns, path, node.value, node.options});
    CollectBelow(ns, path, node, options, items);
}

}  // namespace

TXMPIterator::TXMPIterator(const TXMPMeta& meta, const char* schemaNS, const char* propName, uint32_t options)
    : tree_(), items_(std::make_unique<std::vector<Item>>())
{
    XMPTree& tree = meta.Tree();
    std::string ns = schemaNS ? schemaNS : "";
    std::string prop = propName ? propName : "";
    if (ns.empty() && !prop.empty())
        Throw(kXMPErr_BadSchema, "A property needs its schema");
    if (!prop.empty()) {
        // A lookup that finds nothing gives an empty walk, while a malformed path still throws.
        // The walk starts with the caller's own text as path, so paths below it keep the prefixes
        // used there.
        XMPNode* node = FindNode(tree, ns.c_str(), prop.c_str(), false);
        if (node)
            Collect(ns, prop, *node, options, items_.get());
    } else {
        for (auto& schema : tree.root.children) {
            if (!ns.empty() && schema->name != ns)
                continue;
            // Schema nodes are never leaves; a walk of everything reports them unless leaves only.
            if (!(options & kXMPIter_JustLeafNodes))
                items_->push_back({schema->name, "", "", schema->options});
            CollectBelow(schema->name, "", *schema, options, items_.get());
        }
    }
    // Done after collecting, because children's paths are built from full parent paths. a/b[2]
    // shrinks to b[2], and a top-level name stays whole.
    if (options & kXMPIter_JustLeafName) {
        for (Item& it : *items_) {
            size_t cut = it.path.find_last_of('/');
            if (cut != std::string::npos)
                it.path.erase(0, cut + 1);
        }
    }
    tree_ = meta.tree_;
}

TXMPIterator::~TXMPIterator() = default;

bool TXMPIterator::Next(std::string* schemaNS, std::string* path, std::string* value, uint32_t* options)
{
    // Past the end nothing is written to the outputs. Each of them may be null when it is not
    // wanted.
    if (pos_ >= items_->size())
        return false;
    const Item& it = (*items_)[pos_++];
    if (schemaNS)
        *schemaNS = it.ns;
    if (path)
        *path = it.path;
    if (value)
        *value = it.value;
    if (options)
        *options = it.options;
    return true;
}

}  // namespace kvxmp
