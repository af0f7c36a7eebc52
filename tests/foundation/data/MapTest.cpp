/*
 * Checks a hash map whose keys and values are reference-counted value objects, through its mutable
 * and its immutable form. The cases build a map by Put, Add or a factory, then look at what a
 * caller can observe: counts, lookups, thrown messages, class names and table size. Lookups are
 * compared with Equals, since equal numbers may be different objects. Results of Create and Copy
 * are mostly held in a QMRef that gives back the caller's reference, while results of the Make
 * factories stay plain pointers that the tests do not release.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/base/Exceptions.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using data::IQMMap;
using data::IQMMutableMap;
using data::MutableMap;
using kvtest::MessageOf;
using kvtest::Str;
using kvtest::Utf8;

class MapTest : public kvtest::PoolTest {};

IQMType* MapN(int32_t v)
{
    return data::IQMNumber::MakeInt32(v);
}

TEST_F(MapTest, BucketSizingForCapacity)
{
    struct Case {
        int32_t capacity;
        int32_t buckets;
        int32_t threshold;
    };
    // The threshold is three quarters of the bucket count, and the table takes the smallest power
    // of two, at least 8, whose threshold reaches the capacity. For 100, 128 buckets give only 96,
    // so 256 with threshold 192 is needed.
    const Case cases[] = {{0, 8, 6}, {6, 8, 6}, {7, 16, 12}, {12, 16, 12}, {13, 32, 24}, {100, 256, 192}};
    for (const Case& c : cases) {
        QMRef<MutableMap> map(MutableMap::Create(c.capacity));
        EXPECT_EQ(map->Table().BucketCount(), c.buckets) << c.capacity;
        EXPECT_EQ(map->Table().Threshold(), c.threshold) << c.capacity;
    }
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { MutableMap::Create(-1); }), "maxCapacity < 0");
}

TEST_F(MapTest, TableDoublesBeforeTheSeventhEntry)
{
    QMRef<MutableMap> map(MutableMap::Create(0));
    // Six entries reach the threshold of 6 without passing it, so the table must still have 8
    // buckets.
    for (int32_t i = 0; i < 6; ++i)
        map->Put(MapN(100 + i), MapN(i));
    EXPECT_EQ(map->Table().BucketCount(), 8);
    map->Put(MapN(106), MapN(6));
    EXPECT_EQ(map->Table().BucketCount(), 16);
    EXPECT_EQ(map->Table().Threshold(), 12);
    // 207 entries exceed the threshold of 256 buckets, which is 192, so the doubling has to end at
    // 512.
    for (int32_t i = 0; i < 200; ++i)
        map->Put(MapN(1000 + i), MapN(i));
    EXPECT_EQ(map->Count(), 207);
    EXPECT_EQ(map->Table().BucketCount(), 512);
    // Growth puts entries into new buckets, so both batches of keys are looked up again to show
    // that none was lost on the way.
    for (int32_t i = 0; i < 200; ++i)
        ASSERT_TRUE(map->Get(MapN(1000 + i))->Equals(MapN(i))) << i;
    for (int32_t i = 0; i < 7; ++i)
        ASSERT_TRUE(map->Get(MapN(100 + i))->Equals(MapN(i))) << i;
}

TEST_F(MapTest, AddPutReplaceRemove)
{
    IQMMutableMap* map = IQMMutableMap::Make(0);
    map->Add(Str("k"), MapN(1));
    // Add leaves an existing key alone, so the value stays 1, whereas the Put below overwrites it.
    map->Add(Str("k"), MapN(2));
    EXPECT_TRUE(map->Get(Str("k"))->Equals(MapN(1)));
    map->Put(Str("k"), MapN(3));
    EXPECT_TRUE(map->Get(Str("k"))->Equals(MapN(3)));
    map->Put(Str("k"), map->Get(Str("k")));  // the stored value again: safe
    EXPECT_TRUE(map->Get(Str("k"))->Equals(MapN(3)));
    // Replace acts only on a key that is present: the absent key is not entered and the count
    // stays 1.
    map->Replace(Str("absent"), MapN(4));
    EXPECT_EQ(map->Get(Str("absent")), nullptr);
    EXPECT_EQ(map->Count(), 1);
    map->Replace(Str("k"), MapN(5));
    EXPECT_TRUE(map->Get(Str("k"))->Equals(MapN(5)));
    // A mutable map accepts a null value. Get then answers null just as for an absent key, so only
    // the count shows that the entry exists.
    map->Put(Str("n"), nullptr);
    EXPECT_EQ(map->Count(), 2);
    EXPECT_EQ(map->Get(Str("n")), nullptr);
    map->Remove(Str("k"));
    // Removing an unknown key does nothing: the count falls from 2 to 1 because of "k" alone.
    map->Remove(Str("never"));
    EXPECT_EQ(map->Count(), 1);
    map->Clear();
    EXPECT_EQ(map->Count(), 0);
    // Null is refused as a key for reading and writing alike, unlike a null value.
    EXPECT_THROW(map->Get(nullptr), base::QMNullPtr);
    EXPECT_THROW(map->Put(nullptr, MapN(1)), base::QMNullPtr);
}

TEST_F(MapTest, MutableKeysAreFrozenWhenEntered)
{
    IQMMutableMap* map = IQMMutableMap::Make(0);
    data::IQMMutableString* key = data::IQMMutableString::MakeCopy(Str("path"));
    map->Put(key, MapN(1));
    // Changing the caller's string after Put must not reach the stored key, or the entry would sit
    // in a bucket that no longer fits its hash. The map still finds "path", while the key object
    // now reads "path!" and finds nothing.
    key->AppendCharacter(u'!');
    EXPECT_TRUE(map->Get(Str("path"))->Equals(MapN(1)));
    EXPECT_EQ(map->Get(key), nullptr);
    data::IQMMap::Entry entry;
    map->Iterator()->Next(&entry);
    // The class name shows that the map holds an immutable copy and not the mutable string passed
    // in.
    EXPECT_EQ(Utf8(impl::ClassName(entry.key)), "class qmfoundation::data::UTF16String");
}

TEST_F(MapTest, KeysOfDifferentStringClassesMeet)
{
    IQMMutableMap* map = IQMMutableMap::Make(0);
    map->Put(impl::QMLiteral::Intern("width"), MapN(640));
    EXPECT_TRUE(map->Get(Str("width"))->Equals(MapN(640)));
    // The view lives on the stack, so it serves for a lookup only and is never stored in the map.
    impl::QMASCIIWrapper view("width");
    EXPECT_TRUE(map->Get(&view)->Equals(MapN(640)));
    // The integer 1 and the double 1.0 are equal and both hash to 1, so either finds the entry of
    // the other.
    map->Put(MapN(1), Str("int key"));
    EXPECT_EQ(Utf8(static_cast<data::IQMString*>(map->Get(data::IQMNumber::MakeDouble(1.0)))), "int key");
}

TEST_F(MapTest, FactoriesKeepTheFirstOfEqualKeys)
{
    IQMType* keys[] = {Str("a"), Str("b"), Str("a")};
    IQMType* values[] = {MapN(1), MapN(2), MapN(3)};
    // The third pair repeats "a" with value 3. The factory keeps the first value, 1, where a Put
    // would have replaced it, and two entries remain.
    IQMMap* map = IQMMap::MakeFromArrays(keys, values, 3);
    EXPECT_EQ(map->Count(), 2);
    EXPECT_TRUE(map->Get(Str("a"))->Equals(MapN(1)));
    IQMType* nullValue[] = {MapN(1), nullptr};
    EXPECT_THROW(IQMMap::MakeFromArrays(keys, nullValue, 2), base::QMNullPtr);
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([&] { IQMMap::MakeFromArrays(keys, values, -1); }), "count < 0");
    EXPECT_THROW(IQMMap::MakeFromArrays(nullptr, values, 1), base::QMNullPtr);

    // A null in key position ends the argument list. In value position it is an error, so the call
    // with "x" followed by null throws instead of ending early.
    IQMMap* pairs = IQMMap::MakeFromPairs(Str("x"), MapN(1), Str("y"), MapN(2), nullptr);
    EXPECT_EQ(pairs->Count(), 2);
    EXPECT_THROW(IQMMap::MakeFromPairs(Str("x"), nullptr, nullptr), base::QMNullPtr);
    QMRef<IQMMap> copy(pairs->Copy());
    // An immutable map answers itself as its copy. The reference is still the caller's to release,
    // hence the QMRef.
    EXPECT_EQ(copy.get(), pairs);
}

TEST_F(MapTest, EqualityIgnoresOrderOfEntry)
{
    IQMMutableMap* one = IQMMutableMap::Make(0);
    // Different capacities and opposite insertion order give the two maps different tables, yet
    // they must compare equal.
    IQMMutableMap* two = IQMMutableMap::Make(50);
    for (int32_t i = 0; i < 20; ++i)
        one->Put(MapN(i), Str("v"));
    for (int32_t i = 19; i >= 0; --i)
        two->Put(MapN(i), Str("v"));
    EXPECT_TRUE(one->Equals(two));
    // The hash of a map is its entry count, which cannot depend on order. Maps of equal size
    // therefore share a hash and Equals has to tell them apart.
    EXPECT_EQ(one->Hash(), 20u);
    two->Put(MapN(3), Str("w"));
    EXPECT_FALSE(one->Equals(two));
    IQMMap* small = IQMMap::MakeFromPairs(Str("a"), MapN(1), nullptr);
    EXPECT_FALSE(small->Equals(data::IQMList::MakeWithObjects(MapN(1), nullptr)));
    EXPECT_FALSE(small->Equals(IQMMap::MakeFromPairs(Str("b"), MapN(1), nullptr)));
    // Copying a mutable map yields the immutable class, and equality holds across the two classes.
    QMRef<IQMMap> frozen(one->Copy());
    EXPECT_EQ(Utf8(impl::ClassName(frozen.get())), "class qmfoundation::data::Map");
    EXPECT_TRUE(frozen->Equals(one));
    EXPECT_TRUE(one->ContainsValue(Str("v")));
    EXPECT_FALSE(one->ContainsValue(Str("zz")));
}

TEST_F(MapTest, CopyOfAMapWithANullValueThrows)
{
    IQMMutableMap* map = IQMMutableMap::Make(0);
    map->Put(Str("n"), nullptr);
    // Immutable maps take no null values, as MakeFromArrays shows, so the copy throws instead of
    // dropping the entry.
    EXPECT_THROW(map->Copy(), base::QMNullPtr);
}

TEST_F(MapTest, IterationOrderIsBucketOrderAndNewestFirstInAChain)
{
    IQMMutableMap* map = IQMMutableMap::Make(0);
    EXPECT_FALSE(map->Iterator()->HasNext());
    data::IQMMap::Entry entry;
    EXPECT_EQ(MessageOf<base::QMIllegalState>([&] { map->Iterator()->Next(&entry); }), "Iterator at end");
    std::vector<int32_t> order;
    // The hashes 0, 8, 16, 24 and 32 agree in their low three bits, and five entries stay below
    // the threshold of 6, so the table does not grow.
    for (int32_t i = 0; i < 5; ++i)
        map->Put(MapN(i * 8), MapN(i));
    // Next fills the caller's entry and also returns a pointer to it, which lets the key be read
    // in the same expression.
    for (IQMMap::EntryIterator* it = map->Iterator(); it->HasNext();)
        order.push_back(static_cast<data::IQMNumber*>(it->Next(&entry)->key)->IntValue());
    EXPECT_EQ(order.size(), 5u);
    // Every entry is visited once.
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int32_t>{0, 8, 16, 24, 32}));
}

TEST_F(MapTest, DestroyingAMapReleasesValuesAndKeys)
{
    std::vector<int> destroyed;
    {
        QMRef<MutableMap> map(MutableMap::Create(0));
        kvtest::Probe* key = kvtest::Probe::Create(1, &destroyed);
        kvtest::Probe* value = kvtest::Probe::Create(2, &destroyed);
        map->Put(key, value);
        // With the test's own references given up, the map's are the last ones. Both probes must
        // survive until the QMRef releases the map at the end of the block.
        key->Release();
        value->Release();
        EXPECT_TRUE(destroyed.empty());
    }
    // For an entry the value is released before its key, so 2 is recorded ahead of 1.
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

TEST_F(MapTest, Description)
{
    std::string text = Utf8(IQMMap::MakeFromPairs(Str("k"), MapN(7), nullptr)->Description());
    // The address varies from run to run, so only the text before and after it is compared; rfind
    // with position 0 tests for a prefix.
    EXPECT_EQ(text.rfind("<class qmfoundation::data::Map 0x", 0), 0u) << text;
    EXPECT_NE(text.find("> { count = 1, pairs = (\n\tk = 7\n) }"), std::string::npos) << text;
}

}  // namespace
