// Messages that wait for the plug-ins while a packet of one library lends its turn: no
// message for any format of that library starts inside the packet, and the waiters get
// their turns in the order they asked.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pluginhost/formats/PluginFileFormat.h"
#include "pluginhost/host/PluginHost.h"
#include "tests/vantorcommon/TempFolder.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/FormatRegistry.h"
#include "vantorcommon/FindFolder.h"

namespace {

using Honeyvine::PluginFileFormat;

// Checks who may use the plug-ins while a slow packet read lends out its turn. The fixture brings
// up a host with two plug-in libraries, one of them holding the plug-ins behind Pair A and Pair B,
// and opens handles on the loaded modules to steer them. The test starts the packet on one thread,
// queues seven waiters in a known order, then lets the packet lend and finally finish. The modules
// write to a shared log, and the order of its lines is the proof. Hold, queue, unhold and release
// must follow in that order, or the expected log no longer holds.
class TurnsTest : public ::testing::Test {
protected:
    // The environment, the folder cache and the copied libraries must be in place before
    // BringUpPluginHost, which looks for the plug-ins. Any failed assertion ends SetUp early, so
    // TearDown has to cope with fields that are still null.
    void SetUp() override
    {
        ASSERT_EQ(setenv("KALVENOR_COMMON_FILES", common.path.c_str(), 1), 0);
        ASSERT_EQ(setenv("KV_TURN_LOG", (common.path + "/turns.log").c_str(), 1), 0);
        ClearFolderCacheForTesting();
        const std::string plugins = service.Folder("Plug-Ins");
        for (const char* name : {"fp_pair.so", "fp_other.so"})
            std::filesystem::copy_file(std::string(KV_TEST_PLUGIN_DIR) + "/" + name, plugins + "/" + name);
        auto params = std::make_shared<ThumbMetaLib::TMLInitParams>();
        params->applicationFolder = ThumbMetaLib::TMLInitParams::NewString(service.path.c_str());
        ThumbMetaLib::SetInitParams(params);
        ThumbMetaLib::FormatRegistry::ClearForTesting();
        Honeyvine::BringUpPluginHost();
        for (uint32_t i = 0; i < ThumbMetaLib::FormatRegistry::Count(); ++i) {
            // The cast gives null for registered formats of another class, which the name checks
            // below then pass over.
            auto* f = dynamic_cast<PluginFileFormat*>(ThumbMetaLib::FormatRegistry::At(i));
            if (f && f->GetKindName() == "Pair A")
                pairA = f;
            else if (f && f->GetKindName() == "Pair B")
                pairB = f;
            else if (f && f->GetKindName() == "Other")
                other = f;
        }
        ASSERT_TRUE(pairA && pairB && other);
        // Two different plug-ins are needed, so that waiting is tested for the library as a whole
        // and not just for one plug-in.
        ASSERT_NE(pairA->Plugin(), pairB->Plugin());
        // RTLD_NOLOAD opens nothing new: it gives a handle on the copy already loaded, so the
        // exported switches act on the same globals the host's calls use. If the library isn't
        // loaded the result is null. Each handle takes a reference, which TearDown gives back.
        pairModule = dlopen(pairA->Plugin()->fileSpec, RTLD_NOW | RTLD_NOLOAD);
        otherModule = dlopen(other->Plugin()->fileSpec, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_TRUE(pairModule && otherModule);
    }
    void TearDown() override
    {
        for (void* m : {pairModule, otherModule}) {
            if (m)
                dlclose(m);
        }
        uint32_t w1 = 0, w2 = 0;
        Honeyvine::ShutDownPluginHost(&w1, &w2);
        ThumbMetaLib::FormatRegistry::ClearForTesting();
        ThumbMetaLib::SetInitParams(nullptr);
        unsetenv("KALVENOR_COMMON_FILES");
        unsetenv("KV_TURN_LOG");
        ClearFolderCacheForTesting();
    }
    // F is a plain function type such as void(int). The name must be one the module exports, as
    // callers use the result at once.
    template <typename F>
    F* Export(void* module, const char* name) const
    {
        return reinterpret_cast<F*>(dlsym(module, name));
    }
    // Reads the log afresh on each call; a log that doesn't exist gives no lines.
    std::vector<std::string> LogLines() const
    {
        std::ifstream in(common.path + "/turns.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    ZFileSpec File(const std::string& name) const { return ZFileSpec(Tarvik::CString(service.File(name).c_str())); }

    TempFolder common;
    TempFolder service;
    PluginFileFormat* pairA = nullptr;
    PluginFileFormat* pairB = nullptr;
    PluginFileFormat* other = nullptr;
    void* pairModule = nullptr;
    void* otherModule = nullptr;
};

// Waits for an event another thread brings about, within a bound far past its due.
bool WaitFor(const std::function<bool()>& done)
{
    // The steady clock keeps the bound independent of changes to the system time. The condition is
    // tested before the clock, so one that already holds returns at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes the file name out of the packet: dc:source="slow.pra" gives slow.pra. A packet without the
// attribute gives an empty string.
std::string PacketSource(const std::string& packet)
{
    const auto at = packet.find("dc:source=\"");
    if (at == std::string::npos)
        return "";
    // 11 is the length of the searched text, the opening quote included.
    const auto from = at + 11;
    return packet.substr(from, packet.find('"', from) - from);
}

TEST_F(TurnsTest, WaitersTakeTheirTurnsInArrivalOrderAndNoneEntersTheLendingLibrary)
{
    struct Waiter {
        const char* who;  // same plug-in, same library or another library than the packet's
        char format;      // 'A', 'B' (the packet's library) or 'O' (another library)
        bool packet;      // a packet read, else a thumbnail
        const char* file;
    };
    // The kinds are interleaved on purpose, so that the order of arrival differs from the order of
    // service. The three 'O' files run first as o1, o2, o3, and the others follow as a1, b1, b2,
    // a2.
    const std::vector<Waiter> waiters = {
        {"same plug-in", 'A', false, "a1.pra"},    {"another library", 'O', false, "o1.oth"},
        {"same library", 'B', false, "b1.prb"},    {"another library", 'O', true, "o2.oth"},
        {"same library", 'B', true, "b2.prb"},     {"same plug-in", 'A', true, "a2.pra"},
        {"another library", 'O', false, "o3.oth"},
    };
    const auto formatOf = [&](char c) { return c == 'A' ? pairA : c == 'B' ? pairB : other; };
    // Set before the lender starts, so the packet can't run on before the waiters have queued.
    Export<void(int)>(pairModule, "SetHold")(1);

    std::string lenderPacket;
    std::thread lender([&] {
        ThumbMetaLib::ThumbnailXMP xmp;
        ZFileSpec file = File("slow.pra");
        EXPECT_EQ(pairA->ReadXMP(file, xmp, nullptr), 0);
        lenderPacket = xmp.packet;
    });
    // The lender must be inside its packet before the first waiter asks, or that waiter could take
    // the turn first.
    ASSERT_TRUE(WaitFor([&] { return Export<int()>(pairModule, "PacketsStarted")() == 1; }));

    // Every waiter queues while the packet holds its turn, one after the other.
    std::vector<std::atomic<bool>> done(waiters.size());
    // Sized before any thread starts, so the elements never move; each thread writes just its own.
    std::vector<std::string> answers(waiters.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < waiters.size(); ++i) {
        // i is captured by value because the loop changes it while the thread runs.
        threads.emplace_back([&, i] {
            const Waiter& w = waiters[i];
            ZFileSpec file = File(w.file);
            // An exception that left the thread's function would end the whole process, so it
            // becomes an answer that fails the comparison below.
            try {
                if (w.packet) {
                    ThumbMetaLib::ThumbnailXMP xmp;
                    if (formatOf(w.format)->ReadXMP(file, xmp, nullptr) == 0)
                        answers[i] = PacketSource(xmp.packet);
                } else if (auto pixels = formatOf(w.format)->CreateThumbnail(file, 64, nullptr)) {
                    answers[i] = pixels->width == 8 ? "pixels" : "wrong size";
                }
            } catch (const std::exception& e) {
                answers[i] = std::string("thrown: ") + e.what();
            } catch (...) {
                answers[i] = "thrown";
            }
            // Set after the answer is stored, so a true flag means the waiter has finished.
            done[i] = true;
        });
        // Starting the next thread only when the queue has grown to i + 1 fixes the arrival order,
        // which thread start-up alone would leave to chance.
        ASSERT_TRUE(WaitFor([&] { return PluginFileFormat::WaitingTurns() == i + 1; })) << i;
    }
    // Let the packet go on: it lends its turn between steps to the other library's waiters.
    Export<void(int)>(pairModule, "SetHold")(0);
    for (size_t i = 0; i < waiters.size(); ++i) {
        if (waiters[i].format == 'O') {
            ASSERT_TRUE(WaitFor([&] { return done[i].load(); })) << i;
        }
    }
    // The packet hasn't been released yet, so the 'A' and 'B' waiters must still be waiting at
    // this point, while the 'O' ones are through.
    for (size_t i = 0; i < waiters.size(); ++i)
        EXPECT_EQ(done[i].load(), waiters[i].format == 'O') << waiters[i].who << " " << waiters[i].file;
    // Without the release the lender would not finish, and the joins below would wait for it.
    Export<void(int)>(pairModule, "SetRelease")(1);
    lender.join();
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(PacketSource(lenderPacket), "slow.pra");
    // The packet's library sees its messages one after the other; the other library's ran
    // inside the packet, in arrival order; the packet's own library's, after it, in arrival order.
    std::vector<std::string> expected = {"slow.pra"};
    // Two passes over the waiters: 'O' for the other library, 'P' for both formats of the packet's
    // own. The line that ends slow.pra goes between them.
    for (const char library : {'O', 'P'}) {
        for (const Waiter& w : waiters) {
            if ((w.format == 'O') == (library == 'O')) {
                expected.push_back(w.file);
                expected.push_back(std::string("end ") + w.file);
            }
        }
        if (library == 'O')
            expected.push_back("end slow.pra");
    }
    // Read after the joins, so the log is complete. Start and end lines side by side also show
    // that no two waiters' messages overlapped.
    EXPECT_EQ(LogLines(), expected);
    for (size_t i = 0; i < waiters.size(); ++i)
        EXPECT_EQ(answers[i], waiters[i].packet ? waiters[i].file : "pixels") << waiters[i].who;
    EXPECT_EQ(Export<int()>(pairModule, "Reentries")(), 0);
    EXPECT_EQ(Export<int()>(otherModule, "Reentries")(), 0);
}

}  // namespace
