// Start-up order, shut-down, purging idle libraries, and opening and closing the manager.
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "platform/os/Module.h"
#include "platform/os/Signals.h"
#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

// Upper bound on the repeated purges in Dispose, which stops sooner when a round unloads nothing.
constexpr int kMaxDisposeRounds = 6;

bool HasProperty(HVPlugin* p, uint32_t key)
{
    return FindProperty(p->properties, HV_VENDOR_KOVR, key, 0) != nullptr;
}

// A plug-in without this property reads as 0, so callers see each flag as clear.
uint32_t AcpM(HVPlugin* p)
{
    return PropertyWord(p->properties, HV_KEY_FLAGS, 0);
}

// The pass number picks the test. OrderingPass uses the groups to sort the list, and StartLoop
// uses them to recognise a plug-in that belongs to none. Pass 3 falls to the default and takes
// plug-ins that have a handler.
bool InGroup(HVPlugin* p, int pass)
{
    switch (pass) {
        case 0: return AcpM(p) & HV_ACPM_ASK_PROPERTIES;
        case 1: return HasProperty(p, HV_KEY_EXPORTS);
        case 2: return HasProperty(p, HV_KEY_STARTUP_GROUP);
        default: return p->handler != nullptr;
    }
}

bool InAnyGroup(HVPlugin* p)
{
    for (int pass = 0; pass < 4; ++pass) {
        if (InGroup(p, pass))
            return true;
    }
    return false;
}

void NotifyFailure(HVPlugin* p, HVError error)
{
    // The report lives just for the duration of the Notify call, so a receiver has to copy what it
    // wants to keep. If the allocation fails, the notification is dropped and starting goes on.
    auto* report = static_cast<HVFailureReport*>(std::calloc(1, sizeof(HVFailureReport)));
    if (!report)
        return;
    std::memcpy(report->fileSpec, p->fileSpec, HV_PATH_SIZE);
    report->error = error;
    Notify(HV_NOTIFY_START_FAILED, report);
    std::free(report);
}

int32_t AskFilter(int32_t selector)
{
    // The host's filter comes first, with DefaultFilter as the stand-by. StartLoop takes an answer
    // of 0 as a request to stop.
    HVHostProcs* p = S().procs;
    return p && p->filter ? p->filter(selector, nullptr) : DefaultFilter(selector, nullptr);
}

// Moves every plug-in of the pass's group to the front (reversing their order).
void OrderingPass(HVPluginList* list, int pass)
{
    for (HVPlugin* p = list->first; p;) {
        // Saved before the move, because inserting p at the front changes its next pointer and the
        // walk would start over from there.
        HVPlugin* next = p->next;
        p->flags &= ~uint32_t(HV_FLAG_RESERVED);
        // With A, B, C, D in the list and B and D in the group, B moves first to give B, A, C, D,
        // then D moves to give D, B, A, C. Plug-ins outside the group keep their relative order.
        if (!IsForeign(p) && InGroup(p, pass) && list->first != p) {
            UnlinkPlugin(list, p);
            InsertPlugin(list, p);
        }
        p = next;
    }
}

void StartAdapters(HVPluginList* list)
{
    for (HVPlugin* p = list->first; p; p = p->next) {
        // A missing property reads as 0, so plug-ins that do not declare an adapter are passed
        // over.
        if (PropertyWord(p->properties, HV_KEY_ADAPTER, 0) != 2)
            continue;
        (void)StartPlugin(p);  // a failure is in the plug-in's flags, tested next
        if (!(p->flags & HV_FLAG_STARTED))
            continue;
        HVMessageHeader header{};
        HVError result = 0;
        // An error from sending is reported and the loop carries on with the next adapter plug-in.
        // The answer in result is not used.
        HVError e = SendMessage(p, S().atoms.hvAdapters, S().atoms.registerPlugins, &header, &result);
        if (e)
            NotifyFailure(p, e);
    }
}

// Unloads the library of a started plug-in whose release property has a non-zero first byte,
// provided that nobody is using the library. The plug-in keeps its started flag, so StartLoop does
// not start it again.
void UnloadIfReleased(HVPlugin* p)
{
    HVProperty* rel = FindProperty(p->properties, HV_VENDOR_KOVR, HV_KEY_RELEASE, 0);
    if (!rel || !rel->raw || rel->raw->length < 1 || HV_RAW_DATA(rel->raw)[0] == 0)
        return;
    HVAccess* access = nullptr;
    (void)FindAccess(p, &access);  // none found leaves access null
    // A library that refuses to unload stays loaded; the plug-in goes on either way.
    if (access && access->users == 0)
        (void)UnloadAccess(access);
}

// Starts plug-ins in list order and may go back to the front when a suite was needed. It relies on
// StartAllPlugins having sorted the groups to the front beforehand.
HVError StartLoop(HVPluginList* list)
{
    bool askedFilter = false;
    HVPlugin* p = list->first;
    while (p) {
        if (IsForeign(p)) {
            p = p->next;
            continue;
        }
        // The host is asked once, at the first plug-in that is not yet started and is in no group.
        // Because the groups come first in the list, they have had their turn by then, and a
        // refusal here leaves the plain plug-ins unstarted.
        if (!askedFilter && !(p->flags & HV_FLAG_STARTED) && !InAnyGroup(p)) {
            askedFilter = true;
            if (AskFilter(HV_FILTER_PLAIN_PLUGINS) == 0)
                return HV_ERR_HOST_STOP;
        }
        // After a return to the front, plug-ins that are already started are passed over here. One
        // whose start ended with a missing suite has lost its started flag and gets another try.
        if (!(p->flags & (HV_FLAG_STARTED | HV_FLAG_RESERVED))) {
            HVHostProcs* procs = S().procs;
            // A failure is in the plug-in's flags, which the loop reads next.
            if (!(procs && procs->refusePlugin && procs->refusePlugin(p) != 0))
                (void)StartPlugin(p);
        }
        if (p->flags & HV_FLAG_STARTED)
            UnloadIfReleased(p);
        // When the flag was set, the walk begins again from the front, so plug-ins that lacked a
        // suite are retried now that more of the list has started. Otherwise it simply moves on.
        p = TakeNeededSuiteFlag(list) ? list->first : p->next;
    }
    // Without any plain plug-in the question was never put in the loop, so it is put here. The
    // host is thus asked in every run that reaches the end.
    if (!askedFilter && AskFilter(HV_FILTER_PLAIN_PLUGINS) == 0)
        return HV_ERR_HOST_STOP;
    return HV_NO_ERROR;
}

// The return value tells whether the message could be sent, while result holds the plug-in's own
// answer, so callers have to look at both where both matter. The adapter must have a plug-in,
// since a->plugin is used without a test.
HVError MessageAdapter(HVAdapter* a, HVAtom selector, HVPurgeProc purgeProc, HVError* result)
{
    HVAdapterMessage record{};
    record.adapter = a;
    record.purgeProc = purgeProc;
    return SendMessage(a->plugin, S().atoms.hvAdapters, selector, &record, result);
}

// Approves each unload it is asked about. Purge uses it when the caller gives no procedure, and
// CloseManager hands it to the adapters with the dispose message.
HVError AlwaysYes(HVAtom, HVAccess*, int32_t* unload)
{
    *unload = 1;
    return HV_NO_ERROR;
}

// Mode 0 accepts any library. Mode 1 takes plug-ins without the start-up group property and mode 2
// those with it, both leaving out plug-ins that have a handler. Dispose runs 1 before 2, so the
// start-up group is unloaded last.
bool ShouldUnload(HVAccess* a, int32_t mode)
{
    if (mode == 0)
        return true;
    HVPlugin* p = a->plugin;
    if (p->handler)
        return false;
    const bool statusPlugin = HasProperty(p, HV_KEY_STARTUP_GROUP);
    return mode == 2 ? statusPlugin : !statusPlugin;
}

HVError MakeAtoms()
{
    Atoms& a = S().atoms;
    // "Startup" and "Start up" are different atoms, as are "Shutdown" and "Shut down". The
    // one-word forms go to plug-ins through hvInterface, the two-word forms to adapters through
    // hvAdapters, so the spellings must not be merged.
    struct {
        HVAtom* atom;
        const char* text;
    } const table[] = {
        {&a.hvInterface, "HV Interface"},
        {&a.startup, "Startup"},
        {&a.shutdown, "Shutdown"},
        {&a.about, "About"},
        {&a.hvAccess, "HV Access"},
        {&a.reload, "Reload"},
        {&a.unload, "Unload"},
        {&a.hvProperties, "HV Properties"},
        {&a.acquire, "Acquire"},
        {&a.release, "Release"},
        {&a.hvAdapters, "HV Adapters"},
        {&a.startUp, "Start up"},
        {&a.shutDown, "Shut down"},
        {&a.registerPlugins, "Register plugins"},
        {&a.loadPlugin, "Load plugin"},
        {&a.releasePlugin, "Release plugin"},
        {&a.sendMessage, "Send message"},
        {&a.findProperty, "Find property"},
        {&a.acquireSuite, "Acquire Suite"},
        {&a.releaseSuite, "Release Suite"},
        {&a.flush, "Flush"},
        {&a.disposeInfo, "Dispose info"},
        {&a.hvCache, "HV Cache"},
        {&a.pluginPurge, "Plug-in Purge"},
        {&a.hvFlushAccess, "HV Flush Access"},
    };
    for (const auto& entry : table) {
        HVError e = MakeAtom(nullptr, entry.text, entry.atom);
        if (e)
            return e;
    }
    return HV_NO_ERROR;
}

void* DefaultAllocate(intptr_t size, void*)
{
    // A negative size is refused before the cast, which would turn it into a huge unsigned number.
    return size < 0 ? nullptr : std::malloc(static_cast<size_t>(size));
}

void DefaultFree(void* block, void*)
{
    std::free(block);
}

void* DefaultReallocate(void* block, intptr_t size, void*)
{
    // A size of zero or less frees the block and returns null, which avoids the varying behaviour
    // of realloc with size 0. When realloc itself fails, null is returned too, but the old block
    // is still allocated.
    if (size <= 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, static_cast<size_t>(size));
}

void DefaultNotify(int32_t, void*, void*) {}
void DefaultReserved() {}
void DefaultFatal()
{
    platform::os::ExitImmediately(0);
}
void DefaultReport(HVError, void*) {}
int32_t DefaultRefuse(HVPlugin*)
{
    // Zero means no objection, so StartLoop goes on to start the plug-in.
    return 0;
}

// A procedure the host left out takes the default.
template <class Proc>
void Default(Proc& slot, std::type_identity_t<Proc> fallback)
{
    // Proc is deduced from the slot alone, as type_identity_t keeps the second parameter out of
    // deduction. The fallback is then converted to the slot's exact type.
    if (!slot)
        slot = fallback;
}

void FillDefaults(HVHostProcs* h)
{
    Default(h->allocateBlock, DefaultAllocate);
    Default(h->freeBlock, DefaultFree);
    Default(h->reallocateBlock, DefaultReallocate);
    // The object procedures fall back to whatever the block slots hold now, so a host that
    // supplies just its own block procedures has them used for objects as well. The block slots
    // must therefore be filled first.
    Default(h->allocateObject, h->allocateBlock);
    Default(h->freeObject, h->freeBlock);
    Default(h->reallocateObject, h->reallocateBlock);
    Default(h->notify, DefaultNotify);
    Default(h->reserved8, DefaultReserved);
    Default(h->fatal, DefaultFatal);
    Default(h->reportError, DefaultReport);
    Default(h->reserved11, DefaultReserved);
    Default(h->newStringPool, NewStringPool);
    Default(h->disposeStringPool, DisposeStringPool);
    Default(h->makeAtom, PoolMakeAtom);
    Default(h->filter, DefaultFilter);
    Default(h->refusePlugin, DefaultRefuse);
}

void FreeEverything()
{
    State& s = S();
    // The basic suite is released while the suite list still exists, matching the acquire at the
    // end of OpenSteps.
    if (s.basicSuite) {
        // Everything is freed next, the suite list with it, whatever the release answers.
        (void)ReleaseSuite(s.suites, HV_BASIC_SUITE, HV_BASIC_SUITE_VERSION, 0);
        s.basicSuite = nullptr;
    }
    FreeSuiteList(s.suites);
    FreePluginList(s.plugins);
    FreeAdapterList(s.adapters);
    FreeFileList(s.files);
    for (HVAccess* a = s.accesses; a;) {
        HVAccess* next = a->next;
        // Closing the manager frees the access whether or not the loader lets the module go.
        if (a->module && !a->plugin->handler)
            (void)platform::os::ModuleClose(a->module, nullptr);
        FreeObject(a);
        a = next;
    }
    // A pool supplied by the host belongs to the host and is left alone; one made in OpenSteps is
    // disposed of here.
    if (!s.hostOwnsPool && s.pool)
        s.procs->disposeStringPool(s.pool);
    // Clears the pointers so that a later OpenManager does not find freed objects. The procedure
    // table stays set.
    s.suites = nullptr;
    s.plugins = nullptr;
    s.adapters = nullptr;
    s.files = nullptr;
    s.accesses = nullptr;
    s.accessCount = 0;
    s.pool = nullptr;
    s.ownAdapter = nullptr;
    s.current = nullptr;
}

// Builds the state step by step and returns at the first error without undoing anything;
// OpenManager then calls FreeEverything.
HVError OpenSteps(HVHostProcs* procs, const char* firstFolder, uint32_t options)
{
    State& s = S();
    // The host's table is used in place and not copied, so it has to outlive the open manager.
    // FillDefaults writes the missing procedures straight into it.
    s.procs = procs ? procs : &s.ownProcs;
    FillDefaults(s.procs);
    s.runState = RunState::Normal;
    s.scanGeneration = 0;
    s.firstFolder[0] = 0;
    if (options & 1u) {
        HVError e = SetBlockDebug(1);
        if (e)
            return e;
    }
    // Recorded before the pool is set, because FreeEverything relies on it to decide who disposes
    // of the pool.
    s.hostOwnsPool = s.procs->stringPool != nullptr;
    HVError e = s.hostOwnsPool ? HV_NO_ERROR : s.procs->newStringPool(&s.pool);
    if (s.hostOwnsPool)
        s.pool = s.procs->stringPool;
    // The chain stops at the first failure, starting with the result of making the pool. The order
    // matters: the suite list has to exist before AddManagerSuites, and the suites have to be
    // there before the basic suite is acquired below.
    if (e || (e = MakeAtoms()) || (e = NewFileList(&s.files)) || (e = NewAdapterList(nullptr, &s.adapters)) ||
        (e = NewPluginList(nullptr, &s.plugins)) || (e = NewSuiteList(nullptr, nullptr, &s.suites)) ||
        (e = AddManagerSuites()))
        return e;
    if (firstFolder && (e = AddFolder(nullptr, firstFolder)))
        return e;
    if ((e = AddAdapter(nullptr, nullptr, "Honeyvine 2 Adapter", 1, &s.ownAdapter)))
        return e;
    HVPlugin* plugin = nullptr;
    if ((e = AddInternalPlugin("Honeyvine 2 Adapter Plugin", OwnAdapterHandler, 0, &plugin)))
        return e;
    // MessageAdapter sends through the adapter's plug-in, so the manager's own adapter cannot take
    // messages until this link is made.
    s.ownAdapter->plugin = plugin;
    const void* table = nullptr;
    if ((e = AcquireSuite(nullptr, HV_BASIC_SUITE, HV_BASIC_SUITE_VERSION, 0, &table)))
        return e;
    s.basicSuite = static_cast<const HVBasicSuite*>(table);
    return HV_NO_ERROR;
}

}  // namespace

// Returns no error whatever happens; callers learn the outcome from the plug-in's flags.
HVError StartPlugin(HVPlugin* p)
{
    if (p->flags & HV_FLAG_STARTED)
        return HV_NO_ERROR;
    // Set before the message goes out, so that a nested request to start the same plug-in, for
    // instance through StartExporters, returns at once and does not recurse.
    p->flags |= HV_FLAG_STARTED;
    Notify(HV_NOTIFY_STARTING, p);
    HVMessageHeader header{};
    HVError result = 0;
    HVError e = SendMessage(p, S().atoms.hvInterface, S().atoms.startup, &header, &result);
    if (e) {
        NotifyFailure(p, e);
        // A message that could not be sent is reported, and the plug-in then takes the same branch
        // as one that answered 0.
        result = 0;
    }
    if (result == 0) {
        p->flags |= HV_FLAG_COMPLETED;
        if (AcpM(p) & HV_ACPM_NO_SHUTDOWN)
            p->flags |= HV_FLAG_SKIP_SHUTDOWN;
    } else if (result == HV_ERR_SUITE_NOT_FOUND) {
        // A missing suite may turn up once another plug-in has started, so the flag is cleared to
        // let StartLoop try again. Other error answers keep the flag and are not retried.
        p->flags &= ~uint32_t(HV_FLAG_STARTED);
    } else {
        p->flags |= HV_FLAG_BROKEN | HV_FLAG_SKIP_SHUTDOWN;
    }
    return HV_NO_ERROR;
}

HVError StartAllPlugins()
{
    HVHostProcs* procs = S().procs;
    // A host's own discovery replaces the built-in search; it does not run in addition to it.
    HVError e = procs && procs->discover ? procs->discover() : DiscoverPlugins();
    if (e)
        return e;
    HVPluginList* list = S().plugins;
    StartAdapters(list);
    // Each pass puts its group in front of the earlier ones, so the last pass wins. The list ends
    // up with handler plug-ins first, then the start-up group, the exporters, those asking for
    // properties, and the rest. A plug-in in several groups stands where its highest pass put it.
    for (int pass = 0; pass < 4; ++pass)
        OrderingPass(list, pass);
    return StartLoop(list);
}

// Works in two sweeps. The first leaves out plug-ins flagged as providers, and the second reaches
// those still marked as started, so providers get their shutdown message after the others.
HVError ShutdownAllPlugins()
{
    HVPluginList* list = S().plugins;
    const Atoms& a = S().atoms;
    for (HVPlugin* p = list->first; p; p = p->next) {
        if (IsForeign(p) || !(p->flags & HV_FLAG_STARTED) || (p->flags & (HV_FLAG_BROKEN | HV_FLAG_PROVIDER)))
            continue;
        // Cleared before sending, so the second sweep does not shut the same plug-in down again.
        // It is cleared even when no message is due.
        p->flags &= ~uint32_t(HV_FLAG_STARTED);
        if ((p->flags & HV_FLAG_COMPLETED) && !(p->flags & HV_FLAG_SKIP_SHUTDOWN)) {
            HVMessageHeader header{};
            HVError result = 0;
            HVError e = SendMessage(p, a.hvInterface, a.shutdown, &header, &result);
            if (e)
                return e;
        }
        HVAccess* access = nullptr;
        (void)FindAccess(p, &access);  // none found leaves access null
        // Shutting down goes on past a library that refuses to unload.
        if (access && access->users == 0)
            (void)UnloadAccess(access);
    }
    for (HVPlugin* p = list->first; p; p = p->next) {
        if (IsForeign(p) || !(p->flags & HV_FLAG_STARTED) || (p->flags & (HV_FLAG_BROKEN | HV_FLAG_SKIP_SHUTDOWN)))
            continue;
        p->flags &= ~uint32_t(HV_FLAG_STARTED);
        HVMessageHeader header{};
        HVError result = 0;
        HVError e = SendMessage(p, a.hvInterface, a.shutdown, &header, &result);
        // Unlike the first sweep, this one goes on past a plug-in that is already in a call. It
        // does not unload libraries either.
        if (e && e != HV_ERR_ALREADY_IN_CALL)
            return e;
    }
    return HV_NO_ERROR;
}

// Looks through the export data of plug-ins that are not started and starts those that list the
// given name and version. A null list stands for the manager's own.
HVError StartExporters(HVPluginList* list, const char* name, int32_t version, int32_t* found)
{
    *found = 0;
    if (!list)
        list = S().plugins;
    for (HVPlugin* p = list->first; p; p = p->next) {
        if ((p->flags & HV_FLAG_STARTED) || IsForeign(p))
            continue;
        const HVRawProperty* raw = nullptr;
        HVError e = FindPluginProperty(p, HV_VENDOR_KOVR, HV_KEY_EXPORTS, 0, &raw);
        // Being already in a call is tolerated as long as the property data was delivered. Data
        // must be longer than the 4-byte count to hold any entry.
        if ((e && e != HV_ERR_ALREADY_IN_CALL) || !raw || raw->length < 5)
            continue;
        const uint8_t* data = HV_RAW_DATA(raw);
        const size_t length = raw->length;
        uint32_t count = 0;
        std::memcpy(&count, data, 4);
        size_t offset = 4;
        // An entry needs at least a size word and a version word, 8 bytes together. The offset
        // never exceeds length, so the subtraction cannot wrap, and a count that claims too much
        // just ends the loop.
        for (uint32_t i = 0; i < count && length - offset >= 8; ++i) {
            uint32_t size = 0;
            std::memcpy(&size, data + offset, 4);
            // The size covers the name and the version but not itself. For a name field of 4 bytes
            // the size is 8, the version lies 8 bytes after the entry's start and the next entry
            // begins after 12.
            if (size < 4 || size > length - offset - 4)
                break;
            const char* entryName = reinterpret_cast<const char*>(data + offset + 4);
            const size_t nameRoom = size - 4;
            int32_t entryVersion = 0;
            std::memcpy(&entryVersion, data + offset + 4 + nameRoom, 4);
            // The name must end inside its own field before strcmp may read it; otherwise the
            // comparison could run on into the following bytes.
            if (strnlen(entryName, nameRoom) < nameRoom && std::strcmp(entryName, name) == 0 &&
                entryVersion == version) {
                (void)StartPlugin(p);  // found, started or not: a failure is in its flags
                *found = 1;
                // Leaves just this plug-in's entries. The outer loop continues, so other plug-ins
                // that export the same suite are started as well.
                break;
            }
            offset += 4 + size;
        }
    }
    return HV_NO_ERROR;
}

// Adds to count without resetting it, so the caller sets the starting value. An error from the
// purge procedure or from an unload ends the walk, with the libraries unloaded so far already
// counted.
HVError Purge(HVPurgeProc purgeProc, int32_t* count, int32_t mode)
{
    if (!purgeProc)
        purgeProc = AlwaysYes;
    HVAccess* a = S().accesses;
    while (a) {
        HVAccess* next = a->next;
        // Mode 0 spares libraries in use, while modes 1 and 2 ignore the user count.
        if (mode == 0 && a->users > 0) {
            a = next;
            continue;
        }
        int32_t yes = 0;
        HVError e = purgeProc(S().atoms.hvFlushAccess, a, &yes);
        if (e)
            return e;
        // Both must agree: the procedure's consent does not override the mode, and it is asked
        // even about libraries that the mode then keeps.
        if (yes && ShouldUnload(a, mode)) {
            e = UnloadAccess(a);
            if (e)
                return e;
            ++*count;
        }
        a = next;
    }
    return HV_NO_ERROR;
}

HVError Flush(HVPurgeProc purgeProc, int32_t* count)
{
    const Atoms& atoms = S().atoms;
    // The plug-ins are collected before any message is sent, so a plug-in that changes the access
    // list while handling its message does not disturb the walk.
    std::vector<HVPlugin*> purgers;
    for (HVAccess* a = S().accesses; a; a = a->next) {
        if (AcpM(a->plugin) & HV_ACPM_PURGES)
            purgers.push_back(a->plugin);
    }
    for (HVPlugin* p : purgers) {
        HVMessageHeader header{};
        HVError result = 0;
        HVError e = SendMessage(p, atoms.hvCache, atoms.pluginPurge, &header, &result);
        if (e)
            return e;
        if (result == HV_PURGE_FLUSHED)
            ++*count;
    }
    // The unloaded libraries are added to the same count as the flushes: two plug-ins that flushed
    // and three libraries unloaded raise it by 5.
    return Purge(purgeProc, count, 0);
}

HVError Dispose(HVPurgeProc purgeProc, int32_t* count)
{
    int32_t total = 0;
    // Unloading one library can leave another without users, so the purge is repeated until a
    // round finds nothing more or the limit is reached.
    for (int round = 0; round < kMaxDisposeRounds; ++round) {
        int32_t unloaded = 0;
        HVError e = Purge(purgeProc, &unloaded, 0);
        if (e)
            return e;
        total += unloaded;
        if (unloaded == 0)
            break;
    }
    // Set before the modes that also take libraries in use.
    S().runState = RunState::Disposing;
    for (int32_t mode : {1, 2}) {
        HVError e = Purge(purgeProc, &total, mode);
        if (e)
            return e;
    }
    *count = total;
    for (HVPlugin* p = S().plugins->first; p; p = p->next) {
        // Freed after the purges, because ShouldUnload still reads these properties. The pointer
        // is cleared so that nothing later follows it to the freed list.
        FreePropertyList(p->properties);
        p->properties = nullptr;
    }
    return HV_NO_ERROR;
}

HVError OpenManager(HVHostProcs* procs, const char* firstFolder, uint32_t options)
{
    State& s = S();
    // Nested opens are just counted, and their arguments are ignored; the first open decides the
    // procedures, folder and options.
    if (s.openCount > 0) {
        ++s.openCount;
        return HV_NO_ERROR;
    }
    HVError e = OpenSteps(procs, firstFolder, options);
    if (e) {
        // Clears up whatever OpenSteps managed to build. The count stays 0, so a later call tries
        // the whole opening again.
        FreeEverything();
        return e;
    }
    ++s.openCount;
    return HV_NO_ERROR;
}

HVError CloseManager()
{
    State& s = S();
    if (s.openCount == 0)
        return HV_NO_ERROR;
    // Only the close that matches the first open takes the manager down.
    if (s.openCount > 1) {
        --s.openCount;
        return HV_NO_ERROR;
    }
    HVError last = HV_NO_ERROR;
    for (HVAdapter* a = s.adapters->first; a; a = a->next) {
        if (a == s.ownAdapter || !a->started || !a->plugin)
            continue;
        HVError result = 0;
        last = MessageAdapter(a, s.atoms.disposeInfo, AlwaysYes, &result);
        if (last && last != HV_ERR_ALREADY_IN_CALL)
            return last;
    }
    if (last)
        return last;
    HVError result = 0;
    // The manager's own adapter comes after all the others, and its answers are ignored because
    // everything is freed next.
    MessageAdapter(s.ownAdapter, s.atoms.shutDown, nullptr, &result);
    MessageAdapter(s.ownAdapter, s.atoms.disposeInfo, AlwaysYes, &result);
    FreeEverything();
    --s.openCount;
    return HV_NO_ERROR;
}

HVError StartUpEverything()
{
    State& s = S();
    // Resets the marks so that the loop below sends the start-up message to each adapter with a
    // plug-in, including those started in an earlier run.
    for (HVAdapter* a = s.adapters->first; a; a = a->next)
        a->started = 0;
    HVError e = StartAllPlugins();
    if (e)
        return e;
    HVError last = HV_NO_ERROR;
    for (HVAdapter* a = s.adapters->first; a;) {
        if (a->started || !a->plugin) {
            a = a->next;
            continue;
        }
        // Marked before the message, so that an adapter is not messaged twice when the walk
        // returns to the front.
        a->started = 1;
        const int32_t stamp = s.adapters->stamp;
        HVError result = 0;
        last = MessageAdapter(a, s.atoms.startUp, nullptr, &result);
        // Just the host's stop is taken from the answer; it ends the start-up even when the
        // message was sent without error.
        if (result == HV_ERR_HOST_STOP)
            return result;
        if (last && last != HV_ERR_ALREADY_IN_CALL)
            return last;
        // A changed stamp means the adapter list was altered during the message, so the walk
        // begins again to reach adapters added ahead of this one. Those already marked are
        // skipped, which keeps the restart from repeating work.
        a = (!last && stamp != s.adapters->stamp) ? s.adapters->first : a->next;
    }
    return last;
}

HVError ShutDownEverything()
{
    State& s = S();
    s.runState = RunState::ShuttingDown;
    for (HVAdapter* a = s.adapters->first; a; a = a->next) {
        // The manager's own adapter is left for CloseManager. The started marks are not cleared
        // here, since CloseManager uses them to choose which adapters get the dispose message.
        if (a == s.ownAdapter || !a->started || !a->plugin)
            continue;
        HVError result = 0;
        HVError e = MessageAdapter(a, s.atoms.shutDown, nullptr, &result);
        if (e && e != HV_ERR_ALREADY_IN_CALL)
            return e;
    }
    return HV_NO_ERROR;
}

}  // namespace Honeyvine
