// Several request threads decode files with and without an embedded profile through
// the one shared JPEG format: each reads back the profile of its own file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../Fixtures.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

TEST(JPEGThreadsTest, EachRequestKeepsItsOwnProfile)
{
    TempFolder folder;
    const std::string tagged = folder.File("tagged.jpg"), plain = folder.File("plain.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(300, 200) + " -quality 90 '" + plain + "'"));
    ASSERT_EQ(0, Shell("cp '" + plain + "' '" + tagged +
                       "' && exiftool -q -overwrite_original "
                       "'-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc' '" +
                       tagged + "'"));
    ColorState::Get();
    FBFileFormat* format = FBJPEGFormat::Instance().get();
    std::atomic<int> mismatches{0}, empty{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ZFileSpec spec = Spec(t % 2 ? tagged : plain);
            for (int i = 0; i < 15; ++i) {
                ThumbnailInfo info;
                auto pixels = format->CreateThumbnail(spec, 256, &info);
                if (!pixels)
                    ++empty;
                if (format->HasColorProfile() != (t % 2 == 1))
                    ++mismatches;
                std::shared_ptr<Pixels> out;
                bool retry = false;
                CreateThumbnail(out, format, spec, 128, &info, &retry, false);
                if (!out || out->width != 128)
                    ++empty;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(0, empty.load());
}

}  // namespace
}  // namespace ThumbMetaLib
