// Layered-image documents and TIFF files of different requests decode side by side: a
// slow file of one request must not hold up the next request of the same kind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../Fixtures.h"
#include "tests/platform/imaging/PsdWriter.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

// Every decode that starts waits here until all expected decodes have started. The
// wait is bounded only so that a serialised reader fails the test instead of hanging it.
class StartLatch {
public:
    // The count must equal the number of decodes that will start. With a larger one, every arrival
    // waits out its full time.
    explicit StartLatch(int expected) : expected_(expected) {}
    void Arrive()
    {
        std::unique_lock<std::mutex> guard(lock_);
        ++arrived_;
        changed_.notify_all();
        // Waiting releases the mutex, so other decodes can arrive meanwhile. If three decodes ran
        // one after another, the first two would time out with 1 and 2 arrived and the third would
        // pass at once, leaving a count of 2.
        if (!changed_.wait_for(guard, std::chrono::seconds(60), [&] { return arrived_ >= expected_; }))
            ++timedOut_;
    }
    int TimedOut()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return timedOut_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int expected_;
    int arrived_ = 0;
    int timedOut_ = 0;
};

struct ObserverReset {
    // Runs on early returns from a failed ASSERT too. The test declares it after the latch, so it
    // is destroyed first and the observer is gone before the latch it refers to.
    ~ObserverReset() { SetDecodeStartObserverForTesting(nullptr); }
};

uint8_t PlaneSample(const Pixels& p, uint32_t plane, uint32_t x, uint32_t y)
{
    return p.GetAddress()[uint64_t(plane) * p.height * p.rowBytes + uint64_t(y) * p.rowBytes + x];
}

psdtest::Spec ConstantRGB(std::vector<uint8_t> value)
{
    psdtest::Spec s;
    s.compression = 1;
    // Mode and channel count keep the Spec's defaults, and the value list needs an entry for each
    // of those channels.
    s.row = [value, w = s.width](uint32_t c, uint32_t) { return std::vector<uint8_t>(w, value[c]); };
    return s;
}

TEST(TessariumLibFormatThreadsTest, DecodesOfDifferentFilesOverlap)
{
    TempFolder folder;
    struct File {
        std::string path;
        int rgb[3];
    };
    std::vector<File> files = {
        {folder.File("first.psd"), {10, 20, 30}},
        {folder.File("second.psd"), {200, 150, 100}},
        {folder.File("third.tif"), {40, 220, 90}},
    };
    WriteBytes(files[0].path, psdtest::Write(ConstantRGB({10, 20, 30})).bytes);
    WriteBytes(files[1].path, psdtest::Write(ConstantRGB({200, 150, 100})).bytes);
    ASSERT_EQ(0, Shell("convert-im6.q16 -size 12x9 xc:'rgb(40,220,90)' tiff:'" + files[2].path + "'"));

    StartLatch latch(int(files.size()));
    ObserverReset reset;
    // Set before the first thread starts, so that no decode slips past the latch uncounted.
    SetDecodeStartObserverForTesting([&] { latch.Arrive(); });
    // Sized in advance: each thread writes only its own element, so no lock is needed and the
    // vector never reallocates under them.
    std::vector<std::shared_ptr<Pixels>> results(files.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); ++i) {
        // The index is captured by value because the loop changes it while threads run.
        threads.emplace_back([&, i] {
            ZFileSpec spec = Spec(files[i].path);
            ThumbnailInfo info;
            results[i] = TessariumLibFormat::Instance()->CreateThumbnail(spec, 64, &info);
        });
    }
    // All threads must end before the results are read.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, latch.TimedOut()) << "a decode waited for another file's decode to end";
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(results[i]) << files[i].path;
        const Pixels& p = *results[i];
        ASSERT_EQ(3u, p.channels) << files[i].path;
        for (uint32_t plane = 0; plane < 3; ++plane)
            EXPECT_NEAR(PlaneSample(p, plane, p.width / 2, p.height / 2), files[i].rgb[plane], 2)
                << files[i].path << " plane " << plane;
    }
}

}  // namespace
}  // namespace ThumbMetaLib
