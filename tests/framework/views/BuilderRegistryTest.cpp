#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/process/Registries.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewParams.h"

namespace BuilderRegistryTests {

using Tarvik::CViewBuilderBase;
using Tarvik::CViewParams;

std::vector<const CViewBuilderBase*> g_regCalls;

// A builder that notes every DefineConstants call.
struct RegRecorder : CViewBuilderBase {
    RegRecorder(const char* name, bool standIn) : CViewBuilderBase(name, kPane, standIn) {}
    void DefineConstants(CViewParams& /*params*/) override { g_regCalls.push_back(this); }
};

// The registry's bucket rule, from its definition: h = ((h << 8) | byte) mod 1021.
uint32_t RegBucket(const std::string& name)
{
    uint32_t h = 0;
    for (unsigned char c : name)
        h = ((h << 8) | c) % 1021;
    return h;
}

TEST(BuilderRegistry, BucketsFollowTheNameHash)
{
    for (const char* name : {"", "A", "CView", "CKovraSlider", "CDocumentWindow", "\xff\xfe"})
        EXPECT_EQ(CViewBuilderBase::BucketOf(name), RegBucket(name)) << name;
}

// Which builder answers for a name after builders of either kind were made in a given order:
// real ones always beat stand-ins, and within a kind the later one counts.
struct OrderCase {
    const char* kinds;  // 'S' stand-in, 'R' real, in the order they are made
    int winner;         // index into kinds
    int next;           // who counts once the winner is gone; -1 none
};

const OrderCase kOrders[] = {
    {"S", 0, -1}, {"R", 0, -1},  {"SR", 1, 0},  {"RS", 0, 1},  {"RR", 1, 0},
    {"SS", 1, 0}, {"SRS", 1, 2}, {"RSR", 2, 0}, {"RSS", 0, 2}, {"SRR", 2, 1},
};

TEST(BuilderRegistry, TheBuilderThatCountsDoesNotDependOnOrder)
{
    for (const OrderCase& c : kOrders) {
        SCOPED_TRACE(c.kinds);
        std::vector<std::unique_ptr<RegRecorder>> made;
        for (const char* kind = c.kinds; *kind != 0; ++kind)
            made.push_back(std::make_unique<RegRecorder>("RegOrderedClass", *kind == 'S'));
        EXPECT_EQ(CViewBuilderBase::Find("RegOrderedClass"), made[c.winner].get());
        // Taking the winner away hands the name back to the best of the others.
        made[c.winner].reset();
        EXPECT_EQ(CViewBuilderBase::Find("RegOrderedClass"), c.next < 0 ? nullptr : made[c.next].get());
    }
    EXPECT_EQ(CViewBuilderBase::Find("RegOrderedClass"), nullptr);
}

TEST(BuilderRegistry, UnknownNamesFindNothing)
{
    EXPECT_EQ(CViewBuilderBase::Find("RegNeverRegistered"), nullptr);
    EXPECT_EQ(CViewBuilderBase::Find(nullptr), nullptr);
}

TEST(BuilderRegistry, TheViewLayersOwnBuildersAreReal)
{
    Tarvik::ForceLinkViewBuilders();
    for (const char* name : {"CView", "CContext", "CWindow"}) {
        CViewBuilderBase* builder = CViewBuilderBase::Find(name);
        ASSERT_NE(builder, nullptr) << name;
        EXPECT_TRUE(builder->CanBuild()) << name;
        EXPECT_STREQ(builder->GetClassName(), name);
    }
    EXPECT_NE(dynamic_cast<Tarvik::CWindowBuilderBase*>(CViewBuilderBase::Find("CWindow")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CViewBuilder<Tarvik::CContext>*>(CViewBuilderBase::Find("CContext")), nullptr);
    // Classes of layers not yet there keep their stand-ins, which build nothing.
    CViewBuilderBase* slider = CViewBuilderBase::Find("CKovraSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetKind(), CViewBuilderBase::kPane);
}

TEST(BuilderRegistry, ConstantsAreDefinedOncePerNameLaterFirstInABucket)
{
    // Two new names that share a bucket, found with the hash rule above.
    std::string first = "RegBucketA";
    std::string second;
    for (int i = 0; i < 100000 && second.empty(); ++i) {
        std::string candidate = "RegBucketB" + std::to_string(i);
        if (RegBucket(candidate) == RegBucket(first))
            second = candidate;
    }
    ASSERT_FALSE(second.empty());
    std::string alone = "RegAlone";
    ASSERT_NE(RegBucket(alone), RegBucket(first));

    RegRecorder early(first.c_str(), false);
    RegRecorder late(second.c_str(), false);
    RegRecorder single(alone.c_str(), false);
    // Replaced under one name: only the builder that counts is asked.
    RegRecorder hidden(alone.c_str(), true);

    CViewParams params;
    g_regCalls.clear();
    CViewBuilderBase::DefineAllBuilderConstants(params);
    std::vector<const CViewBuilderBase*> ours;
    for (const CViewBuilderBase* called : g_regCalls)
        if (called == &early || called == &late || called == &single || called == &hidden)
            ours.push_back(called);
    // Buckets in order; in the shared one the later registration first.
    std::vector<const CViewBuilderBase*> expected = {&late, &early};
    if (RegBucket(alone) < RegBucket(first))
        expected.insert(expected.begin(), &single);
    else
        expected.push_back(&single);
    EXPECT_EQ(ours, expected);
}

}  // namespace BuilderRegistryTests
