/*
 * Checks how a per-thread scratch arena hands out memory, and when a ScratchBuffer takes its block
 * from the heap instead. A buffer creates the calling thread's arena on demand, moves its top up
 * in steps of 16 bytes and gives the space back when it goes out of scope. The cases read the
 * arena's base, top and end directly to see where each request was served.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "framework/core/CException.h"
#include "thumbmeta/ScratchArena.h"

namespace ThumbMetaLib {
namespace {

// Peeking creates no arena, so 0 means either that the thread has none or that its arena is empty.
uint32_t Used()
{
    ScratchMem* arena = PeekThreadArena();
    return arena ? uint32_t(arena->top - arena->base) : 0;
}

// Every case runs on a fresh thread, so that it starts without an arena.
template <class F>
void OnFreshThread(F f)
{
    std::thread t(f);
    t.join();
}

TEST(ScratchArena, EmptyRequestTouchesNothing)
{
    OnFreshThread([] {
        ScratchBuffer b(0);
        EXPECT_EQ(b.data, nullptr);
        EXPECT_EQ(b.size, 0u);
        EXPECT_EQ(b.fromHeap, 0);
        EXPECT_EQ(PeekThreadArena(), nullptr);
    });
}

TEST(ScratchArena, WhereRequestsAreServed)
{
    // Sizes round up to 16: 2097140 becomes 2097152, the whole arena, so 16 more bytes go to the
    // heap. 2097120 is already a multiple and leaves 32 bytes, which 32 fits and 33, rounded to
    // 48, does not.
    struct Case {
        uint32_t held;       // an arena buffer held first (0: none)
        uint32_t requested;  // then this request
        bool fromHeap;
        uint32_t usedAfter;  // top - base while both are held
    } cases[] = {
        {0, ArenaSize, false, ArenaSize},
        {0, ArenaSize + 1, true, 0},
        {0, 1, false, 16},
        {0, 17, false, 32},
        {1, 1, false, 32},
        {2097140, 16, true, ArenaSize},
        {2097120, 32, false, ArenaSize},
        {2097120, 33, true, 2097120},
    };
    for (const Case& c : cases) {
        OnFreshThread([&c] {
            ScratchBuffer first(c.held);
            ScratchBuffer second(c.requested);
            ASSERT_NE(second.data, nullptr);
            EXPECT_EQ(second.fromHeap, c.fromHeap ? 1 : 0) << c.held << " + " << c.requested;
            EXPECT_EQ(second.size, c.requested);
            EXPECT_EQ(Used(), c.usedAfter) << c.held << " + " << c.requested;
            // The distance has a meaning only when both blocks lie in the arena; 1 held byte puts
            // the second block 16 bytes on.
            if (c.held && !c.fromHeap) {
                EXPECT_EQ(second.data - first.data, int64_t((c.held + 15) & ~15u));
            }
            std::memset(second.data, 0xAB, second.size);
        });
    }
}

TEST(ScratchArena, ReleasingReturnsTopInOrder)
{
    OnFreshThread([] {
        ScratchBuffer outer(100);
        uint32_t before = Used();
        EXPECT_EQ(before, 112u);
        {
            ScratchBuffer inner(1000);
            EXPECT_EQ(Used(), 112u + 1008u);
        }
        EXPECT_EQ(Used(), before);
    });
}

TEST(ScratchArena, AllocateThatDoesNotFitThrowsAndKeepsTop)
{
    OnFreshThread([] {
        ScratchMem* arena = GetThreadArena();
        // Rounded up to 16 this takes the whole arena, so even one more byte must fail.
        uint8_t* a = arena->Allocate(ArenaSize - 8);
        EXPECT_EQ(arena->Available(), 0u);
        try {
            arena->Allocate(1);
            ADD_FAILURE() << "no exception";
        } catch (const Tarvik::CError& e) {
            Tarvik::CString text;
            e.GetErrorText(text);
            text.Localize();
            EXPECT_EQ(text.ToUTF8(), "There is not enough scratch memory available.");
            EXPECT_FALSE(e.IsSilent());
            EXPECT_TRUE(e.WantsAlert());
        }
        EXPECT_EQ(arena->top, arena->end);
        arena->Free(nullptr);
        EXPECT_EQ(arena->top, arena->end);
        arena->Free(a);
        EXPECT_EQ(arena->top, arena->base);
    });
}

TEST(ScratchArena, TwoThreadsUseTheirOwnArenas)
{
    // The counts below are relative to this one, since other threads may already hold arenas.
    const uint32_t baseline = LiveArenaCount();
    std::atomic<int> ready{0};
    std::atomic<bool> release{false};
    uint8_t* data[2] = {};
    ScratchMem* arenas[2] = {};
    auto worker = [&](int i) {
        ScratchBuffer b(1 << 20);
        data[i] = b.data;
        arenas[i] = PeekThreadArena();
        EXPECT_EQ(b.fromHeap, 0);
        std::memset(b.data, i, b.size);
        // Raised only after data[i] and arenas[i] are set, so the main thread may read both once
        // it sees 2.
        ready.fetch_add(1);
        // Keeps the arena alive while the main thread counts. Both blocks are filled by the time
        // of release, so the bytes read back would show one thread writing over the other.
        while (!release.load())
            std::this_thread::yield();
        for (uint32_t k = 0; k < b.size; k += 4096)
            EXPECT_EQ(b.data[k], i);
    };
    std::thread t0(worker, 0);
    std::thread t1(worker, 1);
    while (ready.load() < 2)
        std::this_thread::yield();
    EXPECT_EQ(LiveArenaCount(), baseline + 2);
    EXPECT_NE(arenas[0], arenas[1]);
    EXPECT_GE(data[0], arenas[0]->base);
    EXPECT_LT(data[0], arenas[0]->end);
    EXPECT_GE(data[1], arenas[1]->base);
    EXPECT_LT(data[1], arenas[1]->end);
    release.store(true);
    t0.join();
    t1.join();
    EXPECT_EQ(LiveArenaCount(), baseline);  // each thread's arena went back at its end
}

}  // namespace
}  // namespace ThumbMetaLib
