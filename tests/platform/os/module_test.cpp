/*
 * Loads the system's maths library and calls a function found in it, then checks that an unknown
 * symbol and an unknown path both give null with an error text.
 */
#include "platform/os/Module.h"

#include <gtest/gtest.h>

namespace platform::os {
namespace {

TEST(ModuleTest, LoadsASymbolAndReportsFailures)
{
    std::string error;
    void* libm = ModuleOpen("libm.so.6", &error);
    ASSERT_NE(libm, nullptr) << error;
    auto cosine = reinterpret_cast<double (*)(double)>(ModuleSymbol(libm, "cos", &error));
    ASSERT_NE(cosine, nullptr) << error;
    // Called before ModuleClose, as the pointer leads into the module.
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(ModuleSymbol(libm, "no_such_symbol_kv", &error), nullptr);
    EXPECT_NE(error.find("no_such_symbol_kv"), std::string::npos);
    EXPECT_EQ(ModuleClose(libm, &error), 0);
    EXPECT_EQ(ModuleOpen("/no/such/module.so", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform::os
