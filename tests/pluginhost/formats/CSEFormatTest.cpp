// The swatch-exchange format: swatch books stay with the plug-in, illustration files that
// begin like a PDF document go to the PDF format (a stub here).
#include <gtest/gtest.h>

#include <fstream>

#include "pluginhost/formats/CSEFormat.h"
#include "pluginhost/host/SuiteProvider.h"
#include "pluginhost/manager/Manager.h"
#include "tests/pluginhost/files/TempFolder.h"
#include "thumbmeta/FormatRegistry.h"

namespace {

using namespace ThumbMetaLib;
namespace hv = Honeyvine;

class StubPDFFormat : public FBFileFormat {
public:
    Tarvik::CString GetKindName() const override { return Tarvik::CString("PDF"); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbnailInfo*) override
    {
        ++thumbnails;
        return Pixels::Create(4, 4, false, 3, kLayoutInterleaved, 0, 3, true);
    }
    int32_t ReadXMP(ZFileSpec&, ThumbnailXMP& packet, bool*) override
    {
        ++reads;
        packet.packet = "from the PDF format";
        return 0;
    }
    int32_t WriteXMP(ZFileSpec&, const ThumbnailXMP&, uint32_t) override { return 5; }
    int thumbnails = 0;
    int reads = 0;
};

class CSEFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FormatRegistry::ClearForTesting();
        ASSERT_EQ(hv::OpenManager(&procs, nullptr, 0), HV_NO_ERROR);
        ASSERT_EQ(hv::AddInternalPlugin(
                      "Books", [](HVAtom, HVAtom, void*) { return HVError(0); }, 0, &plugin),
                  HV_NO_ERROR);
        static const uint8_t name[] = "\x0eTest CSE Books";
        HVFormatRegistration2 record{0, 0, nullptr, name, 0, "ase ai ait"};
        void* handle = nullptr;
        ASSERT_EQ(FileFormatTable()->Register2(plugin, 0, &record, 0x1, &handle), HV_NO_ERROR);
        format = dynamic_cast<CSEFormat*>(static_cast<FBFileFormat*>(handle));
        ASSERT_NE(format, nullptr);
        CSEFormat::SetPDFFormatForTesting(pdf);
    }
    void TearDown() override
    {
        CSEFormat::SetPDFFormatForTesting(nullptr);
        FormatRegistry::ClearForTesting();
        EXPECT_EQ(hv::CloseManager(), HV_NO_ERROR);
    }
    ZFileSpec File(const std::string& name, const std::string& contents) const
    {
        return ZFileSpec(Tarvik::CString(folder.File(name, contents).c_str()));
    }

    HVHostProcs procs{};
    HVPlugin* plugin = nullptr;
    CSEFormat* format = nullptr;
    std::shared_ptr<StubPDFFormat> pdf = std::make_shared<StubPDFFormat>();
    pluginhost_testing::TempFolder folder;
};

const std::string kPDFHead = "%PDF-1.4\n" + std::string(40, ' ');

TEST_F(CSEFormatTest, SwatchBooksHaveNoImageAndAreNotWritten)
{
    ZFileSpec book = File("colours.ase", "ASEF...");
    EXPECT_EQ(format->CreateThumbnail(book, 256, nullptr), nullptr);
    EXPECT_TRUE(format->Accepts(book, 0, 0, Tarvik::CString("ase")));
    ThumbnailXMP xmp;
    EXPECT_EQ(format->WriteXMP(book, xmp, 0), 0);
    EXPECT_EQ(format->ReadXMP(book, xmp, nullptr), 0);
    EXPECT_EQ(pdf->reads, 0);
    EXPECT_FALSE(format->SupportsQuickThumbnail());
}

TEST_F(CSEFormatTest, PDFCompatibleIllustrationsGoToThePDFFormat)
{
    ZFileSpec art = File("art.AI", kPDFHead);
    ThumbnailInfo info;
    EXPECT_NE(format->CreateThumbnail(art, 256, &info), nullptr);
    EXPECT_EQ(pdf->thumbnails, 1);
    EXPECT_EQ(info.filled, 2u);
    EXPECT_FALSE(format->Accepts(art, 0, 0, Tarvik::CString("ai")));
    EXPECT_FALSE(format->Accepts(art, 0, 0, Tarvik::CString("AIT")));
    ThumbnailXMP xmp;
    EXPECT_EQ(format->ReadXMP(art, xmp, nullptr), 0);
    EXPECT_EQ(xmp.packet, "from the PDF format");
    EXPECT_EQ(format->WriteXMP(art, xmp, 0), 5);
}

TEST_F(CSEFormatTest, IllustrationsThatAreNoPDFGetNoThumbnail)
{
    const struct {
        const char* name;
        std::string contents;
    } files[] = {
        {"plain.ai", "%!PS-Adobe-3.0" + std::string(40, ' ')},
        {"short.ait", "%PDF-1.4"},
        {"missing.ai", ""},
    };
    for (const auto& f : files) {
        ZFileSpec file = f.contents.empty() ? ZFileSpec(Tarvik::CString((folder.path + "/" + f.name).c_str()))
                                            : File(f.name, f.contents);
        EXPECT_EQ(format->CreateThumbnail(file, 256, nullptr), nullptr) << f.name;
    }
    EXPECT_EQ(pdf->thumbnails, 0);
}

}  // namespace
