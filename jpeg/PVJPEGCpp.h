// C++ wrappers over the codec's C interface: every non-zero status becomes PVJPEG::Exception.
#pragma once

#include <cstdint>
#include <exception>

#include "jpeg/PVJPEG.h"

namespace PVJPEG {

class Exception : public std::exception {
public:
    explicit Exception(int32_t status);
    // "JPEG codec status <code>: <what the status means>".
    const char* what() const noexcept override { return message_; }

    // The status unchanged, so a caller can tell failures apart without parsing the text.
    int32_t code;

private:
    // Fixed storage, so what() needs no allocation. The longest text, for status -1, takes 64
    // characters and a terminator.
    char message_[96];
};

// Throws Exception for a non-zero status.
void Check(int32_t status);

// Holds the C record or handle behind a wrapper. Copying is deleted because a copied record would
// still carry the first object's address in refcon, and two owners of one handle would both
// release it.
template <class T>
class BaseRef {
public:
    BaseRef() = default;
    explicit BaseRef(T value) : ref_(value) {}
    virtual ~BaseRef() = default;
    BaseRef(const BaseRef&) = delete;
    BaseRef& operator=(const BaseRef&) = delete;

    T& Get() { return ref_; }
    const T& Get() const { return ref_; }

protected:
    T ref_{};
};

// A subclass supplies the three methods; the constructor has already tied them to the record that
// Get returns.
class Reader : public BaseRef<PVJPEGReader> {
public:
    Reader();
    virtual bool Skip(uint32_t count) = 0;
    virtual bool Read(void* buffer, uint32_t count, uint32_t* actual) = 0;
    virtual void Done() = 0;
};

class Writer : public BaseRef<PVJPEGWriter> {
public:
    Writer();
    virtual bool Write(const void* buffer, uint32_t count, uint32_t* actual) = 0;
    virtual void Done() = 0;
};

class MetaDataHandler : public BaseRef<PVJPEGMetaDataHandler> {
public:
    MetaDataHandler();
    virtual void Allocate(uint16_t appNumber, uint16_t length, uint8_t** buffer) = 0;
    virtual void Handle(uint16_t appNumber, uint16_t length, uint8_t* data, bool complete) = 0;
};

// Owns its handle until destruction. The constructor throws on a non-zero status.
class Decoder : public BaseRef<PVJPEGDecoder*> {
public:
    Decoder(Reader& reader, PVJPEGDecodeOptions options);
    ~Decoder() override;

    void ReadHeader(MetaDataHandler* handler, PVJPEGHeader& header);
    void ReadContent(int32_t colorFormat, PVJPEGImageContent content);
};

class Encoder : public BaseRef<PVJPEGEncoder*> {
public:
    Encoder(Writer& writer, PVJPEGEncodeOptions options);
    ~Encoder() override;

    void WriteMetaData(PVJPEGMetaData segment);
    void WriteContent(PVJPEGHeader image, PVJPEGImageContent content);
};

}  // namespace PVJPEG
