#include "platform/pdf/structure/PdfStructure.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/xmp/FdInputSource.h"
#include "platform/pdf/structure/FdPipeline.h"
#include "platform/pdf/drawing/OpenedFile.h"
#include "platform/pdf/workerhost/StructureReading.h"
#include "platform/xmp/XMPFileIO.h"

namespace platform::pdf {

using kvxmp::FdInputSource;
namespace {

// A reading stopped (out of its time, its client gone) fails even where qpdf went on.
void Stopped(const FdInputSource& source)
{
    if (source.Stopped() != 0)
        throw std::runtime_error("reading stopped");
}

class BoundedSink : public Pipeline {
public:
    explicit BoundedSink(std::string* out) : Pipeline("xmp", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t len) override
    {
        if (out_->size() + len > kMaxMetadataBytes)
            throw std::runtime_error("XMP stream too large");
        out_->append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string* out_;
};

// Reads the document's structure, on the page's limit and while the client is there
// (whatever the worker's reading found): what the reading goes on through.
std::shared_ptr<FdInputSource> Load(QPDF& pdf, const std::string& path)
{
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(true);
    // A named pipe in the file's place is refused, never waited on.
    const OpenedFile opened(path);
    if (!opened.Ok())
        throw std::runtime_error("not a regular file");
    BoundStructureReading(opened.Fd());
    const int fd = ::dup(opened.Fd());
    if (fd < 0)
        throw std::runtime_error("no descriptor");
    auto source = std::make_shared<FdInputSource>(fd, opened.Name());
    source->Bound(ReadingBound());
    pdf.processInputSource(source);
    Stopped(*source);
    return source;
}

}  // namespace

int32_t ReadMetadata(const std::string& path, std::string* xmp, bool* writable)
{
    *writable = false;
    xmp->clear();
    try {
        QPDF pdf;
        const std::shared_ptr<FdInputSource> source = Load(pdf, path);
        *writable = pdf.allowModifyOther();
        QPDFObjectHandle meta = pdf.getRoot().getKey("/Metadata");
        Stopped(*source);
        if (!meta.isStream())
            return -1;
        BoundedSink sink(xmp);
        const bool piped = meta.pipeStreamData(&sink, 0, qpdf_dl_all);
        Stopped(*source);
        if (!piped || xmp->empty()) {
            xmp->clear();
            return -1;
        }
        return 0;
    } catch (const std::exception&) {
        xmp->clear();
        return -1;
    }
}

int32_t WriteMetadata(const std::string& path, const std::string& xmp)
{
    if (xmp.size() > kMaxMetadataBytes)
        return -1;
    try {
        QPDF pdf;
        const std::shared_ptr<FdInputSource> source = Load(pdf, path);
        if (pdf.isEncrypted() && !pdf.allowModifyOther())
            return -1;
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle stream = root.getKey("/Metadata");
        if (stream.isStream()) {
            stream.replaceStreamData(xmp, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        } else {
            stream = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, xmp));
            root.replaceKey("/Metadata", stream);
        }
        stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        // Written beside the file, synced and renamed over it with its mode and owner,
        // so that a failure or a crash leaves the old document whole.
        kvxmp::ReplaceFileSafely(path, [&](int fd, const std::string&) {
            FdPipeline sink(fd);
            QPDFWriter writer(pdf);
            writer.setOutputPipeline(&sink);
            writer.setStreamDataMode(qpdf_s_preserve);
            writer.setMinimumPDFVersion(pdf.getPDFVersion());
            writer.write();
            // What a stopped reading left out is not written over the file.
            Stopped(*source);
            sink.Flush();
        });
        return 0;
    } catch (const std::exception&) {  // qpdf's and the safe replacement's failures alike
        return -1;
    }
}

}  // namespace platform::pdf
