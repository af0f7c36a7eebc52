#pragma once
// Runnables made from lambdas, for tests.
#include <functional>

#include "foundation/thread/Runnable.h"

namespace kvtest {

struct Call {
    std::function<void()> body;
    void operator()() { body(); }
};

// A new runnable (count 1) that calls body.
inline qmfoundation::thread::IQMRunnable* CreateRunnable(std::function<void()> body)
{
    return new qmfoundation::thread::impl::Runnable<Call>(Call{std::move(body)});
}

// Autoreleased.
inline qmfoundation::thread::IQMRunnable* MakeRunnable(std::function<void()> body)
{
    return qmfoundation::QMAutoRelease(CreateRunnable(std::move(body)));
}

}  // namespace kvtest
