#pragma once
// Dynamic modules (shared objects) loaded at run time.
#include <string>

namespace platform::os {

// Loads a shared object; null on failure with the loader's message in *error.
void* ModuleOpen(const std::string& path, std::string* error);
// A symbol's address; null on failure with the loader's message in *error.
void* ModuleSymbol(void* module, const std::string& name, std::string* error);
// Returns 0, or -1 with the loader's message in *error.
int ModuleClose(void* module, std::string* error);

}  // namespace platform::os
