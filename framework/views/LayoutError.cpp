/*
 * Turns a fault kind into a thrown error that carries two texts. ThrowLayoutError uses the kind as
 * an index into a constant table and throws the logic or the argument variant. The table's order
 * therefore has to match the enum, which is checked at compile time.
 */
#include "framework/views/LayoutError.h"

#include <array>
#include <cstddef>

namespace Tarvik {

namespace {

struct LayoutErrorRecord {
    LayoutErrorKind kind;
    bool argument;  // thrown as an argument error, else as a logic error
    // Becomes what() of the standard exception base, while message is what Message() and
    // GetErrorText give.
    const char* standardText;
    const char* message;
};

// In the order of LayoutErrorKind; the lookup checks that each record sits at its kind.
constexpr std::array<LayoutErrorRecord, 13> kLayoutErrors{{
    {LayoutErrorKind::NullOutPointer, false, "Warning! (value != NULL)",
     "a layout value was asked for without a place to store it"},
    {LayoutErrorKind::ParentScopeNotPane, false, "Warning! (viewParentScope)",
     "a layout scope without a generator has a parent that is not a layout scope"},
    {LayoutErrorKind::NoGenerator, false, "Warning! (fGenerator)",
     "a layout scope has no generator, nor has its parent"},
    {LayoutErrorKind::WorkLimitExceeded, false, "Warning! (layoutWork <= kMaxLayoutWork)",
     "the layout text costs more scope copying than a layout may"},
    {LayoutErrorKind::NullDefinition, false, "Warning! (definition != NULL)",
     "a layout was read without a text or without a top scope"},
    {LayoutErrorKind::DefinitionTooLong, false, "Warning! (strlen(definition) <= kMaxDefinitionBytes)",
     "the layout text is longer than a layout may be"},
    {LayoutErrorKind::TrailingText, false, "Warning! (*definition == 0)", "the layout text does not parse to its end"},
    {LayoutErrorKind::NotOneTopView, false, "Warning! (viewProxyList->size() == 1)",
     "the layout text's top level does not hold exactly one view"},
    {LayoutErrorKind::UndefinedVariable, false, "Warning! (variable != NULL)",
     "a layout value copied whole names nothing defined"},
    {LayoutErrorKind::PropertyNotText, true, "", "the property holds no text"},
    {LayoutErrorKind::PropertyNotInteger, true, "", "the property holds no integer"},
    {LayoutErrorKind::NullPropertyArray, true, "", "a property list was given no array to add"},
    {LayoutErrorKind::PropertyIndexOutOfRange, true, "property index out of range",
     "a property index lies outside the list"},
}};

// Walks the records, not the enumerators: swapping the first two would put kind 1 at index 0 and
// fail the build. A kind appended to the enum also needs a record and a larger array size.
constexpr bool RecordsInKindOrder()
{
    for (size_t i = 0; i < kLayoutErrors.size(); ++i)
        if (static_cast<size_t>(kLayoutErrors[i].kind) != i)
            return false;
    return true;
}
static_assert(RecordsInKindOrder(), "the layout error records follow LayoutErrorKind");

}  // namespace

// message_ is a bare pointer that the error does not own, so it has to outlive the error; the
// table's string literals do.
void LayoutError::GetErrorText(CString& out) const
{
    out = CString(message_);
}

void ThrowLayoutError(LayoutErrorKind kind)
{
    // The index is not range-checked, so kind has to be one of the enumerators.
    const LayoutErrorRecord& record = kLayoutErrors[static_cast<size_t>(kind)];
    // std::invalid_argument derives from std::logic_error, so a handler for the latter catches
    // both variants, while one for the former catches just these.
    if (record.argument)
        throw LayoutArgumentError(kind, record.message, record.standardText);
    throw LayoutLogicError(kind, record.message, record.standardText);
}

}  // namespace Tarvik
