// The manager's own suites: tables of C procedures over the manager's operations,
// added when the manager opens. Slot order is the plug-in interface.
#include <cstdlib>
#include <cstring>

#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

// Fills constant tables of C function pointers over the manager's operations and registers each
// table in the host's suite list. A slot names an operation directly where the signature fits;
// otherwise a lambda without captures adapts it, reading or writing a field or supplying an
// argument. Many lambdas end in a comma expression, which does the work first and then takes its
// value from Done, the success code. AddManagerSuites passes a null list, so the suite list in S()
// must exist before it runs. Registration stores the addresses of these tables, which have static
// storage and so outlive the call.
HVError Done()
{
    return HV_NO_ERROR;
}

// Copies the whole HV_PATH_SIZE bytes, not just up to the terminating zero, so both buffers must
// be at least that large however short the path is. A null destination answers HV_ERR_PARM; the
// source is not checked.
HVError CopyPath(const char* from, char* to)
{
    if (!to)
        return HV_ERR_PARM;
    std::memcpy(to, from, HV_PATH_SIZE);
    return HV_NO_ERROR;
}

void SetFlag(HVPlugin* p, uint32_t flag, int32_t on)
{
    // Other bits keep their values, and any nonzero value counts as on. With flags 5 and flag 4,
    // on = 0 leaves 1; with flags 1 and flag 4, on = 1 gives 5.
    p->flags = on ? (p->flags | flag) : (p->flags & ~flag);
}

// Slots are filled by position, so swapping two of the same signature would still compile. The
// getters write through their out pointer unchecked. The slot that answers module and data gives
// the plug-in's handlerData in place of a module when the plug-in has a handler, and its data is
// the plug-in's accessData, so it is the same for each access to that plug-in.
const HVAccessSuite kAccessSuite = {
    AcquireAccess,
    ReleaseAccess,
    FindAccess,
    [](HVAccess* a, HVPlugin** p) { return *p = a->plugin, Done(); },
    [](HVAccess* a, HVEntryProc* e) { return *e = a->entry, Done(); },
    [](HVAccess* a, int32_t* n) { return *n = a->users, Done(); },
    [](HVAccess* a, void** module, intptr_t* data) {
        *module = a->plugin->handler ? reinterpret_cast<void*>(a->plugin->handlerData) : a->module;
        *data = a->plugin->accessData;
        return Done();
    },
    [](HVPlugin* p, intptr_t* d) { return *d = p->accessData, Done(); },
    [](HVPlugin* p, intptr_t d) { return p->accessData = d, Done(); },
    CallThroughAccess,
    [](HVPlugin** p) { return *p = S().current, Done(); },
    [](HVPlugin* p) { return S().current = p, Done(); },
};

const HVAdaptersSuite kAdaptersSuite = {
    [](HVAdapterList** l) { return NewAdapterList(nullptr, l); },
    [](HVAdapterList* l) { return FreeAdapterList(l), Done(); },
    AddAdapter,
    FindAdapter,
    [](HVAdapterList* l, HVAdapterListIterator** it) {
        // A null list stands for the host's adapter list, as in FindAdapter and AddAdapter. It is
        // resolved here so that the iterator is made over an actual list.
        l = l ? l : S().adapters;
        return NewListIterator(l, "an HVAdapterListIterator", it);
    },
    [](HVAdapterListIterator* it, HVAdapter** a) { return NextInList(it, HV_ERR_ADAPTER_ITERATOR, a); },
    [](HVAdapterListIterator* it) { return FreeObject(it), Done(); },
    [](HVAdapter* a, HVPlugin** p) { return *p = a->plugin, Done(); },
    [](HVAdapter* a, HVAtom* n) { return *n = a->name, Done(); },
    [](HVAdapter* a, int32_t* v) { return *v = a->version, Done(); },
};

// Unlike the blocks suite below, these slots check their pointers before they call the manager,
// and a null one answers HV_ERR_PARM.
const HVBasicSuite kBasicSuite = {
    [](const char* name, int32_t api, const void** table) {
        if (!name || !table)
            return HV_ERR_PARM;
        // The null list selects the host's, and internal version 0 asks FindSuite for the highest
        // one registered. If internal versions 1 and 3 exist for this name and API version, the
        // caller gets 3.
        return AcquireSuite(nullptr, name, api, 0, table);
    },
    [](const char* name, int32_t api) { return name ? ReleaseSuite(nullptr, name, api, 0) : HV_ERR_PARM; },
    EqualStrings,
    [](intptr_t size, void** block) { return block ? AllocateBlock(size, "", block) : HV_ERR_PARM; },
    [](void* block) { return block ? (FreeBlock(block), Done()) : HV_ERR_PARM; },
    [](void* block, intptr_t size, void** out) {
        // A null block is refused here, so this slot cannot be used to make a new block the way
        // realloc(NULL, size) can.
        return block && out ? ReallocateBlock(block, size, "", out) : HV_ERR_PARM;
    },
    Done,
};

const HVBlocksSuite kBlocksSuite = {
    AllocateBlock,
    [](void* block) { return FreeBlock(block), Done(); },
    ReallocateBlock,
};

const HVBlockDebugSuite kBlockDebugSuite = {GetBlockDebug, SetBlockDebug, FirstLiveBlock, NextLiveBlock, BlockTag};

const HVCachesSuite kCachesSuite = {FlushCaches};

// The slot that reads a file's property lists returns the field as it stands, so a caller can
// receive the marker HV_NO_PLUGIN_LISTS and must compare with it before following the pointer.
const HVFilesSuite kFilesSuite = {
    NewFileList,
    [](HVFileList* l) { return FreeFileList(l), Done(); },
    AddFolder,
    NewFileIterator,
    NextFile,
    [](HVFileListIterator* it) { return FreeObject(it), Done(); },
    [](HVFile* f, char* path) { return CopyPath(f->path, path); },
    [](HVFile* f, HVFileInfo* info) {
        info->attributes = f->attributes;
        info->creationTime = f->creationTime;
        info->writeTime = f->writeTime;
        info->extension = f->extension;
        return Done();
    },
    [](HVFile* f, int32_t* made) { return *made = int32_t(f->pluginMade), Done(); },
    [](HVFile* f, int32_t made) { return f->pluginMade = made, Done(); },
    [](HVFile* f, HVPropertyList** l) { return *l = f->lists, Done(); },
    [](HVFile* f, HVPropertyList* l) {
        // HV_NO_PLUGIN_LISTS is a marker and not a list, so it must become null before it can end
        // a chain. The new list goes in front: adding A to a marked file gives A, then adding B
        // gives B, A. The old next of the added list is overwritten, so lists are added one at a
        // time.
        l->next = f->lists == HV_NO_PLUGIN_LISTS ? nullptr : f->lists;
        f->lists = l;
        return Done();
    },
};

const HVInterfaceSuite kInterfaceSuite = {SendMessage, SetupHeader, StoreGlobals, StartExporters};

// One table serves API versions 4 and 5, so a change to a slot here reaches callers of both. The
// getters for the started, skip-shutdown and broken flags compare with zero, which makes the
// answer 0 or 1 and not the flag's own bit value.
const HVPluginsSuite kPluginsSuite = {
    [](HVPluginList** l) { return NewPluginList(nullptr, l); },
    [](HVPluginList* l) { return FreePluginList(l), Done(); },
    [](HVPluginList* l, const char* spec, const void* data, intptr_t size, const char* adapter, intptr_t info,
       HVPlugin** p) {
        // The size arrives signed but is passed on as size_t, where -1 would become the largest
        // possible length; a negative size that comes with data is therefore refused before the
        // cast.
        if (data && size < 0)
            return HV_ERR_PARM;
        return AddPlugin(l, spec, data, size_t(size), adapter, info, p);
    },
    NewPluginIterator,
    NextPlugin,
    [](HVPluginListIterator* it) { return FreeObject(it), Done(); },
    [](HVPluginList* l, int32_t* was) { return *was = TakeNeededSuiteFlag(l), Done(); },
    [](HVPlugin* p, HVEntryProc* h) { return *h = p->handler, Done(); },
    [](HVPlugin* p, char* path) { return CopyPath(p->fileSpec, path); },
    [](HVPlugin* p, HVPropertyList** l) { return *l = p->properties, Done(); },
    [](HVPlugin* p, intptr_t* g) { return *g = p->globals, Done(); },
    [](HVPlugin* p, intptr_t g) { return p->globals = g, Done(); },
    [](HVPlugin* p, int32_t* v) { return *v = (p->flags & HV_FLAG_STARTED) != 0, Done(); },
    [](HVPlugin* p, int32_t v) { return SetFlag(p, HV_FLAG_STARTED, v), Done(); },
    [](HVPlugin* p, int32_t* v) { return *v = (p->flags & HV_FLAG_SKIP_SHUTDOWN) != 0, Done(); },
    [](HVPlugin* p, int32_t v) { return SetFlag(p, HV_FLAG_SKIP_SHUTDOWN, v), Done(); },
    [](HVPlugin* p, int32_t* v) { return *v = (p->flags & HV_FLAG_BROKEN) != 0, Done(); },
    [](HVPlugin* p, int32_t v) { return SetFlag(p, HV_FLAG_BROKEN, v), Done(); },
    [](HVPlugin* p, HVAdapter** a) { return *a = p->adapter, Done(); },
    [](HVPlugin* p, intptr_t* i) { return *i = p->adapterInfo, Done(); },
    [](HVPlugin* p, intptr_t i) { return p->adapterInfo = i, Done(); },
    FindPluginProperty,
    [](HVPlugin* p, HVAtom* n) { return *n = p->name, Done(); },
    [](HVPlugin* p, const char* n) { return MakeAtom(nullptr, n, &p->name); },
    FindNamedPlugin,
    [](HVPlugin* p, HVFile* f) {
        // Hands the file's lists over to the plug-in. The plug-in's former properties are freed
        // first, since the assignment drops the last use of that pointer here. The marker becomes
        // null, and the file's field is then cleared so that the chain does not have two holders.
        FreePropertyList(p->properties);
        p->properties = f->lists == HV_NO_PLUGIN_LISTS ? nullptr : f->lists;
        f->lists = nullptr;
        return Done();
    },
    [](HVPlugin* p, intptr_t* d) { return *d = p->adapterData, Done(); },
    [](HVPlugin* p, intptr_t d) { return p->adapterData = d, Done(); },
};

const HVPropertiesSuite kPropertiesSuite = {
    NewPropertyList,
    [](HVPropertyList* l) { return FreePropertyList(l), Done(); },
    [](HVPropertyList* l, const void* data, intptr_t size, intptr_t a, intptr_t b) {
        // Checked before the cast to size_t, for the same reason as in the plug-ins suite, but
        // here whether or not data is null.
        return size < 0 ? HV_ERR_PARM : AddPropertiesFromData(l, data, size_t(size), a, b);
    },
    AddProperty,
    [](HVPropertyList* l, uint32_t v, uint32_t k, uint32_t id, HVProperty** p) {
        // The slot answers success even when there is no such property; callers must test *p for
        // null and not rely on the result code.
        return *p = FindProperty(l, v, k, id), Done();
    },
    NewPropertyIterator,
    NextProperty,
    [](HVPropertyListIterator* it) { return FreeObject(it), Done(); },
    [](HVProperty* p, const HVRawProperty** raw) { return *raw = p->raw, Done(); },
    [](HVProperty* p, intptr_t* w) { return *w = p->wordA, Done(); },
    [](HVProperty* p, intptr_t* w) { return *w = p->wordB, Done(); },
    [](HVProperty* p, int32_t* v) { return *v = !p->owned, Done(); },
    [](HVPropertyList* l, int32_t* v) { return *v = l->next != nullptr, Done(); },
    [](HVPropertyList* l, HVPropertyList** c) { return *c = l->next, Done(); },
    [](HVPropertyList* l, uint32_t v, uint32_t k, uint32_t id, HVProperty** p) {
        return *p = FindPropertyInList(l, v, k, id), Done();
    },
};

// The list slots hand out the host's own objects, not copies. A caller that freed one would leave
// S() pointing at released memory. The slot for the first folder goes through CopyPath and so
// needs a buffer of HV_PATH_SIZE bytes.
const HVRuntimeSuite kRuntimeSuite = {
    [](HVStringPool** p) { return *p = S().pool, Done(); },
    [](HVSuiteList** l) { return *l = S().suites, Done(); },
    [](HVFileList** l) { return *l = S().files, Done(); },
    [](HVPluginList** l) { return *l = S().plugins, Done(); },
    [](HVAdapterList** l) { return *l = S().adapters, Done(); },
    [](HVHostProcs** h) { return *h = S().procs, Done(); },
    [](char* path) { return CopyPath(S().firstFolder, path); },
    [](char* path) { return path ? ExecutablePath(path) : HV_ERR_PARM; },
};

// Pools are made and disposed of through the host's procedures, so S().procs must be set before
// either slot is called. The host's result goes back unchanged.
const HVStringsSuite kStringsSuite = {
    [](HVStringPool** p) { return S().procs->newStringPool(p); },
    [](HVStringPool* p) { return S().procs->disposeStringPool(p); },
    MakeAtom,
};

// The zeroed memory leaves current null, which NextSuite takes as standing before the first suite.
// The list's stamp is saved so that later additions can be noticed. The block comes from calloc
// and must be given back with std::free, as the suites table does.
HVError NewSuiteIterator(HVSuiteList* l, HVSuiteListIterator** it)
{
    l = l ? l : S().suites;
    *it = static_cast<HVSuiteListIterator*>(std::calloc(1, sizeof(HVSuiteListIterator)));
    if (!*it)
        return Reported(HV_ERR_MEMORY);
    (*it)->list = l;
    (*it)->stamp = l->stamp;
    return HV_NO_ERROR;
}

// The end of the list is success with a null suite. Callers must stop there: current is null again
// by then, so one more call would begin at the first suite.
HVError NextSuite(HVSuiteListIterator* it, HVSuite** suite)
{
    *suite = nullptr;
    // AddSuite raises the stamp for each new entry, which ends the iterators already under way.
    // Filling in the table of an existing entry leaves the stamp alone, so those iterators go on.
    if (it->stamp != it->list->stamp)
        return Reported(HV_ERR_SUITE_ITERATOR);
    auto& map = it->list->suites;
    auto next = map.begin();
    if (it->current) {
        // The iterator keeps the last suite and no map position, so the place is found again from
        // that suite's key. The key holds the address of the name atom, so suites need not come in
        // alphabetical order.
        next = map.find(
            {reinterpret_cast<uintptr_t>(it->current->name), it->current->apiVersion, it->current->internalVersion});
        if (next != map.end())
            ++next;
    }
    it->current = next == map.end() ? nullptr : next->second;
    *suite = it->current;
    return HV_NO_ERROR;
}

// Reading a suite's table through its getter does not raise the acquire count or start a provider;
// AcquireSuite does that. The provider getter answers null for the manager's own suites.
const HVSuitesSuite kSuitesSuite = {
    NewSuiteList,
    [](HVSuiteList* l) { return FreeSuiteList(l), Done(); },
    AddSuite,
    AcquireSuite,
    ReleaseSuite,
    FindSuite,
    NewSuiteIterator,
    NextSuite,
    [](HVSuiteListIterator* it) { return std::free(it), Done(); },
    [](HVSuite* s, HVPlugin** p) { return *p = s->provider, Done(); },
    [](HVSuite* s, HVAtom* n) { return *n = s->name, Done(); },
    [](HVSuite* s, int32_t* v) { return *v = s->apiVersion, Done(); },
    [](HVSuite* s, int32_t* v) { return *v = s->internalVersion, Done(); },
    [](HVSuite* s, const void** t) { return *t = s->table, Done(); },
    [](HVSuite* s, int32_t* n) { return *n = s->acquireCount, Done(); },
};

}  // namespace

// Stops at the first error and leaves the suites added before it in the list. A second call on the
// same list fails at the first entry with HV_ERR_SUITE_EXISTS, because that entry already has a
// table.
HVError AddManagerSuites()
{
    struct Entry {
        const char* name;
        int32_t version;
        const void* table;
    } const suites[] = {
        {HV_ACCESS_SUITE, HV_ACCESS_SUITE_VERSION, &kAccessSuite},
        {HV_ADAPTERS_SUITE, HV_ADAPTERS_SUITE_VERSION, &kAdaptersSuite},
        {HV_BASIC_SUITE, HV_BASIC_SUITE_VERSION, &kBasicSuite},
        {HV_BLOCKS_SUITE, HV_BLOCKS_SUITE_VERSION, &kBlocksSuite},
        {HV_BLOCK_DEBUG_SUITE, HV_BLOCK_DEBUG_SUITE_VERSION, &kBlockDebugSuite},
        {HV_CACHES_SUITE, HV_CACHES_SUITE_VERSION, &kCachesSuite},
        {HV_FILES_SUITE, HV_FILES_SUITE_VERSION, &kFilesSuite},
        {HV_INTERFACE_SUITE, HV_INTERFACE_SUITE_VERSION, &kInterfaceSuite},
        {HV_PLUGINS_SUITE, 4, &kPluginsSuite},
        {HV_PLUGINS_SUITE, 5, &kPluginsSuite},
        {HV_PROPERTIES_SUITE, 2, &kPropertiesSuite},
        {HV_PROPERTIES_SUITE, 3, &kPropertiesSuite},
        {HV_RUNTIME_SUITE, HV_RUNTIME_SUITE_VERSION, &kRuntimeSuite},
        {HV_STRINGS_SUITE, HV_STRINGS_SUITE_VERSION, &kStringsSuite},
        {HV_SUITES_SUITE, HV_SUITES_SUITE_VERSION, &kSuitesSuite},
    };
    for (const Entry& s : suites) {
        // The null provider marks a suite as the manager's own, so acquiring it takes no library
        // access. The internal version is 1 because AddSuite refuses 0. Suites listed under two
        // API versions become two entries with separate acquire counts.
        HVError e = AddSuite(nullptr, nullptr, s.name, s.version, 1, s.table, nullptr);
        if (e)
            return e;
    }
    return HV_NO_ERROR;
}

}  // namespace Honeyvine
