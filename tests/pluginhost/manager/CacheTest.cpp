// The plug-in list cache: round trip, invalidation by the folders' file times, and
// damaged cache files.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "tests/pluginhost/manager/ManagerFixture.h"

namespace {

using namespace pluginhost_testing;
namespace hv = Honeyvine;

class CacheTest : public ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        cacheFile = cacheFolder.File("plugins.cache", "");
        CopyPlugins(folder.path, {"tp_plain", "tp_two"});
        folder.File("readme.txt", "not a plug-in");
    }

    // Discovers the folder, writes the cache and closes the manager, as the host's stop does.
    void WriteCacheAndClose()
    {
        ASSERT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
        ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
        ASSERT_EQ(hv::WriteCache(cacheFile.c_str(), &sum1, &sum2), HV_NO_ERROR);
        ASSERT_EQ(hv::CloseManager(), HV_NO_ERROR);
        ASSERT_NE(sum1, 0u);
        ASSERT_NE(sum2, 0u);
    }

    void Reopen()
    {
        procs = HVHostProcs{};
        ASSERT_EQ(hv::OpenManager(&procs, nullptr, 0), HV_NO_ERROR);
        ASSERT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    }

    std::string ReadAll() const
    {
        std::ifstream in(cacheFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void WriteAll(const std::string& bytes) const
    {
        std::ofstream(cacheFile, std::ios::binary | std::ios::trunc) << bytes;
    }

    TempFolder cacheFolder;
    std::string cacheFile;
    uint32_t sum1 = 0;
    uint32_t sum2 = 0;
};

TEST_F(CacheTest, RoundTripHandsCachedListsToDiscovery)
{
    WriteCacheAndClose();
    // Three files, each a 4096-byte path record and a length word, then its record.
    std::string bytes = ReadAll();
    ASSERT_GT(bytes.size(), 3u * (HV_PATH_SIZE + 4));
    // The cached list, not the file, must be what discovery reads: rename it in the cache.
    const size_t at = bytes.find("Plain");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 5, "Plaix");
    WriteAll(bytes);

    Reopen();
    ASSERT_TRUE(hv::CheckCache(cacheFile.c_str(), sum1, sum2));
    ASSERT_EQ(hv::ReadCache(cacheFile.c_str()), HV_NO_ERROR);
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    EXPECT_NE(PluginNamed("Plaix"), nullptr);
    EXPECT_EQ(PluginNamed("Plain"), nullptr);
    // A file with two lists was stored as not-stored and is read from the file again.
    EXPECT_NE(PluginNamed("Two A"), nullptr);
    EXPECT_NE(PluginNamed("Two B"), nullptr);
    EXPECT_EQ(PluginNames().size(), 4u);

    // A valid cache is not rewritten at stop; the sums go back unchanged.
    uint32_t again1 = 0, again2 = 0;
    ASSERT_EQ(hv::WriteCache(cacheFile.c_str(), &again1, &again2), HV_NO_ERROR);
    EXPECT_EQ(again1, sum1);
    EXPECT_EQ(again2, sum2);
    EXPECT_EQ(ReadAll(), bytes);
}

TEST_F(CacheTest, TouchingAFileInvalidatesTheCache)
{
    WriteCacheAndClose();
    const std::string plugin = folder.path + "/tp_plain.so";
    struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, plugin.c_str(), times, 0), 0);
    Reopen();
    EXPECT_FALSE(hv::CheckCache(cacheFile.c_str(), sum1, sum2));
}

TEST_F(CacheTest, AddingAFileWithAnExtensionInvalidatesTheCache)
{
    WriteCacheAndClose();
    folder.File("new.so", "x");
    Reopen();
    EXPECT_FALSE(hv::CheckCache(cacheFile.c_str(), sum1, sum2));
}

TEST_F(CacheTest, DamagedCachesAreIgnoredWhole)
{
    WriteCacheAndClose();
    // Renamed in the cache, so that any use of a damaged cache shows in the names.
    std::string good = ReadAll();
    const size_t at = good.find("Plain");
    ASSERT_NE(at, std::string::npos);
    good.replace(at, 5, "Plaix");
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"a partial entry after the good ones", good + std::string("\x01\x02\x03", 3)},
        {"a path without terminator after the good ones", good + std::string(HV_PATH_SIZE + 12, 'a')},
        {"a record longer than allowed",
         [&] {
             std::string b = good;
             b[HV_PATH_SIZE + 1] = 0x7F;
             return b;
         }()},
        {"garbage", std::string(10, '\xff')},
    };
    for (const auto& d : damaged) {
        WriteAll(d.bytes);
        Reopen();
        ASSERT_TRUE(hv::CheckCache(cacheFile.c_str(), sum1, sum2)) << d.what;
        ASSERT_EQ(hv::ReadCache(cacheFile.c_str()), HV_NO_ERROR) << d.what;
        ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR) << d.what;
        EXPECT_NE(PluginNamed("Plain"), nullptr) << d.what;
        EXPECT_EQ(PluginNamed("Plaix"), nullptr) << d.what;
        EXPECT_NE(PluginNamed("Two A"), nullptr) << d.what;
        EXPECT_EQ(PluginNames().size(), 4u) << d.what;
        ASSERT_EQ(hv::CloseManager(), HV_NO_ERROR);
    }
    Reopen();
}

TEST_F(CacheTest, AMissingCacheFileIsNeitherReadNorCreated)
{
    std::filesystem::remove(cacheFile);
    ASSERT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    EXPECT_FALSE(hv::CheckCache(cacheFile.c_str(), 1, 1));
    EXPECT_EQ(hv::ReadCache(cacheFile.c_str()), HV_NO_ERROR);
    ASSERT_EQ(hv::WriteCache(cacheFile.c_str(), &sum1, &sum2), HV_NO_ERROR);
    EXPECT_FALSE(std::filesystem::exists(cacheFile));
}

}  // namespace
