// Profiles are made, copied, compared and described from several threads at once,
// as the worker threads do.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {
namespace {

TEST(HWLThreads, ProfilesFromSeveralThreads)
{
    // One profile is read by all four threads at once while its copies come and go, which is the
    // case under test.
    HWLProfileRef shared = MakeSRGBProfile();
    const std::string description = GetProfileDescription(shared).ToUTF8();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&shared, &description, i] {
            for (int k = 0; k < 50; ++k) {
                HWLProfileRef copy(shared);
                EXPECT_TRUE(ProfilesEqual(copy, shared));
                EXPECT_EQ(GetProfileDescription(copy).ToUTF8(), description);
                // Odd threads take one maker and even threads the other, so both run at the same
                // time; neither result may equal the shared profile.
                HWLProfileRef own = (i % 2) ? MakeProfileGZ98() : MakeDefaultGrayProfile();
                EXPECT_FALSE(ProfilesEqual(own, shared));
                // Rebuilding from the ICC bytes has to give a profile that compares equal, even
                // while other threads do the same.
                HWLProfileRef back = MakeProfileFromICC(GetProfileICCData(own));
                EXPECT_TRUE(ProfilesEqual(own, back));
                // Runs for k = 0, 10, 20, 30 and 40, five times in each thread.
                if (k % 10 == 0) {
                    EXPECT_FALSE(MakeDefaultCMYKProfile().IsNull());
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(IsProfileValid(shared));
}

}  // namespace
}  // namespace ThumbMetaLib
