#pragma once

// The tagged wire format: every value is a 32-bit big-endian type id followed by its
// payload (32-bit big-endian lengths, counts and integers; strings and data padded
// with zero bytes to a multiple of 4). A serializer writes values to one channel and
// reads them from another; it keeps no buffer of its own.
//
// Reading is bounded, because the bytes come from a peer: a string or data payload
// of at most kMaxPayload bytes, at most kMaxCount items or pairs in one container,
// at most kMaxDepth nested containers, kMaxMessage bytes on the wire for one
// top-level value and kMaxMemory bytes for the objects it becomes. A few wire bytes
// can make a large object (an empty map is 8 bytes on the wire and over 100 in
// memory), so every value is charged its in-memory size before it is made.
// Containers grow as their items arrive; a count only bounds the work. A breach
// throws QMException and leaves the stream position undefined, like any read failure,
// with one exception: a container of more than kMaxCount items whose items can still
// fit in the message is read to its end and dropped, and QMValueRefused is thrown once
// the whole value is read, so that the peer can be told why.
//
// The limits fit the requests of this service: the largest is an XMP packet of at
// most 16 MiB beside a path and a few small options, nested three deep.

#include <cstdint>

#include "foundation/base/IQMType.h"
#include "foundation/io/Channel.h"

namespace qmfoundation::util {
class IQMEncoding;
}

namespace qmfoundation::io {

enum SerialType : uint32_t {
    kSerialNil = 0,
    kSerialInt32 = 1,
    kSerialBool = 2,
    kSerialDouble = 3,
    kSerialString = 4,
    kSerialData = 5,
    kSerialList = 6,
    kSerialMap = 7,
    kSerialInt64 = 8,
};

// The eight bytes that open every connection: "QMNC" and the version 200.
inline constexpr uint8_t kPreface[8] = {'Q', 'M', 'N', 'C', 0, 0, 0, 0xC8};
inline constexpr int32_t kProtocolVersion = 200;

class IQMSerializer : public IQMType {
public:
    // Writes the value and everything inside it; does not flush. Answers itself.
    virtual IQMSerializer* Serialize(IQMType* value) = 0;
    // The next value, autoreleased.
    virtual IQMType* Deserialize() = 0;
    virtual void Flush() = 0;

    // Autoreleased; a null channel throws QMNullPtr.
    static IQMSerializer* Make(IQMChannel* input, IQMChannel* output);
};

class Serializer final : public util::QMRefCountT<IQMSerializer> {
public:
    // A packet a little over the service's 16 MiB still reaches the handler, which
    // answers that it is too large.
    static constexpr int32_t kMaxPayload = 17 * 1024 * 1024;
    static constexpr int32_t kMaxCount = 1 << 16;
    static constexpr int32_t kMaxDepth = 16;
    static constexpr int64_t kMaxMessage = 18ll * 1024 * 1024;
    static constexpr int64_t kMaxMemory = 24ll * 1024 * 1024;

    // In-memory sizes charged per value, rounded up from what this foundation's
    // objects take with the allocator's overhead.
    static constexpr int64_t kValueCost = 48;      // any value, shared ones included
    static constexpr int64_t kStringUnitCost = 2;  // per payload byte: UTF-16 units
    static constexpr int64_t kListSlotCost = 16;   // per item, room to grow included
    static constexpr int64_t kMapCost = 160;       // an empty map's first buckets
    static constexpr int64_t kMapEntryCost = 64;   // node and bucket per pair

    static Serializer* Create(IQMChannel* input, IQMChannel* output);
    IQMSerializer* Serialize(IQMType* value) override;
    IQMType* Deserialize() override;
    void Flush() override;

    // One value with a reference owned by the caller.
    IQMType* InternalDeserialize();

private:
    struct ReadState;

    Serializer(IQMChannel* input, IQMChannel* output);
    ~Serializer() override;

    void WriteWords(const uint32_t* words, int32_t count);
    void WritePadded(uint32_t type, const void* bytes, int32_t length);
    void WriteString(IQMType* value);
    void WriteNumber(IQMType* value);
    void WriteList(IQMType* value);
    void WriteMap(IQMType* value);

    IQMType* ReadValue(ReadState& state);
    void Charge(ReadState& state, int64_t length);
    void ChargeMemory(ReadState& state, int64_t bytes);
    void ReadExactly(ReadState& state, void* buffer, int32_t length);
    uint32_t ReadWord(ReadState& state);
    int32_t ReadLength(ReadState& state, int32_t limit, const char* what);
    IQMType* ReadDouble(ReadState& state);
    IQMType* ReadString(ReadState& state);
    IQMType* ReadData(ReadState& state);
    bool SkipOverCount(ReadState& state, int32_t count, int32_t valuesPerItem, const char* what);
    IQMType* ReadList(ReadState& state);
    IQMType* ReadMap(ReadState& state);

    IQMChannel* input_;
    IQMChannel* output_;
    util::IQMEncoding* encoding_;
};

}  // namespace qmfoundation::io
