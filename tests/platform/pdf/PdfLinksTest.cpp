// Links through qpdf: which annotations are links, replacement in place, the safe save
// and its failures, the bounds, and the per-file lock. qpdf --check and qpdf --json
// read what we write.
#include "platform/pdf/structure/PdfLinks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

// Builds small PDFs out of annotation dictionaries, opens them through LinkDocument and compares
// the links, the error codes and the bytes left on disk with what is expected. LinksPdf makes the
// document text, and Links reads the links back through a callback that declines every
// replacement. A callback that returns true instead hands over a new link, which reaches the file
// at Save. CodeOf turns a thrown PdfError into a code that can be compared. The last test needs no
// PDF: it sets two threads against each other over PathLock.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// The link goes in as a hex string, so parentheses, backslashes and control bytes need no escaping
// in the PDF syntax.
std::string UriLink(const std::string& uri)
{
    return "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI " + Hex(uri) + " >> >>";
}

// Pages of annotation objects, written with a correct cross-reference table. When
// sharedAnnots is set, every page names one /Annots array: the annotations of pages[0].
std::string LinksPdf(const std::vector<std::vector<std::string>>& pages, const std::string& catalogExtra = "",
                     bool sharedAnnots = false)
{
    // Objects 1 and 2 are kept for the catalog and the page tree, which are filled in last because
    // /Kids needs every page number.
    std::map<int, std::string> objects;
    int next = 3;
    std::string kids, shared;
    for (size_t p = 0; p < pages.size(); ++p) {
        // A page takes its number before its annotations do. Pages with 4 and 2 annotations become
        // object 3 with annotations 4 to 7, then object 8 with 9 and 10.
        const int page = next++;
        std::string refs;
        if (!sharedAnnots || p == 0) {
            for (const std::string& body : pages[p]) {
                objects[next] = body;
                refs += std::to_string(next++) + " 0 R ";
            }
            // The shared array is an object of its own, numbered after the first page's
            // annotations, so that later pages can name it by reference.
            if (sharedAnnots) {
                objects[next] = "[" + refs + "]";
                shared = std::to_string(next++) + " 0 R";
            }
        }
        // A page without annotations gets no /Annots key at all, unless the array is shared.
        std::string annots = sharedAnnots ? " /Annots " + shared : (refs.empty() ? "" : " /Annots [" + refs + "]");
        objects[page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]" + annots + " >>";
        kids += std::to_string(page) + " 0 R ";
    }
    objects[1] = "<< /Type /Catalog /Pages 2 0 R" + catalogExtra + " >>";
    objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    // Numbered from 1 without gaps, as the cross-reference table lists them.
    std::vector<std::string> bodies;
    for (const auto& [number, body] : objects)
        bodies.push_back(body);
    return pdf_test::PdfOfObjects(bodies, "1.5");
}

std::vector<std::string> Links(const std::string& path)
{
    LinkDocument document(path);
    std::vector<std::string> links;
    // Returning false leaves each link as it is. The text is copied out because the document is
    // closed when this function returns.
    document.EnumerateLinks([&](std::string_view link, std::string*) {
        links.emplace_back(link);
        return false;
    });
    return links;
}

// Sorted, because a directory iterator gives names in no particular order and two listings are
// compared as a whole to find leftover files.
std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Only PdfError becomes a code. Any other exception passes through and fails the test.
int32_t CodeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PdfError& e) {
        return e.Code();
    }
    return kErrNone;
}

class PdfLinksTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(StartThread());
        path_ = dir_.File("links.pdf");
    }
    // The limit is set through a static function and so outlives the document and the test.
    // Resetting it here keeps a test that stopped early from spoiling the next one.
    void TearDown() override { LinkDocument::SetWriteLimitForTesting(0); }

    pdf_test::ScratchDir dir_;
    std::string path_;
};

// Six annotations on two pages give four links: the jump within the document and the text note are
// passed over, and the rest come in page order.
TEST_F(PdfLinksTest, LinkKindsInPageOrderAndReplacementsWrittenWhole)
{
    const std::string inner = "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [3 0 R /Fit] >>";
    const std::string note = "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (n) >>";
    const std::string remote = "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /GoToR /F (far.pdf) >> >>";
    // The file is named twice, in /F and in /UF, so a replacement that touched only one of them
    // would leave the old name behind.
    const std::string launch = "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch /F << /Type "
                               "/Filespec /F (run.txt) /UF (run.txt) >> >> >>";
    // With no /F to read, the link has to come from /UF.
    const std::string unicodeOnly = "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /GoToE /F << /Type "
                                    "/Filespec /UF (u.pdf) >> >> >>";
    pdf_test::WriteFile(path_, LinksPdf({{UriLink("http://a/"), inner, note, remote}, {launch, unicodeOnly}}));
    EXPECT_EQ(Links(path_), (std::vector<std::string>{"http://a/", "far.pdf", "run.txt", "u.pdf"}));

    // At 70005 bytes this is longer than a 16-bit length can express, so a cut or wrapped length
    // would show.
    const std::string longLink = "file:" + std::string(70000, 'z');
    // There is no entry for u.pdf: the callback returns false for it, and it must come through the
    // save unchanged.
    const std::map<std::string, std::string> replace = {
        {"http://a/", "http://b/\x01\xFF"}, {"far.pdf", longLink}, {"run.txt", "new.txt"}};
    {
        // The inner block destroys the document before qpdf and Links open the saved file.
        LinkDocument document(path_);
        document.EnumerateLinks([&](std::string_view link, std::string* out) {
            auto found = replace.find(std::string(link));
            if (found == replace.end())
                return false;
            *out = found->second;
            return true;
        });
        document.Save(1, 5);
    }
    // qpdf exits with 0 only when it has neither errors nor warnings, so a file it merely had to
    // repair fails here too.
    EXPECT_EQ(pdf_test::RunTool("qpdf --check " + pdf_test::Quote(path_) + " >/dev/null"), 0);
    EXPECT_EQ(Links(path_), (std::vector<std::string>{"http://b/\x01\xFF", longLink, "new.txt", "u.pdf"}));
    // qpdf's own reading: the long link is there whole, and the /UF that named the
    // old file went with it.
    std::string json;
    pdf_test::RunTool("qpdf --json=2 --json-key=qpdf " + pdf_test::Quote(path_), &json);
    EXPECT_NE(json.find("\"u:" + longLink + "\""), std::string::npos);
    EXPECT_NE(json.find("\"/F\": \"u:new.txt\""), std::string::npos);
    EXPECT_EQ(json.find("run.txt"), std::string::npos);
    EXPECT_NE(json.find("\"/UF\": \"u:u.pdf\""), std::string::npos);
}

TEST_F(PdfLinksTest, PermissionsAndCatalogTypes)
{
    // The two entries under /Perms have different types, a dictionary and a number, for the type
    // queries below.
    pdf_test::WriteFile(path_, LinksPdf({{UriLink("http://a/")}}, " /Perms << /DocMDP << /Type /Sig >> /UR3 5 >>"));
    const std::string none = dir_.File("none.pdf"), locked = dir_.File("locked.pdf");
    // The empty user password lets the file open without asking, while its permissions forbid
    // changes.
    ASSERT_EQ(pdf_test::RunTool("qpdf --encrypt '' o 256 --modify=none -- " + pdf_test::Quote(path_) + " " +
                                pdf_test::Quote(none)),
              0);
    // Here the user password is not empty, so the content cannot be read without it. The
    // constructor still succeeds, and the refusal shows in the queries.
    ASSERT_EQ(pdf_test::RunTool("qpdf --encrypt u o 256 -- " + pdf_test::Quote(path_) + " " + pdf_test::Quote(locked)),
              0);
    struct Case {
        std::string path;
        int32_t read, annotate, modify;
    };
    // In this table 0 means allowed and 1 refused.
    for (const Case& c : {Case{path_, 0, 0, 0}, Case{none, 0, 1, 1}, Case{locked, 1, 1, 1}}) {
        LinkDocument document(c.path);
        EXPECT_EQ(document.QueryPermission(kOpRead), c.read) << c.path;
        EXPECT_EQ(document.QueryPermission(kOpAnnotate), c.annotate) << c.path;
        EXPECT_EQ(document.QueryPermission(kOpModify), c.modify) << c.path;
    }
    LinkDocument document(path_);
    EXPECT_EQ(document.CatalogObjectType({"/Perms", "/DocMDP"}), 6);
    EXPECT_EQ(document.CatalogObjectType({"/Perms", "/UR3"}), kTypeNumber);
    // A missing key is an answer of its own, not an error.
    EXPECT_EQ(document.CatalogObjectType({"/Perms", "/Missing"}), kTypeAbsent);
    EXPECT_EQ(document.CatalogObjectType({"/Pages", "/Kids"}), kTypeArray);
    // A /DocMDP dictionary under /Perms is not enough: the catalog has no form that could carry
    // signature flags.
    EXPECT_FALSE(document.HasAppendOnlySignatures());
    // The starting values differ from the file's 1.5, so a call that left them alone would give 13
    // instead of 15.
    uint16_t major = 1, minor = 3;
    document.Version(&major, &minor);
    EXPECT_EQ(major * 10 + minor, 15);
}

TEST_F(PdfLinksTest, FailedSavesLeaveTheFileAndNoTemporaryFile)
{
    const std::string original = LinksPdf({{UriLink("http://a/"), UriLink("http://b/")}});
    pdf_test::WriteFile(path_, original);
    const std::vector<std::string> listing = Listing(dir_.File("."));
    // Opens the file, replaces every link, runs beforeSave while the document is still open, then
    // saves. The hook thus falls between reading and writing, where another program could step in.
    auto rewrite = [&](const std::function<void()>& beforeSave) {
        return CodeOf([&] {
            LinkDocument document(path_);
            document.EnumerateLinks([](std::string_view, std::string* out) {
                *out = "http://changed/";
                return true;
            });
            beforeSave();
            document.Save(1, 5);
        });
    };
    // A disk that fills up halfway through the copy.
    LinkDocument::SetWriteLimitForTesting(original.size() / 2);
    EXPECT_EQ(rewrite([] {}), kErrWriteFile);
    // Lifted before the later cases, so that each of them fails for its own reason and not for
    // want of space.
    LinkDocument::SetWriteLimitForTesting(0);
    EXPECT_EQ(pdf_test::ReadFile(path_), original);
    EXPECT_EQ(Listing(dir_.File(".")), listing);

    // Another program saves the file after we read it: its save stays.
    const std::string theirs = LinksPdf({{UriLink("http://theirs/")}});
    // Renaming puts a different inode at the path, whereas writing over the file would keep the
    // old one. The assertion inside returns only from the hook, and Save still runs after it.
    EXPECT_EQ(rewrite([&] {
                  const std::string other = dir_.File("other.tmp");
                  pdf_test::WriteFile(other, theirs);
                  ASSERT_EQ(std::rename(other.c_str(), path_.c_str()), 0);
              }),
              kErrFileChanged);
    EXPECT_EQ(pdf_test::ReadFile(path_), theirs);
    EXPECT_EQ(Listing(dir_.File(".")), listing);

    // Another program appends through a descriptor it keeps open: the file is the same
    // inode, only longer, and its bytes stay.
    pdf_test::WriteFile(path_, original);
    // The stream is a temporary, closed at the end of the statement, so the appended bytes are in
    // the file before Save looks at it.
    EXPECT_EQ(rewrite([&] { std::ofstream(path_, std::ios::binary | std::ios::app) << "%appended\n"; }),
              kErrFileChanged);
    EXPECT_EQ(pdf_test::ReadFile(path_), original + "%appended\n");
    EXPECT_EQ(Listing(dir_.File(".")), listing);

    // A document that qpdf had to repair is read but not written back.
    std::string damaged = original;
    // The text after "startxref\n", which is 10 characters long, is replaced. Offset 12 falls
    // inside the binary comment of the second line, so no cross-reference table is found there and
    // qpdf has to rebuild one.
    damaged.replace(damaged.rfind("startxref\n") + 10, std::string::npos, "12\n%%EOF\n");
    pdf_test::WriteFile(path_, damaged);
    EXPECT_EQ(Links(path_), (std::vector<std::string>{"http://a/", "http://b/"}));
    // The links could be read a moment ago, so it is the save alone that refuses.
    EXPECT_EQ(rewrite([] {}), kErrDamagedSave);
    EXPECT_EQ(pdf_test::ReadFile(path_), damaged);
    EXPECT_EQ(Listing(dir_.File(".")), listing);
}

TEST_F(PdfLinksTest, WhatIsNoDocumentIsRefused)
{
    // The constructor alone must refuse each of these. A file without a PDF header, a path that is
    // no regular file or does not exist, and a header followed by rubbish each have their expected
    // code.
    const std::string text = dir_.File("text.pdf"), fifo = dir_.File("fifo.pdf"), junk = dir_.File("junk.pdf");
    pdf_test::WriteFile(text, "no document here\n");
    pdf_test::WriteFile(junk, "%PDF-1.4\n" + std::string(300, '\x07'));
    // An ordinary open of a pipe for reading waits for a writer, and none ever comes here, so a
    // careless open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int32_t code;
    };
    for (const Case& c : {Case{text, kErrNotPdf}, Case{fifo, kErrOpenFile}, Case{dir_.File("."), kErrOpenFile},
                          Case{dir_.File("missing.pdf"), kErrOpenFile}, Case{junk, kErrDamaged}}) {
        EXPECT_EQ(CodeOf([&] { LinkDocument document(c.path); }), c.code) << c.path;
    }
}

TEST_F(PdfLinksTest, LinkCountsAndSizesAreBounded)
{
    // 100 links on one /Annots array that 700 pages share: more links than one answer holds.
    std::vector<std::string> links;
    for (int i = 0; i < 100; ++i)
        links.push_back(UriLink("http://x/" + std::to_string(i)));
    std::vector<std::vector<std::string>> pages(700);
    // Only the first page's list is used when the array is shared. The file stays small while 700
    // pages of 100 links add up to 70000.
    pages[0] = links;
    pdf_test::WriteFile(path_, LinksPdf(pages, "", true));
    int64_t seen = 0;
    EXPECT_EQ(CodeOf([&] {
                  LinkDocument document(path_);
                  // The comma counts the link and then returns false, so nothing is replaced.
                  document.EnumerateLinks([&](std::string_view, std::string*) { return ++seen, false; });
              }),
              kErrTooManyLinks);
    // The callback sees exactly the permitted number of links, and the error comes at the next
    // one.
    EXPECT_EQ(seen, kMaxLinks);

    // One link longer than any answer takes, and a replacement beyond the bound.
    pdf_test::WriteFile(path_, LinksPdf({{UriLink(std::string(kMaxLinkBytes + 1, 'h'))}}));
    // An oversized link found in the file gives the same code as too many links, while an
    // oversized replacement, below, has a code of its own.
    EXPECT_EQ(CodeOf([&] { Links(path_); }), kErrTooManyLinks);
    pdf_test::WriteFile(path_, LinksPdf({{UriLink("http://a/")}}));
    EXPECT_EQ(CodeOf([&] {
                  LinkDocument document(path_);
                  document.EnumerateLinks([](std::string_view, std::string* out) {
                      out->assign(kMaxLinkBytes + 1, 'r');
                      return true;
                  });
              }),
              kErrTooLarge);
}

TEST(PdfLinksThreadsTest, OneFileIsLockedByOneHolderAtATime)
{
    pdf_test::ScratchDir dir;
    const std::string file = dir.File("doc.pdf"), alias = dir.File("alias.pdf");
    // The lock works on the path, so the content need not be a PDF.
    pdf_test::WriteFile(file, "x");
    ASSERT_EQ(symlink(file.c_str(), alias.c_str()), 0);
    // The count is shared by the whole process, so the checks compare with its value at the start
    // and not with zero.
    const size_t before = PathLock::ActiveForTesting();
    std::atomic<bool> entered{false};
    std::thread other;
    {
        PathLock first(file);
        // Another path is not held up.
        {
            // If one lock served all paths, this line would block forever. The file does not
            // exist, and the lock is granted all the same.
            PathLock unrelated(dir.File("other.pdf"));
        }
        other = std::thread([&] {
            PathLock second(alias);  // the same file by another name
            entered = true;
        });
        // The count includes a thread that is still waiting. Reaching two more than before shows
        // that the second thread has arrived at the lock, so the check below does not pass merely
        // because the thread was slow to start.
        while (PathLock::ActiveForTesting() < before + 2)
            std::this_thread::yield();
        EXPECT_FALSE(entered);
    }
    // Joined only after the block has released the first lock. Joining inside it would deadlock,
    // since the other thread waits for that lock.
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(PathLock::ActiveForTesting(), before);
}

}  // namespace
}  // namespace platform::pdf
