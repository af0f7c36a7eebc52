/*
 * Checks the registry of procedure tables: the order, codes, versions and sizes of its sets, how
 * they are looked up, and which slots hold a routine. Two hand-written lists, kExpected and
 * FilledSlots, state what it should contain, so a change to a set has to be made there too. The
 * later tests call through the slots and put their own callbacks into the live core table or the
 * error thrower. Both are shared by the whole process, so those tests put things back before they
 * end.
 */
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace pixelprocs;

namespace {

struct ExpectedSet {
    const char* code;
    int16_t version;
    uint16_t slots;
};

// The order counts: a set's position here is the index passed to ProcSetAt, which puts memo at 8
// and rsmp at 14.
constexpr ExpectedSet kExpected[] = {
    {"blnd", 5, 368}, {"conv", 12, 71}, {"core", 2, 15},  {"curs", 1, 8},    {"disp", 4, 55},  {"file", 5, 41},
    {"filt", 7, 210}, {"hilv", 5, 15},  {"memo", 4, 157}, {"pntg", 10, 140}, {"path", 13, 44}, {"prss", 4, 11},
    {"prnt", 2, 5},   {"rast", 3, 4},   {"rsmp", 4, 46},  {"sele", 6, 123},  {"vide", 1, 16},  {"vm  ", 7, 65},
};

// Reads exactly four characters, so shorter names are padded with spaces, as in "vm  ".
uint32_t Code(const char* s)
{
    return FourCC(s[0], s[1], s[2], s[3]);
}

std::vector<int> Range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The slots filled so far, per set. Families still to come leave theirs empty.
std::map<std::string, std::vector<int>> FilledSlots()
{
    // Gaps are part of the expectation: sele skips 44 and ends before its last two slots, and memo
    // skips 37 and 55. A set that is not listed must have no filled slot at all.
    return {
        {"blnd", Range(0, 360)},
        {"conv", Range(0, 69)},
        {"core", Range(0, 14)},
        {"disp", Range(0, 54)},
        {"hilv", {0, 1, 2, 3, 4, 5, 9, 10, 11, 12}},
        {"path", Range(0, 43)},
        {"sele", Join({Range(0, 43), Range(45, 120)})},
        {"rsmp", Range(0, 45)},
        {"file", Range(0, 40)},
        {"rast", Range(0, 3)},
        {"pntg", Range(0, 139)},
        {"memo",
         {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,
          21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  38,  39,  40,  41,  42,
          43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  56,  57,  58,  59,  60,  61,  62,  63,  64,
          65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,
          86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106,
          107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127,
          128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148}},
    };
}

}  // namespace

TEST(Registry, CodesVersionsAndSlotCountsInOrder)
{
    ASSERT_EQ(ProcSetCount(), 18);
    for (int32_t i = 0; i < 18; ++i) {
        const ProcSetEntry* e = ProcSetAt(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->code, Code(kExpected[i].code)) << i;
        EXPECT_EQ(e->version, kExpected[i].version) << kExpected[i].code;
        EXPECT_EQ(e->slotCount, kExpected[i].slots) << kExpected[i].code;
        EXPECT_NE(e->table, nullptr);
    }
    // The first character goes into the highest byte: 'b', 'l', 'n', 'd' are 62, 6C, 6E, 64.
    EXPECT_EQ(kBlnd, 0x626C6E64u);
}

TEST(Registry, Lookups)
{
    EXPECT_EQ(ProcSetAt(18), nullptr);
    EXPECT_EQ(ProcSetAt(-1), nullptr);
    EXPECT_EQ(FindProcSet(Code("strm")), nullptr);
    EXPECT_EQ(FindProcSet(kRsmp), ProcSetAt(14));
    EXPECT_EQ(FindProcTable(kMemo, 4), ProcSetAt(8)->table);
    // Versions must match exactly; neither an older nor a newer one than 4 finds the table.
    EXPECT_EQ(FindProcTable(kMemo, 3), nullptr);
    EXPECT_EQ(FindProcTable(kMemo, 5), nullptr);
    ProcPtr* filt = FindProcTable(kFilt, 7);
    // A set whose slots are all empty still has a table, so callers must test the slot as well as
    // the table.
    ASSERT_NE(filt, nullptr);
    for (int i = 0; i < 210; ++i)
        EXPECT_EQ(filt[i], nullptr);
}

TEST(Registry, ExactlyTheseSlotsAreFilled)
{
    std::map<std::string, std::vector<int>> expected = FilledSlots();
    for (const ExpectedSet& set : kExpected) {
        const ProcSetEntry* e = FindProcSet(Code(set.code));
        std::vector<int> filled;
        for (int i = 0; i < e->slotCount; ++i)
            if (e->table[i])
                filled.push_back(i);
        // Indexing the map creates an empty list for a set it does not name, which is just what
        // such a set is compared with.
        EXPECT_EQ(filled, expected[set.code]) << set.code;
    }
}

TEST(Registry, StubSlotsAnswerTheirConstants)
{
    ProcPtr* hilv = TableOf(kHilv);
    EXPECT_FALSE(SlotAs<bool (*)()>(hilv, 0)());
    for (int s : {2, 3, 4, 5, 10, 11})
        EXPECT_EQ(SlotAs<int16_t (*)()>(hilv, s)(), 0);
    EXPECT_EQ(SlotAs<int32_t (*)()>(hilv, 9)(), 0);
    ProcPtr* core = TableOf(kCore);
    EXPECT_FALSE(SlotAs<bool (*)()>(core, kCoreReturnFalse5)());
    EXPECT_TRUE(SlotAs<bool (*)()>(core, kCoreYieldAllowed)());
    EXPECT_EQ(SlotAs<int16_t (*)()>(core, kCoreGetStatus)(), 0);
    EXPECT_EQ(SlotAs<int16_t (*)()>(core, kCorePoll)(), 0);
    EXPECT_EQ(SlotAs<int32_t (*)()>(core, kCoreReturnZero12)(), 0);
    EXPECT_EQ(SlotAs<int32_t (*)()>(core, kCoreReturnOne13)(), 1);
    EXPECT_EQ(SlotAs<int32_t (*)()>(core, kCoreReturnOne14)(), 1);
}

namespace {
// Call log of the replacement callbacks below. It points at a local of the running test, so the
// callbacks must leave the table before that test returns.
std::vector<int>* gCalls;
void CountingYield()
{
    gCalls->push_back(4);
}
bool CountingYieldAllowed()
{
    gCalls->push_back(11);
    return true;
}
void CountingReport(int16_t)
{
    gCalls->push_back(10);
}
}  // namespace

TEST(Registry, CoreCallbacksCallThroughTheTableInOrder)
{
    ProcPtr* core = TableOf(kCore);
    // The test overwrites the live table, so all 15 entries are kept and copied back at the end.
    // The checks are EXPECT rather than ASSERT, because a failed ASSERT would return before the
    // copy.
    ProcPtr saved[15];
    std::copy(core, core + 15, saved);
    std::vector<int> calls;
    gCalls = &calls;
    core[kCoreYield] = AsProc(&CountingYield);
    core[kCoreYieldAllowed] = AsProc(&CountingYieldAllowed);
    core[kCoreReportStatus] = AsProc(&CountingReport);

    CallCoreEnterRoutine();
    EXPECT_EQ(calls, (std::vector<int>{4}));
    calls.clear();
    SlotAs<CoreVoidFn>(core, kCoreIdle)();
    // Idle asks once whether yielding is allowed and then yields twice.
    EXPECT_EQ(calls, (std::vector<int>{11, 4, 4}));
    calls.clear();
    CallCorePoll();  // slot 9 asks slot 11, then idles; status 0: nothing is reported
    EXPECT_EQ(calls, (std::vector<int>{11, 11, 4, 4}));
    calls.clear();
    // The plus sign turns the lambda into a plain function pointer for AsProc.
    core[kCoreGetStatus] = AsProc(+[]() -> int16_t { return 5; });
    EXPECT_EQ(SlotAs<CoreStatusFn>(core, kCorePoll)(), 5);  // a status is handed to slot 10
    // With a status of 5 the poll neither asks nor yields; it reports and returns the status.
    EXPECT_EQ(calls, (std::vector<int>{10}));

    std::copy(saved, saved + 15, core);
}

TEST(Registry, DivisionFailureIsRaisedThroughTheHostSeam)
{
    try {
        ThrowSystemError(-108);
        // Reached only if the call returns instead of throwing.
        FAIL();
    } catch (const SystemError& e) {
        EXPECT_EQ(e.code, -108);
    }
    struct HostError {
        int32_t code;
    };
    // HostError is unrelated to SystemError, so the check below passes only if the installed
    // thrower was used.
    SetSystemErrorThrower([](int32_t code) { throw HostError{code}; });
    EXPECT_THROW(ThrowSystemError(-108), HostError);
    // Removes the thrower, so that later errors do not raise a type local to this test.
    SetSystemErrorThrower(nullptr);
    EXPECT_NO_THROW(BuildDivisionTableOrThrow());
}
