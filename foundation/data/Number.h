#pragma once

// Numbers, booleans and nil. Numbers are immutable and compare by value across
// classes: the integer 1 equals the double 1.0 and both hash alike.

#include <atomic>
#include <cstdint>

#include "foundation/base/IQMType.h"

namespace qmfoundation::data {

class IQMString;

class IQMNumber : public IQMType {
public:
    virtual int32_t IntValue() const = 0;
    virtual int64_t Int64Value() const = 0;
    virtual double DoubleValue() const = 0;
    virtual bool IsFloat() const = 0;
    virtual bool IsLong() const = 0;

    bool Equals(const IQMType* other) const override;

    static IQMNumber* MakeInt32(int32_t value);
    static IQMNumber* MakeInt64(int64_t value);
    static IQMNumber* MakeDouble(double value);
    // The immortal integer 0 (which also stands for the double 0.0).
    static IQMNumber* Zero();
};

// One signed 64-bit value. The values -1 to 9 are shared immortal instances, whose
// count field holds 0.
class Int final : public IQMNumber {
public:
    static IQMNumber* Create(int64_t value);
    static IQMNumber* Create32(int32_t value);

    uint32_t RetainCount() const override;
    IQMType* Retain() override;
    void Release() override;
    IQMType* AutoRelease() override;
    uint32_t Hash() const override;
    IQMString* Description() const override;

    int32_t IntValue() const override { return static_cast<int32_t>(value_); }
    int64_t Int64Value() const override { return value_; }
    double DoubleValue() const override { return static_cast<double>(value_); }
    bool IsFloat() const override { return false; }
    bool IsLong() const override { return value_ < INT32_MIN || value_ > INT32_MAX; }

private:
    friend struct PresetIntegers;
    Int(int64_t value, uint32_t count) : count_(count), value_(value) {}
    std::atomic<uint32_t> count_;
    int64_t value_;
};

// One double, never 0.0 or -0.0 (that value is the immortal integer 0).
class Double final : public util::QMRefCountT<IQMNumber> {
public:
    static IQMNumber* Create(double value);

    uint32_t Hash() const override;
    IQMString* Description() const override;

    // Truncated toward zero; a value out of range (or not a number) gives the
    // processor's "integer indefinite" (the most negative value).
    int32_t IntValue() const override;
    int64_t Int64Value() const override;
    double DoubleValue() const override { return value_; }
    bool IsFloat() const override { return true; }
    bool IsLong() const override { return true; }

private:
    explicit Double(double value) : value_(value) {}
    double value_;
};

class IQMBool : public IQMType {
public:
    virtual bool BoolValue() const = 0;
    static IQMBool* Get(bool value);
    static IQMBool* True();
    static IQMBool* False();
};

// Exactly two instances exist; identity is value equality.
class Bool final : public util::QMRefCountT<IQMBool> {
public:
    bool BoolValue() const override { return value_; }
    IQMString* Description() const override;

private:
    friend class IQMBool;
    explicit Bool(bool value) : value_(value) {}
    bool value_;
};

class IQMNull : public IQMType {
public:
    static IQMNull* Get();
};

class Nil final : public util::QMRefCountT<IQMNull> {
public:
    IQMString* Description() const override;

private:
    friend class IQMNull;
    Nil() = default;
};

}  // namespace qmfoundation::data
