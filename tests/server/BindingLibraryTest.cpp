/*
 * Checks that a BindingLibrary object starts the binding library when constructed, ends it when
 * destroyed, and throws on a version that is too low or a null host handle. The fixture replaces
 * two calls in the library's entry table with ones steered by globals; at their zero values these
 * fall through to the default entries. A test sets a global and then constructs the object, and
 * TearDown puts the default table back.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/binding/NXO.h"
#include "server/VantorServer.h"

namespace qmvantor {
namespace {

namespace binding = platform::binding;

// The binding library as a test makes it answer: a version of its choice, a start that fails.
uint32_t g_bindingVersion = 0;
bool g_bindingStartFails = false;

class BindingLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        entries_ = binding::DefaultEntries();
        // These lambdas capture nothing and read globals instead, so that they can serve as plain
        // function entries.
        entries_.nxoGetVersion = [] {
            return g_bindingVersion ? g_bindingVersion : binding::DefaultEntries().nxoGetVersion();
        };
        entries_.nxoInitialize = [](binding::NXOErrorCallback onError) {
            return g_bindingStartFails ? binding::HostHandle(0) : binding::DefaultEntries().nxoInitialize(onError);
        };
        binding::BindClosedLibraries(&entries_);
    }
    void TearDown() override
    {
        binding::BindClosedLibraries(nullptr);
        g_bindingVersion = 0;
        g_bindingStartFails = false;
    }
    binding::ClosedLibraryEntries entries_{};
    static std::string StartFailure()
    {
        try {
            BindingLibrary library;
            return "started";
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    }
};

TEST_F(BindingLibraryTest, StartsWithTheHostHandleAndEnds)
{
    {
        BindingLibrary library;
        EXPECT_NE(library.Host(), 0u);
        EXPECT_EQ(library.Host(), binding::GetHost());
        EXPECT_TRUE(binding::NXOIsStarted());
    }
    EXPECT_FALSE(binding::NXOIsStarted());
}

TEST_F(BindingLibraryTest, TheVersionIsCheckedWithoutItsTopBit)
{
    // 0x80010201 without its top bit is 0x10201, the lowest version here that starts; 0x10200 is
    // one below and fails with or without the bit.
    const struct {
        uint32_t version;
        const char* want;
    } cases[] = {
        {0x10201, "started"},         {0x80010201u, "started"},         {0x20000, "started"},
        {0x10200, "Bad NXO version"}, {0x80010200u, "Bad NXO version"},
    };
    for (const auto& c : cases) {
        g_bindingVersion = c.version;
        EXPECT_EQ(StartFailure(), c.want) << std::hex << c.version;
    }
}

TEST_F(BindingLibraryTest, ANullHandleFailsTheStart)
{
    g_bindingStartFails = true;
    EXPECT_EQ(StartFailure(), "NXO initialization failed");
    EXPECT_FALSE(binding::NXOIsStarted());
}

}  // namespace
}  // namespace qmvantor
