/*
 * Runs the 3D render client and its job queue against a stub server, a child process that is
 * steered by environment variables and logs the commands it gets. The client starts the server,
 * waits for its first answer and then sends one text command at a time. The queue does this on its
 * own thread and hands each result to the job's completion, so tests wait on a condition or watch
 * the log before they look. The PPM reader, which turns the server's stills into pixels, is tested
 * on files written here.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/Render3D.h"
#include "thumbmeta/formats/FB3DFormat.h"

using namespace ThumbMetaLib;
using ThumbMetaLib::testing::TempFolder;
namespace fx = ThumbMetaLib::testing;

namespace {

// Each test gets its own folder with the server, the command log and the temporary results in it.
// The server takes its mode and log path from the environment, so both have to be set before it
// starts.
class Render3DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writing to a server that has died raises SIGPIPE, which by default would end the whole
        // test process. Ignored, it becomes a failed write that the client can report.
        signal(SIGPIPE, SIG_IGN);
        // The stand-in server, built beside the tests, under the real server's name.
        const std::string server = folder.File(kRenderServerName);
        ASSERT_EQ(fx::Shell("cp '" KV_RENDER_STUB "' '" + server + "'"), 0);
        SetRenderServerFolderForTesting(folder.path);
        log = folder.File("commands.log");
        setenv("KV_STUB_LOG", log.c_str(), 1);
        Mode("ok");
        setenv("TMPDIR", folder.path.c_str(), 1);
    }
    void TearDown() override
    {
        SetRenderServerFolderForTesting("");
        unsetenv("KV_STUB_MODE");
        unsetenv("KV_STUB_LOG");
        unsetenv("TMPDIR");
    }
    // Reaches only servers started afterwards, since a process gets its environment when it
    // starts.
    static void Mode(const char* mode) { setenv("KV_STUB_MODE", mode, 1); }
    std::string Logged() const
    {
        std::vector<uint8_t> bytes = fx::ReadBytes(log);
        return std::string(bytes.begin(), bytes.end());
    }

    TempFolder folder;
    std::string log;
};

TEST_F(Render3DTest, TheFirstAnswerMustHoldOKInCapitals)
{
    {
        Render3DClient client;
        EXPECT_EQ(client.StartServer(), 0);
        EXPECT_TRUE(client.IsStarted());
        // Starting again while the server runs succeeds as well.
        EXPECT_EQ(client.StartServer(), 0);
        client.Quit();
        EXPECT_FALSE(client.IsStarted());
        // The stub writes its arguments beside the log; there must be just this one.
        EXPECT_EQ(fx::ReadBytes(log + ".args"),
                  std::vector<uint8_t>({'-', 'r', 'e', 'n', 'd', 'e', 'r', 's', 'e', 'r', 'v', 'e', 'r'}));
    }
    for (const char* mode : {"lower", "exit"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        Render3DClient client;
        EXPECT_EQ(client.StartServer(), kRender3DStartFailed);
        EXPECT_TRUE(client.HasStartFailed());
        // The refused server is not left running.
        EXPECT_EQ(client.ServerProcess(), -1);
        Mode("ok");
        // The failure sticks to the client: even with a good server it does not try again, and a
        // new client is needed.
        EXPECT_EQ(client.StartServer(), kRender3DStartFailed);
    }
}

TEST_F(Render3DTest, CommandBytes)
{
    const std::string scene = folder.File("scene one.obj"), still = folder.File("still.ppm");
    {
        Render3DClient client;
        ASSERT_EQ(client.StartServer(), 0);
        ZFileSpec file = fx::Spec(scene);
        EXPECT_EQ(client.Load(file), 0);
        EXPECT_EQ(client.Render(Tarvik::CString(still.c_str()), 256, 256, false), 0);
        EXPECT_EQ(client.Render(Tarvik::CString("/m/movie.mov"), 512, 512, true), 0);
        EXPECT_EQ(client.Unload(), 0);
        client.Quit();
    }
    // Paths are quoted, since a name such as "scene one.obj" holds a space. A still takes width,
    // height and path; a movie has three more numbers after the path.
    EXPECT_EQ(Logged(), "load \"" + scene + "\"\n" + "render image 256 256 \"" + still + "\"\n" +
                            "render movie 512 512 \"/m/movie.mov\" 36 15 10\n" + "unload\n" + "quit\n");
}

TEST_F(Render3DTest, ACommandTooLongForTheBufferIsNotSent)
{
    Render3DClient client;
    ASSERT_EQ(client.StartServer(), 0);
    // With the slash the path alone is longer than the buffer. The client has to refuse the
    // command whole, because a part of it would leave the server out of step; the next load shows
    // that the two still understand each other.
    ZFileSpec file = fx::Spec("/" + std::string(kRender3DBufferSize, 'x'));
    EXPECT_EQ(client.Load(file), kRender3DFailed);
    ZFileSpec fits = fx::Spec("/short.obj");
    EXPECT_EQ(client.Load(fits), 0);
    client.Quit();
    EXPECT_EQ(Logged(), "load \"/short.obj\"\nquit\n");
}

// The server comes up well and fails at the first load: it dies, answers nonsense or refuses. The
// caller sees the same error for all three, and Quit has to cope even when the process is already
// gone.
TEST_F(Render3DTest, ServersThatFailAfterStarting)
{
    for (const char* mode : {"die", "garbage", "failload"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        Render3DClient client;
        ASSERT_EQ(client.StartServer(), 0);
        ZFileSpec file = fx::Spec("/a.obj");
        EXPECT_EQ(client.Load(file), kRender3DFailed);
        client.Quit();
    }
}

// Collects completions and wakes the test when the expected count arrived.
struct Completions {
    struct Call {
        std::string file, movie;
        std::shared_ptr<Pixels> image;
        bool movieMade;
    };
    // The hook points back to this object, so it has to outlive the queue that calls it. The tests
    // declare it before the queue, which is therefore destroyed first.
    Render3DJob::Completion Hook()
    {
        return [this](const ZFileSpec& file, const ZFileSpec& movie, std::shared_ptr<Pixels> image, bool made) {
            Tarvik::CString a, b;
            // A spec that names nothing records the empty path, which is what the check expects.
            (void)file.GetFullPath(a);
            (void)movie.GetFullPath(b);
            // Completions arrive on the queue's thread while the test waits on its own.
            std::lock_guard<std::mutex> guard(lock);
            calls.push_back({a.ToUTF8(), b.ToUTF8(), std::move(image), made});
            changed.notify_all();
        };
    }
    void WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The count is tested before sleeping, so a completion that came before the wait is not
        // missed.
        changed.wait(guard, [&] { return calls.size() >= count; });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Call> calls;
};

// Builds a job whose movie lies beside the model, "/s/one.obj" giving "/s/one.obj.mov". The job
// keeps a hook into done.
Render3DJob Job(const std::string& path, Completions& done, int32_t size = 3)
{
    Render3DJob job;
    job.file = fx::Spec(path);
    job.moviePath = Tarvik::CString((path + ".mov").c_str());
    job.size = size;
    job.completion = done.Hook();
    return job;
}

TEST_F(Render3DTest, JobsRenderAStillAndAMovie)
{
    Completions done;
    {
        Render3DJobQueue queue;
        queue.AddJob(Job("/s/one.obj", done));
        queue.AddJob(Job("/s/two.dae", done));
        queue.StartThread();
        done.WaitFor(2);
        // Once the queue has stopped, nothing adds to the calls any more, so they are read below
        // without the lock.
        queue.Stop();
    }
    ASSERT_EQ(done.calls.size(), 2u);
    EXPECT_EQ(done.calls[0].file, "/s/one.obj");
    EXPECT_EQ(done.calls[1].file, "/s/two.dae");
    EXPECT_EQ(done.calls[0].movie, "/s/one.obj.mov");
    for (const auto& call : done.calls) {
        EXPECT_TRUE(call.movieMade);
        ASSERT_TRUE(call.image);
        EXPECT_EQ(call.image->width, 3u);
        // The job asked for 3 by 3, but the size comes from the image that the server wrote.
        EXPECT_EQ(call.image->height, 2u);
        // The stub's first pixel is red 10, green 11, blue 12.
        const fx::RGB first = fx::PixelAt(*call.image, 0, 0), last = fx::PixelAt(*call.image, 2, 1);
        EXPECT_EQ((std::vector<int>{first.r, first.g, first.b}), (std::vector<int>{10, 11, 12}));
        // The samples count up by one, so pixel n starts at 10 + 3n; the last of the six, n = 5,
        // is 25, 26, 27.
        EXPECT_EQ((std::vector<int>{last.r, last.g, last.b}), (std::vector<int>{25, 26, 27}));
    }
    EXPECT_NE(Logged().find("render image 3 3 \""), std::string::npos);
    EXPECT_NE(Logged().find("render movie 512 512 \"/s/one.obj.mov\" 36 15 10\n"), std::string::npos);
    // The result images are gone with their folder.
    for (const std::string& name : {std::string("commands.log"), std::string("commands.log.args")})
        EXPECT_EQ(remove(folder.File(name).c_str()), 0);
    // With the logs and the server's copy removed, whatever is still listed was left behind by the
    // jobs, whose temporary files go here through TMPDIR.
    remove(folder.File(kRenderServerName).c_str());
    EXPECT_EQ(fx::Capture("ls -A " + folder.path), "");
}

// The two failures end differently. A refused load drops the job without a completion, while a
// failed still does call it, with no image and no movie.
TEST_F(Render3DTest, FailedLoadsAndStills)
{
    for (const char* mode : {"failload", "failimage"}) {
        SCOPED_TRACE(mode);
        Mode(mode);
        Completions done;
        Render3DJobQueue queue;
        queue.AddJob(Job("/s/a.obj", done));
        // A job behind it shows when the first has been dealt with.
        Render3DJob marker = Job("/s/b.obj", done);
        queue.AddJob(marker);
        queue.StartThread();
        if (std::string(mode) == "failload") {
            // No completion for either: wait until both loads were refused, then stop.
            while (Logged().find("load \"/s/b.obj\"") == std::string::npos)
                std::this_thread::yield();
            // Jobs run one at a time and in order, so the second load in the log means that the
            // first job is over.
            queue.Stop();
            EXPECT_TRUE(done.calls.empty());
        } else {
            done.WaitFor(2);
            queue.Stop();
            ASSERT_EQ(done.calls.size(), 2u);
            EXPECT_FALSE(done.calls[0].image);
            EXPECT_FALSE(done.calls[0].movieMade);
        }
    }
}

TEST_F(Render3DTest, AMissingServerEndsTheThreadAndClearsTheQueue)
{
    SetRenderServerFolderForTesting(folder.File("nowhere"));
    Completions done;
    Render3DJobQueue queue;
    queue.AddJob(Job("/s/a.obj", done));
    queue.StartThread();
    // Returns without a Stop, because the thread ends by itself when the server cannot be started.
    queue.Thread().Join();
    EXPECT_FALSE(queue.HasJobs());
    EXPECT_TRUE(done.calls.empty());
    // The thread's client remembers the failed start and gives the same answer again.
    EXPECT_EQ(queue.Thread().Client().StartServer(), kRender3DStartFailed);
    queue.Stop();
}

// The load in the log means that the thread has sent its command and now depends on an answer that
// will not come. Stop has to break that wait, end the server and return; if it waited for the
// answer, this test would hang.
TEST_F(Render3DTest, StoppingWakesAThreadThatWaitsForAnAnswer)
{
    Mode("hang");
    Completions done;
    Render3DJobQueue queue;
    queue.AddJob(Job("/s/a.obj", done));
    queue.StartThread();
    // The load is sent once the server is up; the hung server never answers it.
    while (Logged().find("load") == std::string::npos)
        std::this_thread::yield();
    queue.Stop();
    EXPECT_TRUE(done.calls.empty());
    EXPECT_FALSE(queue.Thread().Client().IsStarted());
}

TEST_F(Render3DTest, StoppingANeverStartedQueueOnlyClearsIt)
{
    Completions done;
    Render3DJobQueue queue;
    queue.AddJob(Job("/s/a.obj", done));
    queue.Stop();
    EXPECT_FALSE(queue.HasJobs());
    EXPECT_FALSE(queue.Thread().IsRunning());
    // Clearing the jobs must not start a server, not even to fail at it.
    EXPECT_FALSE(queue.Thread().Client().HasStartFailed());
    EXPECT_TRUE(done.calls.empty());
    // The process's queue, as the library's stop meets it.
    std::static_pointer_cast<FB3DFormat>(FB3DFormat::Instance())->StopRendering();
}

// The header's numbers may share a line or be spread over several, with comments between them.
// Whatever cannot be read in full gives no image instead of an exception.
TEST(PPMImage, Headers)
{
    TempFolder folder;
    // 640 * 480 * 3 = 921600 bytes, exactly what the good cases need; the case that ends in the
    // rows is one byte short. The negative height comes with 48 bytes, enough for 4 by 4, so the
    // sign alone has to cause the refusal.
    const std::string pixels640(640 * 480 * 3, '\x7f');
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t width, height;  // 0: no image
    } cases[] = {
        {"comment, sizes, maximum", "P6\n# made by hand\n640 480\n255\n" + pixels640, 640, 480},
        {"three on one line", "P6\n640 480 255\n" + pixels640, 640, 480},
        {"one per line", "P6\n640\n480\n# late comment\n255\n" + pixels640, 640, 480},
        {"not P6", "P3\n640 480 255\n" + pixels640, 0, 0},
        {"ends in the header", "P6\n640 480\n", 0, 0},
        {"a line with no number", "P6\nhello\n640 480 255\n" + pixels640, 0, 0},
        {"ends in the rows", "P6\n640 480 255\n" + pixels640.substr(1), 0, 0},
        {"zero width", "P6\n0 480 255\n", 0, 0},
        {"negative height", "P6\n4 -4 255\n" + std::string(48, 'a'), 0, 0},
        {"maximum above a byte", "P6\n2 2 65535\n" + std::string(24, 'a'), 0, 0},
        {"huge sides", "P6\n60000 60000 255\n" + std::string(100, 'a'), 0, 0},
        {"huge area", "P6\n32768 32768 255\n" + std::string(100, 'a'), 0, 0},
        {"empty", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("r.ppm");
        fx::WriteBytes(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        std::shared_ptr<Pixels> image = ReadPPMImage(path.c_str());
        if (c.width == 0) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->mode, 3u);
        EXPECT_EQ(image->layout, kLayoutInterleaved);
        EXPECT_EQ(image->channels, 3u);
        // The row in bits is rounded up to whole groups of four bytes: 24 * 640 + 31 = 15391,
        // shifted by three gives 1923, and clearing the two low bits gives 1920.
        EXPECT_EQ(image->rowBytes, ((24 * c.width + 31) >> 3) & ~3u);
    }
    EXPECT_FALSE(ReadPPMImage(folder.File("missing.ppm").c_str()));
}

TEST(FB3DFormatTest, Settings)
{
    auto format = FB3DFormat::Instance();
    for (const char* extension : {"obj", "kmz", "dae", "3ds", "u3d"})
        EXPECT_TRUE(format->HasExtension(Tarvik::CString(extension))) << extension;
    EXPECT_EQ(format->GetKindName().ToUTF8(), "3D CT image");
    ZFileSpec any = fx::Spec("/a.obj");
    // The format makes no thumbnail when asked directly; a null result is the normal answer here,
    // not an error.
    EXPECT_FALSE(format->CreateThumbnail(any, 64, nullptr));
    EXPECT_FALSE(format->SupportsQuickThumbnail());
}

TEST_F(Render3DTest, TemporaryResultPathsArePrivate)
{
    Render3DClient client;
    const std::string a = client.MakeTempPPMPath().ToUTF8(), b = client.MakeTempPPMPath().ToUTF8();
    EXPECT_NE(a, b);
    // Finding the folder's path at position 0 means that the result lies under it, since TMPDIR
    // points there.
    EXPECT_EQ(a.rfind(folder.path, 0), 0u);
    EXPECT_EQ(a.substr(a.size() - 4), ".ppm");
    struct stat st;
    ASSERT_EQ(stat(a.substr(0, a.rfind('/')).c_str(), &st), 0);
    // The folder that holds the result is open to its owner alone, so other users can neither read
    // nor replace the image before it is read.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
