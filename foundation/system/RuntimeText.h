#pragma once
// Small conversions between the foundation's values and the platform layer's
// std::string (UTF-8) and vectors, used by the runtime units.
#include <string>
#include <vector>

#include "foundation/base/IQMType.h"
#include "foundation/data/Forward.h"

namespace qmfoundation::impl {

// New string (count 1) / autoreleased string from UTF-8; invalid bytes become U+FFFD.
data::IQMString* CreateStringUTF8(const std::string& text);
data::IQMString* MakeStringUTF8(const std::string& text);
// The string as UTF-8; null gives "".
std::string StringToUTF8(const data::IQMString* text);
// An immutable list of strings (count 1).
data::IQMList* CreateStringList(const std::vector<std::string>& items);
// The number of items of a list, and one item (borrowed).
int32_t ListCount(const data::IQMList* list);
IQMType* ListItem(const data::IQMList* list, int32_t index);
// A new mutable map (count 1).
data::IQMMutableMap* CreateMutableMap();
// The value under a key (borrowed), or null.
IQMType* MapGet(data::IQMMutableMap* map, data::IQMString* key);
// Enters a value under a key (the map retains it).
void MapPut(data::IQMMutableMap* map, data::IQMString* key, IQMType* value);
// Removes every entry of a mutable map.
void ClearMap(data::IQMMutableMap* map);

}  // namespace qmfoundation::impl
