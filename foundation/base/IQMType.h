#pragma once

// Root interface of every counted foundation object, the counting template, the
// cloning interface, inline element storage and small ownership helpers.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <typeinfo>

namespace qmfoundation {

namespace data {
class IQMString;
}

namespace thread {
// A monitor handed out by IQMType::Monitor is already entered; Exit leaves it.
class IQMMonitor {
public:
    virtual void Exit() = 0;

protected:
    ~IQMMonitor() = default;
};

namespace TLS {
// The parts of the per-thread record (current pool, thread object) are reached
// through this one operation, which disposes of the object it belongs to.
class Base {
public:
    virtual void DestroyTLS() = 0;

protected:
    ~Base() = default;
};
}  // namespace TLS
}  // namespace thread

class IQMType {
public:
    virtual uint32_t RetainCount() const = 0;
    virtual IQMType* Retain() = 0;
    virtual void Release() = 0;
    virtual IQMType* AutoRelease() = 0;
    // Identity unless a class says otherwise; `other` may be null.
    virtual bool Equals(const IQMType* other) const;
    virtual uint32_t Hash() const;
    // Borrowed (usually autoreleased) text of the object.
    virtual data::IQMString* Description() const;
    // Enters the monitor that serves this object and returns it.
    virtual thread::IQMMonitor* Monitor() const;

protected:
    IQMType() = default;
    IQMType(const IQMType&) = delete;
    IQMType& operator=(const IQMType&) = delete;
    virtual ~IQMType() = default;
};

constexpr uint32_t kImmortalRetainCount = 0x7fffffff;

namespace impl {
// Throws base::QMOutOfMemory ("Out of memory"); for headers that cannot include
// the exception classes.
[[noreturn]] void ThrowOutOfMemory();
// The shared default of slot 3: hands the reference to the thread's current pool.
IQMType* AutoReleaseDefault(IQMType* object);
// "class qmfoundation::..." of the object's (or type's) most-derived class, interned.
data::IQMString* ClassName(const IQMType* object);
data::IQMString* ClassNameOf(const std::type_info& type);

// Where IQMType::Monitor finds the monitor of an address. The thread layer installs
// its monitor cache here; without one, Monitor throws QMUnsupportedOperation.
using MonitorHook = thread::IQMMonitor* (*)(const void* key);
void SetMonitorHook(MonitorHook hook);
}  // namespace impl

namespace util {

class IQMCloning : public IQMType {
public:
    // A new reference: the object itself for immutable objects, else a snapshot.
    virtual IQMType* Copy() = 0;
};

// Atomic reference count (starting at 1) for an interface I derived from IQMType.
template <class I>
class QMRefCountT : public I {
public:
    uint32_t RetainCount() const override { return count_.load(std::memory_order_relaxed); }
    IQMType* Retain() override
    {
        count_.fetch_add(1, std::memory_order_relaxed);
        return this;
    }
    void Release() override
    {
        uint32_t now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (static_cast<int32_t>(now) <= 0)
            delete this;
    }
    IQMType* AutoRelease() override { return impl::AutoReleaseDefault(this); }

protected:
    using I::I;
    QMRefCountT() = default;

private:
    std::atomic<uint32_t> count_{1};
};

}  // namespace util

namespace impl {

// Elements of type E kept inline behind the fields of class C, in the same heap
// block, starting at the first multiple of Align behind the object's fields.
template <class C, class E, size_t Align = alignof(E)>
class QMDirectStorage {
public:
    static constexpr size_t ElementOffset() { return (sizeof(C) + Align - 1) & ~(Align - 1); }
    static void* operator new(size_t, size_t elementCount)
    {
        if (elementCount > (SIZE_MAX - ElementOffset()) / sizeof(E))
            ThrowOutOfMemory();
        void* block = ::operator new(ElementOffset() + elementCount * sizeof(E), std::nothrow);
        if (!block)
            ThrowOutOfMemory();
        return block;
    }
    // Constructors of classes with inline storage do not throw: they check first.
    static void operator delete(void* block) { ::operator delete(block); }

protected:
    E* DirectElements()
    {
        return reinterpret_cast<E*>(reinterpret_cast<char*>(static_cast<C*>(this)) + ElementOffset());
    }
    const E* DirectElements() const
    {
        return reinterpret_cast<const E*>(reinterpret_cast<const char*>(static_cast<const C*>(this)) + ElementOffset());
    }
};

}  // namespace impl

// Typed forms of the counting operations; each accepts null.
template <class T>
T* QMRetain(T* object)
{
    if (object)
        object->Retain();
    return object;
}

template <class T>
T* QMAutoRelease(T* object)
{
    if (object)
        object->AutoRelease();
    return object;
}

template <class T>
void QMRelease(T* object)
{
    if (object)
        object->Release();
}

// Scoped holder of one new reference; releases it when the scope is left.
template <class T>
class QMRef {
public:
    QMRef() = default;
    explicit QMRef(T* adopted) : object_(adopted) {}
    QMRef(const QMRef&) = delete;
    QMRef& operator=(const QMRef&) = delete;
    QMRef(QMRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    QMRef& operator=(QMRef&& other) noexcept
    {
        if (this != &other) {
            QMRelease(object_);
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    ~QMRef() { QMRelease(object_); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Gives up ownership without releasing.
    T* Detach()
    {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    void Reset(T* adopted = nullptr)
    {
        QMRelease(object_);
        object_ = adopted;
    }

private:
    T* object_ = nullptr;
};

}  // namespace qmfoundation
