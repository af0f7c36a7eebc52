/*
 * Turns a file's extension into a handler code and scan options, and reads or writes the file's
 * main packet through the XMP library. The constructor starts the library, installs the two PDF
 * hooks and fills both tables, which the const methods then only look up. GetPacket and PutPacket
 * each open and close a file object within the call, and GetPacket also works out how far the file
 * can be written.
 */
#include "server/XMPFilesService.h"

#include <stdexcept>

#include "platform/os/File.h"
#include "platform/pdf/workerhost/StructureReading.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "platform/xmp/XMPFileIO.h"

namespace qmvantor {
namespace {

// A PDF's structure is read here by qpdf only once a worker process has read it within a
// page's time: the reading of some files costs time that grows with the square of their size.
bool CheckPdfStructure(int fd, bool* hungUp, std::string* why)
{
    // hungUp and why are written only on failure. A PdfError becomes the answer false; other
    // exceptions pass through to the caller.
    try {
        platform::pdf::BoundStructureReading(fd);
        return true;
    } catch (const platform::pdf::PdfError& e) {
        // Zeroed first, so that an error without a text leaves an empty string and the general
        // message is used.
        char text[128] = {};
        platform::pdf::ErrorText(e.Code(), text, sizeof text);
        *hungUp = e.Code() == platform::pdf::kErrHungUp;
        *why = text[0] ? text : "The document cannot be read";
        return false;
    }
}

// The service's own reading of a PDF's structure ends at the page's limit and at a hang-up,
// whatever the worker's reading found.
std::function<int()> PdfReadingBound()
{
    std::function<int32_t()> bound = platform::pdf::ReadingBound();
    // The bound is fetched once and kept by the returned function. A hang-up keeps its own code;
    // other failures count as late.
    return [bound] {
        const int32_t code = bound();
        return code == platform::pdf::kErrNone     ? 0
               : code == platform::pdf::kErrHungUp ? kvxmp::kPdfReadingHungUp
                                                   : kvxmp::kPdfReadingLate;
    };
}

}  // namespace

bool UpdateAllowed(const std::string& path)
{
    return platform::os::CheckUpdatable(path) == 0;
}

XMPFilesService::XMPFilesService()
{
    if (!kvxmp::TXMPFiles::Initialize(0))
        throw std::runtime_error("Failed to initialize KovraXMPFiles.");
    kvxmp::SetPdfStructureCheck(&CheckPdfStructure);
    kvxmp::SetPdfReadingBound(&PdfReadingBound);
    // Lookups lower-case the extension, so an entry is found only if the table spells it in lower
    // case. emplace keeps the first of two equal extensions.
    for (const kvxmp::ExtensionFormat& entry : kvxmp::kExtensionFormats)
        formats_.emplace(entry.extension, entry.format);
    for (const char* extension : kvxmp::kPacketScanExtensions)
        packetScan_.insert(extension);
}

XMPFilesService::~XMPFilesService()
{
    kvxmp::TXMPFiles::Terminate();
}

uint32_t XMPFilesService::FormatForExtension(const std::string& extension) const
{
    auto found = formats_.find(LowerASCII(extension));
    return found == formats_.end() ? kvxmp::kXMP_UnknownFile : found->second;
}

uint32_t XMPFilesService::ReadOptionsForExtension(const std::string& extension) const
{
    return packetScan_.count(LowerASCII(extension)) ? kReadScanWhole : kReadScanLimited;
}

bool XMPFilesService::GetPacket(const std::string& path, const std::string& extension, kvxmp::TXMPMeta* meta,
                                int32_t* writeCapability) const
{
    *writeCapability = 0;
    uint32_t format = FormatForExtension(extension);
    // QuickTime movies are never read through the library.
    if (format == kvxmp::kXMP_MOVFile)
        return false;
    kvxmp::TXMPFiles file;
    if (!file.OpenFile(path, format, ReadOptionsForExtension(extension)))
        return false;
    uint32_t handlerFlags = 0;
    file.GetFileInfo(nullptr, nullptr, nullptr, &handlerFlags);
    kvxmp::XMP_PacketInfo info;
    bool read = file.GetXMP(meta, nullptr, &info);
    // A handler that can expand the packet gives 2, a packet writeable in place gives 1, and
    // otherwise the result is 0.
    if (read)
        *writeCapability = (handlerFlags & kvxmp::kXMPFiles_CanExpand) ? 2 : (info.writeable ? 1 : 0);
    // Outside the test of read on purpose: a file without a packet still answers 2 when its
    // handler can add one.
    if (handlerFlags & kvxmp::kXMPFiles_CanInjectXMP)
        *writeCapability = 2;
    if (*writeCapability != 0 && !UpdateAllowed(path))
        *writeCapability = 0;
    file.CloseFile();
    return read;
}

void XMPFilesService::PutPacket(const std::string& path, const std::string& extension,
                                const kvxmp::TXMPMeta& meta) const
{
    uint32_t format = FormatForExtension(extension);
    // The return is silent, so UpdateMainPacket goes on to answer with the packet it was sent.
    if (format == kvxmp::kXMP_MOVFile)
        return;
    kvxmp::TXMPFiles file(path.c_str(), format, kvxmp::kXMPFiles_OpenForUpdate);
    file.PutXMP(meta);
    file.CloseFile(kvxmp::kXMPFiles_UpdateSafely);
}

}  // namespace qmvantor
