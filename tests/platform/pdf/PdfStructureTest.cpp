// XMP in the catalog through qpdf, checked with qpdf --check and exiftool.
#include "platform/pdf/structure/PdfStructure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

// Stores an XMP packet in small PDFs with WriteMetadata, reads it back with ReadMetadata, and lets
// qpdf and exiftool judge the result. Both functions return 0 on success and -1 otherwise.
// ReadMetadata also reports through a separate flag whether the document can be written, so a file
// without metadata gives -1 and is still writable. The flag is preset to the opposite of the
// expected answer, so a call that never sets it fails the test.
const char kPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
    "<rdf:li xml:lang=\"x-default\">Kettle Pond</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>"
    "</x:xmpmeta>";

TEST(PdfStructureTest, MetadataWrittenInPlaceIsReadByQpdfAndExiftool)
{
    pdf_test::ScratchDir dir;
    std::string path = dir.File("doc.pdf");
    pdf_test::WriteFile(path, pdf_test::MakePdf({{}, {}}, "1.6"));
    std::string xmp;
    bool writable = false;
    // MakePdf writes no metadata, so there is nothing to read yet.
    EXPECT_EQ(ReadMetadata(path, &xmp, &writable), -1);
    EXPECT_TRUE(writable);

    ASSERT_EQ(WriteMetadata(path, kPacket), 0);
    EXPECT_EQ(pdf_test::RunTool("qpdf --check " + pdf_test::Quote(path) + " >/dev/null"), 0);
    std::string title;
    // The -s3 option prints the bare value without a tag name, followed by a newline.
    pdf_test::RunTool("exiftool -s3 -XMP-dc:Title " + pdf_test::Quote(path), &title);
    EXPECT_EQ(title, "Kettle Pond\n");
    // The eight characters of the header keep the version the document was made with.
    EXPECT_EQ(pdf_test::ReadFile(path).substr(0, 8), "%PDF-1.6");
    ASSERT_EQ(ReadMetadata(path, &xmp, &writable), 0);
    // The packet comes back byte for byte, not reformatted.
    EXPECT_EQ(xmp, kPacket);
}

TEST(PdfStructureTest, MetadataSaveKeepsTheFilesModeAndLeavesNothingBeside)
{
    pdf_test::ScratchDir dir;
    std::string path = dir.File("doc.pdf");
    pdf_test::WriteFile(path, pdf_test::MakePdf({{}}));
    // This mode differs from the 0600 that mkstemp gives and from the common 0644, so a save
    // through a new file that forgot the mode would show.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteMetadata(path, kPacket), 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"doc.pdf"});
    EXPECT_EQ(pdf_test::RunTool("qpdf --check " + pdf_test::Quote(path) + " >/dev/null"), 0);
}

TEST(PdfStructureTest, UnreadableOrLockedDocumentsAreNotWritable)
{
    pdf_test::ScratchDir dir;
    std::string plain = dir.File("plain.pdf"), locked = dir.File("locked.pdf"), junk = dir.File("junk.pdf");
    pdf_test::WriteFile(plain, pdf_test::MakePdf({{}}));
    pdf_test::WriteFile(junk, "not a pdf at all");
    // The empty user password lets the document open, but its permissions forbid any change.
    ASSERT_EQ(pdf_test::RunTool("qpdf --encrypt '' owner 256 --modify=none -- " + pdf_test::Quote(plain) + " " +
                                pdf_test::Quote(locked)),
              0);
    std::string xmp;
    bool writable = true;
    // The document has no metadata either, so -1 alone proves little here. The cleared flag and
    // the failed write below show the refusal.
    EXPECT_EQ(ReadMetadata(locked, &xmp, &writable), -1);
    EXPECT_FALSE(writable);
    EXPECT_EQ(WriteMetadata(locked, kPacket), -1);
    writable = true;
    EXPECT_EQ(ReadMetadata(junk, &xmp, &writable), -1);
    EXPECT_FALSE(writable);
    EXPECT_EQ(WriteMetadata(junk, kPacket), -1);
    // The failed write must not have touched the file.
    EXPECT_EQ(pdf_test::ReadFile(junk), "not a pdf at all");
    // A named pipe in a document's place is refused at once, never waited on.
    const std::string pipe = dir.File("pipe.pdf");
    // Nobody writes to this pipe, so an ordinary open for reading would block and the test would
    // never end.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    writable = true;
    EXPECT_EQ(ReadMetadata(pipe, &xmp, &writable), -1);
    EXPECT_FALSE(writable);
    EXPECT_EQ(WriteMetadata(pipe, kPacket), -1);
}

}  // namespace
}  // namespace platform::pdf
