#pragma once
// Runnables and invocations: work as foundation objects, and the templates that make
// them from member functions or small local classes.
#include "foundation/base/IQMType.h"

namespace qmfoundation::thread {

class IQMRunnable : public IQMType {
public:
    virtual void Run() = 0;
};

namespace impl {

// A runnable that calls T's operator() (or Run for MemberFunctor).
template <class T>
class Runnable final : public util::QMRefCountT<IQMRunnable> {
public:
    template <class... A>
    explicit Runnable(A&&... args) : body_(static_cast<A&&>(args)...)
    {
    }
    void Run() override { body_(); }

private:
    T body_;
};

// Calls a member function without arguments on a retained object.
template <class C>
class MemberFunctor {
public:
    using Member = void (C::*)();
    MemberFunctor(C* object, Member member) : object_(QMRetain(object)), member_(member) {}
    MemberFunctor(const MemberFunctor&) = delete;
    MemberFunctor& operator=(const MemberFunctor&) = delete;
    ~MemberFunctor() { QMRelease(object_); }
    void operator()() { (object_->*member_)(); }

private:
    C* object_;
    Member member_;
};

}  // namespace impl

// A new runnable (count 1) that calls object->member().
template <class C>
IQMRunnable* CreateMemberRunnable(C* object, void (C::*member)())
{
    return new impl::Runnable<impl::MemberFunctor<C>>(object, member);
}

}  // namespace qmfoundation::thread

namespace qmfoundation::base {

template <class A>
class IQMInvocation : public IQMType {
public:
    virtual void Invoke(A argument) = 0;
};

namespace impl {

// An invocation that passes its argument to T's operator().
template <class A, class T>
class Invocation final : public util::QMRefCountT<IQMInvocation<A>> {
public:
    template <class... Args>
    explicit Invocation(Args&&... args) : body_(static_cast<Args&&>(args)...)
    {
    }
    void Invoke(A argument) override { body_(argument); }

private:
    T body_;
};

// Calls a member function taking an A on a retained object.
template <class A, class C>
class MemberInvocation {
public:
    using Member = void (C::*)(A);
    MemberInvocation(C* object, Member member) : object_(QMRetain(object)), member_(member) {}
    MemberInvocation(const MemberInvocation&) = delete;
    MemberInvocation& operator=(const MemberInvocation&) = delete;
    ~MemberInvocation() { QMRelease(object_); }
    void operator()(A argument) { (object_->*member_)(argument); }

private:
    C* object_;
    Member member_;
};

}  // namespace impl

// A new invocation (count 1) that calls object->member(argument).
template <class A, class C>
IQMInvocation<A>* CreateMemberInvocation(C* object, void (C::*member)(A))
{
    return new impl::Invocation<A, impl::MemberInvocation<A, C>>(object, member);
}

}  // namespace qmfoundation::base
