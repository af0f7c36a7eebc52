/*
 * Stores named numbers and texts in a hash table per scope and looks them up through the chain of
 * parents. Definitions go through DefineValue, which copies the name and text into the arena and
 * touches this scope alone; the typed getters go through Find, which takes the nearest scope's
 * entry, so an inner name hides an outer one. A scope can also be written out as a property list.
 */
#include "framework/views/CExpressionScope.h"

#include <cstring>

#include "framework/views/CGenerator.h"
#include "framework/views/CSelkProperty.h"
#include "framework/views/LayoutError.h"

namespace Tarvik {

namespace {

struct StandardConstant {
    const char* name;
    int32_t value;
};

constexpr StandardConstant kStandardConstants[] = {
    {"true", 1},        {"false", 0},           {"align_fill", 1},   {"align_center", 2}, {"align_proportional", 3},
    {"align_left", 4},  {"align_top", 4},       {"align_right", 5},  {"align_bottom", 5}, {"frame_none", 0},
    {"frame_bevel", 1}, {"frame_rectangle", 2}, {"place_column", 0}, {"place_row", 1},    {"place_offscreen", 2},
};

// Maps digits to 0-9, capitals to 10-35, small letters to 36-61 and the underscore to 62. Any
// other byte shares 0 with the digit 0, which costs only collisions, since lookups compare the
// full name.
uint32_t NameDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - 48u;
    if (c >= 'A' && c <= 'Z')
        return c - 55u;
    if (c >= 'a' && c <= 'z')
        return c - 61u;
    return c == '_' ? 62u : 0u;
}

}  // namespace

CExpressionScope::CExpressionScope(CExpressionScope* parent, CStringArena* arena)
    : arena_(arena ? arena : &ownArena_), parent_(parent)
{
}

CExpressionScope::~CExpressionScope()
{
    // Frees the entries only; their names and texts belong to the arena, so a lent arena must last
    // as long as the scope is read.
    for (Entry*& head : buckets_) {
        while (head) {
            Entry* next = head->next;
            delete head;
            head = next;
        }
    }
}

// Reads the name as a base-63 number that wraps at 32 bits, then takes the remainder. For "a1"
// that is 36 * 63 + 1 = 2269, and 2269 % 127 gives bucket 110.
uint32_t CExpressionScope::HashName(const char* name, size_t length)
{
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i)
        h = h * 63u + NameDigit(static_cast<unsigned char>(name[i]));
    return h % kBucketCount;
}

const CExpressionScope::Entry* CExpressionScope::Find(const char* name, size_t length) const
{
    // One hash serves the whole chain because every scope has the same number of buckets.
    uint32_t bucket = HashName(name, length);
    for (const CExpressionScope* scope = this; scope; scope = scope->parent_) {
        if (!scope->hasEntries_)
            continue;
        for (const Entry* entry = scope->buckets_[bucket]; entry; entry = entry->next) {
            if (entry->length == length && std::memcmp(entry->name, name, length) == 0)
                return entry;
        }
    }
    return nullptr;
}

bool CExpressionScope::IsDefined(const char* name) const
{
    return Find(name, std::strlen(name)) != nullptr;
}

const CExpressionScope::Entry* CExpressionScope::FindFor(const char* name, const void* value) const
{
    // Checked before the lookup, so a null pointer throws even when the name is undefined.
    if (!value)
        ThrowLayoutError(LayoutErrorKind::NullOutPointer);
    return Find(name, std::strlen(name));
}

bool CExpressionScope::GetBool(const char* name, bool* value) const
{
    const Entry* entry = FindFor(name, value);
    if (entry)
        *value = entry->value.number != 0;
    return entry != nullptr;
}

bool CExpressionScope::GetInt(const char* name, int32_t* value) const
{
    const Entry* entry = FindFor(name, value);
    if (entry)
        *value = entry->value.number;
    return entry != nullptr;
}

bool CExpressionScope::GetString(const char* name, const char** value) const
{
    const Entry* entry = FindFor(name, value);
    if (entry)
        *value = entry->value.text;
    return entry != nullptr;
}

// A name already in this scope gets its value replaced in place, and the entry count stays the
// same. Empty or null text becomes the literal "", which keeps the text non-null without using the
// arena.
void CExpressionScope::DefineValue(const char* name, size_t length, const LayoutValue& value)
{
    const char* text = value.text && *value.text ? arena_->Copy(value.text, std::strlen(value.text)) : "";
    Entry*& head = buckets_[HashName(name, length)];
    for (Entry* entry = head; entry; entry = entry->next) {
        if (entry->length == length && std::memcmp(entry->name, name, length) == 0) {
            entry->value = LayoutValue{value.number, text};
            return;
        }
    }
    head = new Entry{head, arena_->Copy(name, length), length, LayoutValue{value.number, text}};
    hasEntries_ = true;
    ++entryCount_;
}

void CExpressionScope::DefineInt(const char* name, int32_t number)
{
    DefineValue(name, std::strlen(name), LayoutValue{number, ""});
}

void CExpressionScope::DefineString(const char* name, const char* text)
{
    DefineValue(name, std::strlen(name), LayoutValue{kUnsetNumber, text ? text : ""});
}

void CExpressionScope::DefineStandardConstants(bool define)
{
    if (!define)
        return;
    for (const StandardConstant& constant : kStandardConstants)
        DefineInt(constant.name, constant.value);
}

void CExpressionScope::ToPropertyList(CSelkVariablePropertyList* list) const
{
    for (const Entry* head : buckets_) {
        for (const Entry* entry = head; entry; entry = entry->next) {
            const LayoutValue& value = entry->value;
            // The unset number must be tested first: a name defined as an empty text has no number
            // either, and would otherwise be listed as an integer.
            if (IsUnset(value.number))
                list->AddText(entry->name, CSelkProperty::kTypeText, "", value.text);
            else if (*value.text == 0)
                list->AddInteger(entry->name, CSelkProperty::kTypeInteger, "", value.number);
            else
                list->Add(entry->name, CSelkProperty::kTypeNone, "");
        }
    }
}

CSwiftpaneScope::CSwiftpaneScope(CExpressionScope* parent, CGenerator* generator)
    : CExpressionScope(parent), generator_(generator)
{
    // With a generator given, the parent may be of any kind or null. Without one, a null parent
    // fails the cast below and throws like a parent of the wrong type.
    if (generator_)
        return;
    auto* pane = dynamic_cast<CSwiftpaneScope*>(parent);
    if (!pane)
        ThrowLayoutError(LayoutErrorKind::ParentScopeNotPane);
    generator_ = pane->generator_;
    if (!generator_)
        ThrowLayoutError(LayoutErrorKind::NoGenerator);
}

}  // namespace Tarvik
