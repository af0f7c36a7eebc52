/*
 * Checks the byte containers: immutable data, mutable data of fixed capacity, mutable data that
 * grows and shrinks, and a wrapper around a block allocated elsewhere. The tests cover which class
 * a factory picks, when Copy shares and when it makes a snapshot, how lengths and ranges are
 * checked, and that bytes exposed by growth read as zero. Equality and hash go by content across
 * the classes, so data of different classes can stand for the same value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/Allocator.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using data::IQMData;
using data::IQMMutableData;
using kvtest::MessageOf;
using kvtest::Utf8;

class DataTest : public kvtest::PoolTest {};

std::string ClassOf(const IQMType* object)
{
    // Reads the run-time class, which shows which implementation a factory chose behind the
    // interface.
    return Utf8(impl::ClassName(object));
}

bool AllZero(const IQMData* data, int32_t from = 0)
{
    auto bytes = static_cast<const uint8_t*>(data->Bytes());
    for (int32_t i = from; i < data->Length(); ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST_F(DataTest, ImmutableDataIsAlignedAndCopiedOnce)
{
    const uint8_t bytes[] = {1, 2, 3};
    IQMData* data = IQMData::Make(bytes, 3);
    EXPECT_EQ(data->Length(), 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data->Bytes()) % 16, 0u);
    EXPECT_EQ(std::memcmp(data->Bytes(), bytes, 3), 0);
    // Immutable data need not be duplicated: Copy gives the same object with one more reference,
    // which the QMRef releases.
    QMRef<IQMData> copy(data->Copy());
    EXPECT_EQ(copy.get(), data);
    // A null source is accepted only together with length 0; with length 1 it throws.
    EXPECT_EQ(IQMData::Make(nullptr, 0)->Length(), 0);
    EXPECT_THROW(IQMData::Make(nullptr, 1), base::QMNullPtr);
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { IQMData::Make("x", -1); }), "length < 0");
}

// Values that differ only past their first 16 bytes (the paths of one folder, a byte in
// a long block) must spread over buckets as a uniform hash would: n values in b buckets
// average n / b, and a uniform hash puts more than 2.5 n / b + 4 in one bucket with a
// chance (binomial tail) of about 2e-9 per bucket for n = 1000 and 2e-5 for n = 256,
// where a hash of the first 16 bytes puts every value in one bucket.
TEST_F(DataTest, HashSpreadsValuesThatDifferOnlyPastTheirStart)
{
    struct Case {
        const char* what;
        std::string prefix;  // the shared bytes, then a varying part
        int count;
        std::string suffix;
        bool numbered;  // the varying part: the decimal index, else one byte of it
    };
    const Case cases[] = {
        {"the files of one folder", "/home/someone/Documents/", 1000, "", true},
        {"byte 20 of 32", std::string(20, 'p'), 256, std::string(11, 's'), false},
        {"the last byte of 4096", std::string(4095, 'q'), 256, "", false},
        {"a number inside a long path", "/home/someone/Documents/", 1000, "/" + std::string(40, 'z'), true},
    };
    constexpr uint32_t kBuckets = 64;
    for (const Case& c : cases) {
        std::vector<int> buckets(kBuckets, 0);
        for (int i = 0; i < c.count; ++i) {
            // A numbered value is 1 to 3 digits long, so the total length varies too. Otherwise
            // the middle is one byte running from 0 to 255, so the total stays fixed and a zero
            // byte may occur, which is why data and size are passed on instead of a C string.
            std::string middle = c.numbered ? std::to_string(i) : std::string(1, static_cast<char>(i));
            std::string bytes = c.prefix + middle + c.suffix;
            ++buckets[IQMData::Make(bytes.data(), static_cast<int32_t>(bytes.size()))->Hash() % kBuckets];
        }
        // For 1000 values this is 2.5 * 1000 / 64 + 4, about 43, against an average of 15.6 per
        // bucket; for 256 values it is 14 against an average of 4.
        const double bound = 2.5 * c.count / kBuckets + 4;
        EXPECT_LE(*std::max_element(buckets.begin(), buckets.end()), bound) << c.what;
    }
}

TEST_F(DataTest, HashTellsZeroRunsApartByLength)
{
    // Equal data hash alike whatever their class; only the length tells zero runs apart.
    std::vector<uint32_t> seen;
    for (int32_t n = 0; n <= 40; ++n) {
        std::string zeros(static_cast<size_t>(n), '\0');
        uint32_t h = IQMData::Make(zeros.data(), n)->Hash();
        // New mutable data starts out zeroed, so it equals the immutable run of the same length
        // and must hash the same.
        EXPECT_EQ(IQMMutableData::Make(n)->Hash(), h) << n;
        seen.push_back(h);
    }
    // Sorting brings equal hashes next to each other, so one pass over neighbours shows whether
    // two of the 41 lengths collide.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(DataTest, DescriptionShowsAllBytesOrHeadAndTail)
{
    const uint8_t three[] = {1, 2, 3};
    IQMData* small = IQMData::Make(three, 3);
    std::string text = Utf8(small->Description());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The address after it changes from run to run, so the rest of the text is looked for
    // separately.
    EXPECT_EQ(text.rfind("<class qmfoundation::data::Data 0x", 0), 0u) << text;
    EXPECT_NE(text.find("> { length = 3, bytes = 0x010203}"), std::string::npos) << text;

    uint8_t thirty[30];
    for (int i = 0; i < 30; ++i)
        thirty[i] = static_cast<uint8_t>(i);
    std::string longText = Utf8(IQMData::Make(thirty, 30)->Description());
    // Of 30 bytes the first 16 (00 to 0f) and the last 8 (16 to 1d) are shown; the six between
    // them become the dots.
    EXPECT_NE(longText.find("{ length = 30, bytes = 0x000102030405060708090a0b0c0d0e0f ... 161718191a1b1c1d}"),
              std::string::npos)
        << longText;
}

TEST_F(DataTest, EqualityAcrossClasses)
{
    const uint8_t bytes[] = {9, 8, 7};
    IQMData* data = IQMData::Make(bytes, 3);
    IQMMutableData* fixed = IQMMutableData::Make(3);
    std::memcpy(fixed->MutableBytes(), bytes, 3);
    void* owned = base::Malloc::Shared()->Allocate(3);
    std::memcpy(owned, bytes, 3);
    // The wrapper takes over the block and the allocator to free it with, so the test must not
    // free it as well.
    IQMData* wrapper = data::DataWrapper::Make(owned, 3, base::Malloc::Shared());
    // Goes through all nine ordered pairs, so equality is checked in both directions and of each
    // object with itself.
    for (IQMData* x : {data, static_cast<IQMData*>(fixed), wrapper}) {
        for (IQMData* y : {data, static_cast<IQMData*>(fixed), wrapper}) {
            EXPECT_TRUE(x->Equals(y));
            EXPECT_EQ(x->Hash(), y->Hash());
        }
    }
    EXPECT_FALSE(data->Equals(nullptr));
    EXPECT_FALSE(data->Equals(kvtest::Str("abc")));
    // Copying mutable data gives a separate immutable object, so the write below changes the
    // original and leaves the snapshot equal to the first data.
    QMRef<IQMData> snapshot(fixed->Copy());
    EXPECT_EQ(ClassOf(snapshot.get()), "class qmfoundation::data::Data");
    static_cast<uint8_t*>(fixed->MutableBytes())[0] = 0;
    EXPECT_FALSE(snapshot->Equals(fixed));
    EXPECT_TRUE(snapshot->Equals(data));
}

TEST_F(DataTest, FixedMutableDataStaysInsideItsCapacity)
{
    IQMMutableData* data = IQMMutableData::Make(10);
    EXPECT_EQ(ClassOf(data), "class qmfoundation::data::FixedMutableData");
    EXPECT_EQ(data->Length(), 10);
    EXPECT_TRUE(AllZero(data));
    // The upper end of the printed range is exclusive: a length equal to the capacity of 10 is
    // allowed, so the range reads [0:11].
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { data->SetLength(11); }), "index out of bounds 11  [0:11]");
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { data->SetLength(-1); }), "index out of bounds -1  [0:11]");
    std::memset(data->MutableBytes(), 0xAB, 10);
    // Shrinking to 4 and growing back must not bring the old 0xAB bytes into view again: bytes 0
    // to 3 keep their value and 4 to 9 read as zero.
    data->SetLength(4);
    data->SetLength(10);
    auto bytes = static_cast<const uint8_t*>(data->Bytes());
    EXPECT_EQ(bytes[3], 0xAB);
    EXPECT_TRUE(AllZero(data, 4));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
    // The factory changes class between these two sizes: 65535 is the largest that still gets the
    // fixed kind.
    EXPECT_EQ(ClassOf(IQMMutableData::Make(65535)), "class qmfoundation::data::FixedMutableData");
    EXPECT_EQ(ClassOf(IQMMutableData::Make(65536)), "class qmfoundation::data::MutableData");
}

TEST_F(DataTest, MutableDataCapacityGrowth)
{
    IQMMutableData* data = IQMMutableData::Make(70000);
    // Capacity is read through the concrete class, so the cast also proves that this size gets the
    // growing kind.
    auto grown = dynamic_cast<data::MutableData*>(data);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->Length(), 70000);
    // The first power of two that holds 70000, since 65536 is too small.
    EXPECT_EQ(grown->Capacity(), 131072);
    EXPECT_TRUE(AllZero(grown));

    struct Step {
        int32_t length;
        int32_t capacity;
    };
    // From 131072: below half shrinks to the first power of two (from 16 up) that holds it.
    const Step steps[] = {{100, 128}, {100, 128}, {64, 128}, {63, 64},  {16, 16},
                          {0, 16},    {17, 32},   {33, 64},  {65, 128}, {5, 16}};
    // The steps build on each other. At capacity 128 a length of 64 is exactly half and changes
    // nothing, while 63 is below half and shrinks to 64. Length 0 stays at the floor of 16, and 17
    // no longer fits there, so it grows to 32.
    for (const Step& s : steps) {
        grown->SetLength(s.length);
        EXPECT_EQ(grown->Length(), s.length);
        EXPECT_EQ(grown->Capacity(), s.capacity) << s.length;
    }
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([&] { grown->SetLength(-1); }), "newLength < 0");
}

TEST_F(DataTest, MutableDataZeroesWhatGrows)
{
    QMRef<data::MutableData> data(data::MutableData::Create());
    data->SetLength(20);
    std::memset(data->MutableBytes(), 0xFF, 20);
    // Leaves 0xFF in what were bytes 3 to 19. After growing to 40 these must read as zero just
    // like bytes 20 to 39, which were not in use before.
    data->SetLength(3);
    data->SetLength(40);
    auto bytes = static_cast<const uint8_t*>(data->Bytes());
    EXPECT_EQ(bytes[2], 0xFF);
    for (int i = 3; i < 40; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(DataTest, GetBytesChecksTheRange)
{
    IQMData* data = IQMData::Make("abcdef", 6);
    char out[8] = {};
    data->GetBytes(out, 2, 3);
    EXPECT_EQ(std::string(out, 3), "cde");
    // The message names the end of the range, 4 + 3 = 7, when that is what lies outside; a
    // negative start is named itself.
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { data->GetBytes(out, 4, 3); }), "index out of bounds 7  [0:6]");
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { data->GetBytes(out, -1, 3); }), "index out of bounds -1  [0:6]");
    EXPECT_THROW(data->GetBytes(nullptr, 0, 1), base::QMNullPtr);
    // With nothing to copy a null destination is accepted, so this call must not throw.
    data->GetBytes(nullptr, 0, 0);
}

TEST_F(DataTest, WrapperFreesThroughItsAllocator)
{
    EXPECT_THROW(data::DataWrapper::Create(nullptr, 1, base::Malloc::Shared()), base::QMNullPtr);
    void* block = base::Malloc::Shared()->Allocate(8);
    EXPECT_THROW(data::DataWrapper::Create(block, 8, nullptr), base::QMNullPtr);
    // The same block is passed again, because the refused call above did not take ownership of it.
    // From here on the wrapper owns it.
    QMRef<data::DataWrapper> wrapper(data::DataWrapper::Create(block, 8, base::Malloc::Shared()));
    // The wrapper uses the block in place and does not copy the bytes.
    EXPECT_EQ(wrapper->Bytes(), block);
    QMRef<IQMData> copy(wrapper->Copy());
    EXPECT_EQ(copy.get(), wrapper.get());
}

}  // namespace
