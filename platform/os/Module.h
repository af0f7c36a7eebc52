#pragma once
// Dynamic modules (shared objects) loaded at run time.
#include <string>

namespace platform::os {

// Loads a shared object; null on failure with the loader's message in *error.
void* ModuleOpen(const std::string& path, std::string* error);
// A symbol's address; null on failure with the loader's message in *error.
void* ModuleSymbol(void* module, const std::string& name, std::string* error);
// Returns 0, or -1 with the loader's message in *error.
[[nodiscard]] int ModuleClose(void* module, std::string* error);

// The program itself as a module (symbols of the executable and what it loaded).
void* ProgramModule();
// The file a module was loaded from; empty for the program itself or when unknown.
std::string ModuleFilePath(void* module);

}  // namespace platform::os
