#pragma once

// The memo set's families reach each other's slots through its own table.

#include "pixelprocs/Registry.h"

namespace pixelprocs::memo {

inline ProcPtr* Memo()
{
    return TableOf(kMemo);
}

}  // namespace pixelprocs::memo
