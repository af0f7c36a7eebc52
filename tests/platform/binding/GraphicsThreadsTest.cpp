// Handles and reference counts used from many threads at once: ports let go by their
// makers while other threads draw into them by handle, and graphics profiles taken and
// given back by the graphics manager and their holders side by side. Every object must
// go exactly once, and a draw must either reach a live port or be refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/binding/ClosedLibraries.h"
#include "platform/binding/Graphics.h"

namespace bind = platform::binding;

namespace {

template <class F>
F Find(const char* name)
{
    void* p = bind::FindProcedure(name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

// One maker and the one drawer it shares its ports with: a port is drawn into by one
// thread at a time, as the interfaces ask, while its handle is open to everyone.
struct Pair {
    std::atomic<uint32_t> handle{0};
    std::atomic<uint32_t> drawnOn{0};  // the last handle the drawer reached
    std::atomic<bool> done{false};
    int64_t drawn = 0;
    int64_t refused = 0;
};

constexpr int kPairs = 8;
constexpr int kRounds = 1500;
const float kSquare[8] = {1, 1, 9, 1, 9, 9, 1, 9};

void Make(Pair& pair)
{
    auto newList = Find<bind::NewDisplayListProc>("TVKNewDisplayListProc");
    auto newPort = Find<bind::DisplayListPortNewPortProc>("TVKDisplayListPortNewPortProcV7");
    auto handleOf = Find<bind::PortGetHandleProc>("TVKPortGetHandleProc");
    auto release = Find<bind::ReleaseProc>("NXOReleaseContainerProc");
    for (int round = 0; round < kRounds; ++round) {
        void* list = nullptr;
        void* port = nullptr;
        ASSERT_EQ(newList(&list), 0);
        ASSERT_EQ(newPort(list, 0, &port), 0);
        const uint32_t handle = handleOf(port);
        pair.handle.store(handle);
        // Every other port lives until it was drawn into once; the rest go at once, so
        // that the last reference often goes while the drawer looks the handle up.
        if (round % 2 == 0)
            while (pair.drawnOn.load() != handle)
                std::this_thread::yield();
        release(port);
        release(list);
    }
    pair.done.store(true);
}

void Draw(Pair& pair)
{
    auto fill = Find<bind::PortFillPathProc>("TVKPortFillPathProc");
    while (!pair.done.load()) {
        const uint32_t handle = pair.handle.load();
        if (handle == 0)
            continue;
        if (fill(handle, kSquare, 4, 0.5f, 0.25f, 1) == 0) {
            ++pair.drawn;
            pair.drawnOn.store(handle);
        } else {
            ++pair.refused;
        }
    }
}

}  // namespace

TEST(GraphicsThreads, PortsLetGoWhileDrawnIntoByHandle)
{
    const int64_t before = bind::LiveGraphicsObjects();
    std::vector<Pair> pairs(kPairs);
    std::vector<std::thread> threads;
    for (Pair& pair : pairs) {
        threads.emplace_back(Make, std::ref(pair));
        threads.emplace_back(Draw, std::ref(pair));
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bind::LiveGraphicsObjects(), before);
    auto fill = Find<bind::PortFillPathProc>("TVKPortFillPathProc");
    for (const Pair& pair : pairs) {
        EXPECT_GE(pair.drawn, kRounds / 2);
        EXPECT_NE(fill(pair.handle.load(), kSquare, 4, 0, 0, 0), 0);  // its port is gone
    }
}

std::atomic<int> g_engineReleases{0};

TEST(GraphicsThreads, ProfileReferencesTakenAndGivenBackOnManyThreads)
{
    int engineProfile = 0;
    const bind::GraphicsProfile profile =
        bind::NewColorProfileFromICC(&engineProfile, [](void*) { g_engineReleases.fetch_add(1); });
    ASSERT_NE(profile, 0u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([profile, kind = 1 + t % 2] {
            for (int round = 0; round < 2000; ++round) {
                bind::SetUncalibratedProfile(kind, profile);
                bind::SetUncalibratedProfile(kind, 0);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(g_engineReleases.load(), 0);
    bind::ReleaseGraphicsProfile(profile);
    EXPECT_EQ(g_engineReleases.load(), 1);
}
