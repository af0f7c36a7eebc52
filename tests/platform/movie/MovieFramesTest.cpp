// The frame a movie shows, for codecs beyond H.264, against ffmpeg's own selection of the
// same frame, pixel for pixel; and movies decoded on several threads at once, sharing the
// kept frame buffers, against the same movies decoded alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/movie/Movie.h"
#include "tests/platform/movie/MovieTestSupport.h"

namespace platform::movie {
namespace {

using movie_test::Output;
using movie_test::Shell;
using movie_test::ToRGB;

std::string Folder()
{
    static const std::string folder = movie_test::MadeFolder("kv-movie-frames-test");
    return folder;
}

std::string PathOf(const std::string& name)
{
    return Folder() + "/" + name;
}

// Frame `index` as ffmpeg decodes every frame and selects it, through the conversion ours
// take (bicubic, exact rounding, full chroma), at the sides of the movie.
std::vector<uint8_t> SelectedFrame(const std::string& path, int index)
{
    char command[1024];
    std::snprintf(command, sizeof command,
                  "ffmpeg -v error -i '%s' -vf 'select=eq(n\\,%d),scale=flags=bicubic+accurate_rnd+full_chroma_int' "
                  "-frames:v 1 -f rawvideo -pix_fmt rgb24 -",
                  path.c_str(), index);
    return Output(command);
}

std::string MakeMovie(const std::string& name, const std::string& sides, const std::string& encode)
{
    const std::string path = PathOf(name);
    Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + sides + ":rate=25 " + encode + " '" + path + "'");
    return path;
}

TEST(MovieFrameCodecs, TheShownFrameIsTheOneFfmpegSelects)
{
    // testsrc2 changes every frame: a neighbour of the chosen frame differs from it.
    struct Case {
        const char* name;
        const char* encode;
        int index;  // the 45th frame after the first, or the first of a shorter movie
    } cases[] = {
        {"hevc.mp4", "-c:v libx265 -x265-params log-level=none:bframes=4:keyint=100 -pix_fmt yuv420p -t 2.2", 45},
        {"hevc-gop8.mov", "-c:v libx265 -x265-params log-level=none:keyint=8:min-keyint=8 -pix_fmt yuv420p -t 2.2", 45},
        {"vp9.mp4", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 100 -pix_fmt yuv420p -t 2.2", 45},
        {"mpeg4.mp4", "-c:v mpeg4 -g 30 -bf 2 -t 2.2", 45},
        {"nobframes.mp4", "-c:v libx264 -bf 0 -g 20 -pix_fmt yuv420p -t 2.2", 45},
        {"short-hevc.mp4", "-c:v libx265 -x265-params log-level=none -pix_fmt yuv420p -frames:v 30", 0},
    };
    for (const Case& c : cases) {
        const std::string path = MakeMovie(c.name, "160x120", c.encode);
        Frame frame;
        ASSERT_EQ(MovieFrame(path, 160, frame), 0) << c.name;
        ASSERT_EQ(frame.width, 160u) << c.name;
        ASSERT_EQ(frame.height, 120u) << c.name;
        const std::vector<uint8_t> ours = ToRGB(frame);
        EXPECT_TRUE(ours == SelectedFrame(path, c.index)) << c.name;
        EXPECT_FALSE(ours == SelectedFrame(path, c.index + 1)) << c.name;
    }
}

TEST(MovieFrameCodecs, MoviesDecodedAtOnceGiveTheFramesTheyGiveAlone)
{
    // Different sides and codecs, so that frame buffers kept from one decode are of use
    // to some of the others and not to the rest.
    const std::vector<std::string> paths = {
        MakeMovie("a.mp4", "160x120", "-c:v libx264 -bf 3 -pix_fmt yuv420p -t 2.2"),
        MakeMovie("b.mp4", "176x144", "-c:v libx264 -g 300 -pix_fmt yuv420p -t 2.2"),
        MakeMovie("c.mp4", "160x120", "-c:v libx265 -x265-params log-level=none -pix_fmt yuv420p -t 2.2"),
        MakeMovie("d.mp4", "160x120", "-c:v mpeg4 -g 12 -bf 2 -t 2.2"),
    };
    std::vector<std::vector<uint8_t>> alone;
    for (const std::string& path : paths) {
        Frame frame;
        ASSERT_EQ(MovieFrame(path, 160, frame), 0) << path;
        alone.push_back(frame.bgr);
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                for (size_t k = 0; k < paths.size(); ++k) {
                    const size_t i = (k + size_t(t)) % paths.size();
                    Frame frame;
                    if (MovieFrame(paths[i], 160, frame) != 0 || frame.bgr != alone[i])
                        ++mismatches[size_t(t)];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace platform::movie
