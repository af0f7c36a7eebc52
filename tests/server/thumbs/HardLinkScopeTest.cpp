#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "server/CreateThumbnail.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;

bool Exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

ino_t Inode(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class HardLinkScopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/hardlink-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0); }
    std::string File(const std::string& name)
    {
        std::string path = folder_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("content", f);
        std::fclose(f);
        return path;
    }

    base::AutoReleaseScope pool_;
    std::string folder_;
};

TEST_F(HardLinkScopeTest, NoLinkWhenTheNameAlreadyTellsTheType)
{
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {{"a.jpg", "jpg"}, {"b", ""}, {"c.tar.gz", "gz"}};
    for (const Case& c : cases) {
        std::string path = File(c.name);
        HardLinkScope scope(path, c.type);
        EXPECT_EQ(scope.Path(), path) << c.name;
        EXPECT_TRUE(scope.Link().empty()) << c.name;
    }
}

TEST_F(HardLinkScopeTest, LinkBesideTheFileIsTheSameFileAndGoesAway)
{
    // The comparison is case-sensitive: "JPG" in the name does not tell "jpg".
    for (const char* name : {"plain", "shout.JPG"}) {
        std::string path = File(name);
        std::string link;
        {
            HardLinkScope scope(path, "jpg");
            link = scope.Path();
            EXPECT_EQ(link, path + ".jpg");
            EXPECT_EQ(Inode(link), Inode(path));
        }
        EXPECT_FALSE(Exists(link)) << name;
        EXPECT_TRUE(Exists(path)) << name;
    }
}

TEST_F(HardLinkScopeTest, LinkInAPrivateFolderWhenTheFileFolderRefuses)
{
    std::string path = File("photo");
    std::string link;
    std::string folder;
    {
        HardLinkScope scope(path, "jpg", false);
        link = scope.Path();
        ASSERT_NE(link, path);
        EXPECT_NE(link.find("/KalvenorLx4-link-"), std::string::npos) << link;
        EXPECT_EQ(link.substr(link.size() - 10), "/photo.jpg");
        EXPECT_EQ(Inode(link), Inode(path));
        folder = link.substr(0, link.rfind('/'));
        struct stat info;
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_FALSE(Exists(path + ".jpg"));
    }
    EXPECT_FALSE(Exists(link));
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(path));
}

TEST_F(HardLinkScopeTest, AnExistingNameIsLeftAloneAndTheLinkGoesElsewhere)
{
    std::string path = File("taken");
    std::string other = File("taken.jpg");
    std::string link;
    {
        HardLinkScope first(path, "jpg");
        HardLinkScope second(path, "jpg");
        link = first.Path();
        EXPECT_NE(link, other);
        EXPECT_NE(second.Path(), link);
        EXPECT_EQ(Inode(link), Inode(path));
        EXPECT_EQ(Inode(second.Path()), Inode(path));
    }
    EXPECT_FALSE(Exists(link));
    EXPECT_TRUE(Exists(other));
    EXPECT_NE(Inode(other), Inode(path));
}

TEST_F(HardLinkScopeTest, AMissingFileIsAnError)
{
    EXPECT_THROW(HardLinkScope(folder_ + "/missing", "jpg"), io::QMFileNotFound);
    EXPECT_FALSE(Exists(folder_ + "/missing.jpg"));
}

}  // namespace
}  // namespace qmvantor
