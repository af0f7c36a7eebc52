/*
 * Reads and replaces the XMP stream that a PDF's catalog holds under /Metadata, using qpdf. Both
 * entry points open the document through the same loader and answer 0 or -1, turning a
 * std::exception into -1. Reading decodes the stream into the caller's string under a size cap.
 * Writing changes the objects in memory, then writes the whole document out anew.
 */
#include "platform/pdf/PdfStructure.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/pdf/FdPipeline.h"
#include "platform/pdf/OpenedFile.h"
#include "platform/pdf/PageWorker.h"
#include "platform/xmp/XMPFileIO.h"

namespace platform::pdf {
namespace {

class BoundedSink : public Pipeline {
public:
    explicit BoundedSink(std::string* out) : Pipeline("xmp", nullptr), out_(out) {}
    void write(unsigned char const* data, size_t len) override
    {
        // Checked before appending, so the string never passes the cap; exactly the cap is
        // accepted. The cap counts decoded bytes, so a small compressed stream cannot grow without
        // bound.
        if (out_->size() + len > kMaxMetadataBytes)
            throw std::runtime_error("XMP stream too large");
        out_->append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string* out_;
};

void Load(QPDF& pdf, const std::string& path)
{
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(true);
    // A named pipe in the file's place is refused, never waited on.
    const OpenedFile opened(path);
    if (!opened.Ok())
        throw std::runtime_error("not a regular file");
    BoundStructureReading(opened.Fd());
    pdf.processFile(opened.Name().c_str());
}

}  // namespace

int32_t ReadMetadata(const std::string& path, std::string* xmp, bool* writable)
{
    *writable = false;
    xmp->clear();
    try {
        QPDF pdf;
        Load(pdf, path);
        *writable = pdf.allowModifyOther();
        // writable is already set here, so -1 for a document without metadata still tells whether
        // it may be changed.
        QPDFObjectHandle meta = pdf.getRoot().getKey("/Metadata");
        if (!meta.isStream())
            return -1;
        BoundedSink sink(xmp);
        // A stream that decodes only in part, or to nothing, counts as no metadata.
        if (!meta.pipeStreamData(&sink, 0, qpdf_dl_all) || xmp->empty()) {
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
        Load(pdf, path);
        if (pdf.isEncrypted() && !pdf.allowModifyOther())
            return -1;
        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle stream = root.getKey("/Metadata");
        if (stream.isStream()) {
            // The nulls drop the old /Filter and /DecodeParms: the new bytes are plain, and a
            // reader would otherwise try to decode them.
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
            // Streams are copied as encoded, from the old file, which must therefore stay intact
            // until write() ends.
            writer.setStreamDataMode(qpdf_s_preserve);
            writer.setMinimumPDFVersion(pdf.getPDFVersion());
            writer.write();
            // What the sink still holds must reach fd before the callback returns and the file is
            // put in place.
            sink.Flush();
        });
        return 0;
    } catch (const std::exception&) {  // qpdf's and the safe replacement's failures alike
        return -1;
    }
}

}  // namespace platform::pdf
