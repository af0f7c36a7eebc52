// The layout engine's faults: one error in the framework's family, told apart by kind.
#pragma once

#include <stdexcept>

#include "framework/core/CException.h"

namespace Tarvik {

enum class LayoutErrorKind {
    NullOutPointer,          // a scope was asked for a value with no place to put it
    ParentScopeNotPane,      // a layout scope without a generator has a parent that is not one
    NoGenerator,             // neither a layout scope nor its parent has a generator
    WorkLimitExceeded,       // the text makes more scope copying than a layout may cost
    NullDefinition,          // no text or no top scope was given
    DefinitionTooLong,       // the text is longer than a layout may be
    TrailingText,            // the text did not parse to its end
    NotOneTopView,           // the text's top level holds no view or several
    UndefinedVariable,       // a value copied whole names nothing defined
    PropertyNotText,         // a text was asked of or given to a property that holds no text
    PropertyNotInteger,      // an integer was asked of or given to a property that holds none
    NullPropertyArray,       // a property list was given no array to add
    PropertyIndexOutOfRange  // a property index outside the list
};

// Every layout fault is a LayoutError. Callers that knew the engine's faults as the standard
// logic and argument errors still catch them so: each thrown error is also one of those, with
// the standard message it always had; Message() says in words what went wrong.
class LayoutError : public CException {
public:
    LayoutError(LayoutErrorKind kind, const char* message) : kind_(kind), message_(message) {}
    LayoutError(const LayoutError&) = default;

    LayoutErrorKind Kind() const { return kind_; }
    const char* Message() const { return message_; }
    void GetErrorText(CString& out) const override;

private:
    LayoutErrorKind kind_;
    const char* message_;
};

class LayoutLogicError final : public LayoutError, public std::logic_error {
public:
    LayoutLogicError(LayoutErrorKind kind, const char* message, const char* standardText)
        : LayoutError(kind, message), std::logic_error(standardText)
    {
    }
};

class LayoutArgumentError final : public LayoutError, public std::invalid_argument {
public:
    LayoutArgumentError(LayoutErrorKind kind, const char* message, const char* standardText)
        : LayoutError(kind, message), std::invalid_argument(standardText)
    {
    }
};

[[noreturn]] void ThrowLayoutError(LayoutErrorKind kind);

}  // namespace Tarvik
