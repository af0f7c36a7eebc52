// Plug-in property lists come from files in plug-in folders and the list cache from a
// file of the user's: the list parser, the resource container's lists and the cache
// reader must survive any bytes. The input is tried as each of the three.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/resources/ResourceContainer.h"
#include "pluginhost/manager/Manager.h"

namespace hv = Honeyvine;

namespace {

// Fixed, so that saved cache inputs can name its files.
const char* const kFolder = "/tmp/kv-fuzz-plugin-lists";

void MakeFolder()
{
    static bool made = false;
    if (made)
        return;
    ::mkdir(kFolder, 0700);
    for (const char* name : {"a.so", "b.so"}) {
        if (FILE* f = std::fopen((std::string(kFolder) + "/" + name).c_str(), "w"))
            std::fclose(f);
    }
    made = true;
}

void ParseList(const uint8_t* data, size_t size)
{
    hv::IsAcceptedListData(data, size);
    HVPropertyList* list = nullptr;
    if (hv::NewPropertyList(&list) != HV_NO_ERROR)
        return;
    // A hostile list is refused; only a crash or a leak is a finding.
    (void)hv::AddPropertiesFromData(list, data, size, 0, 1);
    std::vector<uint8_t> out;
    hv::SerialiseList(list, out, 4096);
    hv::FreePropertyList(list);
}

void ParseContainer(const uint8_t* data, size_t size)
{
    std::vector<platform::resources::Resource> resources;
    if (!platform::resources::UnpackResources(data, size, resources))
        return;
    for (const auto& r : resources) {
        if (r.data.size() >= 2)
            ParseList(r.data.data() + 2, r.data.size() - 2);
    }
}

void ReadAsCache(const uint8_t* data, size_t size)
{
    static const int fd = memfd_create("kv-fuzz-cache", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return;
    HVHostProcs procs{};
    if (hv::OpenManager(&procs, kFolder, 0) != HV_NO_ERROR)
        return;
    // A hostile cache is refused; only a crash or a leak is a finding.
    (void)hv::ReadCache(("/proc/self/fd/" + std::to_string(fd)).c_str());
    (void)hv::DiscoverPlugins();
    // Cached lists that no plug-in took stay with their files, and freeing the file list
    // leaves them to their owner, here the harness, so that the leak check sees only the
    // manager's own leaks.
    for (HVFile* f = hv::S().files ? hv::S().files->first : nullptr; f; f = f->next) {
        hv::FreePropertyList(f->lists);
        f->lists = nullptr;
    }
    (void)hv::CloseManager();  // frees everything whatever it answers
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MakeFolder();
    HVHostProcs procs{};
    if (hv::OpenManager(&procs, nullptr, 0) == HV_NO_ERROR) {
        ParseList(data, size);
        ParseContainer(data, size);
        (void)hv::CloseManager();  // frees everything whatever it answers
    }
    ReadAsCache(data, size);
    return 0;
}
