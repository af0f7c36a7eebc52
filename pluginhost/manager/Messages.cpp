// Plug-in records, messages to plug-ins and library accesses (dlopen on demand).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "platform/os/Environment.h"
#include "platform/os/Module.h"
#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

// The record comes back zero-filled, and later code relies on that: a null handler marks a plug-in
// whose code lives in a library, and clear flags mean neither started nor broken.
HVError NewPlugin(HVPlugin** out)
{
    void* p = nullptr;
    *out = nullptr;
    HVError e = AllocateObject(sizeof(HVPlugin), "an HVPlugin", &p);
    if (e == HV_NO_ERROR)
        *out = static_cast<HVPlugin*>(p);
    return e;
}

// The property's text is bounded by its recorded length because it need not end in a zero byte. An
// empty answer means the plug-in names no entry point.
std::string EntryName(HVPlugin* plugin)
{
    HVProperty* p = FindProperty(plugin->properties, HV_VENDOR_KOVR, HV_KEY_ENTRY, 0);
    if (!p || !p->raw)
        return {};
    const char* text = reinterpret_cast<const char*>(HV_RAW_DATA(p->raw));
    return std::string(text, strnlen(text, p->raw->length));
}

// Unlinks the access where it stands and pushes it on the head, so the list runs from most to
// least recently acquired and FindAccess reaches busy plug-ins sooner. The list's size does not
// change, so accessCount is left alone.
void PutAtFront(HVAccess* access)
{
    State& s = S();
    for (HVAccess** link = &s.accesses; *link; link = &(*link)->next) {
        if (*link == access) {
            *link = access->next;
            break;
        }
    }
    access->next = s.accesses;
    s.accesses = access;
}

// The count drops only when the access was really in the list; an unlisted one changes nothing.
// The access itself is not freed, which is left to the caller.
void RemoveAccess(HVAccess* access)
{
    State& s = S();
    for (HVAccess** link = &s.accesses; *link; link = &(*link)->next) {
        if (*link == access) {
            *link = access->next;
            --s.accessCount;
            return;
        }
    }
}

int32_t AccessReason()
{
    switch (S().runState) {
        case RunState::ShuttingDown: return HV_ACCESS_SHUTTING_DOWN;
        case RunState::Disposing: return HV_ACCESS_DISPOSING;
        default: return HV_ACCESS_OTHER;
    }
}

// An adapter is itself reached through a plug-in, so this goes back into SendMessage with the
// adapter's plug-in as the target. The nesting ends at a plug-in served by our own adapter, whose
// entry CallThroughAccess calls directly.
HVError SendToAdapter(HVAdapter* adapter, HVAtom selector, HVAdapterMessage* record, HVError* result)
{
    if (!adapter || !adapter->plugin)
        return Reported(HV_ERR_CANNOT_ACQUIRE);
    record->adapter = adapter;
    return SendMessage(adapter->plugin, S().atoms.hvAdapters, selector, record, result);
}

// Loads the library and finds its entry; nothing of the plug-in runs but its constructors.
HVError LoadLibrary(HVPlugin* plugin, HVAccess* access)
{
    const std::string entry = EntryName(plugin);
    // A plug-in without an entry property is refused before its library is opened, so the
    // PluginMain fallback below serves only a named entry that the module does not export.
    if (entry.empty())
        return HV_ERR_CANNOT_ACQUIRE;
    std::string error;
    void* module = platform::os::ModuleOpen(plugin->fileSpec, &error);
    if (!module) {
        std::fprintf(stderr, "Honeyvine: cannot load %s: %s\n", plugin->fileSpec, error.c_str());
        return HV_ERR_CANNOT_ACQUIRE;
    }
    void* proc = platform::os::ModuleSymbol(module, entry, nullptr);
    if (!proc)
        proc = platform::os::ModuleSymbol(module, "PluginMain", nullptr);
    if (!proc) {
        // The plug-in is refused either way; a module that will not unload stays mapped.
        (void)platform::os::ModuleClose(module, nullptr);
        return HV_ERR_CANNOT_ACQUIRE;
    }
    // The access is filled in only once both module and entry are known, so on each failure above
    // the caller can free it without having a module to close.
    access->module = module;
    access->entry = reinterpret_cast<HVEntryProc>(proc);
    return HV_NO_ERROR;
}

// The new access has no users and is in no list; until Enlist takes it, the caller must free it on
// failure.
HVError NewAccess(HVPlugin* plugin, HVAccess** out)
{
    void* p = nullptr;
    HVError e = AllocateObject(sizeof(HVAccess), "an HVAccess", &p);
    if (e)
        return e;
    *out = static_cast<HVAccess*>(p);
    (*out)->plugin = plugin;
    return HV_NO_ERROR;
}

// The single user counted here is the caller acquiring the access. Enlisting has to come before
// the reload message, because SendMessage looks up the entry for access messages through
// FindAccess and fails if the access is not listed.
void Enlist(HVAccess* access)
{
    access->users = 1;
    access->next = S().accesses;
    S().accesses = access;
    ++S().accessCount;
}

// Folds two kinds of failure into one: an error in delivering the message, and a non-zero result
// from the plug-in itself. Either way the access stays listed with no users, and only
// HV_ERR_CANNOT_ACQUIRE marks the plug-in as broken.
HVError SendReload(HVPlugin* plugin, HVAccess* access, int32_t reason)
{
    HVAccessMessage record{};
    record.reason = reason;
    HVError result = 0;
    HVError e = SendMessage(plugin, S().atoms.hvAccess, S().atoms.reload, &record, &result);
    if (e == HV_NO_ERROR && result != 0) {
        ReportError(result);
        e = result;
    }
    if (e) {
        access->users = 0;
        if (e == HV_ERR_CANNOT_ACQUIRE)
            plugin->flags |= HV_FLAG_BROKEN;
    }
    return e;
}

HVError AcquireOwnAccess(HVPlugin* plugin, HVAccess** out)
{
    HVAccess* access = nullptr;
    HVError e = NewAccess(plugin, &access);
    if (e)
        return e;
    // An internal plug-in has no library: its handler is the entry, and the module field merely
    // carries handlerData. UnloadAccess therefore tests the handler before it closes a module.
    if (plugin->handler) {
        access->entry = plugin->handler;
        access->module = reinterpret_cast<void*>(plugin->handlerData);
    } else if ((e = LoadLibrary(plugin, access)) != HV_NO_ERROR) {
        FreeObject(access);
        plugin->flags |= HV_FLAG_BROKEN;
        return Reported(e);
    }
    Enlist(access);
    *out = access;
    // Between the started and completed flags the plug-in is still in its start-up, and the reload
    // says so. With both flags set, or neither, the reason follows the manager's run state
    // instead.
    const int32_t reason =
        (plugin->flags & HV_FLAG_STARTED) && !(plugin->flags & HV_FLAG_COMPLETED) ? HV_ACCESS_STARTING : AccessReason();
    return SendReload(plugin, access, reason);
}

// Serves plug-ins of another adapter that is not flagged foreign. The adapter does the loading, so
// the access made here holds no entry or module and serves as a user count and a list entry; calls
// travel as sendMessage records.
HVError AcquireAdapterAccess(HVPlugin* plugin, HVAccess** out)
{
    HVAdapterMessage record{};
    record.plugin = plugin;
    HVError result = 0;
    HVError e = SendToAdapter(plugin->adapter, S().atoms.loadPlugin, &record, &result);
    if (e == HV_NO_ERROR && result != 0)
        return result;
    if (e)
        return e;
    HVAccess* access = nullptr;
    e = NewAccess(plugin, &access);
    if (e)
        return e;
    Enlist(access);
    *out = access;
    // This reload goes straight to the adapter and not through SendMessage for the plug-in, so the
    // header must be filled here and the globals copied back by hand afterwards.
    HVAccessMessage reload{};
    // A foreign plug-in has no access of ours, so here it only copies words into the header.
    (void)SetupHeader(plugin, &reload.header);
    // The record was used for loadPlugin already; clearing it keeps anything the adapter wrote
    // there from leaking into the next request.
    record = HVAdapterMessage{};
    record.plugin = plugin;
    record.caller = S().atoms.hvAccess;
    record.selector = S().atoms.reload;
    record.message = &reload;
    e = SendToAdapter(plugin->adapter, S().atoms.sendMessage, &record, &result);
    plugin->globals = reload.header.globals;
    return e;
}

}  // namespace

// A null plug-in, or one without an adapter, counts as not foreign, so callers may ask before
// checking either.
bool IsForeign(const HVPlugin* plugin)
{
    return plugin && plugin->adapter && (plugin->adapter->flags & 1u);
}

// The buffer must hold HV_PATH_SIZE bytes. A longer program path is cut to HV_PATH_SIZE - 1 bytes,
// which leaves room for the terminating zero.
HVError ExecutablePath(char* path)
{
    const std::string program = platform::os::ProgramPath();
    const size_t n = program.size() < size_t(HV_PATH_SIZE - 1) ? program.size() : size_t(HV_PATH_SIZE - 1);
    std::memcpy(path, program.data(), n);
    path[n] = 0;
    return HV_NO_ERROR;
}

// Builds the record completely before linking it, so a failure on the way leaves the list
// untouched. A null list means the manager's own, and a null fileSpec means the plug-in lives in
// the running program.
HVError AddPlugin(HVPluginList* list, const char* fileSpec, const void* listData, size_t listSize,
                  const char* adapterName, intptr_t adapterInfo, HVPlugin** out)
{
    *out = nullptr;
    if (!list)
        list = S().plugins;
    HVAdapter* adapter = nullptr;
    // Not found leaves adapter null, which is the error reported next.
    (void)FindAdapter(nullptr, adapterName, &adapter);
    if (!adapter)
        return Reported(HV_ERR_NO_ADAPTER);
    // The strcpy below depends on this check: a path of HV_PATH_SIZE - 1 characters still fits
    // with its terminator, while one of HV_PATH_SIZE is refused.
    if (fileSpec && std::strlen(fileSpec) >= HV_PATH_SIZE)
        return HV_ERR_PARM;
    HVPlugin* plugin = nullptr;
    HVError e = NewPlugin(&plugin);
    if (e)
        return e;
    if (fileSpec)
        std::strcpy(plugin->fileSpec, fileSpec);
    else
        (void)ExecutablePath(plugin->fileSpec);  // always no error; an unknown path is empty
    plugin->adapter = adapter;
    plugin->adapterInfo = adapterInfo;
    e = NewPropertyList(&plugin->properties);
    if (e == HV_NO_ERROR && listData)
        e = AddPropertiesFromData(plugin->properties, listData, listSize, 0, 1);
    if (e) {
        FreePropertyList(plugin->properties);
        FreeObject(plugin);
        return e;
    }
    HVProperty* name = FindProperty(plugin->properties, HV_VENDOR_KOVR, HV_KEY_NAME, 0);
    if (name && name->raw && name->raw->length > 0) {
        const char* text = reinterpret_cast<const char*>(HV_RAW_DATA(name->raw));
        const std::string bounded(text, strnlen(text, name->raw->length));
        // A name that cannot be interned leaves the plug-in unnamed, as one without the property.
        (void)MakeAtom(list->pool, bounded.c_str(), &plugin->name);
    }
    InsertPlugin(list, plugin);
    *out = plugin;
    return HV_NO_ERROR;
}

// The adapter of this name must be registered first, or AddPlugin fails. The handler has to be set
// before the exports question, since AskPluginForProperty lets a plug-in without property flags be
// asked only if it has a handler.
HVError AddInternalPlugin(const char* name, HVEntryProc handler, intptr_t handlerData, HVPlugin** out)
{
    HVError e = AddPlugin(nullptr, nullptr, nullptr, 0, "Honeyvine 2 Adapter", 0, out);
    if (e)
        return e;
    (*out)->handler = handler;
    (*out)->handlerData = handlerData;
    // The plug-in is made already: a name that cannot be interned leaves it unnamed, and
    // the question only lets the handler publish its exports, which it may not have.
    (void)MakeAtom(nullptr, name, &(*out)->name);
    const HVRawProperty* ignored = nullptr;
    (void)AskPluginForProperty(*out, HV_VENDOR_KOVR, HV_KEY_EXPORTS, 0, &ignored);
    return HV_NO_ERROR;
}

HVError FindNamedPlugin(const char* name, HVPlugin** plugin)
{
    *plugin = nullptr;
    HVAtom atom = nullptr;
    HVError e = MakeAtom(nullptr, name, &atom);
    if (e)
        return e;
    // Names are interned, so equal names from the same pool share one pointer and no text is
    // compared. With duplicates, the first in list order wins.
    for (HVPlugin* p = S().plugins->first; p; p = p->next) {
        if (p->name == atom) {
            *plugin = p;
            return HV_NO_ERROR;
        }
    }
    return HV_ERR_PLUGIN_NOT_FOUND;
}

// A property in the plug-in's own list wins; only a missing one is asked for, and the answer is
// not stored in the list. No error does not mean found: callers must also test the property for
// null.
HVError FindPluginProperty(HVPlugin* plugin, uint32_t vendor, uint32_t key, uint32_t id, const HVRawProperty** property)
{
    *property = nullptr;
    if (HVProperty* p = FindProperty(plugin->properties, vendor, key, id)) {
        *property = p->raw;
        return HV_NO_ERROR;
    }
    return AskPluginForProperty(plugin, vendor, key, id, property);
}

// The globals word makes a round trip: it is copied into the header before a call and taken back
// from it afterwards, which is how a plug-in keeps its state between messages.
HVError SetupHeader(HVPlugin* plugin, HVMessageHeader* header)
{
    if (IsForeign(plugin))
        return Reported(HV_ERR_FOREIGN_PLUGIN);
    header->check = HV_HEADER_CHECK;
    header->plugin = plugin;
    header->globals = plugin->globals;
    header->basicSuite = S().basicSuite;
    return HV_NO_ERROR;
}

HVError StoreGlobals(HVPlugin* plugin, HVMessageHeader* header)
{
    if (IsForeign(plugin))
        return Reported(HV_ERR_FOREIGN_PLUGIN);
    plugin->globals = header->globals;
    return HV_NO_ERROR;
}

// A non-null message must begin with an HVMessageHeader, which is overwritten here. The return
// value tells whether the message was delivered, while the plug-in's own answer arrives in result,
// so callers need to check both.
HVError SendMessage(HVPlugin* plugin, HVAtom caller, HVAtom selector, void* message, HVError* result)
{
    *result = 0;
    const Atoms& a = S().atoms;
    if (IsForeign(plugin)) {
        // Foreign plug-ins can be sent just the About request, and the caller's message is not
        // passed on. The match is by text, whereas the tests further down compare atoms by pointer
        // and so need the manager's own atoms.
        if (!EqualStrings(caller, "HV Interface") || !EqualStrings(selector, "About"))
            return Reported(HV_ERR_FOREIGN_PLUGIN);
        HVAdapterMessage record{};
        record.plugin = plugin;
        HVError e = SendToAdapter(plugin->adapter, a.about, &record, result);
        return e;
    }
    // A plug-in in the middle of an access, interface or properties call cannot be entered again.
    // The refusal is returned without being reported.
    if (plugin->flags & (HV_FLAG_IN_ACCESS | HV_FLAG_IN_CALL))
        return HV_ERR_ALREADY_IN_CALL;
    HVMessageHeader bare{};
    auto* header = message ? static_cast<HVMessageHeader*>(message) : &bare;
    HVAccess* access = nullptr;
    const bool accessMessage = caller == a.hvAccess;
    HVError e = HV_NO_ERROR;
    if (accessMessage) {
        // The access is being made or unmade by the caller: call the entry it holds.
        (void)FindAccess(plugin, &access);  // none found leaves access null, tested next
        if (!access)
            return Reported(HV_ERR_CANNOT_ACQUIRE);
        plugin->flags |= HV_FLAG_IN_ACCESS;
    } else {
        e = AcquireAccess(plugin, &access);
        if (e)
            return e;
    }
    // The flag is set only after AcquireAccess, because a first acquisition sends a nested reload
    // that the check above would refuse. Adapter messages set no flag, so an adapter can be
    // re-entered while it is passing on a message.
    const bool interfaceCall = caller == a.hvInterface || caller == a.hvProperties;
    if (interfaceCall)
        plugin->flags |= HV_FLAG_IN_CALL;
    (void)SetupHeader(plugin, header);  // the access exists, so the plug-in is not foreign
    e = CallThroughAccess(access, caller, selector, header, result);
    plugin->globals = header->globals;
    // The call's own error is the answer; a release of the access just acquired cannot fail.
    if (e == HV_NO_ERROR && !accessMessage)
        (void)ReleaseAccess(access);
    plugin->flags &= ~uint32_t(HV_FLAG_IN_CALL | (accessMessage ? HV_FLAG_IN_ACCESS : 0));
    return e;
}

// The plug-in being called becomes the current one, and the previous one is restored afterwards,
// so nested calls unwind properly: if A calls B, current goes A, B, A. The catch block lets an
// exception reach that restoring step too.
HVError CallThroughAccess(HVAccess* access, HVAtom caller, HVAtom selector, void* message, HVError* result)
{
    HVPlugin* plugin = access->plugin;
    HVPlugin* saved = S().current;
    S().current = plugin;
    HVError e = HV_NO_ERROR;
    if (plugin->adapter == S().ownAdapter) {
        // Exceptions must not unwind into the manager's callers; a plug-in that crashes
        // the process cannot be contained in-process.
        try {
            *result = access->entry(caller, selector, message);
        } catch (...) {
            e = HV_ERR_NO_ADAPTER;
        }
    } else {
        HVAdapterMessage record{};
        record.plugin = plugin;
        record.caller = caller;
        record.selector = selector;
        record.message = message;
        e = SendToAdapter(plugin->adapter, S().atoms.sendMessage, &record, result);
    }
    S().current = saved;
    return e;
}

HVError FindAccess(HVPlugin* plugin, HVAccess** access)
{
    *access = nullptr;
    HVHostProcs* p = S().procs;
    // The host's lookup comes first and is believed when it answers zero. As the pointer was
    // cleared beforehand, a callback that leaves it alone reads as no access; any other answer
    // falls through to the manager's list.
    if (p && p->findAccess && p->findAccess(plugin, access) == 0)
        return HV_NO_ERROR;
    for (HVAccess* a = S().accesses; a; a = a->next) {
        if (a->plugin == plugin) {
            *access = a;
            return HV_NO_ERROR;
        }
    }
    return HV_NO_ERROR;
}

// Each success adds one user, to be given back with ReleaseAccess. An access already present is
// reused without a new reload message, even when its user count had dropped to zero.
HVError AcquireAccess(HVPlugin* plugin, HVAccess** access)
{
    *access = nullptr;
    if (IsForeign(plugin))
        return Reported(HV_ERR_FOREIGN_PLUGIN);
    HVAccess* existing = nullptr;
    (void)FindAccess(plugin, &existing);  // none found leaves existing null
    if (existing) {
        PutAtFront(existing);
        ++existing->users;
        *access = existing;
        return HV_NO_ERROR;
    }
    HVError e =
        plugin->adapter == S().ownAdapter ? AcquireOwnAccess(plugin, access) : AcquireAdapterAccess(plugin, access);
    if (e)
        *access = nullptr;
    return e;
}

// Releasing does not unload: at zero users the access stays listed and its library mapped until
// UnloadAccess. After two acquisitions the count goes 2, 1, 0, and a third release is reported as
// an error.
HVError ReleaseAccess(HVAccess* access)
{
    if (!access || access->users <= 0)
        return Reported(HV_ERR_ACCESS_RELEASED);
    --access->users;
    return HV_NO_ERROR;
}

// The user count is not consulted, so the caller decides when unloading is right. After success
// the access is freed and the pointer must not be used; after a failure it is still listed.
HVError UnloadAccess(HVAccess* access)
{
    HVPlugin* plugin = access->plugin;
    HVAccessMessage record{};
    record.reason = AccessReason();
    HVError result = 0;
    // The unload message must go out while the access is listed and the module mapped, because
    // SendMessage finds the entry through the list and the code it runs is in that module. A
    // plug-in that answers non-zero keeps its access.
    HVError e = SendMessage(plugin, S().atoms.hvAccess, S().atoms.unload, &record, &result);
    if (e || result)
        return e ? e : result;
    if (plugin->adapter == S().ownAdapter) {
        // An unload the loader refuses leaves the module mapped; the access ends all the same.
        if (!plugin->handler && access->module)
            (void)platform::os::ModuleClose(access->module, nullptr);
    } else {
        HVAdapterMessage adapterRecord{};
        adapterRecord.plugin = plugin;
        e = SendToAdapter(plugin->adapter, S().atoms.releasePlugin, &adapterRecord, &result);
        if (e || result)
            return e ? e : result;
    }
    RemoveAccess(access);
    FreeObject(access);
    return HV_NO_ERROR;
}

HVError AskPluginForProperty(HVPlugin* plugin, uint32_t vendor, uint32_t key, uint32_t id,
                             const HVRawProperty** property)
{
    *property = nullptr;
    // A plug-in is asked only if its flags property allows it or it has an internal handler.
    // Otherwise the answer is no error with a null property, the same as for one that simply lacks
    // it.
    const bool mayAsk = (PropertyWord(plugin->properties, HV_KEY_FLAGS, 0) & HV_ACPM_ASK_PROPERTIES) || plugin->handler;
    if (!mayAsk || !plugin->adapter)
        return HV_NO_ERROR;
    HVAdapterMessage record{};
    record.plugin = plugin;
    record.vendor = vendor;
    record.key = key;
    record.id = id;
    HVError result = 0;
    HVError e = SendToAdapter(plugin->adapter, S().atoms.findProperty, &record, &result);
    if (e)
        return e;
    *property = record.property;
    return result;
}

}  // namespace Honeyvine
