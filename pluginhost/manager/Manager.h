#pragma once
// The Honeyvine plug-in manager: plain procedural code over process-wide state.
// Every operation answers an HVError and hands results back through out-parameters.
//
// Not thread-safe: the host opens and closes the manager and starts and stops the
// plug-ins on one thread, and serialises every later call into plug-ins itself.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pluginhost/Honeyvine.h"

struct HVProperty {
    HVProperty* next;
    uint32_t vendor;
    uint32_t key;
    uint32_t id;
    HVRawProperty* raw;
    intptr_t wordA;
    intptr_t wordB;
    int32_t owned;
};

struct HVPropertyList {
    HVPropertyList* next;  // the next list of the chain
    HVProperty* first;
    int32_t count;
    int32_t stamp;
};

struct HVPropertyListIterator {
    HVPropertyList* list;
    HVProperty* current;
    int32_t stamp;
};

struct HVPlugin {
    HVPlugin* next;
    HVAtom name;
    char fileSpec[HV_PATH_SIZE];
    HVEntryProc handler;
    intptr_t handlerData;
    HVPropertyList* properties;
    uint32_t flags;
    intptr_t globals;
    HVAdapter* adapter;
    intptr_t adapterData;
    intptr_t adapterInfo;
    intptr_t accessData;
};

struct HVPluginList {
    HVPlugin* first;
    int32_t count;
    int32_t stamp;
    HVStringPool* pool;
    int32_t neededSuite;
};

struct HVPluginListIterator {
    HVPluginList* list;
    HVPlugin* current;
    int32_t stamp;
};

struct HVAdapter {
    HVAdapter* next;
    HVAtom name;
    int32_t version;
    uint32_t flags;  // bit 0: foreign
    HVPlugin* plugin;
    int32_t started;
};

struct HVAdapterList {
    HVAdapter* first;
    int32_t count;
    int32_t stamp;
    HVStringPool* pool;
};

struct HVAdapterListIterator {
    HVAdapterList* list;
    HVAdapter* current;
    int32_t stamp;
};

struct HVAccess {
    HVAccess* next;
    HVPlugin* plugin;
    HVEntryProc entry;
    int32_t users;
    void* module;
};

struct HVSuite {
    HVPlugin* provider;
    HVAtom name;
    int32_t apiVersion;
    int32_t internalVersion;
    const void* table;
    int32_t acquireCount;
    HVAccess* access;
};

struct HVSuiteList {
    using Key = std::tuple<uintptr_t, int32_t, int32_t>;
    using VersionKey = std::pair<uintptr_t, int32_t>;
    std::map<Key, HVSuite*> suites;
    std::map<VersionKey, int32_t> versions;
    std::vector<VersionKey> failedSearches;
    int32_t count = 0;
    int32_t stamp = 0;
    HVStringPool* pool = nullptr;
    HVPluginList* plugins = nullptr;
};

struct HVSuiteListIterator {
    HVSuiteList* list;
    HVSuite* current;
    int32_t stamp;
    int32_t atEnd;
};

// Folders met while scanning, by device and inode, so that a symbolic-link loop ends.
struct HVSeenFolder {
    HVSeenFolder* next;
    uint64_t device;
    uint64_t inode;
};

struct HVFileAlias {
    HVFileAlias* next;
    char path[HV_PATH_SIZE];
};

// Marks a file known to hold no plug-in (in place of its property-list chain).
#define HV_NO_PLUGIN_LISTS (reinterpret_cast<HVPropertyList*>(~uintptr_t(0)))

struct HVFile {
    HVFile* next;
    char path[HV_PATH_SIZE];
    intptr_t pluginMade;
    uint32_t attributes;  // st_mode
    int64_t creationTime;
    int64_t writeTime;
    const char* extension;
    HVPropertyList* lists;
    int32_t generation;
};

struct HVFileList {
    HVFile* first;
    HVFile* last;
    int32_t count;
    int32_t stamp;
    HVFileAlias* aliases;
    HVSeenFolder* seen;
    int32_t seenCount;
};

struct HVFileListIterator {
    HVFileList* list;
    HVFile* current;
    int32_t stamp;
};

namespace Honeyvine {

// ---- Core: memory, atoms, the plug-in list, state ----
[[nodiscard]] HVError AllocateObject(intptr_t size, const char* tag, void** object);
void FreeObject(void* object);
[[nodiscard]] HVError AllocateBlock(intptr_t size, const char* tag, void** block);
void FreeBlock(void* block);
[[nodiscard]] HVError ReallocateBlock(void* block, intptr_t size, const char* tag, void** newBlock);
[[nodiscard]] HVError GetBlockDebug(int32_t* on);
[[nodiscard]] HVError SetBlockDebug(int32_t on);
[[nodiscard]] HVError FirstLiveBlock(void** block);
[[nodiscard]] HVError NextLiveBlock(void* block, void** next);
[[nodiscard]] HVError BlockTag(void* block, const char** tag);
int32_t LiveBlockCount();

[[nodiscard]] HVError NewStringPool(HVStringPool** pool);
[[nodiscard]] HVError DisposeStringPool(HVStringPool* pool);
[[nodiscard]] HVError PoolMakeAtom(HVStringPool* pool, const char* text, HVAtom* atom);
[[nodiscard]] HVError MakeAtom(HVStringPool* pool, const char* text, HVAtom* atom);  // null pool: the global one
int32_t PoolAtomCount(HVStringPool* pool);
int32_t EqualStrings(const char* a, const char* b);

[[nodiscard]] HVError NewPluginList(HVStringPool* pool, HVPluginList** list);
void FreePluginList(HVPluginList* list);
[[nodiscard]] HVError NewPluginIterator(HVPluginList* list, HVPluginListIterator** iterator);
[[nodiscard]] HVError NextPlugin(HVPluginListIterator* iterator, HVPlugin** plugin);
int32_t TakeNeededSuiteFlag(HVPluginList* list);
void InsertPlugin(HVPluginList* list, HVPlugin* plugin);
void UnlinkPlugin(HVPluginList* list, HVPlugin* plugin);

void ReportError(HVError error);
[[nodiscard]] HVError Reported(HVError error);  // reports and answers the error

// AllocateObject for one zero-filled T; *object stays null unless it succeeds.
template <class T>
[[nodiscard]] HVError AllocateObjectOf(const char* tag, T** object)
{
    void* p = nullptr;
    *object = nullptr;
    HVError e = AllocateObject(sizeof(T), tag, &p);
    if (e == HV_NO_ERROR)
        *object = static_cast<T*>(p);
    return e;
}

// An iterator over a linked list; it goes stale when the list's stamp moves on.
template <class Iterator, class List>
[[nodiscard]] HVError NewListIterator(List* list, const char* tag, Iterator** iterator)
{
    HVError e = AllocateObjectOf(tag, iterator);
    if (e == HV_NO_ERROR) {
        (*iterator)->list = list;
        (*iterator)->stamp = list->stamp;
    }
    return e;
}

// The iterator's next item (null at the end), or `staleError` once its list has changed.
template <class Iterator, class Item>
[[nodiscard]] HVError NextInList(Iterator* iterator, HVError staleError, Item** item)
{
    *item = nullptr;
    if (iterator->stamp != iterator->list->stamp)
        return Reported(staleError);
    iterator->current = iterator->current ? iterator->current->next : iterator->list->first;
    *item = iterator->current;
    return HV_NO_ERROR;
}

enum class RunState : int32_t { Normal = 0, ShuttingDown = 2, Disposing = 3 };

struct Atoms {
    HVAtom hvInterface, startup, shutdown, about;
    HVAtom hvAccess, reload, unload;
    HVAtom hvProperties, acquire, release;
    HVAtom hvAdapters, startUp, shutDown, registerPlugins, loadPlugin, releasePlugin, sendMessage, findProperty,
        acquireSuite, releaseSuite, flush, disposeInfo;
    HVAtom hvCache, pluginPurge, hvFlushAccess;
};

struct State {
    int32_t openCount = 0;
    HVHostProcs ownProcs{};
    HVHostProcs* procs = nullptr;
    HVStringPool* pool = nullptr;
    bool hostOwnsPool = false;
    HVPluginList* plugins = nullptr;
    HVAdapterList* adapters = nullptr;
    HVFileList* files = nullptr;
    HVSuiteList* suites = nullptr;
    HVAdapter* ownAdapter = nullptr;
    const HVBasicSuite* basicSuite = nullptr;
    HVPlugin* current = nullptr;
    HVAccess* accesses = nullptr;
    int32_t accessCount = 0;
    int32_t scanGeneration = 0;
    char firstFolder[HV_PATH_SIZE] = {};
    RunState runState = RunState::Normal;
    uint32_t cacheSums[2] = {0, 0};
    Atoms atoms{};
};
State& S();

// Passes an event to the host's notify callback, where it set one.
inline void Notify(int32_t event, void* argument)
{
    HVHostProcs* p = S().procs;
    if (p && p->notify)
        p->notify(event, argument, p->context);
}

// ---- Property lists ----
[[nodiscard]] HVError NewPropertyList(HVPropertyList** list);
void FreePropertyList(HVPropertyList* list);
// Parses list data that starts at the version word; data that overruns `size` is refused whole.
[[nodiscard]] HVError AddPropertiesFromData(HVPropertyList* list, const void* data, size_t size, intptr_t wordA,
                                            intptr_t wordB);
[[nodiscard]] HVError AddProperty(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id,
                                  const HVRawProperty* raw, intptr_t wordA, intptr_t wordB, HVProperty** property);
HVProperty* FindProperty(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id);
HVProperty* FindPropertyInList(HVPropertyList* list, uint32_t vendor, uint32_t key, uint32_t id);
[[nodiscard]] HVError NewPropertyIterator(HVPropertyList* list, HVPropertyListIterator** iterator);
[[nodiscard]] HVError NextProperty(HVPropertyListIterator* iterator, HVProperty** property);
// Whether list data (from the version word) is one that discovery accepts.
bool IsAcceptedListData(const uint8_t* data, size_t size);
// The first word of a property's data, or `fallback` when absent or shorter.
uint32_t PropertyWord(HVPropertyList* list, uint32_t key, uint32_t fallback);
// Serialises a list (version word on); false when it would exceed `limit` bytes.
bool SerialiseList(HVPropertyList* list, std::vector<uint8_t>& out, size_t limit);

// ---- Files and discovery ----
[[nodiscard]] HVError NewFileList(HVFileList** list);
void FreeFileList(HVFileList* list);
[[nodiscard]] HVError AddFolder(HVFileList* list, const char* path);  // the Files suite's entry
[[nodiscard]] HVError NewFileIterator(HVFileList* list, HVFileListIterator** iterator);
[[nodiscard]] HVError NextFile(HVFileListIterator* iterator, HVFile** file);
[[nodiscard]] HVError DiscoverPlugins();
int32_t DefaultFilter(int32_t selector, const void* argument);
// The name a path filter is asked about: what follows the path's last slash.
const char* FilterLeafName(const void* argument);

// Files whose bytes equal a plug-in file's already made: copies of one plug-in would
// register the same formats again, and every choice of a format walks them all.
// Sizes are compared first, then a hash of the contents, then the bytes.
class FileTwins {
public:
    void Remember(const char* path);
    // The remembered path with the same contents, or null.
    const char* TwinOf(const char* path);

private:
    struct Known {
        std::string path;
        uint64_t size;
        std::optional<uint64_t> hash;
    };
    std::optional<uint64_t> HashOf(Known& known);
    std::vector<Known> known_;
};

// ---- Plug-ins ----
[[nodiscard]] HVError AddPlugin(HVPluginList* list, const char* fileSpec, const void* listData, size_t listSize,
                                const char* adapterName, intptr_t adapterInfo, HVPlugin** plugin);
[[nodiscard]] HVError AddInternalPlugin(const char* name, HVEntryProc handler, intptr_t handlerData, HVPlugin** plugin);
[[nodiscard]] HVError FindPluginProperty(HVPlugin* plugin, uint32_t vendor, uint32_t key, uint32_t id,
                                         const HVRawProperty** property);
[[nodiscard]] HVError FindNamedPlugin(const char* name, HVPlugin** plugin);
bool IsForeign(const HVPlugin* plugin);
[[nodiscard]] HVError ExecutablePath(char* path);

// ---- Messages and library access ----
[[nodiscard]] HVError SendMessage(HVPlugin* plugin, HVAtom caller, HVAtom selector, void* message, HVError* result);
[[nodiscard]] HVError SetupHeader(HVPlugin* plugin, HVMessageHeader* header);
[[nodiscard]] HVError StoreGlobals(HVPlugin* plugin, HVMessageHeader* header);
[[nodiscard]] HVError AcquireAccess(HVPlugin* plugin, HVAccess** access);
[[nodiscard]] HVError ReleaseAccess(HVAccess* access);
[[nodiscard]] HVError FindAccess(HVPlugin* plugin, HVAccess** access);
[[nodiscard]] HVError CallThroughAccess(HVAccess* access, HVAtom caller, HVAtom selector, void* message,
                                        HVError* result);
[[nodiscard]] HVError UnloadAccess(HVAccess* access);
[[nodiscard]] HVError AskPluginForProperty(HVPlugin* plugin, uint32_t vendor, uint32_t key, uint32_t id,
                                           const HVRawProperty** property);

// ---- Suites and adapters ----
[[nodiscard]] HVError NewSuiteList(HVStringPool* pool, HVPluginList* plugins, HVSuiteList** list);
void FreeSuiteList(HVSuiteList* list);
[[nodiscard]] HVError AddSuite(HVSuiteList* list, HVPlugin* provider, const char* name, int32_t apiVersion,
                               int32_t internalVersion, const void* table, HVSuite** suite);
[[nodiscard]] HVError FindSuite(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion,
                                HVSuite** suite);
[[nodiscard]] HVError AcquireSuite(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion,
                                   const void** table);
[[nodiscard]] HVError ReleaseSuite(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion);
[[nodiscard]] HVError AddManagerSuites();
[[nodiscard]] HVError NewAdapterList(HVStringPool* pool, HVAdapterList** list);
void FreeAdapterList(HVAdapterList* list);
[[nodiscard]] HVError AddAdapter(HVAdapterList* list, HVPlugin* plugin, const char* name, int32_t version,
                                 HVAdapter** adapter);
[[nodiscard]] HVError FindAdapter(HVAdapterList* list, const char* name, HVAdapter** adapter);
[[nodiscard]] HVError FlushCaches(HVPurgeProc purgeProc, int32_t* flushed);
[[nodiscard]] HVError OwnAdapterHandler(HVAtom caller, HVAtom selector, void* message);

// ---- Start-up, shut-down, purging, opening and closing ----
[[nodiscard]] HVError StartPlugin(HVPlugin* plugin);
[[nodiscard]] HVError StartAllPlugins();
[[nodiscard]] HVError ShutdownAllPlugins();
[[nodiscard]] HVError StartExporters(HVPluginList* list, const char* name, int32_t version, int32_t* found);
[[nodiscard]] HVError Purge(HVPurgeProc purgeProc, int32_t* count, int32_t mode);
[[nodiscard]] HVError Flush(HVPurgeProc purgeProc, int32_t* count);
[[nodiscard]] HVError Dispose(HVPurgeProc purgeProc, int32_t* count);
[[nodiscard]] HVError OpenManager(HVHostProcs* procs, const char* firstFolder, uint32_t options);
[[nodiscard]] HVError CloseManager();
[[nodiscard]] HVError StartUpEverything();
[[nodiscard]] HVError ShutDownEverything();

// ---- The plug-in list cache ----
bool CheckCache(const char* cacheFile, uint32_t expected1, uint32_t expected2);
[[nodiscard]] HVError ReadCache(const char* cacheFile);
[[nodiscard]] HVError WriteCache(const char* cacheFile, uint32_t* sum1, uint32_t* sum2);
void ComputeCacheSums(uint32_t* sum1, uint32_t* sum2);

}  // namespace Honeyvine
