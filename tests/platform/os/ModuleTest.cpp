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
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(ModuleSymbol(libm, "no_such_symbol_kv", &error), nullptr);
    EXPECT_NE(error.find("no_such_symbol_kv"), std::string::npos);
    EXPECT_EQ(ModuleClose(libm, &error), 0);
    EXPECT_EQ(ModuleOpen("/no/such/module.so", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(ModuleTest, NamesTheFileAModuleCameFrom)
{
    std::string error;
    void* libm = ModuleOpen("libm.so.6", &error);
    ASSERT_NE(libm, nullptr) << error;
    const std::string path = ModuleFilePath(libm);
    // The loader's own name for it: the path it found, which ends with the name asked for.
    ASSERT_GE(path.size(), std::string("libm.so.6").size());
    EXPECT_EQ(path.substr(path.size() - 9), "libm.so.6");
    EXPECT_EQ(ModuleClose(libm, &error), 0);
    EXPECT_EQ(ModuleFilePath(nullptr), "");
    ASSERT_NE(ProgramModule(), nullptr);
    EXPECT_EQ(ProgramModule(), ProgramModule());
    // The program's own symbols are found through it (gtest's main links the C library).
    EXPECT_NE(ModuleSymbol(ProgramModule(), "malloc", &error), nullptr) << error;
}

}  // namespace
}  // namespace platform::os
