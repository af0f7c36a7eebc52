// PDF: the packet is the catalog's /Metadata stream, read and written through qpdf.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/xmp/FdInputSource.h"
#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

// Collects decoded stream bytes, refusing more than a packet may hold.
class BoundedSink : public Pipeline {
public:
    // No next pipeline is given, so this sink ends the chain. The string is borrowed and must
    // outlive it.
    explicit BoundedSink(std::string* out) : Pipeline("xmp", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t len) override
    {
        // The sum is tested before the append, so the string never grows past kMaxPacketBytes; a
        // packet of exactly that size still passes.
        if (static_cast<int64_t>(out_->size() + len) > kMaxPacketBytes)
            Throw(kXMPErr_BadFileFormat, "XMP stream too large");
        out_->append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string* out_;
};

// Hands qpdf's output to our descriptor so that every failed write is seen.
class FdSink : public Pipeline {
public:
    // The descriptor is borrowed: neither finish() nor the destructor closes it.
    explicit FdSink(int fd) : Pipeline("xmp-out", nullptr), fd_(fd) {}
    void write(unsigned char const* data, size_t len) override
    {
        while (len > 0) {
            // A write may take fewer bytes than asked: of 65536 bytes with 4096 taken, the loop
            // goes round again for the other 61440. An interrupted call moves nothing forward and
            // is simply repeated.
            ssize_t put = ::write(fd_, data, len);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                Throw(kXMPErr_ExternalFailure, std::string("Cannot write the temporary file: ") + std::strerror(errno));
            data += put;
            len -= static_cast<size_t>(put);
        }
    }
    void finish() override {}

private:
    int fd_;
};

// Both hooks are process-wide and null until set. Load copies each into a local before testing it,
// so a store from another thread cannot slip in between the test and the call.
std::atomic<PdfStructureCheck> g_structureCheck{nullptr};
std::atomic<PdfReadingBound> g_readingBound{nullptr};

// A reading stopped by its bound fails, even where qpdf went on past the failed reads.
void Stopped(const FdInputSource& source)
{
    // Zero means the bound did not stop the reading, and the call returns quietly. A hang-up
    // becomes a user abort; any other reason counts against the file.
    if (const int32_t why = source.Stopped())
        Throw(why == kPdfReadingHungUp ? kXMPErr_UserAbort : kXMPErr_BadFileFormat,
              why == kPdfReadingHungUp ? "PDF reading stopped: the client went away"
                                       : "PDF cannot be read: its structure took too long to read");
}

std::string PathOfFd(int fd)
{
    // On Linux this is a link to the open file, which readlink turns back into a path.
    return "/proc/self/fd/" + std::to_string(fd);
}

std::shared_ptr<FdInputSource> Load(QPDF& pdf, const FileSource& f)
{
    // The check runs on the bare descriptor before qpdf parses anything, and hungUp separates a
    // lost client from a bad file.
    if (PdfStructureCheck check = g_structureCheck.load()) {
        bool hungUp = false;
        std::string why;
        if (!check(f.Fd(), &hungUp, &why))
            Throw(hungUp ? kXMPErr_UserAbort : kXMPErr_BadFileFormat, "PDF cannot be read: " + why);
    }
    pdf.setSuppressWarnings(true);
    // Recovery lets qpdf rebuild a damaged cross-reference table. It can also take reads refused
    // by the bound for damage and carry on, hence the calls of Stopped after each step.
    pdf.setAttemptRecovery(true);
    // qpdf's messages name the file by the description it is given: the path the file was
    // opened under, so that an answer about a file another program cut short says which.
    const std::string opened = PathOfFd(f.Fd());
    char name[4096];
    // readlink adds no NUL and cuts a long path silently. A result that fills the buffer may
    // therefore be cut, and the /proc path is used instead.
    const ssize_t length = ::readlink(opened.c_str(), name, sizeof name);
    const std::string description =
        length > 0 && size_t(length) < sizeof name ? std::string(name, size_t(length)) : opened;
    // The source gets a descriptor of its own, so closing one leaves the other open. The two still
    // share one file position.
    const int fd = ::dup(f.Fd());
    if (fd < 0)
        throw std::runtime_error(description + ": " + std::strerror(errno));
    auto source = std::make_shared<FdInputSource>(fd, description);
    if (PdfReadingBound bound = g_readingBound.load()) {
        // The factory is called once per load. The lambda holds a copy of the check it returns, so
        // the check stays valid after Load has returned.
        std::function<int()> check = bound();
        source->Bound([check] { return int32_t(check()); });
    }
    try {
        pdf.processInputSource(source);
    } catch (const std::exception&) {
        // qpdf's exception may just be the result of the bound, so that reason is reported first;
        // otherwise the original exception goes on unchanged.
        Stopped(*source);
        throw;
    }
    Stopped(*source);
    // qpdf resolves objects when they are first asked for, so reading goes on after Load. Callers
    // keep the source to ask it again after later steps.
    return source;
}

class PDFHandler : public FileHandler {
public:
    uint32_t Format() const override { return kXMP_PDFFile; }
    uint32_t Flags() const override { return kFormatHandlerFlags; }
    bool Sniff(const FileSource& f) const override
    {
        char b[1024];
        size_t n = static_cast<size_t>(std::min<int64_t>(f.Size(), sizeof b));
        if (!f.ReadAt(0, b, n))
            return false;
        // The marker may stand anywhere in the first 1024 bytes, the last start tried being 1019.
        // Writing i + 5 <= n rather than subtracting keeps files under five bytes from wrapping
        // the unsigned bound.
        for (size_t i = 0; i + 5 <= n; ++i)
            if (std::memcmp(b + i, "%PDF-", 5) == 0)
                return true;
        return false;
    }

    bool Read(const FileSource& f, ReadResult* out) override
    {
        try {
            QPDF pdf;
            const auto source = Load(pdf, f);
            QPDFObjectHandle meta = pdf.getRoot().getKey("/Metadata");
            // Asked before the type test, so that a reading cut off by its bound is not reported
            // as a PDF without metadata.
            Stopped(*source);
            if (!meta.isStream())
                return false;
            BoundedSink sink(&out->packet);
            // All filters are decoded and nothing is re-encoded. On failure the packet may already
            // hold the bytes that arrived before it.
            const bool piped = meta.pipeStreamData(&sink, 0, qpdf_dl_all);
            Stopped(*source);
            if (!piped)
                return false;
            out->info.hasWrapper = out->packet.find("<?xpacket") != std::string::npos;
            out->info.length = static_cast<int32_t>(out->packet.size());
            return true;
        } catch (const XMP_Error&) {
            // XMP_Error is itself a std::exception, so it has to be caught first or its id would
            // be lost in the handler below.
            throw;
        } catch (const std::exception& e) {
            Throw(kXMPErr_BadFileFormat, std::string("PDF cannot be read: ") + e.what());
        }
    }

    void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) override
    {
        std::string packet = SerializeForFile(meta);
        try {
            QPDF pdf;
            const auto source = Load(pdf, f);
            QPDFObjectHandle root = pdf.getRoot();
            Stopped(*source);
            QPDFObjectHandle stream = root.getKey("/Metadata");
            if (stream.isStream()) {
                // The object keeps its number, so other references to it still hold. The null
                // filter and parameters drop the old ones, which would no longer describe these
                // plain bytes.
                stream.replaceStreamData(packet, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
            } else {
                stream = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, packet));
                root.replaceKey("/Metadata", stream);
            }
            // Set on both branches, because a newly made stream starts without these keys.
            stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
            stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
            ReplaceFileSafely(path, [&](int fd, const std::string&) {
                FdSink sink(fd);
                QPDFWriter w(pdf);
                w.setOutputPipeline(&sink);
                // Existing streams keep their encoding, so images are not recompressed and the new
                // packet stays plain text.
                w.setStreamDataMode(qpdf_s_preserve);
                w.write();
                // What a stopped reading left out is not written over the file.
                Stopped(*source);
            });
        } catch (const XMP_Error&) {
            throw;
        } catch (const std::exception& e) {
            // A failure of qpdf to load the file also ends up here, so the same damaged PDF gives
            // a different id than in Read.
            Throw(kXMPErr_ExternalFailure, std::string("PDF cannot be written: ") + e.what());
        }
    }
};

}  // namespace

void SetPdfStructureCheck(PdfStructureCheck check)
{
    // Null turns the check off. A load that has already fetched the old pointer goes on with it.
    g_structureCheck.store(check);
}

void SetPdfReadingBound(PdfReadingBound bound)
{
    g_readingBound.store(bound);
}

std::unique_ptr<FileHandler> MakePDFHandler()
{
    return std::make_unique<PDFHandler>();
}

}  // namespace kvxmp
