#pragma once
// Process-wide single instances made on first use. Each instance has a global slot
// of its own (null at load); the registry fills it once, under its lock, and keeps
// the only counted reference.
#include "foundation/base/IQMType.h"

namespace qmfoundation::base {

// Makes a new object with count 1.
using SharedFactory = IQMType* (*)();

// The instance in *slot, made by factory first when the slot is empty. Not owned by
// the caller. An exception from the factory leaves the slot empty and propagates.
IQMType* SharedInstance(SharedFactory factory, IQMType** slot);

template <class T>
T* SharedInstanceOf(SharedFactory factory, T** slot)
{
    return static_cast<T*>(SharedInstance(factory, reinterpret_cast<IQMType**>(slot)));
}

}  // namespace qmfoundation::base
