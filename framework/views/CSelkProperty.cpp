/*
 * Holds the named, typed properties of a layout and the ordered lists they are kept in. A base
 * property carries index, name, type and label; the variable one adds two flags and an optional
 * value, an integer or a text as its type allows. Value getters and setters of the wrong kind
 * raise a layout error. A list gives each added property its position as index, and Next walks the
 * list by that index alone, so indexes and positions must stay in step.
 */
#include "framework/views/CSelkProperty.h"

#include <cstring>
#include <utility>

#include "framework/views/LayoutError.h"

namespace Tarvik {

CSelkProperty::CSelkProperty(const char* name)
{
    SetName(name);
}

CSelkProperty::CSelkProperty(const char* name, int32_t type, const std::string& label)
{
    SetName(name);
    SetType(type);
    SetLabel(label);
}

CSelkProperty::CSelkProperty(const CSelkProperty& other) : index_(other.index_)
{
    Assign(other);
}

CSelkProperty& CSelkProperty::operator=(const CSelkProperty& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

CSelkProperty::~CSelkProperty() = default;

void CSelkProperty::Assign(const CSelkProperty& other)
{
    index_ = other.index_;
    name_ = other.name_;
    type_ = other.type_;
    label_ = other.label_;
}

void CSelkProperty::SetName(const char* name)
{
    // A null name becomes an empty one, because std::string must not be built from a null pointer.
    name_ = std::string(name ? name : "");
}

void CSelkProperty::SetLabel(const std::string& label)
{
    ClearLabel();
    label_ = label;
}

CSelkVariableProperty::CSelkVariableProperty(const char* name) : CSelkProperty(name) {}

CSelkVariableProperty::CSelkVariableProperty(const char* name, int32_t type, const std::string& label)
    : CSelkProperty(name, type, label)
{
}

// The base constructor sets the type first, since SetInteger checks it: a type that is not an
// integer one raises PropertyNotInteger and no object results.
CSelkVariableProperty::CSelkVariableProperty(const char* name, int32_t type, const std::string& label, int32_t value)
    : CSelkProperty(name, type, label)
{
    SetInteger(value);
}

CSelkVariableProperty::CSelkVariableProperty(const char* name, int32_t type, const std::string& label, int32_t value,
                                             uint8_t first)
    : CSelkVariableProperty(name, type, label, value)
{
    SetFirstFlag(first);
}

CSelkVariableProperty::CSelkVariableProperty(const char* name, int32_t type, const std::string& label, int32_t value,
                                             uint8_t first, uint8_t second)
    : CSelkVariableProperty(name, type, label, value, first)
{
    SetSecondFlag(second);
}

// Takes text types alone; another type raises PropertyNotText out of the constructor.
CSelkVariableProperty::CSelkVariableProperty(const char* name, int32_t type, const std::string& label,
                                             const std::string& value)
    : CSelkProperty(name, type, label)
{
    SetText(value);
}

CSelkVariableProperty::CSelkVariableProperty(const char* name, int32_t type, const std::string& label,
                                             const std::string& value, uint8_t first)
    : CSelkVariableProperty(name, type, label, value)
{
    SetFirstFlag(first);
}

CSelkVariableProperty::CSelkVariableProperty(const char* name, int32_t type, const std::string& label,
                                             const std::string& value, uint8_t first, uint8_t second)
    : CSelkVariableProperty(name, type, label, value, first)
{
    SetSecondFlag(second);
}

CSelkVariableProperty::CSelkVariableProperty(const CSelkVariableProperty& other) : CSelkProperty(other)
{
    Assign(other);
}

CSelkVariableProperty& CSelkVariableProperty::operator=(const CSelkVariableProperty& other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

CSelkVariableProperty::~CSelkVariableProperty() = default;

std::unique_ptr<CSelkProperty> CSelkVariableProperty::Clone() const
{
    return std::make_unique<CSelkVariableProperty>(*this);
}

void CSelkVariableProperty::Assign(const CSelkVariableProperty& other)
{
    // The base part goes first, because the type checks below must judge the type just copied.
    CSelkProperty::Assign(other);
    first_ = other.first_;
    second_ = other.second_;
    // Both values are dropped before one is copied, so a text property overwritten by an integer
    // one keeps no stale text; for a type of neither kind no value remains.
    ClearValues();
    if (HasIntegerType())
        integer_ = other.integer_;
    else if (HasTextType())
        text_ = other.text_;
}

// Two cases are kept apart: the wrong type raises an error, while the right type with no value yet
// gives null. The pointer refers into this property, so it must not be used after the value is
// cleared.
const std::string* CSelkVariableProperty::GetText() const
{
    if (!HasTextType())
        ThrowLayoutError(LayoutErrorKind::PropertyNotText);
    return text_ ? &*text_ : nullptr;
}

const int32_t* CSelkVariableProperty::GetInteger() const
{
    if (!HasIntegerType())
        ThrowLayoutError(LayoutErrorKind::PropertyNotInteger);
    return integer_ ? &*integer_ : nullptr;
}

void CSelkVariableProperty::SetInteger(int32_t value)
{
    // The check precedes the change, so a refused call leaves the old value in place.
    if (!HasIntegerType())
        ThrowLayoutError(LayoutErrorKind::PropertyNotInteger);
    integer_.reset();
    integer_ = value;
}

void CSelkVariableProperty::SetText(const std::string& value)
{
    if (!HasTextType())
        ThrowLayoutError(LayoutErrorKind::PropertyNotText);
    text_.reset();
    text_ = value;
}

void CSelkVariableProperty::ClearValues()
{
    integer_.reset();
    text_.reset();
}

CSelkPropertyList::CSelkPropertyList() = default;

CSelkPropertyList::CSelkPropertyList(const CSelkPropertyList& other) = default;

CSelkPropertyList& CSelkPropertyList::operator=(const CSelkPropertyList& other)
{
    Assign(other);
    return *this;
}

CSelkPropertyList::~CSelkPropertyList() = default;

void CSelkPropertyList::Assign(const CSelkPropertyList& other)
{
    if (this != &other)
        properties_ = other.properties_;
}

CSelkPropertyList CSelkPropertyList::Concatenate(const CSelkPropertyList& other) const
{
    // Works on a copy, so neither operand changes and a list may be joined to itself. Add
    // renumbers the newcomers: 3 properties joined by 2 give the latter indexes 3 and 4.
    CSelkPropertyList result(*this);
    for (const CSelkVariableProperty& property : other.properties_)
        result.Add(property);
    return result;
}

void CSelkPropertyList::Add(const char* name, int32_t type, const std::string& label)
{
    Add(CSelkVariableProperty(name, type, label));
}

void CSelkPropertyList::Add(const char* name)
{
    Add(CSelkVariableProperty(name));
}

void CSelkPropertyList::Add(const CSelkVariableProperty& property)
{
    properties_.push_back(property);
    // The index is taken after the insertion: the third property sees a count of 3 and gets 2. An
    // index the property brought along is overwritten, which Next depends on.
    properties_.back().SetIndex(Count() - 1);
}

void CSelkPropertyList::Add(CSelkVariableProperty&& property)
{
    properties_.push_back(std::move(property));
    properties_.back().SetIndex(Count() - 1);
}

void CSelkPropertyList::AddArray(const CSelkVariableProperty* properties, int32_t count)
{
    // A null array is refused even with a count of 0; a real one with 0 or a negative count adds
    // nothing.
    if (!properties)
        ThrowLayoutError(LayoutErrorKind::NullPropertyArray);
    for (int32_t i = 0; i < count; ++i)
        Add(properties[i]);
}

const CSelkVariableProperty& CSelkPropertyList::At(int32_t index) const
{
    if (index < 0 || index >= Count())
        ThrowLayoutError(LayoutErrorKind::PropertyIndexOutOfRange);
    return properties_[static_cast<size_t>(index)];
}

CSelkVariableProperty& CSelkPropertyList::At(int32_t index)
{
    // Goes through the const overload so the range check exists once; the cast is allowed because
    // this list is not const.
    return const_cast<CSelkVariableProperty&>(static_cast<const CSelkPropertyList&>(*this).At(index));
}

const CSelkVariableProperty* CSelkPropertyList::First() const
{
    return properties_.empty() ? nullptr : &properties_.front();
}

const CSelkVariableProperty* CSelkPropertyList::NextOrFirst(const CSelkVariableProperty* property) const
{
    // Null starts the walk and Next answers null at its end, so a caller must stop on null or the
    // walk begins again.
    return property ? Next(*property) : First();
}

const CSelkVariableProperty* CSelkPropertyList::Next(const CSelkVariableProperty& property) const
{
    // An index is 32 bits; its successor is taken in 64 so that the largest one cannot wrap.
    int64_t next = int64_t{property.GetIndex()} + 1;
    // With 3 properties, index 2 has the successor 3 and ends the walk with null; index 5 gives 6
    // and raises an error. The position comes from the index alone, whichever list the property is
    // in.
    if (next == Count())
        return nullptr;
    if (next > Count() || next < 0)
        ThrowLayoutError(LayoutErrorKind::PropertyIndexOutOfRange);
    return &properties_[static_cast<size_t>(next)];
}

const CSelkVariableProperty* CSelkPropertyList::FindByName(const char* name) const
{
    // Searches in list order, so the first of several equal names wins. A null name matches just a
    // property without one.
    for (const CSelkVariableProperty& property : properties_) {
        const std::string* own = property.GetName();
        if (!name && !own)
            return &property;
        if (name && own && *own == name)
            return &property;
    }
    return nullptr;
}

CSelkVariablePropertyList CSelkVariablePropertyList::ConcatenateAny(const CSelkPropertyList& other) const
{
    CSelkVariablePropertyList result;
    result.Assign(*this);
    for (int32_t i = 0; i < other.Count(); ++i)
        result.Add(other.At(i));
    return result;
}

void CSelkVariablePropertyList::AddInteger(const char* name, int32_t type, const std::string& label, int32_t value)
{
    // The property is built before the list is touched, so a type that takes no integer raises an
    // error and leaves the list as it was.
    Add(CSelkVariableProperty(name, type, label, value));
}

void CSelkVariablePropertyList::AddInteger(const char* name, int32_t type, const std::string& label, int32_t value,
                                           uint8_t first)
{
    Add(CSelkVariableProperty(name, type, label, value, first));
}

void CSelkVariablePropertyList::AddInteger(const char* name, int32_t type, const std::string& label, int32_t value,
                                           uint8_t first, uint8_t second)
{
    Add(CSelkVariableProperty(name, type, label, value, first, second));
}

void CSelkVariablePropertyList::AddText(const char* name, int32_t type, const std::string& label,
                                        const std::string& value)
{
    // A type that takes no text is refused by the constructor, before anything is added.
    Add(CSelkVariableProperty(name, type, label, value));
}

void CSelkVariablePropertyList::AddText(const char* name, int32_t type, const std::string& label,
                                        const std::string& value, uint8_t first)
{
    Add(CSelkVariableProperty(name, type, label, value, first));
}

void CSelkVariablePropertyList::AddText(const char* name, int32_t type, const std::string& label,
                                        const std::string& value, uint8_t first, uint8_t second)
{
    Add(CSelkVariableProperty(name, type, label, value, first, second));
}

}  // namespace Tarvik
