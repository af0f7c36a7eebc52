// Typed named values exchanged between layout scopes. Every member is optional and can be
// set, read and cleared on its own; getters answer nullptr for an absent member.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tarvik {

// The exceptions to optional are the index and the label: a cleared index reads as -1 and a
// cleared label as an empty string, so neither getter can answer "absent". The class is abstract
// because Clone is pure; values themselves live in the derived class, while the type code that
// governs them is kept here.
class CSelkProperty {
public:
    // Type codes: 0 carries no value, 1 and 2 an integer, 3 a text.
    static constexpr int32_t kTypeNone = 0;
    static constexpr int32_t kTypeInteger = 1;
    static constexpr int32_t kTypeInteger2 = 2;
    static constexpr int32_t kTypeText = 3;

    explicit CSelkProperty(const char* name);
    CSelkProperty(const char* name, int32_t type, const std::string& label);
    CSelkProperty(const CSelkProperty& other);
    // Moving an engaged std::optional leaves the source engaged, so a moved-from property still
    // reports a name, with unspecified contents. Assign to it or clear it before reading it again.
    CSelkProperty(CSelkProperty&& other) noexcept = default;
    CSelkProperty& operator=(const CSelkProperty& other);
    CSelkProperty& operator=(CSelkProperty&& other) noexcept = default;
    virtual ~CSelkProperty();

    // The caller owns the copy. Going through this virtual call keeps the derived part, which
    // copying by way of a base reference would slice off.
    virtual std::unique_ptr<CSelkProperty> Clone() const = 0;
    virtual void Assign(const CSelkProperty& other);

    int32_t GetIndex() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }
    void ClearIndex() { index_ = -1; }
    // The pointer looks into this object, so clearing the name or destroying the property
    // invalidates it. Null means no name at all, which is not the same as an empty one.
    const std::string* GetName() const { return name_ ? &*name_ : nullptr; }
    void SetName(const char* name);
    void ClearName() { name_.reset(); }
    const int32_t* GetType() const { return type_ ? &*type_ : nullptr; }
    // Takes any code unchecked and touches nothing else. A CSelkVariableProperty that holds an
    // integer and is switched to kTypeText here still stores that integer, but is no longer
    // allowed to hand it out.
    void SetType(int32_t type) { type_ = type; }
    void ClearType() { type_.reset(); }
    const std::string& GetLabel() const { return label_; }
    void SetLabel(const std::string& label);
    void ClearLabel() { label_.clear(); }

protected:
    CSelkProperty() = default;
    // A property without a type is neither integer nor text, the same as kTypeNone or an unlisted
    // code such as 7. The optional is tested first because dereferencing an empty one is
    // undefined.
    bool HasIntegerType() const { return type_ && (*type_ == kTypeInteger || *type_ == kTypeInteger2); }
    bool HasTextType() const { return type_ && *type_ == kTypeText; }

private:
    int32_t index_ = -1;
    std::optional<std::string> name_;
    std::optional<int32_t> type_;
    std::string label_;
};

class CSelkVariableProperty : public CSelkProperty {
public:
    explicit CSelkVariableProperty(const char* name);
    CSelkVariableProperty(const char* name, int32_t type, const std::string& label);
    // The type of the value argument selects the overload, not the type code: 5 lands here and "5"
    // in the std::string version. The code has to be passed to match.
    CSelkVariableProperty(const char* name, int32_t type, const std::string& label, int32_t value);
    CSelkVariableProperty(const char* name, int32_t type, const std::string& label, int32_t value, uint8_t first);
    CSelkVariableProperty(const char* name, int32_t type, const std::string& label, int32_t value, uint8_t first,
                          uint8_t second);
    CSelkVariableProperty(const char* name, int32_t type, const std::string& label, const std::string& value);
    CSelkVariableProperty(const char* name, int32_t type, const std::string& label, const std::string& value,
                          uint8_t first);
    CSelkVariableProperty(const char* name, int32_t type, const std::string& label, const std::string& value,
                          uint8_t first, uint8_t second);
    CSelkVariableProperty(const CSelkVariableProperty& other);
    CSelkVariableProperty(CSelkVariableProperty&& other) noexcept = default;
    CSelkVariableProperty& operator=(const CSelkVariableProperty& other);
    CSelkVariableProperty& operator=(CSelkVariableProperty&& other) noexcept = default;
    ~CSelkVariableProperty() override;

    std::unique_ptr<CSelkProperty> Clone() const override;
    using CSelkProperty::Assign;
    // An overload, not an override, since the parameter type differs; the using declaration keeps
    // the base version visible beside it. The argument's static type decides: a variable property
    // passed as const CSelkProperty& reaches the base version.
    void Assign(const CSelkVariableProperty& other);

    // Text requires type 3 and the integer type 1 or 2; any other type throws LayoutError
    // PropertyNotText or PropertyNotInteger (a std::invalid_argument).
    const std::string* GetText() const;
    const int32_t* GetInteger() const;
    void SetInteger(int32_t value);
    void SetText(const std::string& value);
    void ClearValues();
    // After SetFirstFlag(0) this points to a 0; after ClearFirstFlag it is null. Test the pointer
    // before the value.
    const uint8_t* GetFirstFlag() const { return first_ ? &*first_ : nullptr; }
    void SetFirstFlag(uint8_t flag) { first_ = flag; }
    void ClearFirstFlag() { first_.reset(); }
    const uint8_t* GetSecondFlag() const { return second_ ? &*second_ : nullptr; }
    void SetSecondFlag(uint8_t flag) { second_ = flag; }
    void ClearSecondFlag() { second_.reset(); }

private:
    // Integer and text are stored side by side, so the type code, not the storage, says which of
    // them may be read.
    std::optional<int32_t> integer_;
    std::optional<std::string> text_;
    std::optional<uint8_t> first_;
    std::optional<uint8_t> second_;
};

class CSelkPropertyList {
public:
    CSelkPropertyList();
    // Declaring the copy operations suppresses the implicit moves, so std::move on a list still
    // copies its elements.
    CSelkPropertyList(const CSelkPropertyList& other);
    CSelkPropertyList& operator=(const CSelkPropertyList& other);
    virtual ~CSelkPropertyList();

    virtual void Hook() {}
    void Assign(const CSelkPropertyList& other);
    CSelkPropertyList Concatenate(const CSelkPropertyList& other) const;
    int32_t Count() const { return static_cast<int32_t>(properties_.size()); }
    void Clear() { properties_.clear(); }
    void Add(const char* name, int32_t type, const std::string& label);
    void Add(const char* name);
    void Add(const CSelkVariableProperty& property);
    void Add(CSelkVariableProperty&& property);
    void AddArray(const CSelkVariableProperty* properties, int32_t count);
    // Indexes outside 0..Count()-1 throw LayoutError PropertyIndexOutOfRange (a std::invalid_argument).
    const CSelkVariableProperty& At(int32_t index) const;
    CSelkVariableProperty& At(int32_t index);
    const CSelkVariableProperty* First() const;
    const CSelkVariableProperty* NextOrFirst(const CSelkVariableProperty* property) const;
    const CSelkVariableProperty* Next(const CSelkVariableProperty& property) const;
    // A null name finds the first property that has no name.
    const CSelkVariableProperty* FindByName(const char* name) const;

private:
    // Elements are held by value in one block. Adding can reallocate it and leave earlier
    // references to elements dangling, and a class derived further from CSelkVariableProperty
    // would be sliced on its way in.
    std::vector<CSelkVariableProperty> properties_;
};

// Adds methods but no data, so slicing one down to a CSelkPropertyList drops no state.
class CSelkVariablePropertyList : public CSelkPropertyList {
public:
    // Accepts either kind of list and returns this class, where the inherited Concatenate returns
    // the plain list without AddInteger and AddText.
    CSelkVariablePropertyList ConcatenateAny(const CSelkPropertyList& other) const;
    // The type must be 1 or 2 to go with an integer value; AddText needs 3 in the same way.
    void AddInteger(const char* name, int32_t type, const std::string& label, int32_t value);
    void AddInteger(const char* name, int32_t type, const std::string& label, int32_t value, uint8_t first);
    void AddInteger(const char* name, int32_t type, const std::string& label, int32_t value, uint8_t first,
                    uint8_t second);
    void AddText(const char* name, int32_t type, const std::string& label, const std::string& value);
    void AddText(const char* name, int32_t type, const std::string& label, const std::string& value, uint8_t first);
    void AddText(const char* name, int32_t type, const std::string& label, const std::string& value, uint8_t first,
                 uint8_t second);
};

}  // namespace Tarvik
