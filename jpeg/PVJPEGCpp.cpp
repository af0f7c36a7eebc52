/*
 * Carries calls from the C++ classes into the codec's C functions and the codec's callbacks back
 * into virtual methods. Going in, Decoder and Encoder pass their handle to a C call and give the
 * status to Check, which throws on anything but 0. Coming back, small free functions recover the
 * object from refcon and forward to its override. The object's own address is in that record, so
 * it has to outlive the codec's use of it.
 */
#include "jpeg/PVJPEGCpp.h"

#include <cstdio>

namespace PVJPEG {

namespace {

// Returns string literals, so nobody frees them, and the default case keeps the %s argument of
// Exception non-null for any code.
const char* StatusMeaning(int32_t status)
{
    switch (status) {
        case kPVJPEGErrQuantTableLength: return "quantisation table longer than its segment";
        case kPVJPEGErrQuantTableId: return "bad quantisation table number";
        case kPVJPEGErrHuffmanTable: return "bad Huffman table";
        case kPVJPEGErrScanHeader: return "bad scan header";
        case kPVJPEGErrScanIncomplete: return "scan ended early";
        case kPVJPEGErrFrameComponent: return "bad frame component";
        case kPVJPEGErrNoFrame: return "no frame";
        case kPVJPEGErrQuantPrecision: return "bad quantisation table precision";
        case kPVJPEGErrFrameComponentCount: return "bad frame component count";
        case kPVJPEGErrFramePrecision: return "sample precision other than 8 bits";
        case kPVJPEGErrRefused: return "source refused";
        case kPVJPEGErrParam: return "bad parameter";
        case kPVJPEGErrMemory: return "out of memory";
        case kPVJPEGErrFinished: return "encoder already finished";
        case kPVJPEGWarnCorruptData: return "corrupt data";
        case kPVJPEGWarnTruncatedData: return "truncated data";
        case kPVJPEGErrBandCallback: return "band callback failed";
        default: return "unknown status";
    }
}

}  // namespace

// Status -7 gives "JPEG codec status -7: no frame".
Exception::Exception(int32_t status) : code(status)
{
    std::snprintf(message_, sizeof(message_), "JPEG codec status %d: %s", static_cast<int>(status),
                  StatusMeaning(status));
}

// Warning codes such as -301 throw as well, since the test is only for non-zero.
void Check(int32_t status)
{
    if (status != 0)
        throw Exception(status);
}

namespace {

// The cast back is valid because refcon was stored from a pointer of exactly this type, Reader*.
bool ReaderSkip(void* refcon, uint32_t count)
{
    return static_cast<Reader*>(refcon)->Skip(count);
}
bool ReaderRead(void* refcon, void* buffer, uint32_t count, uint32_t* actual)
{
    return static_cast<Reader*>(refcon)->Read(buffer, count, actual);
}
void ReaderDone(void* refcon)
{
    static_cast<Reader*>(refcon)->Done();
}

bool WriterWrite(void* refcon, const void* buffer, uint32_t count, uint32_t* actual)
{
    return static_cast<Writer*>(refcon)->Write(buffer, count, actual);
}
void WriterDone(void* refcon)
{
    static_cast<Writer*>(refcon)->Done();
}

void HandlerAllocate(void* refcon, uint16_t appNumber, uint16_t length, uint8_t** buffer)
{
    static_cast<MetaDataHandler*>(refcon)->Allocate(appNumber, length, buffer);
}
void HandlerHandle(void* refcon, uint16_t appNumber, uint16_t length, uint8_t* data, bool complete)
{
    static_cast<MetaDataHandler*>(refcon)->Handle(appNumber, length, data, complete);
}

}  // namespace

// Only stores the address: the derived object does not exist yet, so no virtual method may be
// called here.
Reader::Reader() : BaseRef(PVJPEGReader{this, ReaderSkip, ReaderRead, ReaderDone}) {}

Writer::Writer() : BaseRef(PVJPEGWriter{this, WriterWrite, WriterDone}) {}

MetaDataHandler::MetaDataHandler() : BaseRef(PVJPEGMetaDataHandler{this, HandlerAllocate, HandlerHandle}) {}

Decoder::Decoder(Reader& reader, PVJPEGDecodeOptions options)
{
    Check(PVJPEGDecoderCreate(reader.Get(), options, true, nullptr, &ref_));
}

// Runs only when the constructor completed, because C++ skips the destructor of an object whose
// constructor threw.
Decoder::~Decoder()
{
    if (ref_)
        PVJPEGDecoderRelease(ref_);
}

void Decoder::ReadHeader(MetaDataHandler* handler, PVJPEGHeader& header)
{
    // A null handler is passed on as null; otherwise the codec gets the address of the record
    // inside the handler, not a copy.
    Check(PVJPEGDecoderReadHeader(ref_, handler ? &handler->Get() : nullptr, &header));
}

void Decoder::ReadContent(int32_t colorFormat, PVJPEGImageContent content)
{
    Check(PVJPEGDecoderReadContent(ref_, colorFormat, content));
}

Encoder::Encoder(Writer& writer, PVJPEGEncodeOptions options)
{
    Check(PVJPEGEncoderCreate(writer.Get(), options, &ref_));
}

Encoder::~Encoder()
{
    if (ref_)
        PVJPEGEncoderRelease(ref_);
}

void Encoder::WriteMetaData(PVJPEGMetaData segment)
{
    Check(PVJPEGEncoderWriteMetaData(ref_, segment));
}

void Encoder::WriteContent(PVJPEGHeader image, PVJPEGImageContent content)
{
    Check(PVJPEGEncoderWriteContent(ref_, image, content));
}

}  // namespace PVJPEG
