// The in-memory swatch book: an abstract book with the algorithms every book shares, a
// book with a colour-space table and a name pool, and the book of groups and swatches
// that the swatch-exchange reader fills.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plugins/swatchbook/core/EncodedString.h"

namespace Swatchfolio {

// Holds a swatch book in memory behind one abstract interface, so code that fills or reads a book
// needs only KovraSwatchbook. The work is layered: the base class has no fields and goes through
// its virtual accessors, KovraSwatchbookFormat adds the table of colour spaces, and
// VantorSwatchBook adds groups with their swatches. A space record refers to its names by integer
// ids from a shared byte pool, whereas groups and swatches hold their own strings. Group methods
// without an index act on the current group, which SetCurrentGroup picks.
enum ColorType : int32_t { kAnyColor = 1, kGray = 2, kLab = 3, kRGB = 4, kCMYK = 5, kXYZ = 6 };
enum ValueEncoding : int32_t { kEightBit = 1, kSixteenBit = 2, kReal = 3 };

// Elements of one size kept in a block that grows by a step or to what is needed.
template <typename T>
class GrowArray {
public:
    // Both sizes come in bytes and are turned into whole elements, at least one each: with 24-byte
    // elements a growth of 100 bytes is a step of 4, and a growth of 10 bytes still gives 1.
    GrowArray(size_t initialBytes, size_t growBytes)
        : step_(std::max<size_t>(1, growBytes / sizeof(T))), capacity_(std::max<size_t>(1, initialBytes / sizeof(T)))
    {
        items_.reserve(capacity_);
    }
    size_t count() const { return items_.size(); }
    T* data() { return items_.data(); }
    const T* data() const { return items_.data(); }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    // A position past the end is moved to the end, so the call then appends. The values must not
    // lie in this array itself, because std::vector's range insert forbids iterators into its own
    // elements.
    void Insert(size_t at, const T* values, size_t n)
    {
        const size_t needed = items_.size() + n;
        if (needed > capacity_) {
            // Grows by one step, or straight to what is needed if a step is too little: with
            // capacity 10 and step 4, a need of 12 gives 14 and a need of 29 gives 29.
            capacity_ = std::max(capacity_ + step_, needed);
            items_.reserve(capacity_);
        }
        items_.insert(items_.begin() + std::ptrdiff_t(std::min(at, items_.size())), values, values + n);
    }
    void Append(const T* values, size_t n) { Insert(items_.size(), values, n); }
    // Leaves capacity_ alone even when n exceeds it; the next Insert then finds the need above
    // capacity_ and catches up. Added elements are value-initialised, so numbers start at zero.
    void Resize(size_t n) { items_.resize(n); }
    // The whole range has to lie within the array, since it is not clamped the way Insert clamps
    // its position.
    void Erase(size_t from, size_t n)
    {
        items_.erase(items_.begin() + std::ptrdiff_t(from), items_.begin() + std::ptrdiff_t(from + n));
    }
    void Clear() { items_.clear(); }

private:
    std::vector<T> items_;
    size_t step_;
    size_t capacity_;
};

class KovraSwatchbook {
public:
    virtual ~KovraSwatchbook() = default;

    virtual int32_t GetIntProperty1() const = 0;
    virtual void SetIntProperty1(int32_t) = 0;
    virtual int32_t GetIntProperty2() const = 0;
    virtual void SetIntProperty2(int32_t) = 0;
    virtual int32_t GetIntProperty3() const = 0;
    virtual void SetIntProperty3(int32_t) = 0;
    virtual EncodedString GetTextProperty1() const = 0;
    virtual void SetTextProperty1(const EncodedString&) = 0;
    virtual int32_t GetBookID() const = 0;
    virtual void SetBookID(int32_t) = 0;
    virtual EncodedString GetTextProperty2() const = 0;
    virtual void SetTextProperty2(const EncodedString&) = 0;
    virtual EncodedString GetPrefix() const = 0;
    virtual void SetPrefix(const EncodedString&) = 0;
    virtual EncodedString GetPostfix() const = 0;
    virtual void SetPostfix(const EncodedString&) = 0;
    virtual int32_t GetSwatchCount() const = 0;
    virtual void Clear() = 0;
    virtual void Compact() = 0;

    virtual int32_t GetSpaceCount() const = 0;
    virtual int32_t GetSpaceType(int32_t space) const = 0;
    virtual int32_t GetSpaceEncoding(int32_t space) const = 0;
    virtual EncodedString GetSpaceName(int32_t space) const = 0;
    virtual int32_t GetSpaceComponentCount(int32_t space) const = 0;
    virtual EncodedString GetSpaceName2(int32_t space) const = 0;
    virtual EncodedString GetSpaceName3(int32_t space) const = 0;
    virtual int32_t AddSpace() = 0;
    virtual bool SetSpaceType(int32_t space, int32_t type) = 0;
    virtual bool SetSpaceEncoding(int32_t space, int32_t encoding) = 0;
    virtual bool SetSpaceName(int32_t space, const EncodedString& name) = 0;
    virtual bool SetSpaceName2(int32_t space, const EncodedString& name) = 0;
    virtual bool SetSpaceComponentCount(int32_t space, int32_t count) = 0;
    virtual bool SetSpaceName3(int32_t space, const EncodedString& name) = 0;
    virtual int32_t FindSpaceByName(const EncodedString& name) const = 0;

    virtual int32_t AddGroup() = 0;
    virtual void EndGroup() = 0;
    virtual int32_t GetGroupCount() const = 0;
    virtual int32_t SetCurrentGroup(int32_t index) = 0;
    virtual int32_t IsDefaultGroup() const = 0;
    virtual int32_t GetGroupSwatchCount() const = 0;
    virtual void SetGroupName(const EncodedString& name) = 0;
    virtual EncodedString GetGroupName() const = 0;

    virtual EncodedString GetSwatchName(int32_t i) const = 0;
    virtual EncodedString GetSwatchName2(int32_t i) const = 0;
    virtual int32_t GetSwatchType(int32_t i) const = 0;
    virtual int32_t GetSwatchColorType(int32_t i) const = 0;
    virtual double GetSwatchTint(int32_t i) const = 0;
    virtual int32_t GetSwatchComponents(int32_t i, int32_t space, double* out) const = 0;
    // The 4 is not enforced, as an array parameter is a plain pointer; the caller must pass room
    // for four ids.
    virtual int32_t GetSpaceIds(int32_t ids[4]) const = 0;
    // This method and StripPrefixPostfix have bodies in this class, unlike the pure virtual ones
    // around them, so a book inherits them and may still replace them. Neither book below does.
    virtual int32_t FindSwatch(const EncodedString& name, bool bookNaming, int32_t start) const;
    virtual EncodedString StripPrefixPostfix(const EncodedString& name) const;
    virtual int32_t AddSwatch() = 0;
    virtual bool SetSwatchType(int32_t i, int32_t type) = 0;
    virtual bool SetSwatchName(int32_t i, const EncodedString& name) = 0;
    virtual bool SetSwatchName2(int32_t i, const EncodedString& name) = 0;
    virtual bool SetSwatchTint(int32_t i, double tint) = 0;
    virtual bool SetSwatchColor16(int32_t i, int32_t space, const uint16_t* values) = 0;
    virtual bool SetSwatchColor8(int32_t i, int32_t space, const uint8_t* values) = 0;
    virtual bool SetSwatchColorReal(int32_t i, int32_t space, const double* values) = 0;
    virtual bool SetSwatchColorIn(int32_t i, int32_t space, int32_t encoding, const void* values) = 0;
    virtual bool StoreSwatchColor(int32_t i, int32_t space, const void* values) = 0;

    // The book's space for a swatch of colour type `wanted` (0: the best of any), -1 when none.
    int32_t ChooseSpace(int32_t wanted) const;
};

// Values of one colour type from one encoding to another (components of 8 bit are
// uint8_t, of 16 bit uint16_t, real ones double).
void ConvertEncoding(int32_t colorType, int32_t count, int32_t from, const void* in, int32_t to, void* out);
int32_t ComponentCountOf(int32_t colorType);

// Still abstract: it covers the spaces, Clear and Compact, and leaves properties, groups and
// swatches to a derived book.
class KovraSwatchbookFormat : public KovraSwatchbook {
public:
    KovraSwatchbookFormat();

    void Clear() override;
    void Compact() override;
    int32_t GetSpaceCount() const override { return int32_t(spaces_.count()); }
    int32_t GetSpaceType(int32_t space) const override;
    int32_t GetSpaceEncoding(int32_t space) const override;
    EncodedString GetSpaceName(int32_t space) const override;
    int32_t GetSpaceComponentCount(int32_t space) const override;
    EncodedString GetSpaceName2(int32_t space) const override;
    EncodedString GetSpaceName3(int32_t space) const override;
    int32_t AddSpace() override;
    bool SetSpaceType(int32_t space, int32_t type) override;
    bool SetSpaceEncoding(int32_t space, int32_t encoding) override;
    bool SetSpaceName(int32_t space, const EncodedString& name) override;
    bool SetSpaceName2(int32_t space, const EncodedString& name) override;
    bool SetSpaceComponentCount(int32_t space, int32_t count) override;
    bool SetSpaceName3(int32_t space, const EncodedString& name) override;
    int32_t FindSpaceByName(const EncodedString& name) const override;

    // The name pool: ids count from 1, 0 is no name.
    int32_t AddName(const EncodedString& name);
    EncodedString NameOf(int32_t id) const;
    void RemoveName(int32_t id);
    size_t PoolBytes() const { return pool_.count(); }

protected:
    struct SpaceRecord {
        int32_t type, encoding, components, name1, name2, name3;
    };
    // Valid indices run from 0 to count - 1: with three spaces 0 to 2 pass, -1 and 3 fail, and an
    // empty table passes none.
    bool ValidSpace(int32_t space) const { return space >= 0 && size_t(space) < spaces_.count(); }
    bool ReplaceName(int32_t& id, const EncodedString& name);
    // Not virtual: the pool compacts itself whatever a derived book's Compact does.
    void CompactPool();

private:
    struct PoolEntry {
        uint32_t offset, length;
    };
    GrowArray<SpaceRecord> spaces_;
    GrowArray<uint8_t> pool_;
    GrowArray<PoolEntry> index_;
    std::vector<int32_t> free_;
    size_t freeBytes_ = 0;
};

// A fresh record has colorType 0, which is below every ColorType value, and no components, so it
// carries no colour yet. componentCount must not exceed 4, the fixed room in components.
struct SwatchRecord {
    int32_t swatchType = 2;
    int32_t colorType = 0;
    int32_t componentCount = 0;
    double components[4] = {};
    double tint = 0;
    EncodedString name;
};

// Owns its swatches by value; adding one can move them all in memory, so a pointer or reference to
// a swatch must not be kept across an addition.
struct SwatchGroupRecord {
    EncodedString name;
    std::vector<SwatchRecord> swatches;
    int32_t flags = 0;  // 1: the group the book made itself
};

// The numeric and text properties are not stored: the setters ignore their argument, and the
// getters answer -1 or an empty string whatever was set. Filling code can therefore call the whole
// interface, but cannot read such a value back.
class VantorSwatchBook : public KovraSwatchbookFormat {
public:
    VantorSwatchBook();

    int32_t GetIntProperty1() const override { return -1; }
    void SetIntProperty1(int32_t) override {}
    int32_t GetIntProperty2() const override { return -1; }
    void SetIntProperty2(int32_t) override {}
    int32_t GetIntProperty3() const override { return -1; }
    void SetIntProperty3(int32_t) override {}
    EncodedString GetTextProperty1() const override { return {}; }
    void SetTextProperty1(const EncodedString&) override {}
    int32_t GetBookID() const override { return -1; }
    void SetBookID(int32_t) override {}
    EncodedString GetTextProperty2() const override { return {}; }
    void SetTextProperty2(const EncodedString&) override {}
    EncodedString GetPrefix() const override { return {}; }
    void SetPrefix(const EncodedString&) override {}
    EncodedString GetPostfix() const override { return {}; }
    void SetPostfix(const EncodedString&) override {}
    // Returns a separate running count instead of summing over groups_, so code that adds or drops
    // swatches must update total_ too.
    int32_t GetSwatchCount() const override { return total_; }
    void Clear() override;
    // Replaces the inherited Compact with nothing for calls through the interface; CompactPool is
    // not virtual and so is unaffected.
    void Compact() override {}

    int32_t AddGroup() override;
    void EndGroup() override {}
    int32_t GetGroupCount() const override { return int32_t(groups_.size()); }
    // Any index is taken and the result is 1 in each case, so a caller that needs an existing
    // group compares the index with GetGroupCount first.
    int32_t SetCurrentGroup(int32_t index) override
    {
        current_ = index;
        return 1;
    }
    int32_t IsDefaultGroup() const override;
    int32_t GetGroupSwatchCount() const override;
    void SetGroupName(const EncodedString& name) override;
    EncodedString GetGroupName() const override;

    EncodedString GetSwatchName(int32_t i) const override;
    EncodedString GetSwatchName2(int32_t) const override { return {}; }
    int32_t GetSwatchType(int32_t i) const override;
    int32_t GetSwatchColorType(int32_t i) const override;
    double GetSwatchTint(int32_t i) const override;
    int32_t GetSwatchComponents(int32_t i, int32_t space, double* out) const override;
    int32_t GetSpaceIds(int32_t ids[4]) const override;
    int32_t AddSwatch() override;
    bool SetSwatchType(int32_t i, int32_t type) override;
    bool SetSwatchName(int32_t i, const EncodedString& name) override;
    // Reports success although the second name is dropped, so a caller that stops on false carries
    // on; GetSwatchName2 answers with an empty string.
    bool SetSwatchName2(int32_t, const EncodedString&) override { return true; }
    bool SetSwatchTint(int32_t i, double tint) override;
    bool SetSwatchColor16(int32_t i, int32_t space, const uint16_t* values) override;
    bool SetSwatchColor8(int32_t i, int32_t space, const uint8_t* values) override;
    bool SetSwatchColorReal(int32_t i, int32_t space, const double* values) override;
    bool SetSwatchColorIn(int32_t i, int32_t space, int32_t encoding, const void* values) override;
    bool StoreSwatchColor(int32_t i, int32_t space, const void* values) override;

    const std::vector<SwatchGroupRecord>& groups() const { return groups_; }
    int32_t currentGroup() const { return current_; }

private:
    // Points into groups_, so the pointer holds only until that vector grows. The same goes for
    // references taken from groups().
    SwatchGroupRecord* Current();
    const SwatchGroupRecord* Current() const;
    SwatchRecord* Swatch(int32_t i);
    const SwatchRecord* Swatch(int32_t i) const;

    std::vector<SwatchGroupRecord> groups_;
    int32_t current_ = -1;
    int32_t total_ = 0;
    int32_t spaceIds_[4] = {};
};

}  // namespace Swatchfolio
