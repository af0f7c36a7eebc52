#pragma once
// Patching single colour-engine procedures for a test's duration.

#include "tests/platform/binding/FakeClosedLibraries.h"
#include "thumbmeta/HWLBinding.h"

namespace ThumbMetaLib::testing {

class PatchedEngine {
public:
    PatchedEngine() : procs(hwl::EngineProcs()) { hwl::BindProcs(&procs); }
    ~PatchedEngine() { hwl::BindProcs(nullptr); }
    PatchedEngine(const PatchedEngine&) = delete;
    PatchedEngine& operator=(const PatchedEngine&) = delete;
    hwl::Procs procs;
};

}  // namespace ThumbMetaLib::testing
