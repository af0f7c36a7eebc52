/*
 * Pins the wire format of the value serializer byte by byte, together with the limits it puts on
 * what a peer sends. Values go through Encode into a channel in memory and come back through
 * Decode, while hand-built streams go to the reading side alone. A stream is made of big-endian
 * fields: a 32-bit type id, then the value or a length or count, with string and data bytes padded
 * to a multiple of 4. Limits are read from the constants of io::Serializer, so a change there
 * changes the expected messages too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/io/Serializer.h"
#include "MemoryChannel.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using kvtest::Bytes;
using kvtest::MemoryChannel;
using kvtest::Str;

class SerializerTest : public kvtest::PoolTest {
protected:
    // The input channel stays empty; it is there because Make refuses a null one. The output is
    // read without a Flush, so this also relies on Serialize handing its bytes to the channel
    // itself.
    std::string Encode(IQMType* value)
    {
        QMRef<MemoryChannel> out(new MemoryChannel());
        QMRef<MemoryChannel> in(new MemoryChannel());
        io::IQMSerializer::Make(in.get(), out.get())->Serialize(value);
        return out->Written();
    }
    // The chunk caps how many bytes a single channel read returns; 1 makes the serializer assemble
    // each word and text from single bytes. The value must outlive both channel references, which
    // end on return.
    IQMType* Decode(const std::string& bytes, int32_t chunk = 1 << 30)
    {
        QMRef<MemoryChannel> in(new MemoryChannel(bytes, chunk));
        QMRef<MemoryChannel> out(new MemoryChannel());
        return io::IQMSerializer::Make(in.get(), out.get())->Deserialize();
    }
    // The message of the exception that decoding throws, with its class checked.
    template <class E>
    std::string DecodeFailure(const std::string& bytes)
    {
        // Handlers are tried in order, so the expected class has to stand before the general one.
        // ADD_FAILURE is used because FAIL returns without a value, which a function returning a
        // string cannot do. A wrong class or no exception gives an empty string, after the failure
        // is recorded.
        try {
            Decode(bytes);
        } catch (const E& e) {
            return kvtest::Utf8(e.Message());
        } catch (const base::IQMException& e) {
            ADD_FAILURE() << "other exception: " << kvtest::Utf8(e.Message());
            return {};
        }
        ADD_FAILURE() << "no exception";
        return {};
    }
};

struct Golden {
    const char* name;
    std::function<IQMType*()> make;
    std::string bytes;
};

std::string Ascii(size_t n, char c = 'x')
{
    return std::string(n, c);
}

// Highest byte first: Word(600) is 0, 0, 2, 88, as 2 * 256 + 88 = 600. The casts are needed
// because a braced list of int does not accept a uint32_t that may not fit.
std::string Word(uint32_t v)
{
    return Bytes({int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)});
}

TEST_F(SerializerTest, GoldenBytesBothWays)
{
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // The ids shown are 0 nil, 1 32-bit integer, 2 boolean, 3 double, 4 string, 5 data, 6 list, 7
    // map and 8 64-bit integer. An integer that fits 32 bits goes out under id 1 however it was
    // made: -2^31 does, although made as an int64, while 2^31 needs id 8. A string's length counts
    // UTF-8 bytes without padding: 511 letters and a euro sign of 3 bytes give 514, followed by 2
    // pad bytes to reach 516. Maps write key and value in turn after the count.
    const Golden cases[] = {
        {"nil", [] { return data::IQMNull::Get(); }, Bytes({0, 0, 0, 0})},
        {"true", [] { return data::IQMBool::True(); }, Bytes({0, 0, 0, 2, 0, 0, 0, 1})},
        {"false", [] { return data::IQMBool::False(); }, Bytes({0, 0, 0, 2, 0, 0, 0, 0})},
        {"int 5", [] { return data::IQMNumber::MakeInt32(5); }, Bytes({0, 0, 0, 1, 0, 0, 0, 5})},
        {"int -1", [] { return data::IQMNumber::MakeInt32(-1); }, Bytes({0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"int 2^31", [] { return data::IQMNumber::MakeInt64(2147483648ll); },
         Bytes({0, 0, 0, 8, 0, 0, 0, 0, 0x80, 0, 0, 0})},
        {"int -2^31", [] { return data::IQMNumber::MakeInt64(-2147483648ll); }, Bytes({0, 0, 0, 1, 0x80, 0, 0, 0})},
        {"double 1.5", [] { return data::IQMNumber::MakeDouble(1.5); },
         Bytes({0, 0, 0, 3, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0})},
        {"double -2.0", [] { return data::IQMNumber::MakeDouble(-2.0); },
         Bytes({0, 0, 0, 3, 0xC0, 0, 0, 0, 0, 0, 0, 0})},
        {"empty string", [] { return data::IQMString::Empty(); }, Bytes({0, 0, 0, 4, 0, 0, 0, 0})},
        {"abc", [] { return Str("abc"); }, Bytes({0, 0, 0, 4, 0, 0, 0, 3, 'a', 'b', 'c', 0})},
        {"abcd", [] { return Str("abcd"); }, Bytes({0, 0, 0, 4, 0, 0, 0, 4, 'a', 'b', 'c', 'd'})},
        {"e acute", [] { return Str("\xC3\xA9"); }, Bytes({0, 0, 0, 4, 0, 0, 0, 2, 0xC3, 0xA9, 0, 0})},
        {"600 ascii", [] { return Str(Ascii(600).c_str()); }, Word(4) + Word(600) + Ascii(600)},
        {"511 ascii and euro", [] { return Str((Ascii(511) + "\xE2\x82\xAC").c_str()); },
         Word(4) + Word(514) + Ascii(511) + "\xE2\x82\xAC" + Bytes({0, 0})},
        {"data of 5", [&] { return data::IQMData::Make(five, 5); },
         Bytes({0, 0, 0, 5, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0})},
        {"empty list", [] { return data::IQMList::Make(0, nullptr); }, Bytes({0, 0, 0, 6, 0, 0, 0, 0})},
        {"empty map", [] { return data::IQMMap::MakeFromPairs(nullptr); }, Bytes({0, 0, 0, 7, 0, 0, 0, 0})},
        {"list", [] { return data::IQMList::MakeWithObjects(data::IQMNumber::MakeInt32(1), Str("x"), nullptr); },
         Bytes({0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 'x', 0, 0, 0})},
        {"map", [] { return data::IQMMap::MakeFromPairs(Str("a"), data::IQMBool::True(), nullptr); },
         Bytes({0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1})},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        IQMType* value = c.make();
        EXPECT_EQ(Encode(value), c.bytes);
        IQMType* back = Decode(c.bytes);
        EXPECT_TRUE(value->Equals(back)) << kvtest::Utf8(back->Description());
        // Equality alone would not prove that the kind of value survived; encoding it again shows
        // its type id.
        EXPECT_EQ(Encode(back), c.bytes) << "read back as another kind of value";
        // Reading one byte at a time gives the same value.
        EXPECT_TRUE(value->Equals(Decode(c.bytes, 1)));
    }
}

TEST_F(SerializerTest, ReadsBackIntoMutableContainers)
{
    EXPECT_NE(dynamic_cast<data::IQMMutableData*>(Decode(Bytes({0, 0, 0, 5, 0, 0, 0, 1, 7, 0, 0, 0}))), nullptr);
    EXPECT_NE(dynamic_cast<data::IQMMutableList*>(Decode(Bytes({0, 0, 0, 6, 0, 0, 0, 0}))), nullptr);
    EXPECT_NE(dynamic_cast<data::IQMMutableMap*>(Decode(Bytes({0, 0, 0, 7, 0, 0, 0, 0}))), nullptr);
}

TEST_F(SerializerTest, ZeroTravelsAsTheIntegerZero)
{
    // Both zeros go out as integer 0, so the sign and the floating-point kind are lost on the
    // wire. A reader given a double zero also makes it an integer, so the two directions agree.
    EXPECT_EQ(Encode(data::IQMNumber::MakeDouble(0.0)), Bytes({0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Encode(data::IQMNumber::MakeDouble(-0.0)), Bytes({0, 0, 0, 1, 0, 0, 0, 0}));
    auto* zero = dynamic_cast<data::IQMNumber*>(Decode(Bytes({0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_NE(zero, nullptr);
    EXPECT_FALSE(zero->IsFloat());
    EXPECT_EQ(zero->Int64Value(), 0);
}

TEST_F(SerializerTest, ReaderRules)
{
    // The map announces two pairs with the same key "a", values 1 and 2. The first one stays and
    // the later one is dropped, so Count is 1 and not the announced 2.
    auto* map = dynamic_cast<data::IQMMap*>(Decode(Bytes({0, 0, 0, 7, 0, 0, 0, 2,                //
                                                          0, 0, 0, 4, 0, 0, 0, 1, 'a', 0, 0, 0,  //
                                                          0, 0, 0, 1, 0, 0, 0, 1,                //
                                                          0, 0, 0, 4, 0, 0, 0, 1, 'a', 0, 0, 0,  //
                                                          0, 0, 0, 1, 0, 0, 0, 2})));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Count(), 1);
    EXPECT_TRUE(map->Get(Str("a"))->Equals(data::IQMNumber::MakeInt32(1)));
    EXPECT_EQ(Decode(Bytes({0, 0, 0, 2, 0, 0, 0, 7})), data::IQMBool::True());
    // Pad bytes are read and ignored, whatever their values.
    EXPECT_TRUE(Str("abc")->Equals(Decode(Bytes({0, 0, 0, 4, 0, 0, 0, 3, 'a', 'b', 'c', 0x55}))));
    // Bytes that are not UTF-8 (a character cut short here) are kept, and written back as
    // they came: they may be a file's name.
    const std::string cut = Bytes({0, 0, 0, 4, 0, 0, 0, 2, 'a', 0xE2, 0, 0});
    auto* kept = dynamic_cast<data::IQMString*>(Decode(cut));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->Length(), 2);
    // The stray byte 0xE2 becomes the code unit 0xDC00 + 0xE2 = 0xDCE2. A lone low surrogate
    // cannot come from well-formed UTF-8, so the writer can recognise it and put the single byte
    // back.
    EXPECT_EQ(kept->CharAt(1), u'\xDCE2');
    EXPECT_EQ(Encode(kept), cut);
}

TEST_F(SerializerTest, ReadFailures)
{
    const char* unknown = "qmfoundation::io::Serializer::InternalDeserialize: Unknown type id: ";
    EXPECT_EQ(DecodeFailure<base::QMException>(Bytes({0, 0, 0, 9})), std::string(unknown) + "9");
    EXPECT_EQ(DecodeFailure<base::QMException>(Bytes({0xFF, 0xFF, 0xFF, 0xFF})), std::string(unknown) + "-1");
    EXPECT_EQ(DecodeFailure<io::QMEndOfFile>(Bytes({0, 0})), "<End Of File>");
    EXPECT_EQ(DecodeFailure<io::QMEndOfFile>(""), "<End Of File>");
    EXPECT_EQ(DecodeFailure<io::QMEndOfFile>(Bytes({0, 0, 0, 4, 0, 0, 0, 3, 'a'})), "<End Of File>");
    EXPECT_EQ(DecodeFailure<base::QMIllegalArgument>(Bytes({0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF})), "length < 0");
    EXPECT_EQ(DecodeFailure<base::QMIllegalArgument>(Bytes({0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xF8})), "length < 0");
    DecodeFailure<base::QMOutOfRange>(Bytes({0, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(DecodeFailure<base::QMIllegalArgument>(Bytes({0, 0, 0, 6, 0x80, 0, 0, 0})), "maxCapacity < 0");
    EXPECT_EQ(DecodeFailure<base::QMIllegalArgument>(Bytes({0, 0, 0, 7, 0x80, 0, 0, 0})), "maxCapacity < 0");
}

// What a peer announces is bounded before anything is allocated or recursed into.
TEST_F(SerializerTest, LimitsRefuseHostileSizes)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // 10000 lists, each announcing one item that is the next list. The stream stops after the last
    // head, so the depth limit has to refuse it before the reader gets there; otherwise the
    // message would be that of an early end.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += Bytes({0, 0, 0, 6, 0, 0, 0, 1});
    // kMaxDepth nested lists whose innermost still waits for its item. A nil completes them and is
    // accepted, so a scalar adds no level; an empty map in the same place does add one and is
    // refused.
    std::string maxDepth;
    for (int i = 0; i < io::Serializer::kMaxDepth; ++i)
        maxDepth += Bytes({0, 0, 0, 6, 0, 0, 0, 1});
    const std::string payload = std::to_string(io::Serializer::kMaxPayload);
    const std::string depth = std::to_string(io::Serializer::kMaxDepth);
    const std::string count = std::to_string(io::Serializer::kMaxCount);
    // Records of 4 + 4 + 1024 = 1032 bytes are added until the text alone is larger than
    // kMaxMessage, so the reader meets the limit before the stream runs out.
    std::string kilobytes;
    while (kilobytes.size() <= size_t{io::Serializer::kMaxMessage})
        kilobytes += Word(5) + Word(1024) + std::string(1024, 'k');
    const Case cases[] = {
        {"string 2^31-1", Word(4) + Word(0x7FFFFFFF), "string length 2147483647 above the limit " + payload},
        {"string limit+1", Word(4) + Word(io::Serializer::kMaxPayload + 1),
         "string length " + std::to_string(io::Serializer::kMaxPayload + 1) + " above"},
        {"data 2^31-1", Word(5) + Word(0x7FFFFFFF), "data length 2147483647 above the limit " + payload},
        // Counts whose items could not fit in one message are refused at once.
        {"list 2^31-1", Word(6) + Word(0x7FFFFFFF), "list count 2147483647 above the limit " + count},
        {"map 2^31-1", Word(7) + Word(0x7FFFFFFF), "map count 2147483647 above the limit " + count},
        {"map of 3,000,000 keys",
         Word(6) + Word(2) + Word(4) + Word(1) + std::string("f\0\0\0", 4) + Word(7) + Word(3000000),
         "map count 3000000 above the limit " + count},
        // Others are read through, but never past one message.
        {"4,000,000 items of 1 KiB", Word(6) + Word(4000000) + kilobytes,
         " above the limit " + std::to_string(io::Serializer::kMaxMessage)},
        {"10000 deep", deep,
         "nesting depth " + std::to_string(io::Serializer::kMaxDepth + 1) + " above the limit " + depth},
        {"one too deep", maxDepth + Word(7) + Word(0),
         "nesting depth " + std::to_string(io::Serializer::kMaxDepth + 1) + " above the limit " + depth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message = DecodeFailure<base::QMException>(c.bytes);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // The deepest allowed nesting is still fine.
    EXPECT_NE(Decode(maxDepth + Word(0)), nullptr);
    // A list that announces many items but ends early fails at the end of the stream
    // without having reserved room for them.
    EXPECT_EQ(DecodeFailure<io::QMEndOfFile>(Word(6) + Word(io::Serializer::kMaxCount)), "<End Of File>");
}

// A list or map above the count limit is read to its end and refused; the stream stays in
// step, so the next value on it reads as sent.
TEST_F(SerializerTest, ContainersAboveTheCountLimitAreReadThroughAndRefused)
{
    constexpr uint32_t kOver = uint32_t{io::Serializer::kMaxCount} + 1;
    auto repeat = [](const std::string& item, uint32_t n) {
        std::string out;
        for (uint32_t i = 0; i < n; ++i)
            out += item;
        return out;
    };
    const std::string link = Word(5) + Word(27) + std::string("/home/someone/Documents/123\0", 28);
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const std::string limit = " above the limit " + std::to_string(io::Serializer::kMaxCount);
    // Each map pair here is the key 3 with the value 3, so a map keeping distinct keys would hold
    // one entry: it is the announced count that decides. That stream needs 2 * kOver integers, a
    // key and a value for each pair.
    const Case cases[] = {
        {"list of nils", Word(6) + Word(kOver) + repeat(Word(0), kOver), "list count " + std::to_string(kOver) + limit},
        {"map of integers", Word(7) + Word(kOver) + repeat(Word(1) + Word(3), 2 * kOver),
         "map count " + std::to_string(kOver) + limit},
        // A request: ["u", {"o": [kOver data]}], the list two levels down.
        {"links inside a request",
         Word(6) + Word(2) + Word(4) + Word(1) + std::string("u\0\0\0", 4) + Word(7) + Word(1) + Word(4) + Word(1) +
             std::string("o\0\0\0", 4) + Word(6) + Word(kOver) + repeat(link, kOver),
         "list count " + std::to_string(kOver) + limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The integer 42 behind the refused value shows whether the stream is in step: had one
        // item been left unread, the next Deserialize would return that instead.
        QMRef<MemoryChannel> in(new MemoryChannel(c.bytes + Word(1) + Word(42), 4096));
        QMRef<MemoryChannel> out(new MemoryChannel());
        io::IQMSerializer* serializer = io::IQMSerializer::Make(in.get(), out.get());
        try {
            serializer->Deserialize();
            ADD_FAILURE() << "no refusal";
        } catch (const io::QMValueRefused& e) {
            EXPECT_NE(kvtest::Utf8(e.Message()).find(c.message), std::string::npos) << kvtest::Utf8(e.Message());
        }
        auto* next = dynamic_cast<data::IQMNumber*>(serializer->Deserialize());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->Int64Value(), 42);
    }
}

// The stream of a list of five data values of the largest allowed length, made up as
// it is read: no memory holds it.
class BigListFeed final : public util::QMRefCountT<io::IQMChannel> {
public:
    // Serves the stream from position_ alone: bytes 0 to 7 are the list head, and then records of
    // kRecord bytes repeat, each a head of 8 bytes and zeros. Position 8 is record offset 0, the
    // first byte of a data head. The request is filled in full and the stream does not end by
    // itself, so a reader stops only at its count or at a limit.
    int32_t Read(void* buffer, int32_t length) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int32_t i = 0; i < length;) {
            uint64_t record = position_ < 8 ? 0 : (position_ - 8) % kRecord;
            if (position_ < 8 || record < 8) {
                out[i++] = HeaderByte(position_ < 8 ? position_ : record, position_ < 8);
                ++position_;
                continue;
            }
            uint64_t run = std::min<uint64_t>(kRecord - record, static_cast<uint64_t>(length - i));
            std::memset(out + i, 0, run);
            i += static_cast<int32_t>(run);
            position_ += run;
        }
        return length;
    }
    int32_t Write(const void*, int32_t length) override { return length; }
    void Flush() override {}
    void Close() override {}
    int Handle() override { return -1; }

private:
    // No pad bytes are counted, so the records stay in step only while kMaxPayload is a multiple
    // of 4.
    static constexpr uint64_t kRecord = 8 + uint64_t{io::Serializer::kMaxPayload};
    static uint8_t HeaderByte(uint64_t at, bool list)
    {
        const std::string header = list ? Word(6) + Word(5) : Word(5) + Word(io::Serializer::kMaxPayload);
        return static_cast<uint8_t>(header[at]);
    }
    uint64_t position_ = 0;
};

// Values within their own limit still cannot add up beyond the message limit: the
// second payload of the largest size is refused before it is allocated, having
// been charged the list's head, two value heads and two payloads.
TEST_F(SerializerTest, WholeMessageIsBounded)
{
    QMRef<BigListFeed> input(new BigListFeed());
    QMRef<MemoryChannel> out(new MemoryChannel());
    // The total in the message includes the payload that is being refused. With one payload less
    // it must be within kMaxMessage, or the refusal would come earlier and the number would
    // differ.
    const int64_t charged = 8 + 2 * (8 + int64_t{io::Serializer::kMaxPayload});
    try {
        io::IQMSerializer::Make(input.get(), out.get())->Deserialize();
        FAIL() << "no exception";
    } catch (const base::QMException& e) {
        const std::string expected = "message size " + std::to_string(charged) + " above the limit " +
                                     std::to_string(io::Serializer::kMaxMessage);
        EXPECT_NE(kvtest::Utf8(e.Message()).find(expected), std::string::npos) << kvtest::Utf8(e.Message());
    }
}

// Few wire bytes can stand for many objects: what a value becomes in memory is
// charged, so such requests are refused long before they cost what they ask.
TEST_F(SerializerTest, InMemorySizeIsBounded)
{
    struct Case {
        const char* name;
        int32_t lists;     // a list of this many lists...
        int32_t items;     // ...of this many items...
        std::string item;  // ...each this value
    };
    const Case cases[] = {
        {"empty maps", 20, 65536, Word(7) + Word(0)},
        {"int64 values", 20, 65536, Word(8) + Word(0x12345678) + Word(0x9ABCDEF0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = Word(6) + Word(c.lists);
        for (int32_t i = 0; i < c.lists; ++i) {
            bytes += Word(6) + Word(c.items);
            for (int32_t j = 0; j < c.items; ++j)
                bytes += c.item;
        }
        // 20 * 65536 = 1,310,720 items. As empty maps of 8 bytes they take 10,485,928 bytes on the
        // wire, with 8 for the outer head and 160 for the inner ones. This has to pass the message
        // limit, or the test would not reach the memory limit it is about; the next check asks for
        // 1,310,720 * 24 = 31,457,280 bytes to be above kMaxMemory.
        ASSERT_LE(static_cast<int64_t>(bytes.size()), io::Serializer::kMaxMessage);
        // Each item would take at least its pointer in the list and an object of a
        // table pointer and a reference count: more than the limit.
        ASSERT_GT(int64_t{c.lists} * c.items * (8 + 16), io::Serializer::kMaxMemory);
        std::string message = DecodeFailure<base::QMException>(bytes);
        EXPECT_NE(message.find("above the limit " + std::to_string(io::Serializer::kMaxMemory)), std::string::npos)
            << message;
        // The word must stand directly after the first colon and space, which shows that the
        // memory limit refused the value and not another limit.
        EXPECT_EQ(message.find("memory "), message.find(": ") + 2) << message;
    }
    // A string is kept as UTF-16: two bytes for each ASCII byte on the wire.
    const int32_t half = static_cast<int32_t>(io::Serializer::kMaxMemory / 2);
    // kMaxMemory / 2 characters at two bytes each come to the whole limit, so what else is charged
    // for the string goes beyond it.
    std::string message = DecodeFailure<base::QMException>(Word(4) + Word(half) + std::string(half, 'a'));
    EXPECT_NE(message.find("memory "), std::string::npos) << message;
}

// The largest request of the service: a packet of 16 MiB (one byte more, so that the
// handler can say it is too large), a path of PATH_MAX bytes, the most thumbnail sizes.
TEST_F(SerializerTest, TheServicesLargestRequestFits)
{
    // 16,777,217 bytes, which travel with 3 pad bytes; the length checked at the end is the one
    // without them.
    const std::string packet((16 << 20) + 1, 'x');
    IQMType* sizes[32];
    for (IQMType*& size : sizes)
        size = data::IQMNumber::MakeInt32(8192);
    data::IQMMap* arguments =
        data::IQMMap::MakeFromPairs(Str("filePath"), Str(std::string(4096, 'p').c_str()), Str("ext"), Str("jpg"),
                                    Str("xmp"), data::IQMData::Make(packet.data(), static_cast<int32_t>(packet.size())),
                                    Str("sizes"), data::IQMList::Make(32, sizes), nullptr);
    IQMType* request[2] = {Str("updateMainPacket"), arguments};
    IQMType* decoded = Decode(Encode(data::IQMList::Make(2, request)));
    ASSERT_NE(decoded, nullptr);
    auto* map = dynamic_cast<data::IQMMap*>(dynamic_cast<data::IQMList*>(decoded)->Get(1));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(dynamic_cast<data::IQMData*>(map->Get(Str("xmp")))->Length(), static_cast<int32_t>(packet.size()));
}

TEST_F(SerializerTest, WriterFailures)
{
    QMRef<MemoryChannel> out(new MemoryChannel());
    QMRef<MemoryChannel> in(new MemoryChannel());
    io::IQMSerializer* serializer = io::IQMSerializer::Make(in.get(), out.get());
    EXPECT_THROW(serializer->Serialize(nullptr), base::QMNullPtr);
    // An object of no wire type: its description names it.
    QMRef<MemoryChannel> stranger(new MemoryChannel());
    IQMType* list = data::IQMList::MakeWithObjects(data::IQMNumber::MakeInt32(1), stranger.get(), nullptr);
    try {
        serializer->Serialize(list);
        FAIL() << "no exception";
    } catch (const base::QMIllegalArgument& e) {
        EXPECT_EQ(kvtest::Utf8(e.Message()).rfind("QMSerialize unknown Type: ", 0), 0u);
    }
    // Nothing is taken back on failure: the list's head and the integer 1 are already out when the
    // second item is refused. A reader of this stream would still wait for that item, so the
    // stream cannot carry further values.
    EXPECT_EQ(out->Written(), Bytes({0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_THROW(io::IQMSerializer::Make(nullptr, out.get()), base::QMNullPtr);
    EXPECT_THROW(io::IQMSerializer::Make(in.get(), nullptr), base::QMNullPtr);
}

TEST_F(SerializerTest, ScalarsGoOutInOneWriteAndFlushReachesTheChannel)
{
    QMRef<MemoryChannel> out(new MemoryChannel());
    QMRef<MemoryChannel> in(new MemoryChannel());
    io::IQMSerializer* serializer = io::IQMSerializer::Make(in.get(), out.get());
    serializer->Serialize(data::IQMNumber::MakeDouble(1.5))->Serialize(data::IQMNull::Get());
    // A double leaves as a single write of 4 + 8 = 12 bytes, id and value together, and a nil as
    // one of 4. Serialize does not flush the channel; that is left to the caller.
    ASSERT_EQ(out->writes.size(), 2u);
    EXPECT_EQ(out->writes[0].size(), 12u);
    EXPECT_EQ(out->writes[1].size(), 4u);
    EXPECT_EQ(out->flushes, 0);
    serializer->Flush();
    EXPECT_EQ(out->flushes, 1);
}

}  // namespace
