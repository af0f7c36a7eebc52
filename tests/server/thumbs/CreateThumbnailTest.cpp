/*
 * Sends createThumbnail requests through a Delegate and checks the errors, the state left behind
 * and the sizes of the resulting images. The request tests write small files into a temporary
 * folder, build an argument map and compare the outcome's error name and message. The scaling
 * tests skip the request and hand generated pixels straight to the Delegate's static steps, first
 * the fit to the first size and then the making of the maps. The fixture owns the folder, the
 * library and the XMP service that the Delegate is given, and makes them anew for each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/thread/Thread.h"
#include "server/CreateThumbnail.h"
#include "server/Delegate.h"
#include "server/ThumbnailLibrary.h"
#include "server/ThumbnailRotation.h"
#include "server/XMPFilesService.h"
#include "tests/server/ServerTestSupport.h"
#include "thumbmeta/Pixels.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMList;
using data::IQMMap;
using data::IQMString;
using testing::ClassOf;
using testing::FakeRequest;
using testing::Outcome;

IQMString* CreateThumbnailS(const char* text)
{
    return IQMString::MakeFromUTF8(text);
}
data::IQMNumber* CreateThumbnailN(int32_t value)
{
    return data::IQMNumber::MakeInt32(value);
}

// Makes an opaque-format-independent test image of four interleaved bytes per pixel, whose content
// varies in both directions.
PixelsPtr Gradient(uint32_t width, uint32_t height)
{
    PixelsPtr p = ThumbMetaLib::Pixels::Create(width, height, false, 3, ThumbMetaLib::kLayoutInterleaved, 1, 4, true);
    // The inner loop counts bytes, not pixels, hence width * 4. Rows are found through rowBytes,
    // which stays right if they are padded. Values wrap at 256: byte 255 of row 3 is 258 and is
    // stored as 2.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width * 4; ++x)
            p->GetAddress()[y * p->rowBytes + x] = uint8_t(x + y);
    return p;
}

// For keys the test expects to be there: the cast result is used without a null check.
int64_t Number(IQMMap* map, const char* key)
{
    return base::QMCast<data::IQMNumber>(map->Get(CreateThumbnailS(key)))->Int64Value();
}

class CreateThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters.
        char folder[] = "/tmp/create-thumbnail-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        // The library has to exist before the next line, which passes its plain pointer to the
        // Delegate. The fixture keeps ownership.
        library_ = std::make_unique<ThumbnailLibrary>(ThumbnailLibrary::MapOnly{});
        delegate_ = Delegate::Make(library_.get(), &xmpFiles_);
    }
    // Removes the folder with whatever a test or a request left in it. The single quotes are
    // enough for the shell, as the name comes from the fixed pattern in SetUp.
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0); }
    std::string File(const char* name, const std::string& content)
    {
        // Binary mode and an explicit length keep the bytes as given, so empty content makes an
        // empty file.
        std::string path = folder_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path;
    }
    // Goes through Handle with the method name, as a request would, so the choice of method is
    // tested along with the method. A refusal comes back in the Outcome, which lets callers
    // compare it in a loop.
    Outcome Call(IQMMap* arguments)
    {
        FakeRequest* request = FakeRequest::Make("createThumbnail", arguments);
        return testing::Run([&] { delegate_->Handle(request); });
    }

    // Declared first and so destroyed last, after the other members.
    base::AutoReleaseScope pool_;
    XMPFilesService xmpFiles_;
    std::unique_ptr<ThumbnailLibrary> library_;
    Delegate* delegate_ = nullptr;
    std::string folder_;
};

// A case breaks one rule and keeps its other arguments valid, so the error can be traced to that
// rule. Values that are missing or out of range give kVantorIO_BadRequest, while values of the
// wrong type give the bad cast class.
TEST_F(CreateThumbnailTest, SizesQualityAndTypeAreCheckedBeforeAnyWork)
{
    std::string file = File("a.txt", "text");
    // One entry over the limit. Each size is a valid 64, so the count is the one thing to refuse.
    IQMList* many = data::IQMMutableList::Make(0);
    for (int i = 0; i < kMaxThumbnailCount + 1; ++i)
        static_cast<data::IQMMutableList*>(many)->Add(CreateThumbnailN(64));
    IQMString* path = CreateThumbnailS(file.c_str());
    // The negative size stands second, after a valid 64, so checking just the first entry would
    // miss it. The long extension has 17 letters. The file exists in all cases that name one, so a
    // missing file cannot be the cause.
    struct Case {
        const char* what;
        IQMMap* arguments;
        std::string why;
    } cases[] = {
        {"no file",
         IQMMap::MakeFromPairs(CreateThumbnailS("sizes"), IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr),
                               nullptr),
         "kVantorIO_BadRequest"},
        {"no sizes", IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, nullptr), "kVantorIO_BadRequest"},
        {"empty sizes",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(nullptr), nullptr),
         "kVantorIO_BadRequest"},
        {"zero",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(0), nullptr), nullptr),
         "kVantorIO_BadRequest"},
        {"negative later size",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(64), CreateThumbnailN(-3), nullptr), nullptr),
         "kVantorIO_BadRequest"},
        {"huge",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(kMaxThumbnailSize + 1), nullptr), nullptr),
         "kVantorIO_BadRequest"},
        {"too many",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"), many, nullptr),
         "kVantorIO_BadRequest"},
        {"size text",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailS("64"), nullptr), nullptr),
         ClassOf<base::QMBadCast>()},
        {"sizes not a list",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"), CreateThumbnailN(64),
                               nullptr),
         ClassOf<base::QMBadCast>()},
        {"quality 13",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr), CreateThumbnailS("quality"),
                               CreateThumbnailN(13), nullptr),
         "kVantorIO_BadRequest"},
        {"quality -1",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr), CreateThumbnailS("quality"),
                               CreateThumbnailN(-1), nullptr),
         "kVantorIO_BadRequest"},
        {"quality text",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr), CreateThumbnailS("quality"),
                               CreateThumbnailS("7"), nullptr),
         ClassOf<base::QMBadCast>()},
        {"ext with a slash",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr), CreateThumbnailS("ext"),
                               CreateThumbnailS("../x"), nullptr),
         "kVantorIO_BadRequest"},
        {"ext too long",
         IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), path, CreateThumbnailS("sizes"),
                               IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr), CreateThumbnailS("ext"),
                               CreateThumbnailS("abcdefghijklmnopq"), nullptr),
         "kVantorIO_BadRequest"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.arguments).why, c.why) << c.what;
    // Nothing was linked.
    EXPECT_NE(::access((file + ".x").c_str(), F_OK), 0);
}

// Covers plain text, an empty file, broken image data, a folder and a missing path. They must all
// end in the same error, and the thread must have its earlier priority again afterwards.
TEST_F(CreateThumbnailTest, FilesWithoutAnImageAnswerNoThumbAndRestoreThePriority)
{
    std::string text = File("notes.txt", "just text");
    std::string empty = File("empty.jpg", "");
    // Starts with the bytes of a JPEG but has no image after them. The name has no extension, so
    // the request supplies "jpg".
    std::string plain = File("plain", "\xFF\xD8\xFF garbage");
    thread::IQMThread* self = thread::IQMThread::Current();
    struct Case {
        std::string path;
        const char* ext;
    } cases[] = {{text, nullptr}, {empty, nullptr}, {plain, "jpg"}, {folder_, nullptr}, {folder_ + "/missing", "jpg"}};
    // Three different starting values show that the old priority is put back, not a fixed one such
    // as 0.
    for (int32_t saved : {0, -1, 2}) {
        self->SetSystemPriority(saved);
        for (const Case& c : cases) {
            IQMMap* arguments =
                c.ext ? IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), CreateThumbnailS(c.path.c_str()),
                                              CreateThumbnailS("sizes"),
                                              IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr),
                                              CreateThumbnailS("ext"), CreateThumbnailS(c.ext), nullptr)
                      : IQMMap::MakeFromPairs(CreateThumbnailS("filePath"), CreateThumbnailS(c.path.c_str()),
                                              CreateThumbnailS("sizes"),
                                              IQMList::MakeWithObjects(CreateThumbnailN(64), nullptr), nullptr);
            Outcome outcome = Call(arguments);
            EXPECT_EQ(outcome.why, "kVantorIO_NoThumb") << c.path;
            // The message names the file, then why it has no thumbnail.
            const std::string head = "Failed to create thumb for file '" + c.path + "': ";
            // Searching backwards from position 0 can match at the very start alone, so this tests
            // that the message begins with head.
            EXPECT_EQ(outcome.message.rfind(head, 0), 0u) << outcome.message;
            // A longer message means that a reason follows the file name.
            EXPECT_GT(outcome.message.size(), head.size()) << outcome.message;
            EXPECT_EQ(self->SystemPriority(), saved) << c.path;
        }
    }
    // The thread goes on to run other tests, so it must not keep the last value of the loop, 2.
    self->SetSystemPriority(0);
    // No file under the name with the extension added may remain after the request.
    EXPECT_NE(::access((plain + ".jpg").c_str(), F_OK), 0);
}

TEST_F(CreateThumbnailTest, EachSizeIsScaledFromThePreviousOne)
{
    // The source is 400 by 300. Size 256 gives 256 * 300 / 400 = 192 for the height, and the next
    // sizes halve that. With 128 before 256, the second image starts from 128 by 96 and stays
    // there, because images are not enlarged. Larger sizes therefore have to come first.
    struct Case {
        std::vector<int32_t> sizes;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {{256, 128, 64}, {{256, 192}, {128, 96}, {64, 48}}},
        {{128, 256}, {{128, 96}, {128, 96}}},
        {{400}, {{400, 300}}},
        {{1000}, {{400, 300}}},  // never enlarged
    };
    for (const Case& c : cases) {
        data::IQMMutableList* sizes = data::IQMMutableList::Make(0);
        for (int32_t size : c.sizes)
            sizes->Add(CreateThumbnailN(size));
        PixelsPtr source = Gradient(400, 300);
        // MakeThumbnailMaps expects an image already fitted to the first size, so that step is
        // done here, with no rotation.
        PixelsPtr first = Delegate::FitAndRotate(source, c.sizes[0], 0);
        IQMList* maps = Delegate::MakeThumbnailMaps(first, sizes, 7);
        ASSERT_NE(maps, nullptr);
        // The list has one map per requested size, in the order asked, including sizes that could
        // not be reached.
        ASSERT_EQ(maps->Count(), int32_t(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            auto* map = base::QMCast<IQMMap>(maps->Get(int32_t(i)));
            EXPECT_EQ(Number(map, "width"), c.expected[i].first);
            EXPECT_EQ(Number(map, "height"), c.expected[i].second);
        }
    }
}

// Quality 13 is refused in a request, but this direct call skips that check and lets the encoding
// fail for both sizes. The result is then null, not an empty list, so callers must test for null
// before counting.
TEST_F(CreateThumbnailTest, NoMapsWhenNoSizeCouldBeEncoded)
{
    IQMList* sizes = IQMList::MakeWithObjects(CreateThumbnailN(64), CreateThumbnailN(32), nullptr);
    EXPECT_EQ(Delegate::MakeThumbnailMaps(Gradient(64, 64), sizes, 13), nullptr);
}

}  // namespace
}  // namespace qmvantor
