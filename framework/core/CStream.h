// Byte streams with a selectable byte order, and seekable containers with a 64-bit
// length and position over memory, a borrowed block or a file.
#pragma once

#include <cstdint>

#include "framework/core/CBlock.h"

namespace Tarvik {

class CMemoryContainer;

class CStream {
public:
    CStream() = default;
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;
    virtual ~CStream();

    virtual void Read(void* buffer, uint32_t count) = 0;
    virtual void Write(const void* buffer, uint32_t count) = 0;
    virtual void Skip(int64_t count) = 0;
    virtual void SkipExtending(int64_t count) = 0;

    // Set: 16- and 32-bit values are stored most significant byte first.
    bool IsBigEndian() const { return bigEndian_ != 0; }
    void SetBigEndian(bool bigEndian) { bigEndian_ = bigEndian ? 1 : 0; }

    uint8_t ReadUInt8();
    void ReadUInt8(uint8_t& value) { value = ReadUInt8(); }
    uint16_t ReadUInt16();
    void ReadUInt16(uint16_t& value) { value = ReadUInt16(); }
    uint32_t ReadUInt32();
    void WriteUInt32(uint32_t value);
    void WriteUInt32(const uint32_t* value) { WriteUInt32(*value); }
    void ReadIntoContainer(CMemoryContainer& container, uint32_t count);

protected:
    uint32_t bigEndian_ = 0;
};

// Reading or seeking past the length throws the end-of-data CError before anything
// changes. Subclasses read and write at the current position through the hooks.
class CContainer : public CStream {
public:
    void Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    void Skip(int64_t count) override;
    void SkipExtending(int64_t count) override;

    void SetLength(uint64_t length);
    void SetPosition(uint64_t position);
    void SetPositionExtending(uint64_t position);
    uint64_t GetLength() const { return length; }
    uint64_t GetPosition() const { return position; }

    // Public for readers, as the framework's users read them directly.
    uint64_t length = 0;
    uint64_t position = 0;

protected:
    virtual void DoSetLength(uint64_t newLength) = 0;
    virtual void DoSetPosition(uint64_t newPosition) = 0;
    virtual void DoRead(void* buffer, uint32_t count) = 0;
    virtual void DoWrite(const void* buffer, uint32_t count) = 0;

    [[noreturn]] static void ThrowEndOfData();
};

// A container over a block; the block's size follows the length and is limited to
// 32 bits.
class CBlockContainerBase : public CContainer {
protected:
    // The block the container reads and writes.
    virtual CBlock& Block() = 0;

    void DoSetLength(uint64_t newLength) override;
    void DoSetPosition(uint64_t newPosition) override;
    void DoRead(void* buffer, uint32_t count) override;
    void DoWrite(const void* buffer, uint32_t count) override;
};

class CMemoryContainer : public CBlockContainerBase {
public:
    explicit CMemoryContainer(uint32_t granularity = 1) : block_(0, granularity) {}
    ~CMemoryContainer() override;
    CMemoryBlock& GetBlock() { return block_; }
    uint8_t* GetData() const { return block_.GetData(); }

protected:
    CBlock& Block() override { return block_; }

private:
    CMemoryBlock block_;
};

// Over a borrowed block, which it never frees.
class CBlockContainer : public CBlockContainerBase {
public:
    explicit CBlockContainer(CBlock& block);
    ~CBlockContainer() override;

protected:
    CBlock& Block() override { return block_; }

private:
    CBlock& block_;
};

}  // namespace Tarvik
