/*
 * Checks how objects live and die: reference counts, autorelease pools with their per-thread
 * record, default descriptions, class names, stack views and pool-owned memory. Probes write their
 * number to a vector when destroyed, so the vector's contents give both the time and the order of
 * release. Pools nest and belong to one thread, which is why several tests start a thread of their
 * own and join it before looking at the result. Tests that create pools by hand compare the
 * current pool before and after to see that the previous one is back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "foundation/base/Allocator.h"
#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace qmfoundation::testing_object {
// A class that overrides nothing, in a namespace of its own for the class name.
class Plain final : public util::QMRefCountT<IQMType> {};
}  // namespace qmfoundation::testing_object

namespace {

using namespace qmfoundation;
using kvtest::Probe;
using kvtest::Utf8;

TEST(RefCount, NewObjectCountsFromOneAndDiesAtZero)
{
    std::vector<int> destroyed;
    Probe* probe = Probe::Create(1, &destroyed);
    EXPECT_EQ(probe->RetainCount(), 1u);
    EXPECT_EQ(probe->Retain(), probe);
    EXPECT_EQ(probe->RetainCount(), 2u);
    // Takes the count from 2 to 1, so the probe must survive; the next release reaches zero and
    // leaves the pointer dangling.
    probe->Release();
    EXPECT_TRUE(destroyed.empty());
    probe->Release();
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST(RefCount, LiteralsAreImmortal)
{
    data::IQMString* literal = impl::QMLiteral::Intern("immortal-literal");
    // The count of a literal stays at the largest signed 32-bit value. Five releases without a
    // matching retain, then a retain, must leave both the number and the text as they were.
    EXPECT_EQ(literal->RetainCount(), 2147483647u);
    for (int i = 0; i < 5; ++i)
        literal->Release();
    EXPECT_EQ(literal->Retain(), literal);
    EXPECT_EQ(literal->RetainCount(), 2147483647u);
    EXPECT_EQ(Utf8(literal), "immortal-literal");
}

TEST(RefCount, CountsFromManyThreadsAddUp)
{
    std::vector<int> destroyed;
    Probe* probe = Probe::Create(7, &destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread pairs a retain with a release, so 40000 pairs must cancel out; a counter
        // without atomic updates could lose some. The creator's own reference keeps the count at 1
        // or more throughout, so no thread can destroy the probe early.
        threads.emplace_back([probe] {
            for (int i = 0; i < 10000; ++i) {
                probe->Retain();
                probe->Release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(probe->RetainCount(), 1u);
    probe->Release();
    EXPECT_EQ(destroyed, std::vector<int>{7});
}

TEST(AutoRelease, WithoutPoolLogsOnceAtLevelOneAndLeaks)
{
    kvtest::LogCapture log;
    std::vector<int> destroyed;
    Probe* probe = Probe::Create(1, &destroyed);
    std::thread([probe] { probe->AutoRelease(); }).join();  // a fresh thread has no pool
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, 1);
    // The word class appears twice because the message has its own and the class name itself
    // begins with one.
    EXPECT_THAT(log.lines()[0].text,
                ::testing::MatchesRegex("\\*\\*\\* IQMAutoReleasePool: Object 0x[0-9a-f]+ of class class "
                                        "kvtest::Probe autoreleased with no pool in place - just leaking"));
    EXPECT_TRUE(destroyed.empty());
    // With no pool to take it over, the creation reference is still outstanding, so the test drops
    // it by hand.
    EXPECT_EQ(probe->RetainCount(), 1u);
    probe->Release();
}

TEST(AutoRelease, ThreeHundredObjectsUseThreeBlocksAndDrainNewestBlockFirst)
{
    std::vector<int> destroyed;
    auto pool = base::AutoReleasePool::Create();
    // AutoRelease hands the creation reference to the pool, so draining drops the last one and
    // destroys the probe.
    for (int i = 0; i < 300; ++i)
        Probe::Create(i, &destroyed)->AutoRelease();
    EXPECT_EQ(pool->Count(), 300u);
    delete pool;
    ASSERT_EQ(destroyed.size(), 300u);
    // Blocks of 127: entries 254..299 (46, the newest block) first, in order of
    // addition, then 127..253, then 0..126.
    std::vector<int> expected;
    for (int i = 254; i < 300; ++i)
        expected.push_back(i);
    for (int i = 127; i < 254; ++i)
        expected.push_back(i);
    for (int i = 0; i < 127; ++i)
        expected.push_back(i);
    EXPECT_EQ(destroyed, expected);
}

TEST(AutoRelease, BlockBoundaries)
{
    struct Case {
        int objects;
        int firstReleased;
    };
    // The first object released shows where the newest block begins. With 127 objects one block is
    // exactly full and 0 goes first; the 128th object, number 127, opens a second block that
    // drains before it. In the same way 254 objects fill two blocks and number 254 starts the
    // third.
    const Case cases[] = {{1, 0}, {127, 0}, {128, 127}, {254, 127}, {255, 254}};
    for (const Case& c : cases) {
        std::vector<int> destroyed;
        auto pool = base::AutoReleasePool::Create();
        for (int i = 0; i < c.objects; ++i)
            Probe::Create(i, &destroyed)->AutoRelease();
        EXPECT_EQ(pool->Count(), static_cast<uint32_t>(c.objects));
        delete pool;
        ASSERT_EQ(destroyed.size(), static_cast<size_t>(c.objects));
        EXPECT_EQ(destroyed.front(), c.firstReleased) << c.objects;
    }
}

// Autoreleases another probe from its destructor: that one must be released at once.
class Chained final : public util::QMRefCountT<IQMType> {
public:
    Chained(std::vector<int>* destroyed) : destroyed_(destroyed) {}
    ~Chained() override
    {
        // The values 100 and 102 bracket the inner autorelease, so 101 lands between them only if
        // that probe dies before AutoRelease returns.
        destroyed_->push_back(100);
        Probe::Create(101, destroyed_)->AutoRelease();
        destroyed_->push_back(102);
    }

private:
    std::vector<int>* destroyed_;
};

TEST(AutoRelease, ObjectAutoreleasedWhileDrainingIsReleasedAtOnce)
{
    std::vector<int> destroyed;
    // Remembers whatever pool is already in force, which may be none, so the check at the end does
    // not depend on how the test is run.
    base::AutoReleasePool* already = base::AutoReleasePool::Current();
    auto pool = base::AutoReleasePool::Create();
    (new Chained(&destroyed))->AutoRelease();
    Probe::Create(1, &destroyed)->AutoRelease();
    delete pool;
    // Draining starts with the Chained object, which writes 100. Its destructor autoreleases probe
    // 101, which dies on the spot instead of joining the block being drained, then 102 follows.
    // Probe 1 was added second and goes last.
    EXPECT_EQ(destroyed, (std::vector<int>{100, 101, 102, 1}));
    EXPECT_EQ(base::AutoReleasePool::Current(), already);
}

TEST(AutoRelease, DestroyingOuterPoolDrainsInnerFirstAndRestoresPrevious)
{
    std::vector<int> destroyed;
    base::AutoReleasePool* already = base::AutoReleasePool::Current();
    auto before = base::AutoReleasePool::Create();
    auto outer = base::AutoReleasePool::Create();
    Probe::Create(1, &destroyed)->AutoRelease();
    auto inner = base::AutoReleasePool::Create();
    Probe::Create(2, &destroyed)->AutoRelease();
    EXPECT_EQ(base::AutoReleasePool::Current(), inner);
    // Deleting the outer pool also destroys the inner one, so inner is dangling from here on and
    // must not be deleted separately. The inner pool drains first, which gives 2 before 1, and the
    // pool that was current before outer takes over again.
    delete outer;
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
    EXPECT_EQ(base::AutoReleasePool::Current(), before);
    delete before;
    EXPECT_EQ(base::AutoReleasePool::Current(), already);
}

TEST(AutoRelease, ScopeDrainsWhenAnExceptionPasses)
{
    std::vector<int> destroyed;
    base::AutoReleasePool* already = base::AutoReleasePool::Current();
    try {
        base::AutoReleaseScope scope;
        Probe::Create(1, &destroyed)->AutoRelease();
        // Unwinding destroys the scope before the handler is entered, so the probe is already gone
        // when the catch block runs.
        base::QMIllegalState::Throw("leaving");
    } catch (const base::QMIllegalState&) {
    }
    EXPECT_EQ(destroyed, std::vector<int>{1});
    EXPECT_EQ(base::AutoReleasePool::Current(), already);
}

TEST(AutoRelease, PoolLeftOpenIsDrainedWhenItsThreadEnds)
{
    std::vector<int> destroyed;
    std::thread([&destroyed] {
        // The returned pointer is dropped on purpose: the pool stays current for this thread, and
        // it is the end of the thread that must drain it.
        base::AutoReleasePool::Create();
        Probe::Create(5, &destroyed)->AutoRelease();
    }).join();
    EXPECT_EQ(destroyed, std::vector<int>{5});
}

// Stands in for a thread object in the per-thread record.
class FakeThreadPart final : public thread::TLS::Base {
public:
    explicit FakeThreadPart(std::vector<int>* destroyed) : destroyed_(destroyed) {}
    // Only records the call and deletes nothing, because the object is a local variable of the
    // test.
    void DestroyTLS() override { destroyed_->push_back(-1); }

private:
    std::vector<int>* destroyed_;
};

TEST(AutoRelease, ThreadEndReleasesTheThreadPartThenTheInnermostPool)
{
    std::vector<int> destroyed;
    FakeThreadPart part(&destroyed);
    std::thread([&] {
        impl::ThreadRecord* record = impl::CurrentThreadRecord();
        // A failed ASSERT returns from the lambda only, which ends the thread but not the test.
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->isMain);
        // The record keeps a bare pointer. The part is declared before the thread starts and the
        // thread is joined before the test returns, so the pointer stays valid for as long as it
        // is used.
        record->thread = &part;
        base::AutoReleasePool::Create();
        Probe::Create(1, &destroyed)->AutoRelease();
        impl::CleanUpThreadRecord();
        impl::CleanUpThreadRecord();  // the thread's own end runs it again: harmless
    }).join();
    // The thread part comes first, as -1, and the pool's probe after it. That each value appears
    // once shows that the repeated cleanup found nothing left to do.
    EXPECT_EQ(destroyed, (std::vector<int>{-1, 1}));
    // The record is looked up per thread: the same call gave isMain as false inside the new
    // thread.
    EXPECT_TRUE(impl::CurrentThreadRecord()->isMain);
}

TEST(AutoRelease, PoolsOfDifferentThreadsAreSeparate)
{
    std::vector<int> mine;
    std::vector<int> theirs;
    base::AutoReleaseScope scope;
    Probe::Create(1, &mine)->AutoRelease();
    std::thread([&theirs] {
        base::AutoReleaseScope other;
        Probe::Create(2, &theirs)->AutoRelease();
    }).join();
    EXPECT_EQ(theirs, std::vector<int>{2});
    // The other thread's scope has closed and released its own probe, while this thread's scope is
    // still open and must have kept the first one.
    EXPECT_TRUE(mine.empty());
}

TEST(AutoRelease, DumpWritesHeadEntriesAndTailAtDebugLevel)
{
    kvtest::LogCapture log;
    base::AutoReleaseScope scope;
    impl::QMLiteral::Intern("first")->AutoRelease();  // immortal: not stored
    // The strings made here go into the current pool without an explicit AutoRelease, which gives
    // the two entries counted below.
    data::IQMString::Make(u"a", 1);
    data::IQMString::Make(u"b", 1);
    scope.Pool()->Dump();
    // One head line, one line for each of the two entries and one tail line, with entries numbered
    // from 0 in order of addition.
    ASSERT_EQ(log.lines().size(), 4u);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.level, 4);
    EXPECT_THAT(log.lines()[0].text,
                ::testing::MatchesRegex("<AutoReleasePool 0x[0-9a-f]+> \\{ count = 2, values = \\("));
    EXPECT_EQ(log.lines()[1].text, "\t0 : a\n");
    EXPECT_EQ(log.lines()[2].text, "\t1 : b\n");
    EXPECT_EQ(log.lines()[3].text, ") }");
}

TEST(Description, DefaultNamesTheClassAndTheAddress)
{
    base::AutoReleaseScope scope;
    auto plain = new testing_object::Plain();
    char address[64];
    // Formats the address with the same C library form that the description uses, since that form
    // differs between platforms.
    std::snprintf(address, sizeof address, std::string("%#p").c_str(), static_cast<void*>(plain));
    EXPECT_EQ(Utf8(plain->Description()), std::string("<class qmfoundation::testing_object::Plain ") + address + ">");
    EXPECT_FALSE(plain->Equals(nullptr));
    EXPECT_TRUE(plain->Equals(plain));
    // The default hash is the address cut to its low 32 bits, so on a 64-bit platform two
    // different objects can share one.
    EXPECT_EQ(plain->Hash(), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(plain)));
    plain->Release();
}

TEST(ClassName, IsInternedOnce)
{
    auto plain = new testing_object::Plain();
    data::IQMString* first = impl::ClassName(plain);
    // Compares pointers and not text: the second lookup must give back the very same string
    // object.
    EXPECT_EQ(first, impl::ClassName(plain));
    EXPECT_EQ(Utf8(first), "class qmfoundation::testing_object::Plain");
    // The name is that of the run-time class, so the empty string reports the implementing class
    // and not the IQMString interface it is used through.
    EXPECT_EQ(Utf8(impl::ClassName(data::IQMString::Empty())), "class qmfoundation::impl::QMLiteral");
    plain->Release();
}

TEST(StackOnlyView, RefusesCounting)
{
    // The view is a local variable, so a counted reference could outlive it. That is why the three
    // counting calls throw, each with its own qualified name as the message, while RetainCount
    // simply reads 1.
    impl::QMASCIIWrapper view("abc");
    EXPECT_EQ(view.RetainCount(), 1u);
    EXPECT_EQ(kvtest::MessageOf<base::QMUnsupportedOperation>([&] { view.Retain(); }),
              "qmfoundation::impl::QMASCIIWrapper::Retain");
    EXPECT_EQ(kvtest::MessageOf<base::QMUnsupportedOperation>([&] { view.Release(); }),
              "qmfoundation::impl::QMASCIIWrapper::Release");
    EXPECT_EQ(kvtest::MessageOf<base::QMUnsupportedOperation>([&] { view.AutoRelease(); }),
              "qmfoundation::impl::QMASCIIWrapper::AutoRelease");
    // Copy is the way to keep the text: it gives an ordinary counted object, owned here by the
    // reference, that equals the view.
    QMRef<data::IQMString> kept(view.Copy());
    EXPECT_EQ(kept->RetainCount(), 1u);
    EXPECT_TRUE(kept->Equals(&view));
}

TEST(AllocateAutoReleased, BlockLivesUntilThePoolDrains)
{
    base::AutoReleaseScope scope;
    EXPECT_THROW(base::AllocateAutoReleased(8, nullptr), base::QMNullPtr);
    // The block comes back zeroed and belongs to the pool, so the caller must not free it.
    auto block = static_cast<uint8_t*>(base::AllocateAutoReleased(16, base::Malloc::Shared()));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], 0);
    // A count of 1 also shows that the refused call with the null allocator added no entry.
    EXPECT_EQ(scope.Pool()->Count(), 1u);
}

}  // namespace
