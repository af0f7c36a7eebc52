#pragma once

// Byte data: immutable (`Data`, `DataWrapper`) and mutable (`MutableData`, and
// `FixedMutableData` for up to 65535 bytes). Data of any class compare and hash by
// their bytes.

#include <cstdint>

#include "foundation/base/IQMType.h"

namespace qmfoundation::base {
class IQMAllocator;
}

namespace qmfoundation::data {

class IQMString;

class IQMData : public util::IQMCloning {
public:
    IQMData* Copy() override = 0;
    virtual const void* Bytes() const = 0;
    virtual int32_t Length() const = 0;

    bool Equals(const IQMType* other) const override;
    // A 64-bit mix of every byte and the length, folded to 32 bits.
    uint32_t Hash() const override;
    IQMString* Description() const override;

    static IQMData* Make(const void* bytes, int32_t length);
    // Copies [start, start + count) into the buffer.
    void GetBytes(void* buffer, int32_t start, int32_t count) const;
};

class IQMMutableData : public IQMData {
public:
    virtual void* MutableBytes() = 0;
    virtual IQMMutableData* SetLength(int32_t length) = 0;

    // `length` zero bytes: FixedMutableData up to 65535 bytes, else MutableData.
    static IQMMutableData* Create(int32_t length);
    static IQMMutableData* Make(int32_t length);
};

// Immutable bytes inline, 16-byte aligned, in one block from WinSIMDAlloc.
class Data final : public util::QMRefCountT<IQMData> {
public:
    static Data* Create(const void* bytes, int32_t length);

    IQMData* Copy() override;
    const void* Bytes() const override;
    int32_t Length() const override { return length_; }

    static void* operator new(size_t size, int32_t length);
    static void operator delete(void* block);

private:
    explicit Data(int32_t length) : length_(length) {}
    int32_t length_;
};

// Immutable bytes that the wrapper owns and frees through its allocator.
class DataWrapper final : public util::QMRefCountT<IQMData> {
public:
    static DataWrapper* Create(void* bytes, int32_t length, base::IQMAllocator* allocator);
    static DataWrapper* Make(void* bytes, int32_t length, base::IQMAllocator* allocator);

    IQMData* Copy() override;
    const void* Bytes() const override { return bytes_; }
    int32_t Length() const override { return length_; }

private:
    DataWrapper(void* bytes, int32_t length, base::IQMAllocator* allocator);
    ~DataWrapper() override;
    base::IQMAllocator* allocator_;
    int32_t length_;
    void* bytes_;
};

// Growable bytes on the heap: capacity 16, then doubling; shrinks below half.
class MutableData final : public util::QMRefCountT<IQMMutableData> {
public:
    static MutableData* Create();

    IQMData* Copy() override;
    const void* Bytes() const override { return buffer_; }
    int32_t Length() const override { return length_; }
    void* MutableBytes() override { return buffer_; }
    IQMMutableData* SetLength(int32_t length) override;
    int32_t Capacity() const { return capacity_; }

private:
    MutableData() = default;
    ~MutableData() override;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    uint8_t* buffer_ = nullptr;
};

// Up to 65535 bytes inline (16-byte aligned) in one block; never moves.
class FixedMutableData final : public util::QMRefCountT<IQMMutableData> {
public:
    static constexpr int32_t kMaxCapacity = 65535;
    static FixedMutableData* Create(int32_t capacity);

    IQMData* Copy() override;
    const void* Bytes() const override;
    int32_t Length() const override { return length_; }
    void* MutableBytes() override;
    // 0 to the capacity; else QMOutOfRange with the bounds 0 and capacity + 1.
    IQMMutableData* SetLength(int32_t length) override;
    int32_t Capacity() const { return capacity_; }

    static void* operator new(size_t size, int32_t capacity);
    static void operator delete(void* block);

private:
    explicit FixedMutableData(uint16_t capacity) : capacity_(capacity), length_(capacity) {}
    uint16_t capacity_;
    uint16_t length_;
};

}  // namespace qmfoundation::data
