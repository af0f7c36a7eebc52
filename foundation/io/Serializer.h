#pragma once

// The tagged wire format: every value is a 32-bit big-endian type id followed by its
// payload (32-bit big-endian lengths, counts and integers; strings and data padded
// with zero bytes to a multiple of 4). A serializer writes values to one channel and
// reads them from another; it keeps no buffer of its own.
//
// Reading is bounded, because the bytes come from a peer: a string or data payload
// of at most kMaxPayload bytes, at most kMaxCount items or pairs in one container,
// at most kMaxDepth nested containers and kMaxMessage bytes for one top-level value.
// Containers grow as their items arrive; a count only bounds the work. A breach
// throws QMException and leaves the stream position undefined, like any read failure.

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
    static constexpr int32_t kMaxPayload = 64 * 1024 * 1024;
    static constexpr int32_t kMaxCount = 1 << 24;
    static constexpr int32_t kMaxDepth = 64;
    static constexpr int64_t kMaxMessage = 256ll * 1024 * 1024;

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
    void ReadExactly(ReadState& state, void* buffer, int32_t length);
    uint32_t ReadWord(ReadState& state);
    int32_t ReadLength(ReadState& state, int32_t limit, const char* what);
    IQMType* ReadDouble(ReadState& state);
    IQMType* ReadString(ReadState& state);
    IQMType* ReadData(ReadState& state);
    IQMType* ReadList(ReadState& state);
    IQMType* ReadMap(ReadState& state);

    IQMChannel* input_;
    IQMChannel* output_;
    util::IQMEncoding* encoding_;
};

}  // namespace qmfoundation::io
