#include "thumbmeta/DecodeBudget.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

TEST(DecodeBudgetTest, SizesFromTheEnvironment)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"1048576", 1048576},
        {"64M", uint64_t(64) << 20},
        {"2g", uint64_t(2) << 30},
        {"1k", 1024},
        {"0", 0},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"12MB", std::nullopt},
        {"-5", std::nullopt},
        {" 5", std::nullopt},
        {"99999999999999999999", std::nullopt},  // above 2^64
        {"17179869184G", std::nullopt},          // 2^34 GiB is 2^64 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, ParseByteSize(c.text)) << '"' << c.text << '"';
}

TEST(DecodeBudgetTest, DefaultFollowsTheMachineUnlessTheEnvironmentSaysOtherwise)
{
    const char* before = getenv("KALVENOR_DECODE_BUDGET");
    const std::string saved = before ? before : "";
    unsetenv("KALVENOR_DECODE_BUDGET");
    const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(std::max<uint64_t>(physical / 4, uint64_t(256) << 20), DefaultDecodeBudget());
    setenv("KALVENOR_DECODE_BUDGET", "96M", 1);
    EXPECT_EQ(uint64_t(96) << 20, DefaultDecodeBudget());
    setenv("KALVENOR_DECODE_BUDGET", "lots", 1);  // not a size: the machine's share
    EXPECT_EQ(std::max<uint64_t>(physical / 4, uint64_t(256) << 20), DefaultDecodeBudget());
    if (before)
        setenv("KALVENOR_DECODE_BUDGET", saved.c_str(), 1);
    else
        unsetenv("KALVENOR_DECODE_BUDGET");
}

TEST(DecodeBudgetTest, ReservationsCountUntilTheirTicketsGo)
{
    DecodeBudget budget(100);
    EXPECT_THROW(budget.Reserve(101), ThumbError);
    EXPECT_EQ(0u, budget.InUse());
    auto a = budget.Reserve(60);
    {
        auto b = budget.Reserve(30);
        EXPECT_EQ(90u, budget.InUse());
        b->Release(10);
        EXPECT_EQ(80u, budget.InUse());
        b->Release(1000);  // no more than it holds
        EXPECT_EQ(60u, budget.InUse());
    }
    EXPECT_EQ(60u, budget.InUse());
    a.reset();
    EXPECT_EQ(0u, budget.InUse());
    EXPECT_EQ(90u, budget.Peak());
}

TEST(DecodeBudgetTest, AThreadThatHoldsATicketIsNotMadeToWaitOnItself)
{
    DecodeBudget budget(100);
    std::shared_ptr<DecodeBudget::Ticket> first = budget.Reserve(80);
    bool waited = false;
    // Were it made to wait, only its own ticket could end the wait.
    budget.SetWaitObserverForTesting([&] {
        waited = true;
        first.reset();
    });
    std::shared_ptr<DecodeBudget::Ticket> second = budget.Reserve(50);
    EXPECT_FALSE(waited);
    EXPECT_EQ(130u, budget.InUse());
    budget.SetWaitObserverForTesting(nullptr);
}

}  // namespace
}  // namespace ThumbMetaLib
