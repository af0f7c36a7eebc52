// How the JPEG road reads its file: a few large reads per request, whatever the
// codec's appetite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "../Fixtures.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

// Read system calls of this process so far (the kernel's own count).
uint64_t ReadCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return 0;
}

TEST(JPEGReadTest, ARequestReadsItsFileInFewCalls)
{
    TempFolder folder;
    // Strong noise keeps the file large (about 1.5 MB); 256 pixels take the one-eighth
    // decode, 1024 the full one.
    const std::string baseline = folder.File("baseline.jpg"), progressive = folder.File("progressive.jpg");
    ASSERT_EQ(0, Shell("convert-im6.q16 -seed 5 -size 2100x1000 xc:gray50 -attenuate 4 +noise Gaussian -quality 90 '" +
                       baseline + "'"));
    ASSERT_EQ(0, Shell("jpegtran -progressive -outfile '" + progressive + "' '" + baseline + "'"));
    {
        // The first request also reads the colour settings' profiles, once.
        std::shared_ptr<Pixels> out;
        ZFileSpec spec = Spec(baseline);
        bool retry = false;
        CreateThumbnail(out, FBJPEGFormat::Instance().get(), spec, 64, nullptr, &retry, false);
    }
    for (const std::string& path : {baseline, progressive}) {
        SCOPED_TRACE(path);
        const auto bytes = ReadBytes(path).size();
        ASSERT_GT(bytes, 1000000u);
        for (uint32_t size : {256u, 1024u}) {
            SCOPED_TRACE(size);
            std::shared_ptr<Pixels> out;
            ThumbnailInfo info;
            ZFileSpec spec = Spec(path);
            bool retry = false;
            const uint64_t before = ReadCalls();
            CreateThumbnail(out, FBJPEGFormat::Instance().get(), spec, size, &info, &retry, false);
            const uint64_t calls = ReadCalls() - before;
            ASSERT_TRUE(out);
            EXPECT_EQ(size, std::max(out->width, out->height));
            // 4 KB reads would take hundreds of calls for each pass over the file.
            EXPECT_LE(calls, 24u) << bytes << " bytes";
        }
    }
}

}  // namespace
}  // namespace ThumbMetaLib
