// Several request threads decode files through the one shared JPEG format: each reads
// back the profile of its own file, and the decode memory that a thread keeps between
// requests never shows another file's pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "../Fixtures.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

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

// The pixels of djpeg's one-eighth decode (binary PPM) as red, green, blue rows.
std::vector<uint8_t> DjpegEighth(const std::string& path, uint32_t& width, uint32_t& height)
{
    const std::string ppm = Capture("djpeg -scale 1/8 -ppm '" + path + "'");
    std::istringstream in(ppm);
    std::string magic;
    uint32_t maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255)
        return {};
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    return in ? rgb : std::vector<uint8_t>{};
}

// Samples further than `tolerance` from djpeg's.
int FarSamples(const Pixels& p, const std::vector<uint8_t>& rgb, int tolerance)
{
    int far = 0;
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < p.width; ++x) {
            const RGB ours = PixelAt(p, x, y);
            const uint8_t* theirs = &rgb[(size_t(y) * p.width + x) * 3];
            far += std::abs(ours.r - theirs[0]) > tolerance || std::abs(ours.g - theirs[1]) > tolerance ||
                   std::abs(ours.b - theirs[2]) > tolerance;
        }
    }
    return far;
}

TEST(JPEGThreadsTest, KeptDecodeMemoryNeverShowsAnotherFile)
{
    // Two files of one size whose one-eighth decodes are the same size: each thread
    // decodes them in turn, so every decode after the first takes the memory of the
    // other file's decode, and some decodes are dropped by another thread.
    TempFolder folder;
    const std::string one = folder.File("one.jpg"), two = folder.File("two.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(2048, 1024) + " -sampling-factor 1x1 -quality 95 '" + one + "'"));
    ASSERT_EQ(0, Shell(QuadrantCommand(2048, 1024) + " -rotate 180 -sampling-factor 1x1 -quality 95 '" + two + "'"));
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> expected[2] = {DjpegEighth(one, width, height), DjpegEighth(two, width, height)};
    ASSERT_FALSE(expected[0].empty());
    ASSERT_FALSE(expected[1].empty());
    ASSERT_EQ(256u, width);
    ColorState::Get();
    FBFileFormat* format = FBJPEGFormat::Instance().get();
    std::atomic<int> wrongSize{0}, far{0};
    std::vector<std::shared_ptr<Pixels>> handed(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const int which = (i + t) % 2;
                ZFileSpec spec = Spec(which ? two : one);
                auto pixels = format->CreateThumbnail(spec, 256, nullptr);
                if (!pixels || pixels->width != width || pixels->height != height) {
                    ++wrongSize;
                    continue;
                }
                // The decode and djpeg's differ by rounding only; a stale quadrant is off
                // by a hundred levels.
                far += FarSamples(*pixels, expected[which], 3);
                if (i % 5 == 0)
                    handed[size_t(t)] = std::move(pixels);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    handed.clear();
    EXPECT_EQ(0, wrongSize.load());
    EXPECT_EQ(0, far.load());
}

}  // namespace
}  // namespace ThumbMetaLib
