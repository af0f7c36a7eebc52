// The file list of the plug-in folders and discovery: property lists are read from
// each file's resource section without loading it, so no plug-in code runs here.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "platform/os/Folder.h"
#include "platform/resources/ModuleResources.h"
#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

// Nesting of plug-in folders that a scan follows; deeper folders are not plug-in layouts.
constexpr int kMaxScanDepth = 64;

bool FitsPath(const std::string& path)
{
    // The path must be shorter than the field, because AppendFile also copies its terminating
    // zero.
    if (path.size() < HV_PATH_SIZE)
        return true;
    std::fprintf(stderr, "Honeyvine: path too long for a plug-in record, skipped: %.200s...\n", path.c_str());
    return false;
}

int32_t Filter(int32_t selector, const void* argument)
{
    // A nonzero answer means skip. A host without its own filter gets DefaultFilter.
    HVHostProcs* p = S().procs;
    return p && p->filter ? p->filter(selector, argument) : DefaultFilter(selector, argument);
}

bool SeenFolder(HVFileList* list, const platform::os::FileInfo& st)
{
    for (HVSeenFolder* s = list->seen; s; s = s->next) {
        if (s->device == st.device && s->inode == st.inode)
            return true;
    }
    return false;
}

HVError RememberFolder(HVFileList* list, const platform::os::FileInfo& st)
{
    HVSeenFolder* s = nullptr;
    HVError e = AllocateObjectOf("an HVSeenFolder", &s);
    if (e)
        return e;
    s->device = st.device;
    s->inode = st.inode;
    s->next = list->seen;
    list->seen = s;
    ++list->seenCount;
    return HV_NO_ERROR;
}

HVError AppendFile(HVFileList* list, const std::string& path, const platform::os::FileInfo& st)
{
    if (!FitsPath(path))
        return HV_NO_ERROR;
    HVFile* f = nullptr;
    HVError e = AllocateObjectOf("an HVFile", &f);
    if (e)
        return e;
    std::memcpy(f->path, path.c_str(), path.size() + 1);
    f->attributes = st.mode;
    // Linux keeps no creation time in stat: the status-change time stands in for it.
    f->creationTime = st.changeNs;
    f->writeTime = st.modifiedNs;
    // This points into the record's own path, so a record must not be copied by value. It is null
    // for a path without a dot, and the cache sums leave such a file out.
    f->extension = std::strrchr(f->path, '.');
    f->generation = S().scanGeneration;
    // Files are added at the end, so the list keeps the order of the scan. ReadCache needs that
    // order to match cached entries.
    if (list->last)
        list->last->next = f;
    else
        list->first = f;
    list->last = f;
    ++list->count;
    ++list->stamp;
    return HV_NO_ERROR;
}

HVError ScanFolder(HVFileList* list, const std::string& folder, int depth);

HVError AddPath(HVFileList* list, const std::string& path, int depth)
{
    platform::os::FileInfo st;
    if (platform::os::StatPath(path, st) != 0)
        return HV_NO_ERROR;  // a path that does not exist is ignored
    if (!st.isDirectory)
        return st.isRegularFile ? AppendFile(list, path, st) : HV_NO_ERROR;
    // Symbolic links are always followed here, so every folder is remembered by
    // device and inode: a folder met again (a link loop among them) is not rescanned.
    if (SeenFolder(list, st) || depth > kMaxScanDepth)
        return HV_NO_ERROR;
    // The folder is remembered before it is scanned, so a link inside it that leads back is
    // already recognised during the descent.
    HVError e = RememberFolder(list, st);
    return e ? e : ScanFolder(list, path, depth + 1);
}

HVError ScanFolder(HVFileList* list, const std::string& folder, int depth)
{
    std::vector<std::string> names;
    if (platform::os::ListFolder(folder, names) != 0)
        return Reported(HV_ERR_FOLDER);
    HVError e = HV_NO_ERROR;
    for (const std::string& name : names) {
        const std::string full = folder + "/" + name;
        if (!FitsPath(full) || Filter(HV_FILTER_PATH, full.c_str()) != 0)
            continue;
        // An error from below ends this folder's loop as well and travels up to AddFolder. Files
        // appended before it stay in the list.
        e = AddPath(list, full, depth);
        if (e)
            break;
    }
    return e;
}

void RemoveFile(HVFileList* list, HVFile* previous, HVFile* f)
{
    (previous ? previous->next : list->first) = f->next;
    // Without this, last would point to freed memory and the next AppendFile would write through
    // it.
    if (list->last == f)
        list->last = previous;
    --list->count;
    ++list->stamp;
    FreeObject(f);
}

bool HasEarlierTwin(HVFileList* list, HVFile* f)
{
    for (HVFile* other = list->first; other; other = other->next) {
        // Only a record from another generation counts, so two records of the same scan do not
        // remove each other.
        if (other != f && std::strcmp(other->path, f->path) == 0 && other->generation != f->generation)
            return true;
    }
    return false;
}

// A folder added again leaves one record per path: the new, unused duplicates go.
void RemoveDuplicates(HVFileList* list, int32_t generation)
{
    HVFile* previous = nullptr;
    for (HVFile* f = list->first; f;) {
        HVFile* next = f->next;
        // A record that has made a plug-in stays even when it is a duplicate. previous moves on
        // only past records that are kept, since a removed one is already freed.
        if (f->generation == generation && !f->pluginMade && HasEarlierTwin(list, f)) {
            RemoveFile(list, previous, f);
        } else {
            previous = f;
        }
        f = next;
    }
}

bool IsAbsolute(const char* path)
{
    return path && path[0] == '/';
}

bool TypeIsPiPL(const std::string& type)
{
    // The length is checked first, so a longer type that merely begins with these letters fails.
    // Case is ignored: PIPL passes too.
    return type.size() == 4 && strncasecmp(type.c_str(), "PiPL", 4) == 0;
}

void MadeFrom(HVFile* f, HVPlugin* plugin)
{
    f->pluginMade = 1;
    Notify(HV_NOTIFY_PLUGIN_MADE, plugin);
}

void DiscoverInFile(HVFile* f)
{
    int error = 0;
    auto module = platform::resources::ModuleResources::Open(f->path, error);
    if (!module)
        return;
    for (const auto& r : module->All()) {
        if (!TypeIsPiPL(r.type) || r.data.size() < 2)
            continue;
        // The list data starts after the first two bytes. The size check above keeps the
        // subtraction from wrapping: 50 bytes leave 48, and 2 leave an empty list.
        const uint8_t* list = r.data.data() + 2;
        const size_t size = r.data.size() - 2;
        if (!IsAcceptedListData(list, size))
            continue;
        HVPlugin* plugin = nullptr;
        // Each accepted resource can make its own plug-in, and one that fails does not stop the
        // rest. A file with several is cached as a marker, so it is opened again in the next run.
        if (AddPlugin(nullptr, f->path, list, size, "Honeyvine 2 Adapter", 0, &plugin) == HV_NO_ERROR && plugin)
            MadeFrom(f, plugin);
    }
}

void DiscoverCached(HVFile* f)
{
    HVPropertyList* chain = f->lists;
    // A cached list of another kind or interface version makes no plug-in. The file keeps its
    // chain and pluginMade stays zero.
    if (PropertyWord(chain, HV_KEY_KIND, 0) != uint32_t(HV_KIND_PLUGIN) ||
        PropertyWord(chain, HV_KEY_INTERFACE_VERSION, 0) != 2)
        return;
    HVPlugin* plugin = nullptr;
    if (AddPlugin(nullptr, f->path, nullptr, 0, "Honeyvine 2 Adapter", 0, &plugin) != HV_NO_ERROR || !plugin)
        return;
    f->pluginMade = 1;
    // The plug-in was made without data, so its own list is replaced by the cached chain.
    // Ownership moves with it: f->lists must be cleared, because FreePluginList frees the chain
    // through the plug-in. ListsOf later finds it there as well.
    FreePropertyList(plugin->properties);
    plugin->properties = chain;
    f->lists = nullptr;
    HVProperty* name = FindProperty(chain, HV_VENDOR_KOVR, HV_KEY_NAME, 0);
    if (name && name->raw && name->raw->length > 0) {
        // The raw data need not end in a zero, so the name is cut at the first zero or at the
        // property's length, whichever comes first.
        const std::string text(reinterpret_cast<const char*>(HV_RAW_DATA(name->raw)),
                               strnlen(reinterpret_cast<const char*>(HV_RAW_DATA(name->raw)), name->raw->length));
        // A name that cannot be interned leaves the plug-in unnamed, as one without the property.
        (void)MakeAtom(nullptr, text.c_str(), &plugin->name);
    }
    // The notice is sent last, when the properties and the name are in place for whoever receives
    // it.
    Notify(HV_NOTIFY_PLUGIN_MADE, plugin);
}

}  // namespace

const char* FilterLeafName(const void* argument)
{
    const char* path = static_cast<const char*>(argument);
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int32_t DefaultFilter(int32_t selector, const void* argument)
{
    if (selector == HV_FILTER_PLAIN_PLUGINS)
        return 1;
    if (selector != HV_FILTER_PATH || !argument)
        return 0;
    const std::string name = FilterLeafName(argument);
    if (!name.empty() && name[0] == '(') {
        if (name.back() == ')')
            return 1;
        // For (Old).so the last dot follows the closing bracket, so the file is skipped; (Old)
        // tool.so is kept. A name that ends in the bracket was caught above.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && name[dot - 1] == ')')
            return 1;
    }
    // Five characters mean at least one before the extension: a.pdb is skipped, but a file named
    // just .pdb is not. The comparison is case-sensitive.
    if (name.size() >= 5) {
        const std::string ext = name.substr(name.size() - 4);
        if (ext == ".pdb" || ext == ".ilk")
            return 1;
    }
    return 0;
}

HVError NewFileList(HVFileList** list)
{
    return AllocateObjectOf("an HVFileList", list);
}

void FreeFileList(HVFileList* list)
{
    if (!list)
        return;
    for (HVFile* f = list->first; f;) {
        HVFile* next = f->next;
        FreeObject(f);
        f = next;
    }
    for (HVFileAlias* a = list->aliases; a;) {
        HVFileAlias* next = a->next;
        FreeObject(a);
        a = next;
    }
    for (HVSeenFolder* s = list->seen; s;) {
        HVSeenFolder* next = s->next;
        FreeObject(s);
        s = next;
    }
    FreeObject(list);
}

HVError AddFolder(HVFileList* list, const char* path)
{
    if (!list)
        list = S().files;
    // Each call takes a new generation, even when the folder is then refused. AppendFile stamps it
    // on the records, which is how RemoveDuplicates tells new ones from old.
    const int32_t generation = ++S().scanGeneration;
    // A relative folder would depend on the working directory of whoever started us.
    if (!IsAbsolute(path) || !FitsPath(path)) {
        std::fprintf(stderr, "Honeyvine: plug-in folder not absolute, not scanned: %.200s\n", path ? path : "");
        return HV_NO_ERROR;
    }
    // Kept before the filter is asked, so the first absolute folder counts even if the filter
    // turns it down.
    if (!S().firstFolder[0])
        std::snprintf(S().firstFolder, sizeof S().firstFolder, "%s", path);
    if (Filter(HV_FILTER_PATH, path) != 0)
        return HV_NO_ERROR;
    HVError e = AddPath(list, path, 0);
    // The first scan has no older records to compare with. The clean-up also runs after a failed
    // scan, since some files may have been appended by then.
    if (generation >= 2)
        RemoveDuplicates(list, generation);
    return e;
}

HVError NewFileIterator(HVFileList* list, HVFileListIterator** iterator)
{
    if (!list)
        list = S().files;
    return NewListIterator(list, "an HVFileListIterator", iterator);
}

HVError NextFile(HVFileListIterator* iterator, HVFile** file)
{
    return NextInList(iterator, HV_ERR_FILE_ITERATOR, file);
}

HVError DiscoverPlugins()
{
    // Only files that have made a plug-in are remembered, so a copy of a file that gave nothing is
    // still examined. Among new copies, the one that comes first in the list wins.
    FileTwins twins;
    for (HVFile* f = S().files ? S().files->first : nullptr; f; f = f->next) {
        if (f->pluginMade) {
            twins.Remember(f->path);
            continue;
        }
        // The no-lists mark must be caught here, because DiscoverCached would follow it as if it
        // were a real chain.
        if (Filter(HV_FILTER_FILE, f) != 0 || f->lists == HV_NO_PLUGIN_LISTS)
            continue;
        if (const char* twin = twins.TwinOf(f->path)) {
            std::fprintf(stderr, "Honeyvine: plug-in file skipped, its contents equal those of %.200s: %.200s\n", twin,
                         f->path);
            continue;
        }
        if (f->lists)
            DiscoverCached(f);
        else
            DiscoverInFile(f);
        if (f->pluginMade)
            twins.Remember(f->path);
    }
    return HV_NO_ERROR;
}

}  // namespace Honeyvine
