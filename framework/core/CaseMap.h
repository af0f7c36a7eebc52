// Simple one-to-one case mapping and collation keys for the scripts the framework
// shows (Latin-1, Latin Extended-A, Greek, Cyrillic), without the system locale.
#pragma once

#include <cstdint>

namespace Tarvik::casemap {

uint32_t ToUpper(uint32_t ch);
uint32_t ToLower(uint32_t ch);
// The letter without its accent for Latin letters with diacritics, else ch.
uint32_t BaseLetter(uint32_t ch);
// Full-width ASCII forms (U+FF01-U+FF5E) as their ASCII characters, else ch.
uint32_t NarrowWidth(uint32_t ch);

}  // namespace Tarvik::casemap
