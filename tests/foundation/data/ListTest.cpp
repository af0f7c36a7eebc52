/*
 * Checks the immutable and the mutable list: who holds references to the items, how indexes and
 * ranges are checked, and how equality, search, iteration and description work. Probes record
 * their destruction in a vector, which shows when a list has dropped the last reference. Number
 * and string items serve the tests that compare by value. The exact messages are compared too,
 * since they show which index was refused and which range was allowed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/base/Exceptions.h"
#include "foundation/data/List.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using data::IQMList;
using data::IQMMutableList;
using kvtest::MessageOf;
using kvtest::Probe;
using kvtest::Utf8;

class ListTest : public kvtest::PoolTest {};

IQMType* N(int32_t v)
{
    return data::IQMNumber::MakeInt32(v);
}

TEST_F(ListTest, ImmutableListRetainsItsItems)
{
    std::vector<int> destroyed;
    Probe* a = Probe::Create(1, &destroyed);
    Probe* b = Probe::Create(2, &destroyed);
    IQMType* items[] = {a, b};
    {
        QMRef<data::List> list(data::List::Create(2, items));
        // The list took its own references when it was created, so after these two releases it is
        // the only owner.
        a->Release();
        b->Release();
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(list->Get(1), b);
        QMRef<IQMList> copy(list->Copy());
        EXPECT_EQ(copy.get(), list.get());
    }
    // Copying gave the same list, so both references end with the block above and the items go in
    // index order.
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
}

TEST_F(ListTest, ListFromAnotherListRetainsTheSameItems)
{
    std::vector<int> destroyed;
    Probe* a = Probe::Create(1, &destroyed);
    Probe* b = Probe::Create(2, &destroyed);
    QMRef<data::MutableList> source(data::MutableList::Create(0));
    // Item a occurs twice, so a list must hold two references to it and drop both.
    IQMType* items[] = {a, b, a};
    source->AddItems(3, items);
    a->Release();
    b->Release();
    {
        QMRef<data::List> copy(data::List::CreateFrom(source.get()));
        source->RemoveRange(0, 3);
        EXPECT_TRUE(destroyed.empty());  // the new list holds its own references
        ASSERT_EQ(copy->Count(), 3);
        EXPECT_EQ(copy->Get(0), a);
        EXPECT_EQ(copy->Get(1), b);
        EXPECT_EQ(copy->Get(2), a);
        // The source has been emptied by now, so this covers building a list from one with no
        // items.
        QMRef<data::List> empty(data::List::CreateFrom(source.get()));
        EXPECT_EQ(empty->Count(), 0);
    }
    // Sorted so that the order of release does not matter: a is in the list twice and dies only
    // with its second reference.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    EXPECT_THROW(data::List::CreateFrom(nullptr), base::QMNullPtr);
}

TEST_F(ListTest, FactoryChecks)
{
    IQMType* withNull[] = {N(1), nullptr};
    // A null item is refused wherever it stands in the array, and a null array is refused unless
    // the count is 0.
    EXPECT_THROW(IQMList::Make(2, withNull), base::QMNullPtr);
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { IQMList::Make(-1, nullptr); }), "count < 0");
    EXPECT_THROW(IQMList::Make(1, nullptr), base::QMNullPtr);
    EXPECT_EQ(IQMList::Make(0, nullptr)->Count(), 0);
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { IQMMutableList::Make(-1); }), "maxCapacity < 0");
    // The variable argument list ends at the nullptr, which is not counted as an item.
    IQMList* list = IQMList::MakeWithObjects(N(1), N(2), N(3), nullptr);
    EXPECT_EQ(list->Count(), 3);
}

TEST_F(ListTest, IndexMessagesAndInsertBounds)
{
    IQMList* list = IQMList::MakeWithObjects(N(1), N(2), N(3), nullptr);
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { list->Get(3); }), "index out of bounds 3  [0:3]");
    IQMMutableList* m = IQMMutableList::Make(0);
    // The temporary vector lives until the end of this statement, which is long enough because the
    // list stores the item pointers and not the array.
    m->AddItems(3, std::vector<IQMType*>{N(1), N(2), N(3)}.data());
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { m->Get(3); }), "index out of bounds 3  [0:3]");
    // Inserting at an index equal to the count is allowed and appends. The exclusive upper end for
    // Insert is therefore one more than for Get: with 4 items the message below shows [0:5].
    m->Insert(3, N(4));
    EXPECT_EQ(m->Count(), 4);
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { m->Insert(6, N(5)); }), "index out of bounds 6  [0:5]");
    IQMMutableList* three = IQMMutableList::Make(0);
    three->AddItems(3, std::vector<IQMType*>{N(1), N(2), N(3)}.data());
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { three->Insert(5, N(5)); }), "index out of bounds 5  [0:4]");
    // The end of the range is what gets reported: 2 + 2 = 4 lies past the 3 items.
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { three->RemoveRange(2, 2); }), "index out of bounds 4  [0:3]");
    IQMType* buffer[4];
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([&] { three->GetItems(buffer, 1, 3); }), "index out of bounds 4  [0:3]");
}

TEST_F(ListTest, MutableListOperations)
{
    std::vector<int> destroyed;
    QMRef<data::MutableList> m(data::MutableList::Create(100));
    // The argument of 100 reserves nothing; storage appears with the first items and the capacity
    // is then 8.
    EXPECT_EQ(m->Capacity(), 0);
    Probe* p1 = Probe::Create(1, &destroyed);
    Probe* p2 = Probe::Create(2, &destroyed);
    Probe* p3 = Probe::Create(3, &destroyed);
    // Each call returns the list, so they chain. Inserting p3 at index 0 moves the others up,
    // giving p3, p1, p2.
    m->Add(p1)->Add(p2)->Insert(0, p3);
    p1->Release();
    p2->Release();
    p3->Release();
    EXPECT_EQ(m->Capacity(), 8);
    EXPECT_EQ(m->Get(0), p3);
    EXPECT_EQ(m->Get(2), p2);
    // The list holds the only reference to p1 here. Releasing the old item before retaining the
    // new one would destroy it while it is being stored.
    m->Set(1, m->Get(1));  // to itself: safe
    EXPECT_EQ(p1->RetainCount(), 1u);
    m->RemoveRange(0, 2);
    EXPECT_EQ(destroyed, (std::vector<int>{3, 1}));
    EXPECT_EQ(m->Count(), 1);

    IQMType* partial[] = {N(10), nullptr, N(11)};
    EXPECT_THROW(m->AddItems(3, partial), base::QMNullPtr);
    EXPECT_EQ(m->Count(), 2);  // the item before the null stays appended
    EXPECT_THROW(m->Insert(0, nullptr), base::QMNullPtr);
    EXPECT_THROW(m->Set(0, nullptr), base::QMNullPtr);
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([&] { m->AddItems(-1, partial); }), "count < 0");

    std::vector<IQMType*> many(20, N(7));
    m->AddItems(20, many.data());
    // One item from the probes, one left by the failed AddItems and the 20 added now make 22,
    // which no longer fits in 16 and gives a capacity of 32.
    EXPECT_EQ(m->Count(), 22);
    EXPECT_EQ(m->Capacity(), 32);
}

TEST_F(ListTest, SetSizeFillsWithNilAndReleases)
{
    IQMMutableList* m = IQMMutableList::Make(0);
    m->SetSize(3);
    ASSERT_EQ(m->Count(), 3);
    // Compares pointers: the three slots hold one shared null object and not a null pointer.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m->Get(i), data::IQMNull::Get());
    // Read while the list still holds its three references, so emptying the list must lower the
    // count by exactly 3.
    uint32_t held = data::IQMNull::Get()->RetainCount();
    m->SetSize(0);
    EXPECT_EQ(m->Count(), 0);
    EXPECT_EQ(data::IQMNull::Get()->RetainCount(), held - 3);
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([&] { m->SetSize(-1); }), "newSize < 0");
}

TEST_F(ListTest, EqualityHashAndSearch)
{
    IQMList* a = IQMList::MakeWithObjects(N(1), kvtest::Str("x"), nullptr);
    IQMMutableList* b = IQMMutableList::Make(0);
    // A double 1.0 stands in for the int 1 and an interned literal for the string, so the lists
    // are equal only if items are compared by value and not by class or address.
    b->Add(data::IQMNumber::MakeDouble(1.0))->Add(impl::QMLiteral::Intern("x"));
    IQMList* reversed = IQMList::MakeWithObjects(kvtest::Str("x"), N(1), nullptr);
    EXPECT_TRUE(a->Equals(b));
    EXPECT_TRUE(b->Equals(a));
    // Equal lists must have equal hashes; both give 2, the same number as their count.
    EXPECT_EQ(a->Hash(), 2u);
    EXPECT_EQ(b->Hash(), 2u);
    EXPECT_FALSE(a->Equals(reversed));
    EXPECT_FALSE(a->Equals(nullptr));
    EXPECT_EQ(a->IndexOf(kvtest::Str("x")), 1);
    EXPECT_EQ(a->IndexOf(N(2)), -1);
    // The search begins at index 1 and so misses the match at index 0.
    EXPECT_EQ(a->IndexOf(N(1), 1, 1), -1);
    EXPECT_THROW(a->IndexOf(nullptr), base::QMNullPtr);
    EXPECT_TRUE(a->Contains(N(1)));
    // Order decides Equals but not ContainsAll, which accepts the reversed list.
    EXPECT_TRUE(a->ContainsAll(reversed));
    EXPECT_FALSE(a->ContainsAll(IQMList::MakeWithObjects(N(1), N(2), nullptr)));
    EXPECT_THROW(a->ContainsAll(nullptr), base::QMNullPtr);
    QMRef<IQMList> copy(b->Copy());
    // Copying a mutable list gives an immutable one.
    EXPECT_EQ(Utf8(impl::ClassName(copy.get())), "class qmfoundation::data::List");
    EXPECT_TRUE(copy->Equals(b));
}

TEST_F(ListTest, GetStringCastsOrThrows)
{
    IQMList* list = IQMList::MakeWithObjects(kvtest::Str("s"), N(42), nullptr);
    EXPECT_EQ(Utf8(list->GetString(0)), "s");
    // The message gives the item's run-time class first and the requested class second.
    EXPECT_EQ(MessageOf<base::QMBadCast>([&] { list->GetString(1); }),
              "Cannot cast <class qmfoundation::data::Int> to <class qmfoundation::data::IQMString>");
}

TEST_F(ListTest, IteratorWalksASnapshotOfTheCount)
{
    IQMMutableList* m = IQMMutableList::Make(0);
    m->Add(N(1))->Add(N(2));
    data::IQMIterator* it = m->Iterator();
    EXPECT_TRUE(it->HasNext());
    // Compares pointers, so it also relies on N(1) giving the same object for each call.
    EXPECT_EQ(it->Next(), N(1));
    m->RemoveRange(0, 2);
    // The iterator took its limit of 2 when it was created and stands at 1, so it still reports an
    // item although the list is now empty. Next then asks the list for index 1, and the list
    // refuses it.
    EXPECT_TRUE(it->HasNext());
    EXPECT_THROW(it->Next(), base::QMOutOfRange);

    data::IQMIterator* empty = IQMList::Make(0, nullptr)->Iterator();
    EXPECT_FALSE(empty->HasNext());
    // Going past the iterator's own limit is a different failure from the one above: a wrong state
    // and not a wrong index.
    EXPECT_EQ(MessageOf<base::QMIllegalState>([&] { empty->Next(); }), "current_ == limit_");
}

TEST_F(ListTest, Descriptions)
{
    std::string empty = Utf8(IQMList::Make(0, nullptr)->Description());
    EXPECT_EQ(empty.rfind("<class qmfoundation::data::List 0x", 0), 0u) << empty;
    // The line break after the opening parenthesis is written even without items.
    EXPECT_NE(empty.find("> { count = 0, values = (\n) }"), std::string::npos) << empty;
    std::string two = Utf8(IQMList::MakeWithObjects(N(5), kvtest::Str("x"), nullptr)->Description());
    // Each item takes a line of its own with a tab, its index from 0 and its description.
    EXPECT_NE(two.find("> { count = 2, values = (\n\t0 : 5\n\t1 : x\n) }"), std::string::npos) << two;
}

}  // namespace
