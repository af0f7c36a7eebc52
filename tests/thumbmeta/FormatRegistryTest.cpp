/*
 * Checks the order the registry keeps, its shared ownership of formats, and the session calls made
 * on them. The registry and the raw converter pointer are process-wide, so the fixture clears the
 * registry on both sides of a test and the pointer afterwards. Names reads the order back through
 * Count and At, and the formats' own event lists show which session calls arrived and when.
 */
#include <gtest/gtest.h>

#include "TestFormats.h"
#include "thumbmeta/FormatRegistry.h"

namespace ThumbMetaLib {
namespace {

using testing::TestFormat;
using testing::TestRawFormat;

class FormatRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { FormatRegistry::ClearForTesting(); }
    void TearDown() override
    {
        FormatRegistry::ClearForTesting();
        CameraRawFormat::SetRawFormat(nullptr);
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < FormatRegistry::Count(); ++i) {
            out.push_back(FormatRegistry::At(i)->GetKindName().ToUTF8());
        }
        return out;
    }
};

TEST_F(FormatRegistryTest, KeepsAscendingPriorityAndOrderAdded)
{
    // The names carry the position of adding. For priorities 0, 5, 0, -1 the lowest, f3, comes
    // first, then f0 and f2 in the order added, then f1 with 5.
    struct Case {
        std::vector<int32_t> priorities;
        std::vector<std::string> expected;
    } cases[] = {
        {{0, 5, 0, -1}, {"f3", "f0", "f2", "f1"}},
        {{3, 2, 1}, {"f2", "f1", "f0"}},
        {{0, 0, 0}, {"f0", "f1", "f2"}},
        {{7}, {"f0"}},
    };
    for (const Case& c : cases) {
        // Each case needs an empty registry, or the formats of the previous one would show up in
        // Names.
        FormatRegistry::ClearForTesting();
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            FormatRegistry::Add(std::make_shared<TestFormat>("f" + std::to_string(i), c.priorities[i]));
        }
        EXPECT_EQ(Names(), c.expected);
    }
}

TEST_F(FormatRegistryTest, RefusesTheSameObjectTwiceAndRemoves)
{
    auto a = std::make_shared<TestFormat>("a");
    auto b = std::make_shared<TestFormat>("b");
    FormatRegistry::Add(a);
    FormatRegistry::Add(b);
    FormatRegistry::Add(a);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
    // One reference is the local variable and one is the registry's; the refused second Add left
    // none behind. After Remove only the local one remains.
    EXPECT_EQ(a.use_count(), 2);
    FormatRegistry::Remove(a.get());
    EXPECT_EQ(Names(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(a.use_count(), 1);
    // Removing a format that is not registered changes nothing, so b is still there.
    FormatRegistry::Remove(a.get());
    EXPECT_EQ(FormatRegistry::Count(), 1u);
    EXPECT_THROW(FormatRegistry::At(1), std::out_of_range);
}

TEST_F(FormatRegistryTest, EndsEverySessionInRegistryOrder)
{
    std::vector<std::string> events;
    auto a = std::make_shared<TestFormat>("a", 1);
    auto b = std::make_shared<TestFormat>("b", 0);
    // Both formats write into one vector, which makes the order between them visible. a is added
    // first but has priority 1, so b with 0 ends first. Ending the sessions leaves both
    // registered.
    a->events = b->events = &events;
    FormatRegistry::Add(a);
    FormatRegistry::Add(b);
    EndFormatSessions();
    EXPECT_EQ(events, (std::vector<std::string>{"end b", "end a"}));
    EXPECT_EQ(FormatRegistry::Count(), 2u);
}

TEST_F(FormatRegistryTest, RawSessionWithAndWithoutItsLibrary)
{
    StartRawFormatSession();  // no raw converter: nothing happens
    EXPECT_EQ(FormatRegistry::Count(), 0u);

    // The second argument decides how the session goes. With true the converter is begun and stays
    // registered.
    auto available = std::make_shared<TestRawFormat>(0, true);
    CameraRawFormat::SetRawFormat(available.get());
    FormatRegistry::Add(available);
    StartRawFormatSession();
    EXPECT_EQ(available->ownEvents, std::vector<std::string>{"begin raw"});
    EXPECT_EQ(FormatRegistry::Count(), 1u);

    FormatRegistry::ClearForTesting();
    // With false the session is begun, ended again at once, and the converter is taken out of the
    // registry. The raw pointer still refers to it, so a set pointer does not mean that the
    // converter is registered.
    auto missing = std::make_shared<TestRawFormat>(0, false);
    CameraRawFormat::SetRawFormat(missing.get());
    FormatRegistry::Add(missing);
    StartRawFormatSession();
    EXPECT_EQ(missing->ownEvents, (std::vector<std::string>{"begin raw", "end raw"}));
    EXPECT_EQ(FormatRegistry::Count(), 0u);
    EXPECT_EQ(CameraRawFormat::GetRawFormat(), missing.get());
}

TEST_F(FormatRegistryTest, RawPointerClearedWhenTheFormatGoes)
{
    // Setting the raw pointer adds no owner, so reset destroys the format here. Its destruction
    // clears the pointer, which would otherwise dangle.
    auto raw = std::make_shared<TestRawFormat>(1);
    CameraRawFormat::SetRawFormat(raw.get());
    raw.reset();
    EXPECT_EQ(CameraRawFormat::GetRawFormat(), nullptr);
}

}  // namespace
}  // namespace ThumbMetaLib
