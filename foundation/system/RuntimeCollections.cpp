/*
 * Thin helpers that let runtime code build and read the foundation's lists and maps without
 * including their class headers. Apart from the list builder, each forwards to one method of the
 * collection, so argument checks are left to that method.
 */
#include <vector>

#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/String.h"
#include "foundation/system/RuntimeText.h"

namespace qmfoundation::impl {

data::IQMList* CreateStringList(const std::vector<std::string>& items)
{
    // Holds the creator's references until the list has been built; the pointers array only
    // borrows from it.
    std::vector<QMRef<data::IQMString>> strings;
    std::vector<IQMType*> pointers;
    for (const std::string& item : items) {
        strings.emplace_back(CreateStringUTF8(item));
        pointers.push_back(strings.back().get());
    }
    return data::List::Create(static_cast<int32_t>(pointers.size()), pointers.data());
}

int32_t ListCount(const data::IQMList* list)
{
    return list->Count();
}

IQMType* ListItem(const data::IQMList* list, int32_t index)
{
    return list->Get(index);
}

data::IQMMutableMap* CreateMutableMap()
{
    return data::MutableMap::Create(0);
}

IQMType* MapGet(data::IQMMutableMap* map, data::IQMString* key)
{
    return map->Get(key);
}

void MapPut(data::IQMMutableMap* map, data::IQMString* key, IQMType* value)
{
    map->Put(key, value);
}

void ClearMap(data::IQMMutableMap* map)
{
    map->Clear();
}

}  // namespace qmfoundation::impl
