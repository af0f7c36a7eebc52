/*
 * Checks what callers may rely on in the memory allocators, in bounded formatting and in the
 * creation of shared objects. The allocators differ mainly in reallocation: the heap functions may
 * move a block, the local allocator resizes in place or throws, and the other two refuse. The
 * SharedInstance tests keep their state in globals, and each has a slot of its own because a
 * filled slot would hide the factory from a later test.
 */
#include "foundation/base/SystemAllocators.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/base/SharedInstance.h"
#include "foundation/data/String.h"

namespace qmfoundation::base {
namespace {

std::string MessageOf(const QMException& e)
{
    return e.Message()->UTF8String();
}

bool AllZero(const void* block, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i])
            return false;
    return true;
}

TEST(AllocatorTest, FreeFunctionsFollowTheHeapRules)
{
    // The result is not checked, since free takes a null pointer as well as a block.
    void* empty = Allocate(0);
    free(empty);
    void* block = Allocate(16);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(AllZero(block, 16));
    block = Reallocate(block, 64);
    ASSERT_NE(block, nullptr);
    // Size 0 must answer null, and the old pointer counts as gone: it is neither used nor freed
    // afterwards.
    EXPECT_EQ(Reallocate(block, 0), nullptr);
}

TEST(AllocatorTest, PagesOfTheirOwn)
{
    AutoReleaseScope pool;
    IQMAllocator* vm = WinVMAlloc::Shared();
    EXPECT_EQ(vm, WinVMAlloc::Shared());
    // Even a request for 0 bytes must give a usable page, aligned to 4096.
    void* page = vm->Allocate(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 4096, 0u);
    static_cast<char*>(page)[0] = 1;  // committed and writable
    vm->Free(page);
    vm->Free(nullptr);
    void* buffer = vm->Allocate(32768);
    EXPECT_TRUE(AllZero(buffer, 32768));
    // ADD_FAILURE lets the test run on, so the buffer is still freed below if no exception comes.
    try {
        vm->Reallocate(buffer, 10);
        ADD_FAILURE() << "reallocation accepted";
    } catch (const QMUnsupportedOperation& e) {
        EXPECT_EQ(MessageOf(e), "qmfoundation::base::WinVMAlloc::Reallocate");
    }
    vm->Free(buffer);
}

TEST(AllocatorTest, NullAllocRefusesAndFreesNothing)
{
    AutoReleaseScope pool;
    IQMAllocator* none = NullAlloc::Shared();
    // This array lives on the stack, so Free passes only if it really does nothing with the
    // pointer.
    char local[4] = {1, 2, 3, 4};
    none->Free(local);
    none->Free(nullptr);
    EXPECT_EQ(local[3], 4);
    struct Case {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { none->Allocate(8); }, "qmfoundation::base::NullAlloc::Allocate"},
        {[&] { none->Reallocate(local, 8); }, "qmfoundation::base::NullAlloc::Reallocate"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const QMUnsupportedOperation& e) {
            EXPECT_EQ(MessageOf(e), c.message);
        }
    }
}

TEST(AllocatorTest, LocalAllocatorNeverMovesABlock)
{
    IQMAllocator* local = win32::LocalAllocator::Shared();
    void* block = local->Allocate(24);
    EXPECT_TRUE(AllZero(block, 24));
    EXPECT_EQ(local->Reallocate(block, 8), block);
    // A block of 24 bytes cannot be expected to grow to 1 MiB in place, so the call must throw.
    // The block stays valid and still has to be freed.
    EXPECT_THROW(local->Reallocate(block, 1 << 20), QMOutOfMemory);
    local->Free(block);
}

TEST(AllocatorTest, FormatCStringCutsAndTerminates)
{
    char small[4];
    // Four bytes hold three characters and the terminator, so "123456" is cut to "123".
    FormatCString(small, sizeof small, "%d", 123456);
    EXPECT_STREQ(small, "123");
    char big[32];
    FormatCString(big, sizeof big, "%s-%x", "ab", 255);
    EXPECT_STREQ(big, "ab-ff");
}

IQMType* g_slot = nullptr;
std::atomic<int> g_factoryRuns{0};

class Single final : public util::QMRefCountT<IQMType> {};

TEST(SharedInstanceTest, TwoThreadsGetOneInstanceFromOneFactoryRun)
{
    auto factory = []() -> IQMType* {
        ++g_factoryRuns;
        // The pause keeps the first factory run open long enough for the second thread to arrive
        // meanwhile. Without mutual exclusion the counter would then probably reach 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return new Single();
    };
    IQMType* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = SharedInstance(factory, &g_slot); });
    std::thread b([&] { seen[1] = SharedInstance(factory, &g_slot); });
    a.join();
    b.join();
    EXPECT_EQ(g_factoryRuns, 1);
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    // Neither call added a reference for its caller, so a caller must not release what it gets.
    EXPECT_EQ(seen[0]->RetainCount(), 1u);  // the registry's reference only
}

IQMType* g_failingSlot = nullptr;

TEST(SharedInstanceTest, AFailingFactoryLeavesTheSlotEmpty)
{
    // The exception must pass through SharedInstance and leave the slot null. The next call then
    // runs its own factory and fills the same slot, which shows that a failure is not remembered.
    auto failing = []() -> IQMType* { QMIllegalState::Throw("factory failed"); };
    EXPECT_THROW(SharedInstance(failing, &g_failingSlot), QMIllegalState);
    EXPECT_EQ(g_failingSlot, nullptr);
    IQMType* made = SharedInstance([]() -> IQMType* { return new Single(); }, &g_failingSlot);
    EXPECT_EQ(made, g_failingSlot);
}

}  // namespace
}  // namespace qmfoundation::base
