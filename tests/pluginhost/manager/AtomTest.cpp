// Atoms, the live-block registry and list iterators of the manager's core.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "tests/pluginhost/manager/ManagerFixture.h"

namespace {

using namespace pluginhost_testing;
namespace hv = Honeyvine;

// Checks the manager's interned texts, its count and registry of live blocks, and its plug-in
// iterator. Atoms are compared by pointer, since equal texts must yield one address, and private
// string pools are filled in ascending and descending order to stress their sorted storage. The
// block tests depend on the manager's state: the fixture's tests run with debugging off and blocks
// alive, while the separate debugging test opens and closes the manager itself.
class AtomTest : public ManagerTest {};

TEST_F(AtomTest, EqualTextsShareOneAtomAndAnAtomMapsToItself)
{
    // Two arrays guarantee different addresses, where equal literals might share one. A match
    // therefore has to come from comparing text, and the atom must be the pool's own copy.
    char first[] = "Pixel Suite";
    char second[] = "Pixel Suite";
    HVAtom a = nullptr, b = nullptr, c = nullptr, none = reinterpret_cast<HVAtom>(1);
    ASSERT_EQ(hv::MakeAtom(nullptr, first, &a), HV_NO_ERROR);
    ASSERT_EQ(hv::MakeAtom(nullptr, second, &b), HV_NO_ERROR);
    ASSERT_EQ(hv::MakeAtom(nullptr, a, &c), HV_NO_ERROR);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_NE(a, static_cast<const char*>(first));
    EXPECT_STREQ(a, "Pixel Suite");
    EXPECT_EQ(hv::MakeAtom(nullptr, nullptr, &none), HV_NO_ERROR);
    EXPECT_EQ(none, nullptr);
}

TEST_F(AtomTest, ManyAtomsSpillAcrossSortBlocksAndStayFindable)
{
    HVStringPool* pool = nullptr;
    ASSERT_EQ(hv::NewStringPool(&pool), HV_NO_ERROR);
    // The fixed seed repeats the same names on each run. The set drops duplicates and hands the
    // names over in ascending order, so new atoms arrive in sorted order.
    std::mt19937 random(7);
    std::set<std::string> texts;
    while (texts.size() < 2000)
        texts.insert("name-" + std::to_string(random() % 1000000));
    std::vector<std::pair<std::string, HVAtom>> made;
    for (const auto& t : texts) {
        HVAtom atom = nullptr;
        ASSERT_EQ(hv::PoolMakeAtom(pool, t.c_str(), &atom), HV_NO_ERROR);
        made.emplace_back(t, atom);
        // Sort blocks hold 250 entries, so 251 is the first count that needs a second block.
        if (made.size() == 251) {
            EXPECT_EQ(hv::PoolAtomCount(pool), 251);
        }
    }
    EXPECT_EQ(hv::PoolAtomCount(pool), 2000);
    for (const auto& [text, atom] : made) {
        HVAtom again = nullptr;
        // The copy has its own address, so the lookup must find the atom by text. The count of
        // 2000 afterwards shows that no lookup added an entry.
        const std::string copy = text;
        ASSERT_EQ(hv::PoolMakeAtom(pool, copy.c_str(), &again), HV_NO_ERROR);
        ASSERT_EQ(again, atom) << text;
    }
    EXPECT_EQ(hv::PoolAtomCount(pool), 2000);
    EXPECT_EQ(hv::DisposeStringPool(pool), HV_NO_ERROR);
}

TEST_F(AtomTest, DescendingInsertionsKeepEveryAtomFindable)
{
    // Inserting in descending order always adds at the front, so every insertion past
    // the first 250 moves the last entries along the chain of sort blocks.
    HVStringPool* pool = nullptr;
    ASSERT_EQ(hv::NewStringPool(&pool), HV_NO_ERROR);
    std::vector<HVAtom> atoms;
    for (int i = 999; i >= 0; --i) {
        char text[16];
        // Zero padding makes text order agree with number order; without it "k1000"-style lengths
        // would mix and insertions would not always land at the front.
        std::snprintf(text, sizeof text, "k%04d", i);
        HVAtom atom = nullptr;
        ASSERT_EQ(hv::PoolMakeAtom(pool, text, &atom), HV_NO_ERROR);
        atoms.push_back(atom);
    }
    for (int i = 999; i >= 0; --i) {
        char text[16];
        std::snprintf(text, sizeof text, "k%04d", i);
        HVAtom atom = nullptr;
        ASSERT_EQ(hv::PoolMakeAtom(pool, text, &atom), HV_NO_ERROR);
        // Atoms were stored from 999 downwards, so number 999 is at index 0 and number 0 at index
        // 999.
        EXPECT_EQ(atom, atoms[size_t(999 - i)]);
    }
    EXPECT_EQ(hv::PoolAtomCount(pool), 1000);
    EXPECT_EQ(hv::DisposeStringPool(pool), HV_NO_ERROR);
}

TEST_F(AtomTest, TextLongerThanAHeapBlockIsRefused)
{
    // The terminator counts: 30000 characters need 30001 bytes and are refused, while 29999 need
    // exactly 30000 and fit. A refusal also clears the result, which starts as a non-null pointer
    // to prove it.
    const std::string huge(30000, 'x');
    HVAtom atom = reinterpret_cast<HVAtom>(1);
    EXPECT_NE(hv::MakeAtom(nullptr, huge.c_str(), &atom), HV_NO_ERROR);
    EXPECT_EQ(atom, nullptr);
    const std::string fits(29999, 'y');
    EXPECT_EQ(hv::MakeAtom(nullptr, fits.c_str(), &atom), HV_NO_ERROR);
    EXPECT_STREQ(atom, fits.c_str());
}

TEST_F(AtomTest, BlockDebuggingCannotBeSwitchedWhileBlocksLive)
{
    ASSERT_GT(hv::LiveBlockCount(), 0);
    EXPECT_EQ(hv::SetBlockDebug(1), HV_ERR_BLOCKS_ALIVE);
    // Starts at 1 so that reading 0 proves both that the value was written and that the refused
    // switch changed nothing.
    int32_t on = 1;
    EXPECT_EQ(hv::GetBlockDebug(&on), HV_NO_ERROR);
    EXPECT_EQ(on, 0);
    void* block = nullptr;
    EXPECT_EQ(hv::FirstLiveBlock(&block), HV_ERR_NOT_DEBUGGING);
}

// Uses no fixture because debugging has to be chosen when the manager opens, with no block alive
// beforehand.
TEST(BlockDebugTest, OpeningWithDebuggingRegistersTaggedBlocks)
{
    HVHostProcs procs{};
    ASSERT_EQ(hv::LiveBlockCount(), 0);
    ASSERT_EQ(hv::OpenManager(&procs, nullptr, 1), HV_NO_ERROR);
    void* block = nullptr;
    ASSERT_EQ(hv::AllocateBlock(10, "a test block", &block), HV_NO_ERROR);
    void* newest = nullptr;
    const char* tag = nullptr;
    ASSERT_EQ(hv::FirstLiveBlock(&newest), HV_NO_ERROR);
    EXPECT_EQ(newest, block);
    ASSERT_EQ(hv::BlockTag(newest, &tag), HV_NO_ERROR);
    EXPECT_STREQ(tag, "a test block");
    std::set<std::string> tags;
    // The registry runs from the newest block to the oldest and ends with null. The call takes b
    // as its position and overwrites it with the next block.
    for (void* b = newest; b;) {
        EXPECT_EQ(hv::BlockTag(b, &tag), HV_NO_ERROR);
        tags.insert(tag);
        EXPECT_EQ(hv::NextLiveBlock(b, &b), HV_NO_ERROR);
    }
    EXPECT_TRUE(tags.count("an HVPlugin"));
    EXPECT_TRUE(tags.count("an HVSuite"));
    // The test owns this block; left alive, it would keep the count above zero after closing and
    // make the switch below fail.
    hv::FreeBlock(block);
    ASSERT_EQ(hv::CloseManager(), HV_NO_ERROR);
    EXPECT_EQ(hv::LiveBlockCount(), 0);
    EXPECT_EQ(hv::SetBlockDebug(0), HV_NO_ERROR);
}

TEST_F(AtomTest, PluginIteratorFailsAfterTheListChangesAndRestartsAfterItsEnd)
{
    HVPluginListIterator* it = nullptr;
    ASSERT_EQ(hv::NewPluginIterator(nullptr, &it), HV_NO_ERROR);
    HVPlugin* first = nullptr;
    ASSERT_EQ(hv::NextPlugin(it, &first), HV_NO_ERROR);
    ASSERT_NE(first, nullptr);
    HVPlugin* p = first;
    // The end is reported as success with a null plug-in, not as an error, and the call after it
    // starts again at the first.
    while (p)
        ASSERT_EQ(hv::NextPlugin(it, &p), HV_NO_ERROR);
    ASSERT_EQ(hv::NextPlugin(it, &p), HV_NO_ERROR);
    EXPECT_EQ(p, first);

    HVPlugin* added = nullptr;
    ASSERT_EQ(hv::AddInternalPlugin(
                  "Added", [](HVAtom, HVAtom, void*) { return HVError(0); }, 0, &added),
              HV_NO_ERROR);
    // The added plug-in makes the existing iterator stale: it fails and clears p. The iterator
    // still has to be freed.
    EXPECT_EQ(hv::NextPlugin(it, &p), HV_ERR_PLUGIN_ITERATOR);
    EXPECT_EQ(p, nullptr);
    hv::FreeObject(it);
}

}  // namespace
