/*
 * Checks single properties and the lists that number them by position. Adding and joining set each
 * property's index, and Next relies on that index to find the following entry. Reading or writing
 * a value of the wrong type throws a layout error, as does an index outside the list, while a
 * missing name, type, flag or value is answered with a null pointer. The error cases go through
 * ExpectLayoutError, which checks the exception type and kind and returns the message text for
 * comparison.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "LayoutErrorExpect.h"
#include "framework/views/CSelkProperty.h"

namespace PropertyListTests {

using Tarvik::CSelkProperty;
using Tarvik::CSelkPropertyList;
using Tarvik::CSelkVariableProperty;
using Tarvik::CSelkVariablePropertyList;
using Tarvik::LayoutErrorKind;

TEST(SelkPropertyList, AddedPropertiesAreIndexedByPosition)
{
    CSelkVariablePropertyList list;
    list.AddInteger("a", 1, "", 10);
    list.AddText("b", 3, "label", "text");
    list.Add("c");
    ASSERT_EQ(list.Count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(list.At(i).GetIndex(), i);
    const CSelkVariableProperty* p = list.First();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->GetName(), "a");
    p = list.Next(*p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->GetName(), "b");
    // NextOrFirst takes a pointer and accepts null, for which it answers the first property. Next
    // takes a reference and answers null after the last one.
    p = list.NextOrFirst(p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p->GetName(), "c");
    EXPECT_EQ(list.Next(*p), nullptr);
    EXPECT_EQ(list.NextOrFirst(nullptr), list.First());
}

TEST(SelkPropertyList, IndexesOutsideTheListThrow)
{
    CSelkVariablePropertyList list;
    list.Add("a");
    list.Add("b");
    EXPECT_EQ(
        ExpectLayoutError<std::invalid_argument>([&] { (void)list.At(2); }, LayoutErrorKind::PropertyIndexOutOfRange),
        "property index out of range");
    ExpectLayoutError<std::invalid_argument>([&] { (void)list.At(-1); }, LayoutErrorKind::PropertyIndexOutOfRange);
    CSelkVariableProperty beyond("x");
    // Next goes by the index the property carries, not by whether it belongs to the list: 5 is out
    // of range in a list of two.
    beyond.SetIndex(5);
    ExpectLayoutError<std::invalid_argument>([&] { (void)list.Next(beyond); },
                                             LayoutErrorKind::PropertyIndexOutOfRange);
    // A property that was given no index counts as standing before the first, so Next starts the
    // list instead of throwing.
    CSelkVariableProperty unindexed("y");
    EXPECT_EQ(list.Next(unindexed), list.First());
    EXPECT_EQ(CSelkVariablePropertyList().First(), nullptr);
}

TEST(SelkPropertyList, ValuesRequireTheirType)
{
    // In these tests type 3 carries text, and types 1 and 2 carry an integer.
    CSelkVariableProperty text("t", 3, "", std::string("abc"));
    CSelkVariableProperty number("n", 2, "", 7);
    ExpectLayoutError<std::invalid_argument>([&] { (void)text.GetInteger(); }, LayoutErrorKind::PropertyNotInteger);
    ExpectLayoutError<std::invalid_argument>([&] { number.SetText("x"); }, LayoutErrorKind::PropertyNotText);
    ExpectLayoutError<std::invalid_argument>([&] { (void)number.GetText(); }, LayoutErrorKind::PropertyNotText);
    ExpectLayoutError<std::invalid_argument>([&] { text.SetInteger(1); }, LayoutErrorKind::PropertyNotInteger);
    EXPECT_EQ(*text.GetText(), "abc");
    EXPECT_EQ(*number.GetInteger(), 7);
    // The type errors keep an empty standard message.
    EXPECT_EQ(
        ExpectLayoutError<std::invalid_argument>([&] { (void)text.GetInteger(); }, LayoutErrorKind::PropertyNotInteger),
        "");
    // Without a type there is nothing to match, so setting an integer is refused as well.
    CSelkVariableProperty untyped("u");
    EXPECT_EQ(untyped.GetType(), nullptr);
    ExpectLayoutError<std::invalid_argument>([&] { untyped.SetInteger(1); }, LayoutErrorKind::PropertyNotInteger);
}

TEST(SelkPropertyList, FindByNameIsExactAndCaseSensitive)
{
    CSelkVariablePropertyList list;
    list.Add("Width");
    // The constructor takes a name, so it is cleared afterwards to get a property with none. A
    // search for null then finds this entry, at position 1.
    CSelkVariableProperty nameless("x");
    nameless.ClearName();
    list.Add(nameless);
    list.Add("width");
    EXPECT_EQ(list.FindByName("width"), &list.At(2));
    EXPECT_EQ(list.FindByName("Width"), &list.At(0));
    EXPECT_EQ(list.FindByName("WIDTH"), nullptr);
    // A leading part of a name is not a match.
    EXPECT_EQ(list.FindByName("widt"), nullptr);
    EXPECT_EQ(list.FindByName(nullptr), &list.At(1));
}

TEST(SelkPropertyList, ConcatenationRenumbers)
{
    CSelkVariablePropertyList empty;
    CSelkVariablePropertyList two;
    two.AddInteger("a", 1, "", 1);
    two.AddInteger("b", 1, "", 2);
    CSelkPropertyList joined = empty.Concatenate(two);
    ASSERT_EQ(joined.Count(), 2);
    EXPECT_EQ(joined.At(0).GetIndex(), 0);
    EXPECT_EQ(joined.At(1).GetIndex(), 1);
    // Joining a list with itself gives a, b, a, b. The last b had index 1 in its own list and must
    // have 3 here, with its value 2 kept.
    CSelkVariablePropertyList again = two.ConcatenateAny(two);
    ASSERT_EQ(again.Count(), 4);
    EXPECT_EQ(again.At(3).GetIndex(), 3);
    EXPECT_EQ(*again.At(3).GetName(), "b");
    EXPECT_EQ(*again.At(3).GetInteger(), 2);
}

TEST(SelkPropertyList, AddArrayAndClear)
{
    CSelkVariablePropertyList list;
    // A null array is an error when the count is positive; a zero or negative count with a real
    // array adds nothing and does not throw.
    ExpectLayoutError<std::invalid_argument>([&] { list.AddArray(nullptr, 1); }, LayoutErrorKind::NullPropertyArray);
    CSelkVariableProperty items[] = {CSelkVariableProperty("a"), CSelkVariableProperty("b")};
    list.AddArray(items, 0);
    list.AddArray(items, -3);
    EXPECT_EQ(list.Count(), 0);
    list.AddArray(items, 2);
    EXPECT_EQ(list.Count(), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(SelkProperty, AssignCopiesOnlyWhatTheOtherHas)
{
    CSelkVariableProperty source("name", 1, "label", 42, 7);
    CSelkVariableProperty target("other", 3, "old", std::string("text"), 1, 2);
    // The target takes over the source's type and integer although it held text before. The source
    // has no second flag, so the target's 2 is dropped, not kept.
    target.Assign(source);
    EXPECT_EQ(*target.GetName(), "name");
    EXPECT_EQ(*target.GetType(), 1);
    EXPECT_EQ(target.GetLabel(), "label");
    EXPECT_EQ(*target.GetInteger(), 42);
    EXPECT_EQ(*target.GetFirstFlag(), 7);
    EXPECT_EQ(target.GetSecondFlag(), nullptr);
    // A null name is stored as an empty string. That differs from ClearName, after which the
    // property has no name at all.
    target.SetName(nullptr);
    ASSERT_NE(target.GetName(), nullptr);
    EXPECT_EQ(*target.GetName(), "");
    target.ClearValues();
    // A property of integer type whose value was cleared answers null; the exception is kept for a
    // wrong type.
    EXPECT_EQ(target.GetInteger(), nullptr);
    CSelkVariableProperty copy(source);
    EXPECT_EQ(*copy.GetInteger(), 42);
    // The clone is a separate object owned by the caller and handed out as the base type.
    std::unique_ptr<CSelkProperty> clone = source.Clone();
    EXPECT_EQ(clone->GetLabel(), "label");
}

}  // namespace PropertyListTests
