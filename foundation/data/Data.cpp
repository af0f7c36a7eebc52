/*
 * Implements byte containers that share comparison, hashing and text output through the virtual
 * Bytes and Length, and differ in where the bytes live. Data and FixedMutableData keep them in the
 * object's own block, DataWrapper holds a given pointer together with the allocator that frees it,
 * and MutableData reallocates a heap buffer. Copying an immutable object adds a reference to it,
 * while copying a mutable one makes a Data snapshot. Create functions give the caller a reference;
 * Make functions return an autoreleased object.
 */
#include "foundation/data/Data.h"

#include <cstring>

#include "foundation/base/Allocator.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"

namespace qmfoundation::data {

using base::QMIllegalArgument;
using base::QMNullPtr;
using base::QMOutOfRange;

namespace {

constexpr size_t kAlign = 16;

// Rounds up to a multiple of 16: 20 gives (20 + 15) & ~15 = 32, and 32 stays 32. The mask works
// only while kAlign is a power of two.
constexpr size_t AlignedOffset(size_t size)
{
    return (size + kAlign - 1) & ~(kAlign - 1);
}

// A null pointer is accepted only together with length 0.
void CheckBytes(const void* bytes, int32_t length)
{
    if (length < 0)
        QMIllegalArgument::Throw("length < 0");
    if (length > 0 && !bytes)
        QMNullPtr::Throw();
}

constexpr uint64_t kHashSeed = 0x9E3779B97F4A7C15ull;

// The splitmix64 finaliser: a bijection in which every input bit reaches every output bit.
uint64_t MixBits(uint64_t h)
{
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// The block holds the object, padding up to the aligned offset, then the bytes. Bytes() computes
// the same offset from sizeof, so the two must stay in step. The length is added unchecked:
// callers refuse negative values before the new expression.
void* AllocateInline(size_t objectSize, int32_t length)
{
    return base::WinSIMDAlloc::Shared()->Allocate(static_cast<uint32_t>(AlignedOffset(objectSize) + length));
}

}  // namespace

// ---- IQMData ----

bool IQMData::Equals(const IQMType* other) const
{
    if (other == this)
        return true;
    // Null gives a null cast and so compares unequal. Objects of different classes are equal when
    // their bytes are.
    auto data = dynamic_cast<const IQMData*>(other);
    if (!data || data->Length() != Length())
        return false;
    // An empty MutableData can have a null buffer, which memcmp must not be given even for 0
    // bytes.
    return Length() == 0 || std::memcmp(data->Bytes(), Bytes(), static_cast<size_t>(Length())) == 0;
}

uint32_t IQMData::Hash() const
{
    // Every byte counts: links and paths share long prefixes, and a hash of a prefix
    // would put all of them in one bucket.
    auto bytes = static_cast<const uint8_t*>(Bytes());
    size_t left = static_cast<size_t>(Length());
    // The length in the seed separates data that zero padding would make alike: the bytes 01 and
    // 01 00 load the same last word but start from different states.
    uint64_t h = kHashSeed ^ left;
    for (; left >= 8; left -= 8, bytes += 8) {
        uint64_t word;
        // memcpy allows bytes at an unaligned address. The word follows the machine's byte order,
        // so hashes are not portable between machines.
        std::memcpy(&word, bytes, 8);
        h = MixBits(h ^ word);
    }
    if (left > 0) {
        uint64_t word = 0;
        std::memcpy(&word, bytes, left);
        h = MixBits(h ^ word);
    }
    h = MixBits(h);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

IQMString* IQMData::Description() const
{
    static constexpr const char* kEight = "%02x%02x%02x%02x%02x%02x%02x%02x";
    IQMMutableString* text = IQMMutableString::Make(0);
    auto b = static_cast<const uint8_t*>(Bytes());
    int32_t n = Length();
    text->AppendFormat("<%@ %#p> { length = %u, bytes = 0x", impl::ClassName(this), this, n);
    // From 24 bytes on, the first 16 and the last 8 are shown: with 40 bytes, 16 to 31 are left
    // out. At 24 the groups start at 0, 8 and 16 and just cover everything; a lower limit would
    // make them overlap.
    if (n >= 24) {
        for (int32_t at : {0, 8, n - 8}) {
            if (at == n - 8)
                text->AppendFormat(" ... ");
            text->AppendFormat(kEight, b[at], b[at + 1], b[at + 2], b[at + 3], b[at + 4], b[at + 5], b[at + 6],
                               b[at + 7]);
        }
    } else {
        for (int32_t i = 0; i < n; ++i)
            text->AppendFormat("%02x", b[i]);
    }
    text->AppendFormat("}");
    return text->ToString();
}

IQMData* IQMData::Make(const void* bytes, int32_t length)
{
    return QMAutoRelease(Data::Create(bytes, length));
}

void IQMData::GetBytes(void* buffer, int32_t start, int32_t count) const
{
    // The range is checked before the pointer, and an empty range accepts a null buffer.
    QMOutOfRange::CheckRange(start, count, Length());
    if (count > 0 && !buffer)
        QMNullPtr::Throw();
    if (count > 0)
        std::memcpy(buffer, static_cast<const uint8_t*>(Bytes()) + start, static_cast<size_t>(count));
}

// ---- Data ----

void* Data::operator new(size_t size, int32_t length)
{
    return AllocateInline(size, length);
}

// The `delete this` in QMRefCountT gets here through the virtual destructor, so the block returns
// to the allocator it came from.
void Data::operator delete(void* block)
{
    base::WinSIMDAlloc::Shared()->Free(block);
}

Data* Data::Create(const void* bytes, int32_t length)
{
    CheckBytes(bytes, length);
    Data* data = new (length) Data(length);
    if (length > 0)
        std::memcpy(const_cast<void*>(data->Bytes()), bytes, static_cast<size_t>(length));
    return data;
}

const void* Data::Bytes() const
{
    return reinterpret_cast<const uint8_t*>(this) + AlignedOffset(sizeof(Data));
}

IQMData* Data::Copy()
{
    Retain();
    return this;
}

// ---- DataWrapper ----

DataWrapper::DataWrapper(void* bytes, int32_t length, base::IQMAllocator* allocator)
    : allocator_(QMRetain(allocator)), length_(length), bytes_(bytes)
{
}

DataWrapper::~DataWrapper()
{
    // The bytes go first, because dropping the reference may destroy the allocator.
    allocator_->Free(bytes_);
    allocator_->Release();
}

DataWrapper* DataWrapper::Create(void* bytes, int32_t length, base::IQMAllocator* allocator)
{
    // When a check throws, no wrapper exists and the caller still owns the bytes.
    CheckBytes(bytes, length);
    if (!allocator)
        QMNullPtr::Throw();
    return new DataWrapper(bytes, length, allocator);
}

DataWrapper* DataWrapper::Make(void* bytes, int32_t length, base::IQMAllocator* allocator)
{
    return QMAutoRelease(Create(bytes, length, allocator));
}

IQMData* DataWrapper::Copy()
{
    Retain();
    return this;
}

// ---- MutableData ----

MutableData* MutableData::Create()
{
    return new MutableData();
}

MutableData::~MutableData()
{
    base::Malloc::Shared()->Free(buffer_);
}

IQMData* MutableData::Copy()
{
    // The buffer is null only while the length is 0, a pair that Create accepts.
    return Data::Create(buffer_, length_);
}

IQMMutableData* MutableData::SetLength(int32_t length)
{
    if (length < 0)
        QMIllegalArgument::Throw("newLength < 0");
    if (length == length_)
        return this;
    // Length 100 takes the capacity through 32 and 64 to 128. Cutting it to 70 keeps the buffer,
    // as 70 is not below 64; cutting it to 60 reallocates to 64.
    if (length > capacity_ || length < (capacity_ >> 1)) {
        int64_t capacity = 16;
        if (length > 16) {
            do {
                capacity *= 2;
            } while (capacity < length);
        }
        // Lengths above 2^30 double to 2^31, which needs the 64-bit variable and is cut to the
        // largest int32_t.
        if (capacity > INT32_MAX)
            capacity = INT32_MAX;
        // Pointers obtained earlier from Bytes or MutableBytes may be invalid after this. The
        // fields change only once the call has returned, so a throw leaves the object as it was.
        buffer_ = static_cast<uint8_t*>(base::Malloc::Shared()->Reallocate(buffer_, static_cast<uint32_t>(capacity)));
        capacity_ = static_cast<int32_t>(capacity);
    }
    // Also clears old bytes left behind by an earlier shrink that kept the buffer.
    if (length > length_)
        std::memset(buffer_ + length_, 0, static_cast<size_t>(length - length_));
    length_ = length;
    return this;
}

// ---- FixedMutableData ----

void* FixedMutableData::operator new(size_t size, int32_t capacity)
{
    return AllocateInline(size, capacity);
}

void FixedMutableData::operator delete(void* block)
{
    base::WinSIMDAlloc::Shared()->Free(block);
}

FixedMutableData* FixedMutableData::Create(int32_t capacity)
{
    if (capacity < 0)
        QMIllegalArgument::Throw("length < 0");
    // Keeps the cast to uint16_t lossless; 65536 would become 0.
    if (capacity > kMaxCapacity)
        QMIllegalArgument::Throw("capacity > %d", kMaxCapacity);
    return new (capacity) FixedMutableData(static_cast<uint16_t>(capacity));
}

const void* FixedMutableData::Bytes() const
{
    return reinterpret_cast<const uint8_t*>(this) + AlignedOffset(sizeof(FixedMutableData));
}

void* FixedMutableData::MutableBytes()
{
    return reinterpret_cast<uint8_t*>(this) + AlignedOffset(sizeof(FixedMutableData));
}

IQMData* FixedMutableData::Copy()
{
    return Data::Create(Bytes(), length_);
}

IQMMutableData* FixedMutableData::SetLength(int32_t length)
{
    // The upper bound passed on is exclusive, hence capacity + 1: the capacity itself is a valid
    // length.
    if (length < 0 || length > capacity_)
        QMOutOfRange::ThrowIndex(length, 0, capacity_ + 1);
    // Shortening leaves the old bytes in place, so growth must clear them: going from 8 to 2 and
    // then to 5 zeroes bytes 2 to 4.
    if (length > length_)
        std::memset(static_cast<uint8_t*>(MutableBytes()) + length_, 0, static_cast<size_t>(length - length_));
    length_ = static_cast<uint16_t>(length);
    return this;
}

// ---- IQMMutableData ----

IQMMutableData* IQMMutableData::Create(int32_t length)
{
    if (length < 0)
        QMIllegalArgument::Throw("length < 0");
    if (length <= FixedMutableData::kMaxCapacity)
        return FixedMutableData::Create(length);
    // The holder releases the object if SetLength throws; Detach then passes its reference to the
    // caller.
    QMRef<MutableData> data(MutableData::Create());
    data->SetLength(length);
    return data.Detach();
}

IQMMutableData* IQMMutableData::Make(int32_t length)
{
    return QMAutoRelease(Create(length));
}

}  // namespace qmfoundation::data
