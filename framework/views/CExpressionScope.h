// Scopes of named layout values and the expression language evaluated in them. A scope chains
// to its parent for lookups and always defines into itself; names and texts live in an arena,
// the scope's own or one lent by a longer-lived owner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/views/CStringArena.h"
#include "framework/views/LayoutNumbers.h"

namespace Tarvik {

class CGenerator;
class CSelkVariablePropertyList;

// A number, a text, or both for a four-character code; text is never null.
struct LayoutValue {
    int32_t number = kUnsetNumber;
    const char* text = "";
};

class CExpressionScope {
public:
    static constexpr uint32_t kBucketCount = 127;
    // Nesting of parentheses, unary operators and view blocks deeper than this is a syntax error.
    static constexpr int kMaxNesting = 256;

    struct Entry {
        Entry* next;
        const char* name;
        size_t length;
        LayoutValue value;
    };

    explicit CExpressionScope(CExpressionScope* parent, CStringArena* arena = nullptr);
    CExpressionScope(const CExpressionScope&) = delete;
    CExpressionScope& operator=(const CExpressionScope&) = delete;
    virtual ~CExpressionScope();

    CExpressionScope* Parent() const { return parent_; }
    size_t EntryCount() const { return entryCount_; }
    CStringArena& Arena() const { return *arena_; }

    const Entry* Find(const char* name, size_t length) const;
    bool IsDefined(const char* name) const;
    // A null out-pointer throws LayoutError NullOutPointer (a std::logic_error "Warning! (value != NULL)").
    bool GetBool(const char* name, bool* value) const;
    bool GetInt(const char* name, int32_t* value) const;
    bool GetString(const char* name, const char** value) const;
    void DefineValue(const char* name, size_t length, const LayoutValue& value);
    void DefineInt(const char* name, int32_t number);
    void DefineString(const char* name, const char* text);
    void DefineStandardConstants(bool define);
    // Numbers become integer properties, texts text properties, codes (both) properties without value.
    void ToPropertyList(CSelkVariablePropertyList* list) const;

    // Parse operations: on success the cursor moves past what was read; on failure it stays.
    [[nodiscard]] bool ParseExpression(const char*& cursor, int32_t* number);
    [[nodiscard]] bool ParseAdditive(const char*& cursor, int32_t* number);
    // terminators: the bytes that may follow a bare name given as a value (not consumed).
    [[nodiscard]] bool ParseValue(const char*& cursor, const char* terminators, LayoutValue* value);
    [[nodiscard]] bool ParseAssignment(const char*& cursor);
    [[nodiscard]] bool ParseArgument(const char*& cursor);
    [[nodiscard]] bool ParseArgumentList(const char*& cursor);
    [[nodiscard]] bool ParseStep(const char*& cursor);
    [[nodiscard]] bool ParseAlignCenters(const char*& cursor);

    static uint32_t HashName(const char* name, size_t length);

private:
    // Find, after the check that the caller gave somewhere to put the value.
    const Entry* FindFor(const char* name, const void* value) const;

    CStringArena ownArena_;
    CStringArena* arena_;
    CExpressionScope* parent_;
    bool hasEntries_ = false;
    size_t entryCount_ = 0;
    std::array<Entry*, kBucketCount> buckets_{};
};

class CSwiftpaneScope : public CExpressionScope {
public:
    // Without a generator the parent's is taken; the parent must then be a CSwiftpaneScope.
    CSwiftpaneScope(CExpressionScope* parent, CGenerator* generator);

    CGenerator* Generator() const { return generator_; }

private:
    CGenerator* generator_;
};

}  // namespace Tarvik
