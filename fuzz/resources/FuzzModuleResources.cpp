// Module files come from plug-in folders: the ELF walk and the container reader
// must survive any bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/resources/ModuleResources.h"

namespace res = platform::resources;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<res::Resource> out;
    res::UnpackResources(data, size, out);

    static const int fd = memfd_create("kv-fuzz-module", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    int error = 0;
    auto module = res::ModuleResources::Open("/proc/self/fd/" + std::to_string(fd), error);
    if (module)
        module->Count("ZStr");
    return 0;
}
