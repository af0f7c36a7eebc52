// Sources that end (and begin) at an unreadable page: no build reads outside the image.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "resize/Resize.h"
#include "resize/ResizeInternal.h"

namespace resize {
namespace {

// Entry i must be the core of level i, because the loop over levels indexes this table with the
// level number.
const ResizeCoreFn kResizeGuardCores[kResizeLevelCount] = {generic::kLevel.core, sse::kLevel.core, sse2::kLevel.core,
                                                           sse3::kLevel.core, ssse3::kLevel.core};

// Bytes placed so that the first byte follows one unreadable page and the last precedes another.
class GuardedBytes {
public:
    // Maps the body rounded up to whole pages plus one page on each side, then pushes the data to
    // the end of the body so that data_ + size is the first unreadable address. With 4096-byte
    // pages and size 5, body is 4096, total_ is 12288 and data_ is base_ + 8187.
    explicit GuardedBytes(size_t size) : size_(size)
    {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size + page_ - 1) / page_ * page_;
        total_ = body + 2 * page_;
        base_ =
            static_cast<uint8_t*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        // PROT_NONE turns a stray read into a memory fault that kills the test program, so an
        // overrun shows as a crash and not as a failed expectation.
        mprotect(base_, page_, PROT_NONE);
        mprotect(base_ + page_ + body, page_, PROT_NONE);
        data_ = base_ + page_ + body - size;
        for (size_t i = 0; i < size; ++i)
            data_[i] = static_cast<uint8_t>(i * 31 + 7);
        front_ = base_ + page_;
    }
    ~GuardedBytes() { munmap(base_, total_); }
    uint8_t* end_aligned() { return data_; }  // last byte just before the guard page
    size_t size() const { return size_; }

private:
    size_t size_, page_, total_;
    uint8_t* base_;
    uint8_t* data_;
    uint8_t* front_;
};

TEST(ResizeGuard, NoBuildReadsPastTheImage)
{
    // Levels above what this processor supports are left out, since running them could hit an
    // illegal instruction.
    const uint32_t best = ResizeLevelForType(CpuDetectType());
    struct Shape {
        int32_t pixelStep, channels;
    };
    const Shape shapes[] = {{1, 1}, {3, 3}, {4, 3}, {4, 4}};
    const double factors[][2] = {{0.5, 0.5}, {2.0, 3.0}, {1.0, 1.0}, {0.7, 1.4}, {0.16666665, 0.16666665}};
    for (int32_t dataType : {kResize8u, kResize16u, kResize32f}) {
        const int32_t size = dataType == kResize8u ? 1 : dataType == kResize16u ? 2 : 4;
        for (const Shape& s : shapes) {
            for (auto [w, h] : {std::pair{1, 5}, {2, 5}, {3, 5}, {7, 5}, {17, 5}, {4, 9}, {9, 8}, {17, 11}}) {
                const int32_t step = w * s.pixelStep * size;  // rows packed: the last row ends the image
                GuardedBytes img(static_cast<size_t>(step) * h);
                for (uint32_t level = 0; level <= best; ++level) {
                    for (int32_t kind : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos}) {
                        for (const auto& f : factors) {
                            // The ROI keeps the full size w by h while its origin moves, so it
                            // hangs over the right or bottom edge and the core has to clip it.
                            // From w - 1 one column is left.
                            for (auto [roiX, roiY] : {std::pair{0, 2}, {w - 1, 2}, {0, h - 1}, {w - 1, h - 1}}) {
                                // Sized for the widest samples: 64 rows of 64 * 4 * 4 bytes. The
                                // largest result, 17 x 11 scaled by 2 and 3, is 34 x 33 pixels and
                                // fits.
                                std::vector<uint8_t> dst(64 * 64 * 4 * 4);
                                const ResizeStatus st = kResizeGuardCores[level](
                                    img.end_aligned(), w, h, step, roiX, roiY % h, w, h, dst.data(), 64 * 4 * size, 64,
                                    64, f[0], f[1], s.pixelStep, s.channels, dataType, 0, kind);
                                // A small ROI scaled by 0.5 or less can end up with no destination
                                // pixel, so an empty destination is as acceptable as success.
                                EXPECT_TRUE(st == kResizeNoError || st == kResizeEmptyDestination) << st;
                                // Bottom-up: the first row in memory is the image's last.
                                const ResizeStatus up = kResizeGuardCores[level](
                                    img.end_aligned() + static_cast<size_t>(step) * (h - 1), w, h, -step, roiX,
                                    roiY % h, w, h, dst.data(), 64 * 4 * size, 64, 64, f[0], f[1], s.pixelStep,
                                    s.channels, dataType, 0, kind);
                                EXPECT_EQ(up, st);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ResizeGuard, PlanesEndingAtAGuardPage)
{
    const uint32_t best = ResizeLevelForType(CpuDetectType());
    const int32_t w = 13, h = 9;
    GuardedBytes p0(w * h), p1(w * h), p2(w * h), p3(w * h);
    const uint8_t* planes[4] = {p0.end_aligned(), p1.end_aligned(), p2.end_aligned(), p3.end_aligned()};
    std::vector<uint8_t> out[4];
    for (auto& o : out)
        o.resize(64 * 64);
    uint8_t* dst[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    for (uint32_t level = 0; level <= best; ++level) {
        // The forced level outlives this test and steers the public entries, so it is set before
        // the calls and put back to generic after the loop.
        ResizeForceProcessorLevelForTesting(level);
        for (int32_t kind : {kResizeNearest, kResizeLinear, kResizeCubic, kResizeLanczos}) {
            // The 20 x 20 ROI at (5, 3) overhangs the 13 x 9 planes, leaving 8 x 6 pixels inside.
            EXPECT_EQ(ResizeImage8uP4(planes, w, h, w, 5, 3, 20, 20, dst, 64, 64, 64, 2.3, 0.6, kind), kResizeNoError);
            EXPECT_EQ(ResizeImage8uP3(planes, w, h, w, 0, 0, w, h, dst, 64, 64, 64, 0.5, 4.0, kind), kResizeNoError);
        }
    }
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
}

}  // namespace
}  // namespace resize
