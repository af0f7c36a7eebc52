#pragma once

// Text encodings between UTF-16 code units and bytes.

#include <cstdint>

#include "foundation/base/IQMType.h"

namespace qmfoundation::util {

class IQMEncoding : public IQMType {
public:
    // Encodes up to `count` units; with a null output only counts. Stops before a
    // character that does not fit in `maxBytes`. Returns the units consumed.
    virtual int32_t Encode(const char16_t* units, int32_t count, uint8_t lossByte, uint8_t* output, int32_t maxBytes,
                           int32_t* bytesWritten) const = 0;
    // Decodes up to `count` bytes; with a null output only counts. Returns the bytes
    // consumed; an incomplete tail is not consumed.
    virtual int32_t Decode(const uint8_t* bytes, int32_t count, char16_t* output, int32_t maxUnits,
                           int32_t* unitsProduced) const = 0;
    // The most bytes that `units` code units can need (64-bit: no overflow).
    virtual int64_t MaxBytes(int64_t units) const = 0;
    virtual bool IsASCIICompatible() const = 0;
};

// The conversion of the Unicode Consortium, without its legality checks. A lone unit
// U+DC80-U+DCFF is written as the single byte 0x80-0xFF it stands for (UTF8Escaped).
class UTF8 final : public QMRefCountT<IQMEncoding> {
public:
    static IQMEncoding* Shared();
    int32_t Encode(const char16_t* units, int32_t count, uint8_t lossByte, uint8_t* output, int32_t maxBytes,
                   int32_t* bytesWritten) const override;
    int32_t Decode(const uint8_t* bytes, int32_t count, char16_t* output, int32_t maxUnits,
                   int32_t* unitsProduced) const override;
    int64_t MaxBytes(int64_t units) const override { return units * 3; }
    bool IsASCIICompatible() const override { return true; }
};

// Bytes that may not be UTF-8, such as a file name on Linux, kept whole: well-formed
// UTF-8 is decoded, and every other byte b becomes the lone unit U+DC00 + b, which UTF-8
// encoding turns back into b (Python's "surrogateescape"). Decode consumes every byte.
class UTF8Escaped final : public QMRefCountT<IQMEncoding> {
public:
    static IQMEncoding* Shared();
    int32_t Encode(const char16_t* units, int32_t count, uint8_t lossByte, uint8_t* output, int32_t maxBytes,
                   int32_t* bytesWritten) const override;
    int32_t Decode(const uint8_t* bytes, int32_t count, char16_t* output, int32_t maxUnits,
                   int32_t* unitsProduced) const override;
    int64_t MaxBytes(int64_t units) const override { return units * 3; }
    bool IsASCIICompatible() const override { return true; }
    // True for a unit that stands for a byte that was not UTF-8.
    static bool IsEscape(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }
};

// One byte per unit; units above 127 become the loss byte (or stop at loss byte 0).
class ASCII final : public QMRefCountT<IQMEncoding> {
public:
    static IQMEncoding* Shared();
    int32_t Encode(const char16_t* units, int32_t count, uint8_t lossByte, uint8_t* output, int32_t maxBytes,
                   int32_t* bytesWritten) const override;
    int32_t Decode(const uint8_t* bytes, int32_t count, char16_t* output, int32_t maxUnits,
                   int32_t* unitsProduced) const override;
    int64_t MaxBytes(int64_t units) const override { return units; }
    bool IsASCIICompatible() const override { return true; }
};

}  // namespace qmfoundation::util
