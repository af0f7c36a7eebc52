// File handlers against files that ImageMagick, qpdf and exiftool make and check:
// reading exiftool's packet, updating it, the rest of the file unchanged, safe failure.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "XMPTestUtil.h"
#include "platform/xmp/XMPFiles.h"

using namespace kvxmp;
using kvxmp_test::Quote;
using kvxmp_test::ReadFile;
using kvxmp_test::RunTool;
using kvxmp_test::ScratchDir;
using kvxmp_test::WriteFile;

namespace {

// The extension names the file MakeFile writes and is also fed to FormatForExtension; the code is
// what the tests hand to TXMPFiles when they name the format themselves.
struct Format {
    const char* ext;
    uint32_t code;
};

// The per-format loops run over this table. A new entry needs a format that convert can write and
// identify can read back, unless MakeFile and CheckIntegrity get a branch for it, as they have for
// pdf.
const Format kFormats[] = {{"jpg", kXMP_JPEGFile}, {"tif", kXMP_TIFFFile}, {"psd", kXMP_PSDFile},
                           {"png", kXMP_PNGFile},  {"gif", kXMP_GIFFile},  {"pdf", kXMP_PDFFile}};

// Objects 1 to 3 form one blank page, and Size 4 counts them plus the reserved object 0. There is
// no cross-reference table or startxref here, so the text has to pass through qpdf before it is
// used.
const char kRawPDF[] =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 72]>>endobj\ntrailer<</Size 4/Root 1 0 R>>\n%%EOF\n";

// Makes a small image or document of the format, without XMP.
std::string MakeFile(const ScratchDir& dir, const std::string& ext)
{
    // For pdf the folder ends up with two files, raw.pdf and f.pdf; tests that count directory
    // entries must allow for the extra one.
    std::string path = dir.File("f." + ext);
    if (ext == "pdf") {
        WriteFile(dir.File("raw.pdf"), kRawPDF);
        RunTool("qpdf " + Quote(dir.File("raw.pdf")) + " " + Quote(path));  // rebuilds the cross-reference table
    } else {
        EXPECT_EQ(0, RunTool("convert-im6.q16 -size 40x30 gradient:red-blue " + Quote(path)));
    }
    // Checks the result for both branches. The qpdf exit status is not compared with 0, because
    // qpdf returns a nonzero status when it succeeds with warnings, as it does after repairing a
    // file.
    EXPECT_TRUE(std::filesystem::exists(path));
    return path;
}

// The %# escape prints ImageMagick's digest of the decoded pixels, so rewriting metadata leaves it
// the same while damaged image data changes it.
std::string PixelSignature(const std::string& path)
{
    std::string out;
    RunTool("identify-im6.q16 -format '%#\\n' " + Quote(path), &out);
    return out;
}

// With -s3 exiftool prints bare values, one per line in the order asked, and nothing for an absent
// tag. A title "Again" with rating 1 therefore gives "Again\n1\n", and a missing title would leave
// just "1\n".
std::string ExiftoolValues(const std::string& path)
{
    std::string out;
    RunTool("exiftool -s3 -xmp-dc:title -xmp-xmp:Rating " + Quote(path), &out);
    return out;
}

// Returns false both when the file cannot be opened and when it opens but holds no packet. A
// caller tells the two apart through handlerFlags, which is written only after a successful open.
// An XMP_Error from the library passes through to the caller.
bool ReadPacket(const std::string& path, uint32_t code, uint32_t flags, TXMPMeta* meta,
                uint32_t* handlerFlags = nullptr, XMP_PacketInfo* info = nullptr)
{
    TXMPFiles f;
    if (!f.OpenFile(path, code, flags))
        return false;
    // Fetched before GetXMP so that the caller gets the handler's flags even when there is no
    // packet to return.
    if (handlerFlags)
        f.GetFileInfo(nullptr, nullptr, nullptr, handlerFlags);
    bool got = f.GetXMP(meta, nullptr, info);
    f.CloseFile();
    return got;
}

// Uses the constructor that throws when the file cannot be opened, so a failure in opening, PutXMP
// or CloseFile reaches the caller as an exception. The tests wrap the whole call in
// ASSERT_NO_THROW or EXPECT_THROW and need not know which step failed.
void Update(const std::string& path, uint32_t code, const TXMPMeta& meta)
{
    TXMPFiles f(path.c_str(), code, kXMPFiles_OpenForUpdate);
    f.PutXMP(meta);
    f.CloseFile(kXMPFiles_UpdateSafely);
}

// Sets just the two properties that ExiftoolValues prints, so NewValues("Again", 1) can be checked
// against one short string.
TXMPMeta NewValues(const char* title, int32_t rating)
{
    TXMPMeta m;
    m.SetLocalizedText(kXMP_NS_DC, "title", "", "x-default", title);
    m.SetProperty_Int(kXMP_NS_XMP, "Rating", rating);
    return m;
}

// For pdf the check is structural and the signature is ignored. The other formats must decode to
// the same pixels, and a TIFF must also have directories that tiffinfo can walk, since an update
// may change its tags and offsets.
void CheckIntegrity(const std::string& path, const std::string& ext, const std::string& signature)
{
    if (ext == "pdf") {
        EXPECT_EQ(0, RunTool("qpdf --check " + Quote(path)));
        return;
    }
    EXPECT_EQ(signature, PixelSignature(path));
    if (ext == "tif") {
        EXPECT_EQ(0, RunTool("tiffinfo " + Quote(path) + " >/dev/null"));
    }
}

}  // namespace

TEST(XMPFiles, ReadsAndUpdatesWhatExiftoolWrote)
{
    TXMPFiles::Initialize();
    for (const Format& fmt : kFormats) {
        SCOPED_TRACE(fmt.ext);
        ScratchDir dir;
        std::string path = MakeFile(dir, fmt.ext);
        // Without -overwrite_original exiftool keeps a backup copy beside the file, which would
        // upset the count of directory entries at the end of the loop.
        ASSERT_EQ(0, RunTool("exiftool -q -overwrite_original -xmp-dc:title=Orig -xmp-xmp:Rating=2 " + Quote(path)));
        // Signature and bytes are taken after exiftool's own write, so later differences come from
        // our update alone.
        std::string signature = PixelSignature(path);
        std::string original = ReadFile(path);
        // A file newly created under a common umask would rarely get mode 0640, so the check after
        // the update shows whether the mode was carried over.
        chmod(path.c_str(), 0640);

        TXMPMeta meta;
        uint32_t flags = 0;
        // The format is given in three ways in this loop: looked up from the extension here, as
        // the table's code for the update, and as kXMP_UnknownFile for the last read, where the
        // library has to find it out itself.
        ASSERT_TRUE(ReadPacket(path, FormatForExtension(fmt.ext), kXMPFiles_OpenForRead | kXMPFiles_OpenLimitedScanning,
                               &meta, &flags));
        // The mask leaves out any other flags the handler reports.
        EXPECT_EQ(kXMPFiles_CanInjectXMP | kXMPFiles_CanExpand, flags & 3);
        std::string v;
        ASSERT_TRUE(meta.GetLocalizedText(kXMP_NS_DC, "title", "", "x-default", nullptr, &v, nullptr));
        EXPECT_EQ("Orig", v);

        // The ampersand and angle brackets must be escaped in the XML; exiftool printing them back
        // unchanged proves that they were.
        meta.SetLocalizedText(kXMP_NS_DC, "title", "", "x-default", "Neu & <new>");
        meta.SetProperty_Int(kXMP_NS_XMP, "Rating", 5);
        ASSERT_NO_THROW(Update(path, fmt.code, meta));
        EXPECT_EQ("Neu & <new>\n5\n", ExiftoolValues(path));
        CheckIntegrity(path, fmt.ext, signature);
        // ext is a char pointer, so one side is made a std::string to compare the text and not the
        // addresses.
        if (fmt.ext == std::string("jpg")) {
            // The entropy-coded data from the start of scan on is the same bytes.
            std::string updated = ReadFile(path);
            // Asserted first because substr with npos would throw instead of reporting a plain
            // failure.
            ASSERT_NE(std::string::npos, original.find("\xFF\xDA"));
            EXPECT_EQ(original.substr(original.find("\xFF\xDA")), updated.substr(updated.find("\xFF\xDA")));
        }
        struct stat st;
        ASSERT_EQ(0, stat(path.c_str(), &st));
        EXPECT_EQ(0640u, st.st_mode & 0777);
        TXMPMeta again;
        ASSERT_TRUE(ReadPacket(path, kXMP_UnknownFile, kXMPFiles_OpenForRead, &again));
        EXPECT_TRUE(again.GetProperty(kXMP_NS_XMP, "Rating", &v, nullptr));
        EXPECT_EQ("5", v);
        // Only f.<ext> may remain. For pdf MakeFile also left raw.pdf, so two entries minus one
        // gives the expected 1.
        EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.Path()), {}) -
                          (fmt.ext == std::string("pdf") ? 1 : 0))
            << "no temporary file is left behind";
    }
}

TEST(XMPFiles, InjectsIntoFilesWithoutXmp)
{
    for (const Format& fmt : kFormats) {
        SCOPED_TRACE(fmt.ext);
        ScratchDir dir;
        std::string path = MakeFile(dir, fmt.ext);
        std::string signature = PixelSignature(path);
        TXMPMeta none;
        uint32_t flags = 0;
        // The open itself must succeed here and only GetXMP return false: flags starts at 0 and is
        // filled after the open, so the next check would fail if the file had not been opened.
        EXPECT_FALSE(
            ReadPacket(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenLimitedScanning, &none, &flags));
        EXPECT_TRUE(flags & kXMPFiles_CanInjectXMP);
        ASSERT_NO_THROW(Update(path, kXMP_UnknownFile, NewValues("Injected", 4)));
        EXPECT_EQ("Injected\n4\n", ExiftoolValues(path));
        CheckIntegrity(path, fmt.ext, signature);
        // A second update replaces the packet rather than adding one.
        ASSERT_NO_THROW(Update(path, kXMP_UnknownFile, NewValues("Again", 1)));
        EXPECT_EQ("Again\n1\n", ExiftoolValues(path));
        CheckIntegrity(path, fmt.ext, signature);
        // A packet that outgrows the old one's space moves (TIFF appends it and repoints the tag).
        TXMPMeta grown = NewValues("Grown", 2);
        // 9000 bytes are far more than the two short values written before, yet still fit in one
        // JPEG segment, so this covers growth without extended XMP.
        grown.SetProperty(kXMP_NS_XMP, "Label", std::string(9000, 'g'));
        ASSERT_NO_THROW(Update(path, kXMP_UnknownFile, grown));
        EXPECT_EQ("Grown\n2\n", ExiftoolValues(path));
        std::string label;
        // -s3 ends the value with a newline, hence the "\n" in the expected text.
        RunTool("exiftool -s3 -xmp-xmp:Label " + Quote(path), &label);
        EXPECT_EQ(std::string(9000, 'g') + "\n", label);
        CheckIntegrity(path, fmt.ext, signature);
    }
}

TEST(XMPFiles, JpegExtendedXmpBothWays)
{
    ScratchDir dir;
    std::string path = MakeFile(dir, "jpg");
    std::string signature = PixelSignature(path);
    // A JPEG segment has a two-byte length that counts itself, so it holds at most 65533 bytes of
    // payload; 150000 bytes need at least three segments.
    std::string big(150000, 'x');
    // A letter that depends on its position replaces every 97th 'x', for example 'a' at 0, 't' at
    // 97 (97 % 26 = 19) and 'm' at 194. Pieces joined in the wrong order or dropped then change
    // the text, which a run of equal letters would hide.
    for (size_t i = 0; i < big.size(); i += 97)
        big[i] = 'a' + (i % 26);
    // The value goes through a file because Linux limits a single argument to 128 KiB with the
    // usual page size, less than this text.
    WriteFile(dir.File("big.txt"), big);
    // exiftool splits a large packet into extended XMP; we read it whole.
    ASSERT_EQ(0, RunTool("exiftool -q -overwrite_original -xmp-dc:title=T '-xmp-dc:description<=" +
                         dir.File("big.txt") + "' " + Quote(path)));
    TXMPMeta meta;
    ASSERT_TRUE(ReadPacket(path, kXMP_JPEGFile, kXMPFiles_OpenForRead, &meta));
    std::string v;
    ASSERT_TRUE(meta.GetLocalizedText(kXMP_NS_DC, "description", "", "x-default", nullptr, &v, nullptr));
    EXPECT_EQ(big, v);
    // This property only links the main packet to its extension by digest. Once the two are merged
    // it must be gone, or it would describe an extension that no longer matches.
    EXPECT_FALSE(meta.DoesPropertyExist(kXMP_NS_XMP_Note, "HasExtendedXMP"));
    // Our own split is read back by exiftool.
    std::reverse(big.begin(), big.end());
    // The reversed text differs from what exiftool wrote, so extension segments left over from the
    // old packet cannot pass for the new ones.
    meta.SetLocalizedText(kXMP_NS_DC, "description", "", "x-default", big);
    meta.SetProperty_Int(kXMP_NS_XMP, "Rating", 3);
    ASSERT_NO_THROW(Update(path, kXMP_JPEGFile, meta));
    std::string shown;
    // -b prints the value without a trailing newline, so the output is compared with the text
    // directly.
    RunTool("exiftool -b -xmp-dc:description " + Quote(path), &shown);
    EXPECT_EQ(big, shown);
    EXPECT_EQ("T\n3\n", ExiftoolValues(path));
    EXPECT_EQ(signature, PixelSignature(path));
    TXMPMeta again;
    ASSERT_TRUE(ReadPacket(path, kXMP_JPEGFile, kXMPFiles_OpenForRead, &again));
    ASSERT_TRUE(again.GetLocalizedText(kXMP_NS_DC, "description", "", "x-default", nullptr, &v, nullptr));
    EXPECT_EQ(big, v);
}

// Extended XMP is parsed apart from the main packet: where both give one prefix to two
// namespaces, each property keeps its own namespace once merged.
TEST(XMPFiles, JpegExtendedXmpWithItsOwnPrefixes)
{
    ScratchDir dir;
    std::string path = MakeFile(dir, "jpg");
    // Builds a packet that binds the prefix p to the given URI; more adds further declarations to
    // the same element. Calling it with two URIs creates the clash of prefixes.
    auto packet = [](const std::string& uri, const std::string& body, const std::string& more = "") {
        return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
               "<rdf:Description rdf:about='' xmlns:p='" +
               uri + "'" + more + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
    };
    const std::string mainUri = "http://example.com/main-ns/", extUri = "http://example.com/extended-ns/";
    std::string extended = packet(extUri, "<p:b>from the extension</p:b>");
    WriteFile(dir.File("ext.xmp"), extended);
    std::string guid;
    // Extended XMP is identified by the MD5 of its serialised bytes as 32 upper-case hex digits.
    // The extension must therefore be final before the digest is taken, and the digest known
    // before the main packet that quotes it is built.
    ASSERT_EQ(0, RunTool("md5sum " + Quote(dir.File("ext.xmp")) + " | cut -c1-32 | tr a-f A-F", &guid));
    // Drops the newline of the tool's output, which would otherwise shift the length and offset
    // fields behind the digest.
    guid = guid.substr(0, 32);
    std::string standard =
        packet(mainUri, "<p:a>from the main packet</p:a><xmpNote:HasExtendedXMP>" + guid + "</xmpNote:HasExtendedXMP>",
               " xmlns:xmpNote='http://ns.adobe.com/xmp/note/'");
    // Wraps a payload as an APP1 segment. The big-endian length counts its own two bytes: 300
    // bytes of payload give n = 302 and the bytes 01 2E. The payload must stay within 65533 bytes,
    // as higher bits of n are lost.
    auto segment = [](const std::string& payload) {
        size_t n = payload.size() + 2;
        return std::string("\xFF\xE1", 2) + char(n >> 8) + char(n & 0xFF) + payload;
    };
    // Four bytes, most significant first: 300 becomes 00 00 01 2C.
    auto u32 = [](size_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    std::string jpeg = ReadFile(path);
    // Each signature string ends in a NUL that is part of the format, added as a separate char
    // because building a std::string from a literal stops at the first NUL. The extension then
    // carries digest, full length and the offset of this piece, which is 0 as there is just one.
    std::string segments = segment(std::string("http://ns.adobe.com/xap/1.0/") + '\0' + standard) +
                           segment(std::string("http://ns.adobe.com/xmp/extension/") + '\0' + guid +
                                   u32(extended.size()) + u32(0) + extended);
    // The first two bytes are the start-of-image marker, which must stay in front; the new
    // segments go directly behind it.
    WriteFile(path, jpeg.substr(0, 2) + segments + jpeg.substr(2));
    // exiftool reads both parts: the reference for what the file holds.
    std::string shown;
    RunTool("exiftool -X " + Quote(path), &shown);
    ASSERT_NE(std::string::npos, shown.find("from the extension")) << shown;
    TXMPMeta meta;
    ASSERT_TRUE(ReadPacket(path, kXMP_JPEGFile, kXMPFiles_OpenForRead, &meta));
    std::string a, b;
    // Looked up by URI with bare names, because merging may have to give one of the namespaces
    // another prefix.
    ASSERT_TRUE(meta.GetProperty(mainUri.c_str(), "a", &a, nullptr));
    EXPECT_EQ("from the main packet", a);
    ASSERT_TRUE(meta.GetProperty(extUri.c_str(), "b", &b, nullptr));
    EXPECT_EQ("from the extension", b);
    std::string out;
    // Writing puts both namespaces in one document, where each needs its own declared prefix.
    // xmllint checks the declarations, and parsing again checks that the names still lead to the
    // right URIs.
    meta.SerializeToBuffer(&out);
    WriteFile(dir.File("merged.xmp"), out);
    EXPECT_EQ(0, RunTool("xmllint --noout " + Quote(dir.File("merged.xmp"))));
    TXMPMeta again(out.data(), out.size());
    ASSERT_TRUE(again.GetProperty(extUri.c_str(), "b", &b, nullptr));
    EXPECT_EQ("from the extension", b);
    ASSERT_TRUE(again.GetProperty(mainUri.c_str(), "a", &a, nullptr));
    EXPECT_EQ("from the main packet", a);
}

TEST(XMPFiles, PacketScanOfOtherFiles)
{
    ScratchDir dir;
    std::string jpg = MakeFile(dir, "jpg");
    ASSERT_EQ(0, RunTool("exiftool -q -o " + Quote(dir.File("p.xmp")) + " -xmp-dc:title=Scanned -xmp-xmp:Rating=2 " +
                         Quote(jpg)));
    std::string packet = ReadFile(dir.File("p.xmp"));
    // Filler that cannot be taken for packet text, with different bytes and sizes before and
    // after, so that a shifted or overwritten edge shows.
    std::string head(5000, '\x01'), tail(3000, '\x02');
    std::string path = dir.File("blob.dat");
    WriteFile(path, head + packet + tail);
    // Without scanning there is no handler for it.
    TXMPFiles smart;
    EXPECT_FALSE(smart.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUseSmartHandler));
    TXMPMeta meta;
    uint32_t flags = 0;
    XMP_PacketInfo info;
    ASSERT_TRUE(ReadPacket(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUsePacketScanning, &meta,
                           &flags, &info));
    // Of the three flags only the raw packet one may be set: a bare scan knows nothing of the
    // file's structure, so it can neither add a packet nor make room for a larger one.
    EXPECT_EQ(kXMPFiles_ReturnsRawPacket,
              flags & (kXMPFiles_ReturnsRawPacket | kXMPFiles_CanInjectXMP | kXMPFiles_CanExpand));
    EXPECT_EQ(5000, info.offset);
    EXPECT_EQ(static_cast<int32_t>(packet.size()), info.length);
    EXPECT_TRUE(info.writeable);
    std::string v;
    ASSERT_TRUE(meta.GetProperty(kXMP_NS_XMP, "Rating", &v, nullptr));
    EXPECT_EQ("2", v);
    // Rewritten in place, within the old length.
    meta.SetProperty_Int(kXMP_NS_XMP, "Rating", 9);
    // Update passes no scanning flag, so this also relies on an ordinary open falling back to the
    // packet scan.
    ASSERT_NO_THROW(Update(path, kXMP_UnknownFile, meta));
    std::string after = ReadFile(path);
    ASSERT_EQ(head.size() + packet.size() + tail.size(), after.size());
    EXPECT_EQ(head, after.substr(0, head.size()));
    EXPECT_EQ(tail, after.substr(after.size() - tail.size()));
    // Cut out at the old offset and length, so a shorter packet must have been padded to the full
    // size and a longer one would be truncated and fail in xmllint.
    WriteFile(dir.File("q.xmp"), after.substr(head.size(), packet.size()));
    EXPECT_EQ(0, RunTool("xmllint --noout " + Quote(dir.File("q.xmp"))));
    EXPECT_EQ("Scanned\n9\n", ExiftoolValues(dir.File("q.xmp")));
    // A packet that no longer fits is refused, and the file stays as it was.
    meta.SetProperty(kXMP_NS_XMP, "Label", std::string(packet.size(), 'L'));
    // The label alone is as long as the whole old packet, so it cannot fit however much padding
    // there was.
    EXPECT_THROW(Update(path, kXMP_UnknownFile, meta), XMP_Error);
    EXPECT_EQ(after, ReadFile(path));
}

TEST(XMPFiles, OpenFailuresAndAbort)
{
    ScratchDir dir;
    // The constructor cannot return false as OpenFile does, so it reports the same failure as an
    // exception with this code and text.
    try {
        TXMPFiles f(dir.File("missing.jpg").c_str(), kXMP_JPEGFile, kXMPFiles_OpenForUpdate);
        FAIL() << "opened a missing file";
    } catch (const XMP_Error& e) {
        EXPECT_EQ(kXMPErr_NoFileHandler, e.GetID());
        EXPECT_STREQ("OpenFile returned false", e.GetErrMsg());
    }
    TXMPFiles folder;
    EXPECT_FALSE(
        folder.OpenFile(dir.Path(), kXMP_UnknownFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUsePacketScanning));
    std::string path = MakeFile(dir, "jpg");
    TXMPFiles f;
    // The procedure asks to abort from the start, yet the open below must succeed; it takes effect
    // in GetXMP. The file has no packet, so the abort must also come before GetXMP could simply
    // return false.
    f.SetAbortProc([](void*) { return true; }, nullptr);
    ASSERT_TRUE(f.OpenFile(path, kXMP_JPEGFile, kXMPFiles_OpenForRead));
    TXMPMeta meta;
    try {
        f.GetXMP(&meta, nullptr, nullptr);
        FAIL() << "no abort";
    } catch (const XMP_Error& e) {
        EXPECT_EQ(kXMPErr_UserAbort, e.GetID());
    }
    // Through a client wrapper that swallows the procedure's exception, nothing aborts.
    TXMPMeta::SetClientCallbacks(
        [](XMP_ClientProc proc, void* a, void* b) {
            try {
                proc(a, b);
            } catch (...) {
            }
        },
        [](void*, void*) {});
    TXMPFiles g;
    // The return type is spelled out because a body that only throws would otherwise be deduced as
    // void.
    g.SetAbortProc([](void*) -> bool { throw 1; }, nullptr);
    ASSERT_TRUE(g.OpenFile(path, kXMP_JPEGFile, kXMPFiles_OpenForRead));
    EXPECT_NO_THROW(g.GetXMP(&meta, nullptr, nullptr));
    // The callbacks belong to the class and not to an object, so they are reset here to keep the
    // wrapper out of later tests.
    TXMPMeta::SetClientCallbacks(nullptr, nullptr);
    // Strict opening accepts only the named format's handler.
    TXMPFiles strict;
    // Packet scanning is allowed as well, to show that strict opening does not fall back to it
    // when the format does not match.
    EXPECT_FALSE(strict.OpenFile(path, kXMP_PNGFile,
                                 kXMPFiles_OpenForRead | kXMPFiles_OpenStrictly | kXMPFiles_OpenUsePacketScanning));
    // Upper-case extensions must give the same codes as the lower-case ones in kFormats.
    EXPECT_EQ(kXMP_PNGFile, FormatForExtension("PNG"));
    EXPECT_EQ(kXMP_JPEGFile, FormatForExtension("JPG"));
    EXPECT_EQ(kXMP_UnknownFile, FormatForExtension("qqq"));
    EXPECT_EQ(0x4D4F5620u, FormatForExtension("mov"));
}

TEST(XMPFiles, FailedUpdateLeavesTheOriginal)
{
    ScratchDir dir;
    std::string mnt = dir.File("small");
    std::filesystem::create_directory(mnt);
    // Mounting needs privileges that an ordinary user or a container often lacks, so the test is
    // skipped there and not failed.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "no tmpfs mount here";
    // Declared after dir and therefore destroyed before it, so the mount is released before the
    // scratch folder goes, also when an exception leaves the test.
    struct Unmount {
        std::string p;
        ~Unmount() { umount(p.c_str()); }
    } unmount{mnt};
    for (const Format& fmt : kFormats) {
        SCOPED_TRACE(fmt.ext);
        std::string path = mnt + "/f." + fmt.ext;
        // Made in the scratch folder, where there is room for the tools to work, and copied while
        // the small disk is still empty.
        std::filesystem::copy_file(MakeFile(dir, fmt.ext), path, std::filesystem::copy_options::overwrite_existing);
        // Fill the rest of the small disk so that the temporary file cannot be written.
        WriteFile(mnt + "/filler", std::string(200000, 'f'));
        // The disk holds 96 * 1024 = 98304 bytes, so the 200000-byte filler stops short and takes
        // what is left. The file is read after that, as the state the failed update must preserve.
        std::string before = ReadFile(path);
        TXMPMeta meta = NewValues("Full", 1);
        meta.SetProperty(kXMP_NS_XMP, "Label", std::string(20000, 'z'));
        EXPECT_THROW(Update(path, fmt.code, meta), XMP_Error);
        EXPECT_EQ(before, ReadFile(path));
        // The two entries are the file itself and the filler.
        size_t entries = std::distance(std::filesystem::directory_iterator(mnt), {});
        EXPECT_EQ(2u, entries) << "no temporary file is left behind";
        // Both are removed so that the next format's copy finds room again.
        std::filesystem::remove(mnt + "/filler");
        std::filesystem::remove(path);
    }
}

TEST(XMPFiles, ReadOnlyFolderLeavesTheOriginal)
{
    ScratchDir dir;
    std::string folder = dir.File("ro");
    std::filesystem::create_directory(folder);
    std::string path = folder + "/f.jpg";
    std::filesystem::copy_file(MakeFile(dir, "jpg"), path);
    std::string before = ReadFile(path);
    // The update goes through view, while the final checks read folder, where the file really is.
    // For an ordinary user the two are the same path.
    std::string view = folder;
    bool bound = false;
    if (geteuid() == 0) {
        // Permissions do not stop root: a read-only view of the folder does.
        view = dir.File("view");
        std::filesystem::create_directory(view);
        if (mount(folder.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
            GTEST_SKIP() << "no bind mount here";
        bound = true;
        // A bind mount ignores the read-only flag when it is first made, so it takes this second
        // call to apply it.
        if (mount(nullptr, view.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            // Skipping returns at once, so the bind mount has to be undone first.
            umount(view.c_str());
            GTEST_SKIP() << "no read-only remount here";
        }
    } else {
        // Takes away write permission on the folder but not on the file. The expected exception
        // therefore means the update needs to create a file beside the original and does not fall
        // back to writing over it.
        chmod(folder.c_str(), 0555);
    }
    EXPECT_THROW(Update(view + "/f.jpg", kXMP_JPEGFile, NewValues("No", 1)), XMP_Error);
    if (bound)
        umount(view.c_str());
    // Restores write permission so that the scratch folder's contents can be deleted afterwards.
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(before, ReadFile(path));
    EXPECT_EQ(1u, static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {})));
}

TEST(XMPFiles, ReadsCompressedPngText)
{
    ScratchDir dir;
    std::string path = dir.File("z.png");
    // Pillow's zip=True stores the iTXt chunk compressed, so the reader has to inflate the text
    // before parsing it.
    std::string script =
        "from PIL import Image, PngImagePlugin\n"
        "info = PngImagePlugin.PngInfo()\n"
        "info.add_itxt('XML:com.adobe.xmp', \"<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/></rdf:RDF></x:xmpmeta>\", zip=True)\n"
        "Image.new('RGB', (8, 8), 'red').save('" +
        path + "', pnginfo=info)\n";
    // Run from a file because the script mixes single and double quotes that would be hard to pass
    // through the shell.
    WriteFile(dir.File("make.py"), script);
    ASSERT_EQ(0, RunTool("/usr/bin/python3 " + Quote(dir.File("make.py"))));
    TXMPMeta meta;
    XMP_PacketInfo info;
    ASSERT_TRUE(ReadPacket(path, kXMP_PNGFile, kXMPFiles_OpenForRead, &meta, nullptr, &info));
    EXPECT_FALSE(info.writeable);  // compressed text cannot be rewritten in place
    std::string v;
    EXPECT_TRUE(meta.GetProperty(kXMP_NS_XMP, "Rating", &v, nullptr));
    EXPECT_EQ("4", v);
    std::string signature = PixelSignature(path);
    // The update must succeed although the packet was not writeable in place, which means
    // replacing the compressed chunk.
    ASSERT_NO_THROW(Update(path, kXMP_PNGFile, NewValues("Png", 3)));
    EXPECT_EQ("Png\n3\n", ExiftoolValues(path));
    EXPECT_EQ(signature, PixelSignature(path));
    // load() decodes the whole image, since Image.open alone reads little more than the header;
    // this gives a second reader besides ImageMagick.
    EXPECT_EQ(0, RunTool("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + path + "').load()\""));
}

TEST(XMPFiles, UpdateThroughSymbolicLinkKeepsTheLink)
{
    ScratchDir dir;
    std::string path = MakeFile(dir, "png");
    std::string link = dir.File("link.png");
    std::filesystem::create_symlink(path, link);
    ASSERT_NO_THROW(Update(link, kXMP_PNGFile, NewValues("Linked", 2)));
    // Renaming a new file onto the link's own path would turn the link into a regular file and
    // leave the target old. The two checks cover both: the link is still a link, and the target
    // has the new values.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ("Linked\n2\n", ExiftoolValues(path));
}
