// The UTF-8 rules the framework's strings keep: a lead-byte length table (0 marks a
// continuation byte), decoding that trusts the table, and encoding up to 31 bits.
#pragma once

#include <cstdint>
#include <string>

namespace Tarvik::utf8 {

extern const uint8_t kLeadLength[256];

inline uint32_t LeadLength(uint8_t b)
{
    return kLeadLength[b];
}

// Decodes the character at p (the caller guarantees its table length of bytes);
// a continuation byte in lead position gives U+FFFD with length 0.
uint32_t Decode(const uint8_t* p, uint32_t& length);
// Encodes one code point into out (room for 6 bytes); answers the byte count.
uint32_t Encode(uint32_t ch, char* out);
uint32_t EncodedLength(uint32_t ch);
// UTF-16 units to UTF-8; answers the character count (units minus surrogate pairs).
uint32_t FromUTF16(const char16_t* units, uint32_t count, std::string& out);
// UTF-8 of a well-formed record to UTF-16.
void ToUTF16(const char* bytes, uint32_t byteLength, std::u16string& out);

}  // namespace Tarvik::utf8
