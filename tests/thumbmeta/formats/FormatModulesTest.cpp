// The service's table of built-in formats: the formats register in the order the
// library gives them, and the table's start steps make the fallback decoders the
// library's own.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/Library.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/FB3DFormat.h"
#include "thumbmeta/formats/FormatModules.h"
#include "thumbmeta/formats/JPEGFileFormat.h"
#include "thumbmeta/formats/PDFFormat.h"
#include "thumbmeta/formats/ScitexFormat.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

namespace ThumbMetaLib {
namespace {

// Installs the built-in table, runs its registration steps by hand and compares the registry with
// the formats' single instances, pointer by pointer. Table and registry are global, so both are
// emptied again at the end.
TEST(FormatModulesTest, BuiltInFormatsRegisterInTheLibrarysOrder)
{
    FormatRegistry::ClearForTesting();
    SetFormatModules(BuiltInFormatModules());
    for (const FormatModule& module : GetFormatModules()) {
        // A module may come without a registration step, and calling an empty one would fail.
        if (module.registerFormat)
            module.registerFormat();
    }
    // JPEG, image-editor documents, PDF, Scitex, 3D; all of priority 0, so in that order.
    const std::vector<FBFileFormat*> expected = {FBJPEGFormat::Instance().get(), TessariumLibFormat::Instance().get(),
                                                 FBPDFFormat::Instance().get(), FBScitexFormat::Instance().get(),
                                                 FB3DFormat::Instance().get()};
    std::vector<FBFileFormat*> registered;
    for (uint32_t i = 0; i < FormatRegistry::Count(); ++i)
        registered.push_back(FormatRegistry::At(i));
    EXPECT_EQ(registered, expected);
    FormatRegistry::ClearForTesting();
    SetFormatModules({});
}

TEST(FormatModulesTest, TheStartStepsInstallTheFallbackDecoders)
{
    ShellThumbnailHooks& hooks = GetShellThumbnailHooks();
    // Clears the shared hooks through the reference, so that they can only be set below if the
    // start steps did it.
    hooks = ShellThumbnailHooks();
    SetFormatModules(BuiltInFormatModules());
    // Runs the steps of the table installed just before, so the order of these two calls matters.
    StartFormatModules();
    EXPECT_TRUE(hooks.createShellThumbnail);
    EXPECT_TRUE(hooks.isQuickTimeAvailable);
    SetFormatModules({});
}

// The first check needs a thread on which the engine has not been started yet.
TEST(FormatModulesTest, PdfHostTablesBelongToTheThreadThatStartedTheLibrary)
{
    const void* before = GetThreadPdfHostTables();
    EXPECT_EQ(before, nullptr);
    ASSERT_TRUE(InitPdfEngineForThread());
    const void* mine = GetThreadPdfHostTables();
    EXPECT_NE(mine, nullptr);
    EXPECT_EQ(GetThreadPdfHostTables(), mine);

    // Both start with the opposite of what is expected, so the checks fail if the thread does not
    // write them.
    const void* otherBefore = mine;
    const void* otherAfter = nullptr;
    std::thread other([&] {
        otherBefore = GetThreadPdfHostTables();
        if (InitPdfEngineForThread())
            otherAfter = GetThreadPdfHostTables();
        // The tables belong to the thread, so it has to end the engine itself. Afterwards
        // otherAfter is only compared, never followed.
        TermPdfEngineForThread();
    });
    other.join();
    EXPECT_EQ(otherBefore, nullptr);
    EXPECT_NE(otherAfter, nullptr);
    // This thread's tables still exist while the other's are made, so equal addresses would mean
    // shared tables and not reused memory.
    EXPECT_NE(otherAfter, mine);

    TermPdfEngineForThread();
    EXPECT_EQ(GetThreadPdfHostTables(), nullptr);
}

}  // namespace
}  // namespace ThumbMetaLib
