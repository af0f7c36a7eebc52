// A view's tip list on its own: which tip a search finds, that a tip is linked once, and
// that the list deletes what it holds. No window and no view.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/views/CTip.h"
#include "framework/views/TipList.h"

namespace {

using Tarvik::CTip;
using Tarvik::TipList;

// A tip that says when it is deleted.
class CountedTip : public CTip {
public:
    CountedTip(int32_t kind, int* deleted) : CTip(nullptr, Tarvik::CString("tip"), kind), deleted_(deleted) {}
    ~CountedTip() override { ++*deleted_; }

private:
    int* deleted_;
};

TEST(TipList, FindTakesTheNewestOfTheKindElseTheOldestFallback)
{
    int deleted = 0;
    TipList list;
    // Added oldest first; the list holds them newest first.
    auto* oldFallback = new CountedTip(CTip::kToolTip, &deleted);
    auto* enabledOld = new CountedTip(CTip::kEnabledToolTip, &deleted);
    auto* newFallback = new CountedTip(CTip::kToolTip, &deleted);
    auto* enabledNew = new CountedTip(CTip::kEnabledToolTip, &deleted);
    for (CTip* tip : std::vector<CTip*>{oldFallback, enabledOld, newFallback, enabledNew})
        list.Add(tip);
    EXPECT_EQ(list.GetFirst(), enabledNew);
    EXPECT_EQ(list.Find(CTip::kEnabledToolTip, CTip::kToolTip), enabledNew);
    // The walk goes newest to oldest and keeps the last fallback it passes.
    EXPECT_EQ(list.Find(CTip::kDisabledToolTip, CTip::kToolTip), oldFallback);
    EXPECT_EQ(list.Find(CTip::kHelpText, CTip::kEnabledHelpText), nullptr);
    EXPECT_EQ(deleted, 0);
}

TEST(TipList, ATipIsLinkedOnceAndNullIsIgnored)
{
    int deleted = 0;
    TipList list;
    auto* a = new CountedTip(CTip::kToolTip, &deleted);
    auto* b = new CountedTip(CTip::kHelpText, &deleted);
    list.Add(a);
    list.Add(b);
    list.Add(a);
    list.Add(nullptr);
    int count = 0;
    for (CTip* t = list.GetFirst(); t != nullptr && count < 10; t = t->GetNext())
        ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list.GetFirst(), b);
    EXPECT_EQ(b->GetNext(), a);
    EXPECT_EQ(a->GetNext(), nullptr);
}

TEST(TipList, TheListDeletesEveryTipItHolds)
{
    int deleted = 0;
    {
        TipList list;
        for (int i = 0; i < 3; ++i)
            list.Add(new CountedTip(CTip::kToolTip, &deleted));
        list.DeleteAll();
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(list.GetFirst(), nullptr);
        list.Add(new CountedTip(CTip::kToolTip, &deleted));
        list.Add(new CountedTip(CTip::kToolTip, &deleted));
    }
    EXPECT_EQ(deleted, 5);
}

}  // namespace
