#pragma once
// Last-chance logging for the process.

namespace qmfoundation::util {

// Installs a terminate handler that writes "Terminating due to an uncaught exception!"
// to the shared log at level 0; the run time then aborts the process.
//
// There is no unexpected handler to install: std::set_unexpected and dynamic
// exception lists (throw(...)) were removed from the language (C++17). An exception that
// leaves a noexcept function calls std::terminate, so this handler also covers what
// the unexpected handler once caught.
void InstallTerminateLog();

}  // namespace qmfoundation::util
