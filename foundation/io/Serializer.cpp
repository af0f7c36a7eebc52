/*
 * Turns a tree of objects into tagged words and padded payloads, and such a stream back into
 * objects. Serialize picks a writer by the value's dynamic type, and the list and map writers call
 * it again for what they hold. On the way in, InternalDeserialize makes one ReadState for a
 * top-level value and passes it down through ReadValue, which the container readers call for their
 * items. That shared state carries the nesting depth, the two budgets and a pending refusal, so
 * the limits cover the whole tree and start afresh with the next value.
 */
#include "foundation/io/Serializer.h"

#include <cstring>
#include <memory>
#include <new>

#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/util/Encoding.h"

namespace qmfoundation::io {

using data::IQMBool;
using data::IQMData;
using data::IQMList;
using data::IQMMap;
using data::IQMNull;
using data::IQMNumber;
using data::IQMString;

namespace {

constexpr int32_t kScratchBytes = 512;
// The least a value can take on the wire: a nil is its type id alone. SkipOverCount uses it to
// tell whether an announced count can fit at all.
constexpr int64_t kMinValueBytes = 4;  // a type id
constexpr const char kReaderName[] = "qmfoundation::io::Serializer::InternalDeserialize";

// Swapping is its own inverse, so the same call serves writing and reading.
uint32_t ToWire(uint32_t value)
{
    return __builtin_bswap32(value);
}

// The outer mask turns 4 into 0 for lengths already aligned: 5 gives (4 - 1) & 3 = 3, and 8 gives
// (4 - 0) & 3 = 0.
int32_t PadOf(int32_t length)
{
    return (4 - (length & 3)) & 3;
}

// Scratch bytes: a fixed area for the common case, a heap block beyond it.
class Scratch {
public:
    // The area belongs to this object and its contents do not carry over from one call to the
    // next; a second heap block frees the first. Sizes above 512 double until they fit: 1300 goes
    // through 1024 to 2048.
    uint8_t* Get(int64_t size)
    {
        if (size <= kScratchBytes)
            return fixed_;
        int64_t capacity = kScratchBytes;
        while (capacity < size)
            capacity *= 2;
        // The non-throwing new lets a failed allocation surface as the foundation's own exception,
        // which handlers of IQMException can catch.
        heap_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
        if (!heap_)
            base::QMOutOfMemory::Throw();
        return heap_.get();
    }

private:
    uint8_t fixed_[kScratchBytes];
    std::unique_ptr<uint8_t[]> heap_;
};

[[noreturn]] void ThrowLimit(const char* what, int64_t value, int64_t limit)
{
    base::QMException::ThrowFormat("%s: %s %lld above the limit %lld", kReaderName, what, static_cast<long long>(value),
                                   static_cast<long long>(limit));
}

}  // namespace

// Lives on the stack of InternalDeserialize for one top-level value. An exception discards it
// whole, so nobody has to restore depth or budgets on the way out.
struct Serializer::ReadState {
    int32_t depth = 0;
    int64_t bytesLeft = kMaxMessage;
    int64_t memoryLeft = kMaxMemory;
    // The first container above kMaxCount: its items are read and dropped.
    const char* refusedWhat = nullptr;
    int32_t refusedCount = 0;
};

IQMSerializer* IQMSerializer::Make(IQMChannel* input, IQMChannel* output)
{
    return QMAutoRelease(Serializer::Create(input, output));
}

Serializer* Serializer::Create(IQMChannel* input, IQMChannel* output)
{
    if (!input || !output)
        base::QMNullPtr::Throw();
    return new Serializer(input, output);
}

Serializer::Serializer(IQMChannel* input, IQMChannel* output)
    : input_(QMRetain(input)), output_(QMRetain(output)), encoding_(QMRetain(util::UTF8Escaped::Shared()))
{
}

Serializer::~Serializer()
{
    QMRelease(encoding_);
    QMRelease(output_);
    QMRelease(input_);
}

void Serializer::Flush()
{
    output_->Flush();
}

// ---- writing

void Serializer::WriteWords(const uint32_t* words, int32_t count)
{
    // Room for the longest group written at once, a type id and the two halves of a 64-bit value;
    // count must not exceed 3.
    uint32_t wire[3];
    for (int32_t i = 0; i < count; ++i)
        wire[i] = ToWire(words[i]);
    output_->Write(wire, count * 4);
}

// The head carries the length without padding, from which the reader works out the padding itself.
// Five bytes go out as 8 of head, 5 of payload and 3 zeros, 16 in all.
void Serializer::WritePadded(uint32_t type, const void* bytes, int32_t length)
{
    static constexpr uint8_t kZeros[4] = {0, 0, 0, 0};
    const uint32_t head[2] = {type, static_cast<uint32_t>(length)};
    WriteWords(head, 2);
    if (length > 0)
        output_->Write(bytes, length);
    if (int32_t pad = PadOf(length))
        output_->Write(kZeros, pad);
}

// Output goes to the channel as the tree is walked. A null or unknown item inside a container
// therefore throws after the container's head and earlier items have been written, and the stream
// is then out of step. An empty place must be passed as IQMNull, not as a null pointer.
IQMSerializer* Serializer::Serialize(IQMType* value)
{
    if (!value)
        base::QMNullPtr::Throw();
    if (dynamic_cast<IQMString*>(value)) {
        WriteString(value);
    } else if (auto* bytes = dynamic_cast<IQMData*>(value)) {
        WritePadded(kSerialData, bytes->Bytes(), bytes->Length());
    } else if (dynamic_cast<IQMNumber*>(value)) {
        WriteNumber(value);
    } else if (auto* flag = dynamic_cast<IQMBool*>(value)) {
        const uint32_t words[2] = {kSerialBool, flag->BoolValue() ? 1u : 0u};
        WriteWords(words, 2);
    } else if (dynamic_cast<IQMList*>(value)) {
        WriteList(value);
    } else if (dynamic_cast<IQMMap*>(value)) {
        WriteMap(value);
    } else if (dynamic_cast<IQMNull*>(value)) {
        const uint32_t word = kSerialNil;
        WriteWords(&word, 1);
    } else {
        base::QMIllegalArgument::Throw("QMSerialize unknown Type: %@", value);
    }
    return this;
}

void Serializer::WriteString(IQMType* value)
{
    auto* string = static_cast<IQMString*>(dynamic_cast<IQMString*>(value));
    int32_t units = string->Length();
    Scratch scratch;
    uint8_t* bytes = scratch.Get(0);
    int32_t written = 0;
    // Tries the fixed area first. Fewer units converted than asked for means that it was too
    // small, and the string is then converted again from its first unit into a block sized for the
    // worst case.
    int32_t converted = string->GetBytes(0, units, encoding_, '?', bytes, kScratchBytes, &written);
    if (converted < units) {
        int64_t most = encoding_->MaxBytes(units);
        // The bound is checked in 64 bits, before the capacity is narrowed to int32_t below; the
        // margin of 3 leaves room for rounding up to a multiple of 4.
        if (most > INT32_MAX - 3)
            base::QMIllegalArgument::Throw("QMSerialize string too long: %d units", units);
        bytes = scratch.Get((most + 3) & ~int64_t{3});
        string->GetBytes(0, units, encoding_, '?', bytes, static_cast<int32_t>(most), &written);
    }
    WritePadded(kSerialString, bytes, written);
}

void Serializer::WriteNumber(IQMType* value)
{
    auto* number = dynamic_cast<IQMNumber*>(value);
    if (number->IsFloat()) {
        double d = number->DoubleValue();
        uint64_t bits = 0;
        // Negative zero also compares equal to 0.0, so both zeros are sent as all-zero bits, the
        // pattern that ReadDouble answers with the shared zero. A NaN compares unequal and keeps
        // its bits.
        if (d != 0.0)
            std::memcpy(&bits, &d, sizeof bits);
        const uint32_t words[3] = {kSerialDouble, static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
        WriteWords(words, 3);
        return;
    }
    if (number->IsLong()) {
        uint64_t bits = static_cast<uint64_t>(number->Int64Value());
        const uint32_t words[3] = {kSerialInt64, static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
        WriteWords(words, 3);
        return;
    }
    const uint32_t words[2] = {kSerialInt32, static_cast<uint32_t>(number->IntValue())};
    WriteWords(words, 2);
}

// The count goes out before the items, so the list must not change size while it is written, or
// the reader would take the wrong number of values.
void Serializer::WriteList(IQMType* value)
{
    auto* list = dynamic_cast<IQMList*>(value);
    int32_t count = list->Count();
    const uint32_t head[2] = {kSerialList, static_cast<uint32_t>(count)};
    WriteWords(head, 2);
    for (int32_t i = 0; i < count; ++i)
        Serialize(list->Get(i));
}

void Serializer::WriteMap(IQMType* value)
{
    auto* map = dynamic_cast<IQMMap*>(value);
    const uint32_t head[2] = {kSerialMap, static_cast<uint32_t>(map->Count())};
    WriteWords(head, 2);
    IQMMap::EntryIterator* entries = map->Iterator();
    IQMMap::Entry entry{};
    // Each pair is written key first, the order in which ReadMap takes them. The pairs visited
    // must match the count already sent.
    while (entries->HasNext()) {
        entries->Next(&entry);
        Serialize(entry.key);
        Serialize(entry.value);
    }
}

// ---- reading

IQMType* Serializer::Deserialize()
{
    return QMAutoRelease(InternalDeserialize());
}

IQMType* Serializer::InternalDeserialize()
{
    ReadState state;
    // Held in a QMRef so that the value is released if the refusal is thrown; Detach passes the
    // reference to the caller otherwise.
    QMRef<IQMType> value(ReadValue(state));
    if (state.refusedWhat)
        QMValueRefused::Throw("%s: %s %d above the limit %d", kReaderName, state.refusedWhat,
                              static_cast<int>(state.refusedCount), static_cast<int>(kMaxCount));
    return value.Detach();
}

// Charges bytes to the message before they are allocated or read.
void Serializer::Charge(ReadState& state, int64_t length)
{
    // Compared before subtracting, so the budget never goes below zero. The message reports the
    // total that would have been used: with 100 bytes left and 300 asked for, 18874568 against
    // 18874368.
    if (length > state.bytesLeft)
        ThrowLimit("message size", kMaxMessage - state.bytesLeft + length, kMaxMessage);
    state.bytesLeft -= length;
}

// Charges what a value will hold in memory before it is made.
void Serializer::ChargeMemory(ReadState& state, int64_t bytes)
{
    if (bytes > state.memoryLeft)
        ThrowLimit("memory", kMaxMemory - state.memoryLeft + bytes, kMaxMemory);
    state.memoryLeft -= bytes;
}

void Serializer::ReadExactly(ReadState& state, void* buffer, int32_t length)
{
    Charge(state, length);
    ReadFully(input_, buffer, length);
}

uint32_t Serializer::ReadWord(ReadState& state)
{
    uint32_t word = 0;
    ReadExactly(state, &word, 4);
    return ToWire(word);
}

// Negative values pass: the factories refuse them with their own messages.
int32_t Serializer::ReadLength(ReadState& state, int32_t limit, const char* what)
{
    auto length = static_cast<int32_t>(ReadWord(state));
    if (length > limit)
        ThrowLimit(what, length, limit);
    return length;
}

// Every branch answers a reference that the caller owns, which is why the shared nil and booleans
// are retained here.
IQMType* Serializer::ReadValue(ReadState& state)
{
    uint32_t type = ReadWord(state);
    ChargeMemory(state, kValueCost);
    switch (type) {
        case kSerialNil: return QMRetain(IQMNull::Get());
        case kSerialInt32: return data::Int::Create32(static_cast<int32_t>(ReadWord(state)));
        case kSerialInt64: {
            // Two statements fix the order of the reads; within one expression the compiler could
            // call ReadWord in either order. High 1 and low 2 give 4294967298.
            uint64_t high = ReadWord(state);
            uint64_t low = ReadWord(state);
            return data::Int::Create(static_cast<int64_t>((high << 32) | low));
        }
        case kSerialBool: return QMRetain(IQMBool::Get(ReadWord(state) != 0));
        case kSerialDouble: return ReadDouble(state);
        case kSerialString: return ReadString(state);
        case kSerialData: return ReadData(state);
        case kSerialList:
        case kSerialMap: {
            // Depth counts the containers already open, so the outermost sees 0 and the sixteenth
            // 15; a seventeenth sees 16 and is refused.
            if (state.depth >= kMaxDepth)
                ThrowLimit("nesting depth", state.depth + 1, kMaxDepth);
            ++state.depth;
            IQMType* container = type == kSerialList ? ReadList(state) : ReadMap(state);
            --state.depth;
            return container;
        }
        // An unknown type has an unknown payload length, so it cannot be skipped to stay in step.
        default: base::QMException::ThrowFormat("%s: Unknown type id: %d", kReaderName, static_cast<int32_t>(type));
    }
}

IQMType* Serializer::ReadDouble(ReadState& state)
{
    uint64_t high = ReadWord(state);
    uint64_t low = ReadWord(state);
    uint64_t bits = (high << 32) | low;
    if (bits == 0)
        return QMRetain(IQMNumber::Zero());
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return data::Double::Create(value);
}

IQMType* Serializer::ReadString(ReadState& state)
{
    int32_t length = ReadLength(state, kMaxPayload, "string length");
    if (length < 0)
        base::QMIllegalArgument::Throw("length < 0");
    int32_t padded = length + PadOf(length);
    // Both budgets are charged before the scratch area is allocated. The charge covers the
    // padding, so the bytes are then read with ReadFully, as ReadExactly would charge them twice.
    // At two bytes of memory per payload byte, a string standing alone reaches the memory limit at
    // 12582888 bytes, well before kMaxPayload.
    Charge(state, padded);
    ChargeMemory(state, kStringUnitCost * length);
    Scratch scratch;
    uint8_t* bytes = scratch.Get(padded);
    ReadFully(input_, bytes, padded);
    return IQMString::Create(bytes, length, encoding_);
}

IQMType* Serializer::ReadData(ReadState& state)
{
    int32_t length = ReadLength(state, kMaxPayload, "data length");
    int64_t padded = (static_cast<int64_t>(length) + 3) & ~int64_t{3};
    if (padded < 0)
        base::QMIllegalArgument::Throw("length < 0");
    Charge(state, padded);
    ChargeMemory(state, padded);
    // Made large enough for the padding too, so that one read takes everything; SetLength then
    // cuts the padding off. A length of 5 reads 8 bytes and keeps 5.
    QMRef<data::IQMMutableData> bytes(data::IQMMutableData::Create(static_cast<int32_t>(padded)));
    ReadFully(input_, bytes->MutableBytes(), static_cast<int32_t>(padded));
    bytes->SetLength(length);
    return bytes.Detach();
}

// A container above kMaxCount is read through, item by item, so that the stream stays
// in step and the peer can be answered; each item is dropped as soon as it is read, and
// the message's byte limit still bounds the work.
bool Serializer::SkipOverCount(ReadState& state, int32_t count, int32_t valuesPerItem, const char* what)
{
    if (count <= kMaxCount)
        return false;
    // Items that cannot fit in what is left of the message: nothing to stay in step for.
    if (int64_t{count} * valuesPerItem * kMinValueBytes > state.bytesLeft)
        ThrowLimit(what, count, kMaxCount);
    // A refused container may hold others; the outer one is recorded before its items are read, so
    // it is the one reported.
    if (!state.refusedWhat) {
        state.refusedWhat = what;
        state.refusedCount = count;
    }
    for (int64_t i = 0; i < int64_t{count} * valuesPerItem; ++i) {
        const int64_t memoryLeft = state.memoryLeft;
        QMRef<IQMType> item(ReadValue(state));
        // The item is dropped at the end of this turn, so its memory charge is given back.
        // Otherwise 600000 nils, only 2400000 bytes on the wire, would run up 28800000 and break
        // the memory limit instead of ending in a refusal. The message budget is not given back.
        state.memoryLeft = memoryLeft;
    }
    return true;
}

IQMType* Serializer::ReadList(ReadState& state)
{
    int32_t count = static_cast<int32_t>(ReadWord(state));
    // The empty list only stands in, so that an enclosing container can go on reading;
    // InternalDeserialize throws before it could reach a caller.
    if (SkipOverCount(state, count, 1, "list count"))
        return data::MutableList::Create(0);
    QMRef<data::MutableList> list(data::MutableList::Create(count));
    for (int32_t i = 0; i < count; ++i) {
        ChargeMemory(state, kListSlotCost);
        QMRef<IQMType> item(ReadValue(state));
        IQMType* items[1] = {item.get()};
        list->AddItems(1, items);
    }
    return list.Detach();
}

IQMType* Serializer::ReadMap(ReadState& state)
{
    // Caps the capacity asked for up front, so that a large count alone does not make a large
    // table before any pair has arrived.
    constexpr int32_t kLargestHint = 1024;
    int32_t count = static_cast<int32_t>(ReadWord(state));
    if (SkipOverCount(state, count, 2, "map count"))
        return data::MutableMap::Create(0);
    // SkipOverCount lets negative counts through, so they are refused here, before the capacity is
    // derived from one.
    if (count < 0)
        base::QMIllegalArgument::Throw("maxCapacity < 0");
    ChargeMemory(state, kMapCost);
    QMRef<data::MutableMap> map(data::MutableMap::Create(count < kLargestHint ? count : kLargestHint));
    for (int32_t i = 0; i < count; ++i) {
        // Charged pair by pair, on top of what the key and value charge themselves. A map of five
        // nil pairs takes 48 bytes on the wire and is charged 48 + 160 + 5 * (64 + 48 + 48) = 1008
        // in memory.
        ChargeMemory(state, kMapEntryCost);
        QMRef<IQMType> key(ReadValue(state));
        QMRef<IQMType> value(ReadValue(state));
        map->Add(key.get(), value.get());
    }
    return map.Detach();
}

}  // namespace qmfoundation::io
