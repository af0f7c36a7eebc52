/*
 * Sends requests built in memory to the server's Delegate and checks either the result map or the
 * exception that comes back, with no host or connection behind them. A test first puts the formats
 * it needs into FormatRegistry. The first Call then builds a ThumbnailLibrary and the Delegate
 * over it, and runs Handle inside testing::Run, which turns a thrown framework exception into a
 * name and a message. On success the test reads the request's Result map, which stays alive in the
 * fixture's pool. The registry is shared through static calls, so the fixture clears it before and
 * after each test, and files live in a temporary folder made for one test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Number.h"
#include "framework/core/CException.h"
#include "server/Delegate.h"
#include "server/ThumbnailLibrary.h"
#include "server/XMPFilesService.h"
#include "ServerTestSupport.h"
#include "thumbmeta/FormatRegistry.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMData;
using data::IQMList;
using data::IQMMap;
using data::IQMString;
using testing::ClassOf;
using testing::DirectFormat;
using testing::FakeRequest;
using testing::Outcome;
using testing::Text;

// S, N and D build argument values for the requests. The tests never release what these return, so
// the helpers are for use while the fixture's pool_ exists.
IQMString* S(const char* text)
{
    return IQMString::MakeFromUTF8(text);
}
data::IQMNumber* N(int32_t value)
{
    return data::IQMNumber::MakeInt32(value);
}
IQMData* D(const std::string& bytes)
{
    // The length is passed explicitly, so packets and image bytes may contain zeros, and D("")
    // gives data of length 0 rather than a missing value.
    return IQMData::Make(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The value must be an IQMData, not a string object. The tests use this for the packet and the
// thumbnail bytes, and also for the entries of the XPath and value lists, which the reply carries
// as data.
std::string Bytes(IQMType* value)
{
    auto* data = base::QMCast<IQMData>(value);
    return std::string(static_cast<const char*>(data->Bytes()), static_cast<size_t>(data->Length()));
}

// XMP property values are text, so image bytes have to be encoded before they can be stored as a
// field.
std::string DelegateBase64(const std::string& raw)
{
    std::string encoded;
    kvxmp::TXMPUtils::EncodeToBase64(raw, &encoded);
    return encoded;
}

std::string Serialize(const kvxmp::TXMPMeta& meta)
{
    std::string packet;
    meta.SerializeToBuffer(&packet, 0, 0);
    return packet;
}

// Appends one struct to the xmp:Thumbnails array, which the toolkit creates as an alternative
// array on the first append, and then fills the struct field by field. The height follows from the
// side in whole numbers: side 100 gives 100 * 3 / 4 = 75.
void AddThumbnail(kvxmp::TXMPMeta& meta, const char* format, int side, const std::string& image)
{
    meta.AppendArrayItem(kvxmp::kXMP_NS_XMP, "Thumbnails",
                         kvxmp::kXMP_PropValueIsArray | kvxmp::kXMP_PropArrayIsAlternate, "",
                         kvxmp::kXMP_PropValueIsStruct);
    std::string path;
    // kXMP_ArrayLastItem addresses the struct appended just above, so the caller needs no index
    // even when it adds several thumbnails.
    kvxmp::TXMPUtils::ComposeArrayItemPath(kvxmp::kXMP_NS_XMP, "Thumbnails", kvxmp::kXMP_ArrayLastItem, &path);
    auto set = [&](const char* field, const std::string& value) {
        meta.SetStructField(kvxmp::kXMP_NS_XMP, path.c_str(), kvxmp::kXMP_NS_XMP_Image, field, value);
    };
    set("format", format);
    set("width", std::to_string(side));
    set("height", std::to_string(side * 3 / 4));
    set("image", DelegateBase64(image));
}

// Holds what a Delegate needs for one test. Members are destroyed in reverse order, so pool_ goes
// last: an object still in the pool is released after library_ and xmpFiles_ are gone, and its
// destructor must not use them.
class DelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Formats registered earlier in the same process would otherwise take part in the
        // extension lookup and could win over the test's own.
        ThumbMetaLib::FormatRegistry::ClearForTesting();
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/delegate-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override
    {
        ThumbMetaLib::FormatRegistry::ClearForTesting();
        // Removes the folder with whatever the test left in it, including a FIFO. The quotes keep
        // the path a single shell word.
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Builds the delegate after the test has registered its formats.
    Delegate* Make()
    {
        // The delegate gets plain pointers to library_ and xmpFiles_, which the fixture owns. A
        // second Make replaces library_ and so destroys the one the earlier delegate points to. A
        // test therefore uses either one direct Make or the delegate that Call keeps, not both.
        library_ = std::make_unique<ThumbnailLibrary>(ThumbnailLibrary::MapOnly{});
        return Delegate::Make(library_.get(), &xmpFiles_);
    }
    // Writes the content unchanged in binary mode and returns the full path, ready to be passed as
    // filePath. The same name in the same test overwrites the earlier file.
    std::string File(const char* name, const std::string& content)
    {
        std::string path = folder_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path;
    }
    // Calls the function; the request stays in the pool for the test to read.
    Outcome Call(const char* function, IQMMap* arguments, FakeRequest** out = nullptr)
    {
        // The delegate is built on the first Call and reused after that, so a test has to register
        // its formats before it calls anything.
        Delegate* delegate = delegate_ ? delegate_ : (delegate_ = Make());
        FakeRequest* request = FakeRequest::Make(function, arguments);
        // Set before Handle runs, so the caller has the request even when the call ends in an
        // exception.
        if (out)
            *out = request;
        return testing::Run([&] { delegate->Handle(request); });
    }

    base::AutoReleaseScope pool_;
    XMPFilesService xmpFiles_;
    std::unique_ptr<ThumbnailLibrary> library_;
    Delegate* delegate_ = nullptr;
    std::string folder_;
};

TEST_F(DelegateTest, DispatchesByExactName)
{
    // The name differs from a mixed-case spelling only in its letters' case and is still unknown,
    // so the lookup does not fold case. The message repeats the name as it was sent.
    Outcome unknown = Call("createthumbnail", IQMMap::MakeFromPairs(nullptr));
    EXPECT_EQ(unknown.why, "kVantorIO_BadRequest");
    EXPECT_EQ(unknown.message, "Unknown function: createthumbnail");
    // These two functions succeed with an empty result and do not look at their arguments:
    // filePath is the number 3 here, which getMainPacket refuses as a bad cast.
    for (const char* empty : {"watermark", "applyfilters"}) {
        FakeRequest* request = nullptr;
        EXPECT_EQ(Call(empty, IQMMap::MakeFromPairs(S("filePath"), N(3), nullptr), &request).why, "ok");
        EXPECT_EQ(request->Result()->Count(), 0);
    }
    // The complaint about filePath, rather than about an unknown function, shows that both names
    // are dispatched and get as far as reading their arguments.
    for (const char* links : {"parseRefs", "updateRefs"}) {
        Outcome outcome = Call(links, IQMMap::MakeFromPairs(nullptr));
        EXPECT_EQ(outcome.why, "kVantorIO_BadRequest") << links;
        EXPECT_EQ(outcome.message, "missing parameter: filePath");
    }
}

// The framework's exceptions reach the client as their kind in words and their text;
// anything else is left to the host's generic reply.
TEST_F(DelegateTest, FrameworkExceptionsAreDescribed)
{
    // One exception and the two texts expected for it. When reason is null, DescribeException has
    // to return false and why is not looked at.
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* reason;  // null: not described
        const char* why;
    };
    // The error text is empty and only the task is set, so the description has to come from the
    // task. The table covers three sources for the second text: the error's own text, the task,
    // and a general sentence when there is neither.
    Tarvik::CError withTask("", false, false);
    withTask.SetTask(Tarvik::CString("copying the preview"));
    // make_exception_ptr stores a copy with the static type of its argument, so each row keeps its
    // own class. CAbort must give "cancelled", while CError and a bare CException give "the
    // operation failed".
    const Case cases[] = {
        {"error text", std::make_exception_ptr(Tarvik::CError("disk on fire", false, false)), "the operation failed",
         "disk on fire"},
        {"task only", std::make_exception_ptr(withTask), "the operation failed", "copying the preview"},
        {"abort", std::make_exception_ptr(Tarvik::CAbort(true, false)), "cancelled",
         "The operation has been canceled."},
        {"bare", std::make_exception_ptr(Tarvik::CException()), "the operation failed",
         "The operation could not be completed."},
        {"standard", std::make_exception_ptr(std::logic_error("not ours")), nullptr, nullptr},
    };
    Delegate* delegate = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IQMString* reason = nullptr;
        IQMString* why = nullptr;
        const bool described = delegate->DescribeException(c.error, reason, why);
        // The two out strings are read only after a true return. For the std::logic_error row the
        // test ends here and makes no demand on them.
        ASSERT_EQ(described, c.reason != nullptr);
        if (!described)
            continue;
        EXPECT_EQ(Text(reason), c.reason);
        EXPECT_EQ(Text(why), c.why);
    }
}

TEST_F(DelegateTest, ArgumentsOfTheWrongTypeOrMissingFail)
{
    // The file really exists, so the rows that pass it have a usable filePath and the expected
    // error comes from the other argument.
    std::string file = File("a.txt", "text");
    struct Case {
        const char* function;
        IQMMap* arguments;
        std::string why;
        std::string message;  // empty: not checked
    };
    // Run reports an exception that is not an NCException by its class name, so the expected text
    // is built from the same typeid.
    const std::string badCast = ClassOf<base::QMBadCast>();
    // An absent argument is a bad request, but one of the wrong type raises QMBadCast. An explicit
    // null value counts as present: filePath set to IQMNull is a bad cast, not a missing
    // parameter. For sizes, two numbers are read: {512} alone runs out of range, {"a", 1} is a bad
    // cast, and {0, 1} and {512, 100000} are bad requests because of the values.
    const Case cases[] = {
        {"getMainPacket", IQMMap::MakeFromPairs(nullptr), "kVantorIO_BadRequest", "missing parameter: filePath"},
        {"getMainPacket", IQMMap::MakeFromPairs(S("filePath"), N(1), nullptr), badCast,
         "filePath: a number where a string belongs"},
        {"getMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), S("ext"), N(1), nullptr), badCast,
         "ext: a number where a string belongs"},
        {"getMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), S("mimetype"), D("x"), nullptr),
         badCast, "mimetype: data where a string belongs"},
        {"getMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), S("basicXMP"), S("yes"), nullptr),
         badCast, ""},
        {"getMainPacket", IQMMap::MakeFromPairs(S("filePath"), data::IQMNull::Get(), nullptr), badCast, ""},
        {"updateMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), nullptr), "kVantorIO_BadRequest",
         "missing parameter: xmp"},
        {"updateMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), S("xmp"), S("<x/>"), nullptr),
         badCast, ""},
        {"parseRawXMP", IQMMap::MakeFromPairs(nullptr), "kVantorIO_BadRequest", "missing parameter: xmp"},
        {"parseRawXMP", IQMMap::MakeFromPairs(S("xmp"), IQMList::MakeWithObjects(nullptr), nullptr), badCast,
         "xmp: a list where data belongs"},
        {"parseRawXMP", IQMMap::MakeFromPairs(S("xmp"), D(""), S("sizes"), S("512"), nullptr), badCast,
         "sizes: a string where a list belongs"},
        {"parseRawXMP",
         IQMMap::MakeFromPairs(S("xmp"), D(""), S("sizes"), IQMList::MakeWithObjects(S("a"), N(1), nullptr), nullptr),
         badCast, ""},
        {"parseRawXMP",
         IQMMap::MakeFromPairs(S("xmp"), D(""), S("sizes"), IQMList::MakeWithObjects(N(512), nullptr), nullptr),
         ClassOf<base::QMOutOfRange>(), ""},
        {"parseRawXMP",
         IQMMap::MakeFromPairs(S("xmp"), D(""), S("sizes"), IQMList::MakeWithObjects(N(0), N(1), nullptr), nullptr),
         "kVantorIO_BadRequest", ""},
        {"parseRawXMP",
         IQMMap::MakeFromPairs(S("xmp"), D(""), S("sizes"), IQMList::MakeWithObjects(N(512), N(100000), nullptr),
                               nullptr),
         "kVantorIO_BadRequest", ""},
    };
    for (const Case& c : cases) {
        Outcome outcome = Call(c.function, c.arguments);
        // Several rows share a function name, so the printed arguments are what identifies the row
        // that failed.
        EXPECT_EQ(outcome.why, c.why) << c.function << " " << Text(c.arguments->Description());
        if (!c.message.empty()) {
            EXPECT_EQ(outcome.message, c.message);
        }
    }
}

// Calls GetExtension directly with a path that need not exist. An ext argument wins over the path
// even when it is empty, so "/a/b.jpg" with ext "" gives "". Without ext the part after the dot is
// returned in its own case, as in "JPG", and a path with no dot gives "".
TEST_F(DelegateTest, FileTypeComesFromExtOrThePath)
{
    Delegate* delegate = Make();
    struct Case {
        const char* path;
        const char* ext;   // null: absent
        const char* want;  // null: refused
    };
    // The refused values contain a slash or a dot, or are too long. The last two rows pin the
    // length limit: 16 letters, a to p, are accepted, and adding q makes 17 and is refused.
    const Case cases[] = {
        {"/a/b.JPG", nullptr, "JPG"},
        {"/a/b", nullptr, ""},
        {"/a/b.jpg", "", ""},
        {"/a/b.jpg", "tif", "tif"},
        {"/a/b", "../x", nullptr},
        {"/a/b", "a/b", nullptr},
        {"/a/b", "j.pg", nullptr},
        {"/a/b", "abcdefghijklmnop", "abcdefghijklmnop"},
        {"/a/b", "abcdefghijklmnopq", nullptr},
    };
    for (const Case& c : cases) {
        // A null ext leaves the key out of the map altogether, which is a different case from
        // passing an empty string.
        IQMMap* arguments = c.ext ? IQMMap::MakeFromPairs(S("ext"), S(c.ext), nullptr) : IQMMap::MakeFromPairs(nullptr);
        FakeRequest* request = FakeRequest::Make("getMainPacket", arguments);
        IQMString* got = nullptr;
        Outcome outcome = testing::Run([&] { got = delegate->GetExtension(request, S(c.path)); });
        // A refused row leaves got null, so the text is not compared. These rows all set ext,
        // which makes it usable in the failure message.
        if (!c.want) {
            EXPECT_EQ(outcome.why, "kVantorIO_BadRequest") << c.ext;
            continue;
        }
        EXPECT_EQ(outcome.why, "ok") << c.path;
        EXPECT_EQ(Text(got), c.want) << c.path;
    }
}

TEST_F(DelegateTest, QualityIsCheckedAgainstTheCodecLevels)
{
    Delegate* delegate = Make();
    // Gives the level as text when ReadQuality succeeds and the error name when it throws, so both
    // outcomes can be compared as one string. A null value means that the argument is left out.
    auto quality = [&](IQMType* value) {
        IQMMap* arguments =
            value ? IQMMap::MakeFromPairs(S("quality"), value, nullptr) : IQMMap::MakeFromPairs(nullptr);
        int32_t got = -1;
        Outcome outcome = testing::Run([&] { got = delegate->ReadQuality(FakeRequest::Make("x", arguments)); });
        return outcome.why == "ok" ? std::to_string(got) : outcome.why;
    };
    // 7 is the level used when the request has no quality. The accepted range is 0 to 12 with both
    // ends included, so 13 and -1 are refused.
    EXPECT_EQ(quality(nullptr), "7");
    EXPECT_EQ(quality(N(0)), "0");
    EXPECT_EQ(quality(N(12)), "12");
    EXPECT_EQ(quality(N(13)), "kVantorIO_BadRequest");
    EXPECT_EQ(quality(N(-1)), "kVantorIO_BadRequest");
    // The low 32 bits of 2^33 are all zero. If the number were cut to 32 bits before the check it
    // would pass as level 0, so the range has to be tested on the full value.
    EXPECT_EQ(quality(data::IQMNumber::MakeInt64(int64_t(1) << 33)), "kVantorIO_BadRequest");
    EXPECT_EQ(quality(S("7")), ClassOf<base::QMBadCast>());
}

TEST_F(DelegateTest, BadXMLIsReportedWithTheToolkitId)
{
    // The start tag is never closed, so the parser fails. Broken XML has an error name of its own,
    // apart from the general kVantorIO_XMPError.
    Outcome outcome = Call("parseRawXMP", IQMMap::MakeFromPairs(S("xmp"), D("<x:xmpmeta"), nullptr));
    EXPECT_EQ(outcome.why, "kVantorIO_XMPBadXML");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The toolkit's wording after the number is left open.
    EXPECT_EQ(outcome.message.rfind("XMPError <201>: ", 0), 0u) << outcome.message;
}

TEST_F(DelegateTest, XMPWorkStopsOnceTheClientHasGone)
{
    // Builds the properties dc:p0 to dc:p19999, each holding its own number, so that parsing,
    // reading and writing take many steps. The last one is read back at the end of the test.
    std::string body;
    for (int i = 0; i < 20000; ++i)
        body += "<dc:p" + std::to_string(i) + ">" + std::to_string(i) + "</dc:p" + std::to_string(i) + ">";
    std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                         "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                         "xmlns:dc='http://purl.org/dc/elements/1.1/'>" +
                         body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    std::string jpeg = folder_ + "/many.jpg";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 8x8 xc:gray '" + jpeg + "'").c_str()), 0);
    {
        // The packet is stored in the image before the snapshot is taken. The later update with
        // the same packet should then leave the file byte for byte as it is, and any difference
        // would come from an unfinished write.
        kvxmp::TXMPFiles file(jpeg.c_str(), kvxmp::kXMP_JPEGFile, kvxmp::kXMPFiles_OpenForUpdate);
        file.PutXMP(kvxmp::TXMPMeta(packet.data(), packet.size()));
        file.CloseFile(kvxmp::kXMPFiles_UpdateSafely);
    }
    std::string before;
    {
        std::ifstream in(jpeg, std::ios::binary);
        before.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* function;
        IQMMap* arguments;
    };
    const Case cases[] = {
        {"parseRawXMP", IQMMap::MakeFromPairs(S("xmp"), D(packet), nullptr)},
        {"getMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(jpeg.c_str()), nullptr)},
        {"updateMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(jpeg.c_str()), S("xmp"), D(packet), nullptr)},
    };
    // One delegate serves both runs of each function, so a call that was stopped must not affect
    // the call that follows it.
    Delegate* delegate = Make();
    for (const Case& c : cases) {
        // Each function first runs with the client present and has to succeed. The second run
        // differs only in clientGone, so its failure can be put down to that flag.
        for (bool gone : {false, true}) {
            FakeRequest* request = FakeRequest::Make(c.function, c.arguments);
            request->clientGone = gone;
            Outcome outcome = testing::Run([&] { delegate->Handle(request); });
            if (!gone) {
                EXPECT_EQ(outcome.why, "ok") << c.function << " " << outcome.message;
                continue;
            }
            // 12 is the toolkit's code for an operation aborted by the user. It comes back under
            // the general XMP error name with the number in the message.
            EXPECT_EQ(outcome.why, "kVantorIO_XMPError") << c.function;
            EXPECT_EQ(outcome.message.rfind("XMPError <12>: ", 0), 0u) << c.function << " " << outcome.message;
        }
    }
    // The update whose client left wrote nothing; the whole one wrote what was there already.
    std::ifstream in(jpeg, std::ios::binary);
    std::string after(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(before, after);
    kvxmp::TXMPMeta back;
    kvxmp::TXMPFiles file;
    // Equal bytes before and after would not show that the packet had been stored in the first
    // place. Reading the last property back from the file does.
    ASSERT_TRUE(file.OpenFile(jpeg, kvxmp::kXMP_JPEGFile, kvxmp::kXMPFiles_OpenForRead));
    ASSERT_TRUE(file.GetXMP(&back, nullptr, nullptr));
    std::string value;
    EXPECT_TRUE(back.GetProperty(kvxmp::kXMP_NS_DC, "p19999", &value, nullptr));
    EXPECT_EQ(value, "19999");
}

TEST_F(DelegateTest, AnOversizedPacketIsRefusedBeforeParsing)
{
    // One byte over the limit. The content is only spaces, and trouble met while parsing is
    // reported under the XMP error names, so a bad request points to the length check.
    std::string big(static_cast<size_t>(kMaxClientPacketBytes) + 1, ' ');
    Outcome outcome = Call("parseRawXMP", IQMMap::MakeFromPairs(S("xmp"), D(big), nullptr));
    EXPECT_EQ(outcome.why, "kVantorIO_BadRequest");
}

TEST_F(DelegateTest, ParseRawXMPDescribesThePacket)
{
    kvxmp::TXMPMeta meta;
    meta.SetProperty(kvxmp::kXMP_NS_DC, "format", "image/jpeg");
    AddThumbnail(meta, "JPEG", 100, "small-jpeg");
    FakeRequest* request = nullptr;
    ASSERT_EQ(Call("parseRawXMP", IQMMap::MakeFromPairs(S("xmp"), D(Serialize(meta)), nullptr), &request).why, "ok");
    // The reply has four entries, read below: xmp, propeties, namespaces and thumbnails.
    IQMMap* result = request->Result();
    EXPECT_EQ(result->Count(), 4);
    // The returned packet is parsed again instead of being compared as text, because serializing
    // may lay out the same metadata differently.
    kvxmp::TXMPMeta back(Bytes(result->Get(S("xmp"))).c_str(), Bytes(result->Get(S("xmp"))).size());
    std::string format;
    EXPECT_TRUE(back.GetProperty(kvxmp::kXMP_NS_DC, "format", &format, nullptr));
    EXPECT_EQ(format, "image/jpeg");

    // The key is spelled propeties in the reply and has to be looked up that way. XPath and value
    // are parallel lists: entry i of one belongs to entry i of the other, which is why their
    // counts must agree.
    auto* propeties = base::QMCast<IQMMap>(result->Get(S("propeties")));
    auto* paths = base::QMCast<IQMList>(propeties->Get(S("XPath")));
    auto* values = base::QMCast<IQMList>(propeties->Get(S("value")));
    ASSERT_EQ(paths->Count(), values->Count());
    std::map<std::string, std::string> properties;
    for (int32_t i = 0; i < paths->Count(); ++i)
        properties[Bytes(paths->Get(i))] = Bytes(values->Get(i));
    EXPECT_EQ(properties["dc:format"], "image/jpeg");
    EXPECT_EQ(properties["xmp:Thumbnails[1]/xmpGImg:format"], "JPEG");
    EXPECT_EQ(properties["xmp:Thumbnails[1]/xmpGImg:width"], "100");
    EXPECT_EQ(properties["xmp:Thumbnails[1]/xmpGImg:height"], "75");
    // The image field is left out of the property list, although its neighbours format, width and
    // height are in it. The picture is delivered through the thumbnails list instead.
    EXPECT_EQ(properties.count("xmp:Thumbnails[1]/xmpGImg:image"), 0u);

    // Maps each prefix used in the XPath entries to its namespace URI, so a reader of the reply
    // can resolve a path such as dc:format.
    auto* namespaces = base::QMCast<IQMMap>(result->Get(S("namespaces")));
    EXPECT_EQ(Text(base::QMCast<IQMString>(namespaces->Get(S("dc")))), kvxmp::kXMP_NS_DC);
    EXPECT_EQ(Text(base::QMCast<IQMString>(namespaces->Get(S("xmp")))), kvxmp::kXMP_NS_XMP);
    EXPECT_EQ(Text(base::QMCast<IQMString>(namespaces->Get(S("xmpGImg")))), kvxmp::kXMP_NS_XMP_Image);

    // A small stored JPEG needing no rotation passes through as stored.
    auto* thumbnails = base::QMCast<IQMList>(result->Get(S("thumbnails")));
    // The list has fixed places: entry 0 is the large thumbnail and entry 1 the small one. A
    // thumbnail of 100 by 75 does not fill the large place, so a null object stands there and
    // keeps the small one at index 1.
    ASSERT_EQ(thumbnails->Count(), 2);
    EXPECT_NE(dynamic_cast<data::IQMNull*>(thumbnails->Get(0)), nullptr);
    auto* small = base::QMCast<IQMMap>(thumbnails->Get(1));
    // These bytes are not a real image and could not be decoded, so getting them back unchanged
    // means that no conversion took place.
    EXPECT_EQ(Bytes(small->Get(S("data"))), "small-jpeg");
    EXPECT_EQ(Text(base::QMCast<IQMString>(small->Get(S("mimetype")))), "image/jpeg");
    EXPECT_EQ(base::QMCast<data::IQMNumber>(small->Get(S("width")))->IntValue(), 100);
    EXPECT_EQ(base::QMCast<data::IQMNumber>(small->Get(S("height")))->IntValue(), 75);
}

// The AGIF item goes into the large place with its bytes, its format name and image/gif as type,
// while the JPEG of side 64 fills the small place.
TEST_F(DelegateTest, AStoredAnimatedGifIsTheLargeEntry)
{
    kvxmp::TXMPMeta meta;
    AddThumbnail(meta, "AGIF", 300, "gif-bytes");
    AddThumbnail(meta, "JPEG", 64, "jpeg-bytes");
    FakeRequest* request = nullptr;
    ASSERT_EQ(Call("parseRawXMP", IQMMap::MakeFromPairs(S("xmp"), D(Serialize(meta)), nullptr), &request).why, "ok");
    auto* thumbnails = base::QMCast<IQMList>(request->Result()->Get(S("thumbnails")));
    auto* large = base::QMCast<IQMMap>(thumbnails->Get(0));
    EXPECT_EQ(Bytes(large->Get(S("data"))), "gif-bytes");
    EXPECT_EQ(Text(base::QMCast<IQMString>(large->Get(S("mimetype")))), "image/gif");
    EXPECT_EQ(Text(base::QMCast<IQMString>(large->Get(S("format")))), "AGIF");
    EXPECT_EQ(Bytes(base::QMCast<IQMMap>(thumbnails->Get(1))->Get(S("data"))), "jpeg-bytes");
}

TEST_F(DelegateTest, TheStoredRecordOfAnyOtherFormatIsOctetStream)
{
    // Filled in by hand, so the mapping is tested without a packet. JPEG and AGIF have their own
    // mime types in the tests above, and PNG stands for the rest. The format string alone decides
    // the type, as the image bytes are just "png".
    XMPThumbnailRecord record;
    record.index = 1;
    record.format = "PNG";
    record.width = 3;
    record.height = 2;
    record.image = "png";
    IQMMap* map = ThumbnailRecordToMap(record);
    EXPECT_EQ(map->Count(), 5);
    EXPECT_EQ(Text(base::QMCast<IQMString>(map->Get(S("mimetype")))), "application/octet-stream");
}

TEST_F(DelegateTest, ADirectFormatReadsAndWritesThePacket)
{
    kvxmp::TXMPMeta stored;
    stored.SetProperty(kvxmp::kXMP_NS_DC, "format", "stored");
    // The format is registered for dfx while the file is named doc.bin. Only the ext argument
    // leads to it, once as "DFX" and once as "dfx", so the lookup ignores case.
    auto direct = std::make_shared<DirectFormat>("Direct", 1, "dfx");
    // The packet is held by the format and the file contains none, so finding "stored" in the
    // reply proves that the format's ReadXMP supplied it.
    direct->packet = Serialize(stored);
    ThumbMetaLib::FormatRegistry::Add(direct);
    std::string file = File("doc.bin", "not a packet");

    FakeRequest* request = nullptr;
    // basicXMP asks for the packet itself to be in the reply. That makes three entries, where a
    // call without it gives two.
    ASSERT_EQ(Call("getMainPacket",
                   IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), S("ext"), S("DFX"), S("basicXMP"),
                                         data::IQMBool::True(), nullptr),
                   &request)
                  .why,
              "ok");
    IQMMap* result = request->Result();
    EXPECT_EQ(result->Count(), 3);
    EXPECT_NE(Bytes(result->Get(S("xmp"))).find("stored"), std::string::npos);
    EXPECT_EQ(base::QMCast<data::IQMNumber>(result->Get(S("writeCapability")))->IntValue(), 2);
    EXPECT_FALSE(base::QMCast<data::IQMBool>(result->Get(S("isCameraRaw")))->BoolValue());

    kvxmp::TXMPMeta update;
    update.SetProperty(kvxmp::kXMP_NS_DC, "format", "updated");
    ASSERT_EQ(Call("updateMainPacket",
                   IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), S("ext"), S("dfx"), S("xmp"),
                                         D(Serialize(update)), nullptr),
                   &request)
                  .why,
              "ok");
    // The update reached the format's WriteXMP, with the serialized packet and the full path of
    // the requested file.
    EXPECT_NE(direct->written.find("updated"), std::string::npos);
    EXPECT_EQ(direct->writtenPath, file);
    EXPECT_EQ(request->Result()->Count(), 1);
}

TEST_F(DelegateTest, AFailedDirectReadFallsBackToTheFileHandlers)
{
    // The kind name Dusklens marks the format as camera raw, and a non-zero readResult makes its
    // direct read fail.
    auto raw = std::make_shared<DirectFormat>("Dusklens", 1, "dfx");
    raw->readResult = 1;
    ThumbMetaLib::FormatRegistry::Add(raw);
    std::string file = File("photo.dfx", "no packet in here");
    FakeRequest* request = nullptr;
    ASSERT_EQ(Call("getMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), nullptr), &request).why,
              "ok");
    // The direct read was tried once and failed, and the call still succeeded through the file
    // handlers. isCameraRaw is true all the same, as it comes from the format chosen for the
    // extension and not from a successful read.
    EXPECT_EQ(raw->readCalls, 1);
    IQMMap* result = request->Result();
    EXPECT_EQ(result->Count(), 2);
    EXPECT_TRUE(base::QMCast<data::IQMBool>(result->Get(S("isCameraRaw")))->BoolValue());

    // The camera-raw format never writes: the file handlers do (here: no packet to
    // rewrite in place, so the toolkit refuses).
    kvxmp::TXMPMeta update;
    Outcome outcome = Call("updateMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(file.c_str()), S("xmp"),
                                                                     D(Serialize(update)), nullptr));
    EXPECT_TRUE(raw->written.empty());
    EXPECT_EQ(outcome.why, "kVantorIO_XMPError");
}

TEST_F(DelegateTest, FilesThatCannotBeReadAreErrors)
{
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. The call has to return an error instead of waiting.
    std::string fifo = folder_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A missing file, a folder and a FIFO give the same toolkit error number, so a client cannot
    // tell them apart by it.
    for (const std::string& path : {folder_ + "/missing.jpg", folder_, fifo}) {
        Outcome outcome = Call("getMainPacket", IQMMap::MakeFromPairs(S("filePath"), S(path.c_str()), nullptr));
        EXPECT_EQ(outcome.why, "kVantorIO_XMPError") << path;
        EXPECT_EQ(outcome.message.rfind("XMPError <109>: ", 0), 0u) << outcome.message;
    }
    // The zero is appended as a character, because a literal containing it would be cut off there.
    // A C string made from this path would end at the zero and name a different file than the full
    // string, so such a path is refused as a bad request.
    std::u16string withZero = u"/etc/passwd";
    withZero += u'\0';
    withZero += u".jpg";
    Outcome outcome =
        Call("getMainPacket",
             IQMMap::MakeFromPairs(S("filePath"), IQMString::Make(withZero.data(), int32_t(withZero.size())), nullptr));
    EXPECT_EQ(outcome.why, "kVantorIO_BadRequest");
}

}  // namespace
}  // namespace qmvantor
