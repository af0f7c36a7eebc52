// Resizable byte blocks over the framework's heaps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvik {

// A run of bytes whose storage holds the size rounded up to the granularity.
// Subclasses choose the heap; each subclass destructor frees its storage.
class CBlock {
public:
    CBlock(const CBlock&) = delete;
    virtual ~CBlock();

    uint8_t* GetData() const { return data_; }
    uint32_t GetSize() const { return size_; }
    uint32_t GetGranularity() const { return granularity_; }
    uint32_t GetCapacity() const { return Capacity(size_); }

    void SetSize(uint32_t size, bool preserve);
    void Clear();
    void CopyFrom(const CBlock& other, uint32_t offset, uint32_t count);
    CBlock& operator=(const CBlock& other);
    void SetData(const void* source, uint32_t offset, uint32_t count);
    void Fill(uint32_t offset, uint32_t count, uint8_t byte);
    void InsertFrom(uint32_t offset, const CBlock& other, uint32_t otherOffset, uint32_t count);
    void RemoveRange(uint32_t offset, uint32_t count);
    void RemoveFromEnd(uint32_t count);

    // The block as an array of pointer-size words.
    void InsertPointer(uint32_t index, const void* value);
    bool FindPointer(const void* value, uint32_t start, uint32_t& index) const;
    uint32_t GetPointerCount() const { return size_ / sizeof(void*); }
    void* GetPointer(uint32_t index) const;

protected:
    explicit CBlock(uint32_t granularity = 1) : granularity_(granularity ? granularity : 1) {}
    // For subclass constructors: allocate the initial size (contents not cleared).
    void Initialize(uint32_t size) { SetSize(size, false); }

    virtual void Reallocate(uint32_t newCapacity, uint32_t oldCapacity, bool preserve) = 0;
    virtual void Free(uint32_t capacity) = 0;

    uint32_t Capacity(uint32_t size) const;

    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t granularity_;
};

// Storage from the object heap.
class CObjectBlock : public CBlock {
public:
    CObjectBlock() = default;
    explicit CObjectBlock(uint32_t size) { Initialize(size); }
    CObjectBlock(uint32_t size, uint32_t granularity) : CBlock(granularity) { Initialize(size); }
    struct FillTag {};
    CObjectBlock(uint32_t count, uint8_t fill, FillTag);  // count bytes of one value
    CObjectBlock(const void* source, uint32_t offset, uint32_t count);
    CObjectBlock(const CObjectBlock& other);
    CObjectBlock(const CBlock& other);
    CObjectBlock& operator=(const CObjectBlock& other)
    {
        CBlock::operator=(other);
        return *this;
    }
    CObjectBlock& operator=(const CBlock& other)
    {
        CBlock::operator=(other);
        return *this;
    }
    ~CObjectBlock() override;

    void AppendByte(uint8_t byte);
    void InsertByte(uint32_t index, uint8_t byte);
    // The block as 16-bit units.
    void AppendWord(uint16_t unit);
    void InsertWord(uint32_t unitIndex, uint16_t unit);

protected:
    void Reallocate(uint32_t newCapacity, uint32_t oldCapacity, bool preserve) override;
    void Free(uint32_t capacity) override;
};

// Storage from the process heap; every reallocation keeps the bytes.
class CMemoryBlock : public CBlock {
public:
    CMemoryBlock() = default;
    explicit CMemoryBlock(uint32_t size) { Initialize(size); }
    CMemoryBlock(uint32_t size, uint32_t granularity) : CBlock(granularity) { Initialize(size); }
    CMemoryBlock(const CMemoryBlock& other);
    CMemoryBlock(const CBlock& other);
    CMemoryBlock& operator=(const CMemoryBlock& other)
    {
        CBlock::operator=(other);
        return *this;
    }
    CMemoryBlock& operator=(const CBlock& other)
    {
        CBlock::operator=(other);
        return *this;
    }
    ~CMemoryBlock() override;

protected:
    void Reallocate(uint32_t newCapacity, uint32_t oldCapacity, bool preserve) override;
    void Free(uint32_t capacity) override;
};

// Storage from the process heap, resized only when the heap's block size differs.
class CPointerBlock : public CBlock {
public:
    CPointerBlock() = default;
    explicit CPointerBlock(uint32_t size) { Initialize(size); }
    CPointerBlock(uint32_t size, uint32_t granularity) : CBlock(granularity) { Initialize(size); }
    CPointerBlock(const CPointerBlock& other);
    ~CPointerBlock() override;

protected:
    void Reallocate(uint32_t newCapacity, uint32_t oldCapacity, bool preserve) override;
    void Free(uint32_t capacity) override;
};

}  // namespace Tarvik
