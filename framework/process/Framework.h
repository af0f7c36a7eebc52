// Bringing the framework up and down, and the small system queries every layer
// asks: main thread, module handles, start-up information, modal state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/core/CBlock.h"

namespace Tarvik {

// A module handle: null is the executable itself; otherwise a handle from the
// dynamic loader (dlopen) of a shared object.
using ModuleHandle = void*;

// On the main thread, once, before any other framework call: records the main
// thread, prepares the object heap, installs the window system's input, display,
// resource and alert sources, and refers to every builder.
void InitFramework();
// Shuts down every registered service, newest first.
void TerminateFramework();

ModuleHandle GetAppInstance();
ModuleHandle GetResourceModule();
// Makes the framework read its resources from containers held in memory (resources
// built at run time) instead of the executable's; false, and nothing changed, when
// the bytes are damaged. UseModuleResources goes back to the executable's.
bool UseResourcesFromMemory(const uint8_t* bytes, size_t size);
void UseModuleResources();
void* GetProcessHeapHandle();
// The file of a module (null: the executable), or empty.
std::string GetModuleFileName(ModuleHandle module);

// The start-up information record: size 68 and the show command when flag bit 0 is
// set. Headless programs start with no show command.
struct CStartupInfo {
    uint32_t size = 0;
    uint32_t flags = 0;
    uint16_t showWindow = 0;
};
void GetStartupInfo(CStartupInfo& info);

// True while a modal loop or alert runs (the desktop's modal count).
bool IsModal();

// Resources of a module, read from its file.
struct CResourceModule {
    ModuleHandle module = nullptr;
    bool freeAfterLoad = false;

    uint32_t Count(const char* type) const;
    // Copies the index-th resource of the type, in enumeration order, into the
    // block; false and an empty block when there is none.
    bool LoadByIndex(CBlock& block, const char* type, uint32_t index, bool free) const;
    // Copy one resource into the block. A resource of size 0 counts as found and
    // leaves the block empty; a missing one clears the block and answers false.
    bool LoadByID(CBlock& block, const char* type, uint16_t id, bool free) const;
    bool LoadByName(CBlock& block, const char* type, const char* name, bool free) const;
};

// A four-character code, the first character in the most significant byte.
constexpr uint32_t FourCharCode(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
           uint32_t(uint8_t(code[3]));
}

// Makes the builder registry, with a stand-in under every class name a layout text may use;
// each layer registers its real builders from its own table.
void ForceLinkBuilders();

}  // namespace Tarvik
