// Pages drawn in the page worker process: the same pixels as the library draws here, a
// worker past its time ended and replaced, and one past its memory answering the budget's
// error.

#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pdf/workerhost/PageWorker.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

using namespace platform::pdf;

namespace {

// Gives any number of bytes, but no more than most at once.
class LimitedMemory : public DrawMemory {
public:
    explicit LimitedMemory(uint64_t most) : most_(most) {}
    bool Take(uint64_t bytes) override { return bytes <= most_; }
    void Give() override {}
    uint64_t Most() const override { return most_; }
    void Exceeded(uint64_t bytes) override { exceeded_ = bytes; }
    uint64_t most_;
    uint64_t exceeded_ = 0;
};

class PageWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartThread());
        limit_ = DrawTimeLimit();
    }
    void TearDown() override { SetDrawTimeLimit(limit_); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir_.File(name);
        pdf_test::WriteFile(path, bytes);
        return path;
    }
    double limit_ = 0;
    pdf_test::ScratchDir dir_;
};

// A page of a thousand overlapping transparent fills: seconds of drawing at 2000 x 2000.
std::string SlowPage()
{
    std::string content = "/G gs";
    for (int i = 0; i < 100000; ++i)
        content += " 0 0 1 rg 0 0 2000 2000 re f";
    return pdf_test::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 2000] /Contents 4 0 R "
                                   "/Resources << /ExtGState << /G << /ca 0.5 >> >> >> >>",
                                   pdf_test::StreamObject(content)});
}

// Whether this process holds the capability in its effective set.
bool OwnCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, held) != 0)
        return false;
    return (held[capability / 32].effective & (1u << (capability % 32))) != 0;
}

// The fields of /proc/<pid>/status by name.
std::map<std::string, std::string> ProcessStatus(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(status, line);) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
            fields[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return fields;
}

}  // namespace

TEST_F(PageWorkerTest, PagesDrawnInTheWorkerAreTheLibrarysOwn)
{
    const std::string path = Write(
        "two.pdf", pdf_test::MakePdf({{"0 0 200 100", 0, "0 0 1 rg 10 10 80 50 re f 1 0 0 RG 4 w 0 0 m 200 100 l S"},
                                      {"0 0 50 80", 90, "0 1 0 rg 5 5 20 20 re f"}}));
    PageWorker worker;
    ASSERT_EQ(worker.Open(path), 2);
    Document here(path);
    for (int32_t index = 0; index < 2; ++index) {
        int64_t width = 0, height = 0;
        worker.PageSize(index, &width, &height);
        PageRef page(here, index);
        const FixedRect device = TransformRect(page.Matrix(), page.Box());
        EXPECT_EQ(width, PagePixelExtent(int64_t(device.right) - device.left));
        EXPECT_EQ(height, PagePixelExtent(int64_t(device.top) - device.bottom));
        std::vector<uint8_t> theirs(size_t(width * height * 4)), ours(theirs.size());
        worker.DrawBGRA(index, uint32_t(width), uint32_t(height), theirs.data(), size_t(width) * 4);
        const FixedRect destination{0, Fixed(height << 16), Fixed(width << 16), 0};
        page.DrawBGRA(destination, ours.data(), size_t(width) * 4);
        EXPECT_EQ(theirs, ours) << "page " << index;
    }
    int64_t width = 0, height = 0;
    try {
        worker.PageSize(2, &width, &height);
        ADD_FAILURE() << "a third page";
    } catch (const PdfError& e) {
        EXPECT_EQ(e.Code(), kErrBadPage);
    }
}

TEST_F(PageWorkerTest, PagesDrawnWithTheirSizeAskAreTheLibrarysOwn)
{
    // Pages smaller and larger than the limits, two of one size with other content (what
    // the canvas held before must not show), and a large one after small ones (the canvas
    // is replaced by a larger one).
    const std::string path = Write("sizes.pdf", pdf_test::MakePdf({
                                                    {"0 0 50 80", 90, "0 1 0 rg 5 5 20 20 re f"},
                                                    {"0 0 200 100", 0, "0 0 0 rg 0 0 200 100 re f"},
                                                    {"0 0 200 100", 0, "1 0 0 rg 10 10 30 30 re f"},
                                                    {"0 0 900 1300", 0, "0 0 1 rg 100 100 500 900 re f"},
                                                }));
    PageWorker worker;
    ASSERT_EQ(worker.Open(path), 4);
    Document here(path);
    struct Case {
        uint32_t limit;
        bool drawnAtAnotherSize;  // the caller draws at half the size it asked for
    };
    for (const Case& c : {Case{0, false}, Case{64, false}, Case{256, false}, Case{256, true}, Case{1000, false}}) {
        for (int32_t index = 0; index < 4; ++index) {
            const PageFit fit{c.limit, uint64_t(1) << 25};
            int64_t natural[2] = {0, 0};
            worker.PageSize(index, &natural[0], &natural[1], &fit);
            // The longer side becomes the limit, the other its share rounded down (1 at least).
            int64_t size[2] = {natural[0], natural[1]};
            const int longer = natural[0] >= natural[1] ? 0 : 1;
            if (c.limit > 0 && natural[longer] > c.limit) {
                size[1 - longer] = std::max<int64_t>(1, natural[1 - longer] * c.limit / natural[longer]);
                size[longer] = c.limit;
            }
            if (c.drawnAtAnotherSize)
                size[0] = std::max<int64_t>(1, size[0] / 2), size[1] = std::max<int64_t>(1, size[1] / 2);
            const uint32_t width = uint32_t(size[0]), height = uint32_t(size[1]);
            // Rows padded past the width, as a caller's may be.
            const size_t rowBytes = size_t(width) * 4 + 12;
            std::vector<uint8_t> theirs(rowBytes * height, 0), ours(size_t(width) * height * 4);
            worker.DrawBGRA(index, width, height, theirs.data(), rowBytes);
            PageRef page(here, index);
            const FixedRect destination{0, Fixed(int64_t(height) << 16), Fixed(int64_t(width) << 16), 0};
            page.DrawBGRA(destination, ours.data(), size_t(width) * 4);
            for (uint32_t y = 0; y < height; ++y) {
                ASSERT_TRUE(std::equal(ours.begin() + size_t(y) * width * 4, ours.begin() + size_t(y + 1) * width * 4,
                                       theirs.begin() + size_t(y) * rowBytes))
                    << "limit " << c.limit << ", page " << index << ", " << width << " x " << height << ", row " << y;
            }
        }
    }
}

TEST_F(PageWorkerTest, AWorkerPastItsTimeIsEndedAndTheNextPageHasANewOne)
{
    const std::string slow = Write("slow.pdf", SlowPage());
    const std::string quick = Write("quick.pdf", pdf_test::MakePdf({{"0 0 20 20", 0, "0 0 1 rg 0 0 10 10 re f"}}));
    SetDrawTimeLimit(0.2);
    PageWorker worker;
    ASSERT_EQ(worker.Open(slow), 1);
    int64_t width = 0, height = 0;
    worker.PageSize(0, &width, &height);
    const int pid = worker.Pid();
    ASSERT_GT(pid, 0);
    std::vector<uint8_t> pixels(size_t(width * height * 4));
    try {
        worker.DrawBGRA(0, uint32_t(width), uint32_t(height), pixels.data(), size_t(width) * 4);
        ADD_FAILURE() << "drawn within the limit";
    } catch (const PdfError& e) {
        EXPECT_EQ(e.Code(), kErrCancelled);
    }
    // Either it stopped itself and is kept, or it was ended and is gone.
    if (worker.Pid() < 0) {
        EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH);
    }
    ASSERT_EQ(worker.Open(quick), 1);
    worker.PageSize(0, &width, &height);
    pixels.assign(size_t(width * height * 4), 0);
    worker.DrawBGRA(0, uint32_t(width), uint32_t(height), pixels.data(), size_t(width) * 4);
    // White at the top left, blue at the bottom left (blue, green, red, 255).
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
    const size_t bottomLeft = size_t((height - 1) * width * 4);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + bottomLeft, pixels.begin() + bottomLeft + 4),
              (std::vector<uint8_t>{255, 0, 0, 255}));
}

TEST_F(PageWorkerTest, AWorkerPastItsMemoryAnswersTheBudgetsError)
{
    // A 2000 x 2000 raster takes 16 MB in the worker: past a page limit of 8 MB.
    const std::string path = Write("large.pdf", pdf_test::MakePdf({{"0 0 2000 2000", 0, "0 0 1 rg 0 0 10 10 re f"}}));
    LimitedMemory memory(uint64_t(8) << 20);
    PageWorker worker;
    worker.SetDrawMemory(&memory);
    // The opening may already pass the limit where the allocator keeps much beside what it
    // gives (a sanitizer's); the page's drawing passes it anywhere.
    try {
        ASSERT_EQ(worker.Open(path), 1);
        int64_t width = 0, height = 0;
        worker.PageSize(0, &width, &height);
        std::vector<uint8_t> pixels(size_t(width * height * 4));
        worker.DrawBGRA(0, uint32_t(width), uint32_t(height), pixels.data(), size_t(width) * 4);
        ADD_FAILURE() << "drawn past the limit";
    } catch (const PdfError& e) {
        EXPECT_EQ(e.Code(), kErrOverBudget);
    }
    EXPECT_EQ(memory.exceeded_, uint64_t(8) << 20);
}

// Started by root, a worker runs as nobody and nogroup (65534 where the system names
// neither), with no supplementary group; where root may not set another user's limits,
// only as far as files are concerned (its real, effective and saved ids stay root's, for
// the service's limits).
TEST_F(PageWorkerTest, AWorkerStartedByRootRunsAsNobody)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not started by root";
    const std::string quick = Write("quick.pdf", pdf_test::MakePdf({{"0 0 20 20", 0, "0 0 1 rg 0 0 10 10 re f"}}));
    PageWorker worker;
    ASSERT_EQ(worker.Open(quick), 1);
    ASSERT_GT(worker.Pid(), 0);
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    const std::string user = std::to_string(nobody ? nobody->pw_uid : 65534);
    const std::string group = std::to_string(nogroup ? nogroup->gr_gid : 65534);
    std::map<std::string, std::string> fields = ProcessStatus(worker.Pid());
    const bool full = OwnCapability(CAP_SYS_RESOURCE);
    std::istringstream uids(fields["Uid"]), gids(fields["Gid"]);
    const std::vector<std::string> uid{std::istream_iterator<std::string>(uids), {}};
    const std::vector<std::string> gid{std::istream_iterator<std::string>(gids), {}};
    // Real, effective, saved, file system.
    const std::vector<std::string> expectedUid{full ? user : "0", full ? user : "0", full ? user : "0", user};
    const std::vector<std::string> expectedGid{full ? group : "0", full ? group : "0", full ? group : "0", group};
    EXPECT_EQ(uid, expectedUid);
    EXPECT_EQ(gid, expectedGid);
    EXPECT_EQ(fields["Groups"].find_first_not_of(" \t"), std::string::npos) << fields["Groups"];
}
