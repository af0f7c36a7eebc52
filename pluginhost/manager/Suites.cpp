// The suite list, the adapter list and the manager's own adapter.
#include <cstdlib>
#include <cstring>

#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

// Keeps the registries of suites and adapters and handles the messages sent to the manager's own
// adapter. Suites are keyed by name atom, API version and internal version, and one may be listed
// before its table exists; AcquireSuite then starts the provider, and AddSuite can fill the
// waiting entry. Suites of foreign providers are acquired and released by messages to their
// adapter's plug-in, while other plug-in suites hold one library access as long as their count is
// above zero. Searches that fail are remembered, so that a later AddSuite can flag the plug-in
// list. A null list means the one in S().
HVSuiteList* Resolve(HVSuiteList* list)
{
    return list ? list : S().suites;
}

HVAdapterList* Resolve(HVAdapterList* list)
{
    return list ? list : S().adapters;
}

// Keeps each key once, which lets AddSuite stop after erasing the first match. The key has no
// internal version, so misses for different internal versions of one API version share an entry.
void RecordFailedSearch(HVSuiteList* list, const HVSuiteList::VersionKey& key)
{
    for (const auto& k : list->failedSearches) {
        if (k == key)
            return;
    }
    list->failedSearches.push_back(key);
}

HVError AcquireFromForeign(HVSuiteList* list, HVSuite* suite)
{
    HVAdapterMessage record{};
    record.suiteList = list;
    record.suite = suite;
    record.provider = suite->provider;
    HVAdapter* adapter = suite->provider->adapter;
    // Without a plug-in behind the adapter there is nobody to send the message to.
    if (!adapter->plugin)
        return Reported(HV_ERR_CANNOT_ACQUIRE);
    record.adapter = adapter;
    HVError result = 0;
    HVError e = SendMessage(adapter->plugin, S().atoms.hvAdapters, S().atoms.acquireSuite, &record, &result);
    // Two outcomes are checked: e tells whether the message went through, result is what the
    // adapter answered. A delivery error takes precedence.
    if (e || result)
        return e ? e : result;
    // The adapter can answer without an error and still not have the suite; the found field tells
    // the two apart.
    if (!record.found)
        return HV_ERR_SUITE_NOT_FOUND;
    // An adapter that gives no table leaves the one already stored in place.
    if (record.table)
        suite->table = record.table;
    // Counted after the last check that can fail, so a failed acquire needs no release.
    ++suite->acquireCount;
    return HV_NO_ERROR;
}

HVError ReleaseToForeign(HVSuiteList* list, HVSuite* suite)
{
    // With a count of 0 the release is refused before any message is sent, so the adapter does not
    // hear of a release that had no acquire.
    if (suite->acquireCount < 1)
        return Reported(HV_ERR_SUITE_RELEASED);
    // Lowered before the message goes out, so the count stays down even when the adapter answers
    // with an error.
    --suite->acquireCount;
    HVAdapterMessage record{};
    record.suiteList = list;
    record.suite = suite;
    record.provider = suite->provider;
    record.adapter = suite->provider->adapter;
    HVError result = 0;
    if (!record.adapter->plugin)
        return Reported(HV_ERR_CANNOT_ACQUIRE);
    HVError e = SendMessage(record.adapter->plugin, S().atoms.hvAdapters, S().atoms.releaseSuite, &record, &result);
    return e ? e : result;
}

// ---- The manager's own adapter ----

HVError SendProperties(HVPlugin* plugin, HVAtom selector, HVPropertiesMessage* record, HVError* result)
{
    return SendMessage(plugin, S().atoms.hvProperties, selector, record, result);
}

// Copies a property that the plug-in answered into its list; the raw data is bounded
// by what the property's head declares, which the plug-in controls.
HVError AnswerFindProperty(HVAdapterMessage* record)
{
    HVPlugin* plugin = record->plugin;
    HVPropertiesMessage ask{};
    ask.vendor = record->vendor;
    ask.key = record->key;
    ask.id = record->id;
    HVError result = 0;
    HVError e = SendProperties(plugin, S().atoms.acquire, &ask, &result);
    if (e)
        return e;
    // The limit is 1,048,576 bytes, and a property of exactly that length still passes. A longer
    // one is not copied and raises no error: record->property is left as it was, and the release
    // below is still sent.
    if (result == 0 && ask.property && ask.property->length <= (1u << 20)) {
        HVProperty* copy = nullptr;
        e = AddProperty(plugin->properties, ask.vendor, ask.key, ask.id, ask.property, ask.wordA, ask.wordB, &copy);
        // The record gets the raw data of the list's entry and not ask.property, which is given
        // back to the plug-in just below.
        if (e == HV_NO_ERROR)
            record->property = copy->raw;
    }
    HVError ignored = 0;
    // A successful acquire is paired with a release even when the copy failed or was skipped. The
    // outcome of the release is ignored so that it cannot hide the error from the copy.
    if (result == 0)
        SendProperties(plugin, S().atoms.release, &ask, &ignored);
    return result == 0 ? e : result;
}

// Keeps two outcomes apart: the plug-in's own answer goes into the record, and the return value
// tells whether the message was delivered.
HVError AnswerAbout(HVAdapterMessage* record)
{
    HVMessageHeader header{};
    HVError result = 0;
    HVError e = SendMessage(record->plugin, S().atoms.hvInterface, S().atoms.about, &header, &result);
    record->result = result;
    return e;
}

}  // namespace

// The pool and the plug-in list are borrowed, and FreeSuiteList leaves both alone. The list is
// made with new, and so must be freed with delete, because it holds C++ containers.
HVError NewSuiteList(HVStringPool* pool, HVPluginList* plugins, HVSuiteList** list)
{
    *list = new HVSuiteList;
    (*list)->pool = pool ? pool : S().pool;
    (*list)->plugins = plugins ? plugins : S().plugins;
    return HV_NO_ERROR;
}

void FreeSuiteList(HVSuiteList* list)
{
    if (!list)
        return;
    // Only the suite records are freed; the tables they point at belong to whoever added them.
    for (auto& [key, suite] : list->suites)
        FreeObject(suite);
    delete list;
}

// A suite that is not there is success with a null *suite, so callers must test both; LookUpSuite
// turns that case into an error. Internal version 0 means the highest registered. With 1 and 3
// registered for API version 2, asking for 0 finds 3, while asking for internal version 2 finds
// nothing and records a miss under the name and API version 2.
HVError FindSuite(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion, HVSuite** suite)
{
    *suite = nullptr;
    list = Resolve(list);
    HVAtom atom = nullptr;
    HVError e = MakeAtom(list->pool, name, &atom);
    if (e || !atom)
        return e;
    const HVSuiteList::VersionKey vkey{reinterpret_cast<uintptr_t>(atom), apiVersion};
    if (internalVersion == 0) {
        auto v = list->versions.find(vkey);
        if (v == list->versions.end()) {
            RecordFailedSearch(list, vkey);
            return HV_NO_ERROR;
        }
        internalVersion = v->second;
    }
    auto it = list->suites.find({vkey.first, apiVersion, internalVersion});
    if (it == list->suites.end()) {
        RecordFailedSearch(list, vkey);
        return HV_NO_ERROR;
    }
    *suite = it->second;
    return HV_NO_ERROR;
}

HVError AddSuite(HVSuiteList* list, HVPlugin* provider, const char* name, int32_t apiVersion, int32_t internalVersion,
                 const void* table, HVSuite** out)
{
    if (out)
        *out = nullptr;
    list = Resolve(list);
    // Zero is how FindSuite is asked for the highest version, so no suite may be stored under it.
    if (internalVersion == 0)
        return Reported(HV_ERR_SUITE_INTERNAL_VERSION);
    HVAtom atom = nullptr;
    HVError e = MakeAtom(list->pool, name, &atom);
    if (e || !atom)
        return e ? e : HV_ERR_PARM;
    const auto a = reinterpret_cast<uintptr_t>(atom);
    auto it = list->suites.find({a, apiVersion, internalVersion});
    if (it != list->suites.end()) {
        // An entry without a table is waiting for its provider. It is completed in place, so
        // pointers to it stay valid, and count and stamp do not change because the map gains no
        // entry. An entry that has a table is not replaced.
        if (it->second->table)
            return HV_ERR_SUITE_EXISTS;
        it->second->table = table;
        it->second->provider = provider;
        if (out)
            *out = it->second;
        return HV_NO_ERROR;
    }
    HVSuite* suite = nullptr;
    e = AllocateObjectOf("an HVSuite", &suite);
    if (e)
        return e;
    suite->provider = provider;
    suite->name = atom;
    suite->apiVersion = apiVersion;
    suite->internalVersion = internalVersion;
    suite->table = table;
    list->suites[{a, apiVersion, internalVersion}] = suite;
    // The first use of a key creates the value 0, which a positive version then exceeds. Adding
    // internal versions 1, 3 and 2 in turn leaves 3.
    int32_t& highest = list->versions[{a, apiVersion}];
    if (internalVersion > highest)
        highest = internalVersion;
    ++list->count;
    // Tells suite iterators made earlier that the map has changed; NextSuite refuses to go on with
    // them.
    ++list->stamp;
    if (provider)
        provider->flags |= HV_FLAG_PROVIDER;
    auto& failed = list->failedSearches;
    for (auto f = failed.begin(); f != failed.end(); ++f) {
        // Someone looked for this name and API version before and missed it. The miss is dropped
        // and the plug-in list is told through neededSuite. Erasing invalidates f, so the loop
        // must end here.
        if (*f == HVSuiteList::VersionKey{a, apiVersion}) {
            failed.erase(f);
            if (list->plugins)
                list->plugins->neededSuite = 1;
            break;
        }
    }
    if (out)
        *out = suite;
    return HV_NO_ERROR;
}

namespace {

// The suite a caller names, in the list it names (null: the host's); one that is not there is
// an error. The list is left resolved for the caller.
HVError LookUpSuite(HVSuiteList*& list, const char* name, int32_t apiVersion, int32_t internalVersion, HVSuite*& suite)
{
    list = Resolve(list);
    suite = nullptr;
    if (HVError e = FindSuite(list, name, apiVersion, internalVersion, &suite))
        return e;
    return suite ? HV_NO_ERROR : Reported(HV_ERR_SUITE_NOT_FOUND);
}

}  // namespace

// Each successful call raises the acquire count by one and needs its own ReleaseSuite. On failure
// *table is null, unless table itself was null.
HVError AcquireSuite(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion,
                     const void** table)
{
    if (!table)
        return HV_ERR_PARM;
    *table = nullptr;
    HVSuite* suite = nullptr;
    HVError e = LookUpSuite(list, name, apiVersion, internalVersion, suite);
    if (e)
        return e;
    HVPlugin* provider = suite->provider;
    if (!suite->table && provider) {
        const uint32_t done = HV_FLAG_STARTED | HV_FLAG_COMPLETED;
        // A provider that is both started and completed has already had its chance to supply the
        // table, so it is not started again.
        if ((provider->flags & done) == done)
            return HV_ERR_SUITE_TABLE_MISSING;
        // Clears the started bit and keeps the others, so that the provider enters StartPlugin
        // marked as not started.
        provider->flags &= ~uint32_t(HV_FLAG_STARTED);
        // A provider that fails to start leaves no table, which the lines below answer.
        (void)StartPlugin(provider);
    }
    if (provider && IsForeign(provider)) {
        e = AcquireFromForeign(list, suite);
        if (e)
            return e;
    } else {
        // The first acquire takes the library access and later ones just count. Three acquires
        // hold one access at count 3, and the third release gives it back. If the access fails,
        // the count is still 0. A suite without a provider is simply counted.
        if (suite->acquireCount == 0 && provider) {
            e = AcquireAccess(provider, &suite->access);
            if (e)
                return e;
        }
        ++suite->acquireCount;
    }
    *table = suite->table;
    return HV_NO_ERROR;
}

HVError ReleaseSuite(HVSuiteList* list, const char* name, int32_t apiVersion, int32_t internalVersion)
{
    HVSuite* suite = nullptr;
    if (HVError e = LookUpSuite(list, name, apiVersion, internalVersion, suite))
        return e;
    if (suite->provider && IsForeign(suite->provider))
        return ReleaseToForeign(list, suite);
    if (suite->acquireCount <= 0)
        return Reported(HV_ERR_SUITE_RELEASED);
    // The access is null for suites without a provider, which need nothing more than the lower
    // count.
    if (--suite->acquireCount == 0 && suite->access) {
        // The suite is released whatever its library's access answers.
        (void)ReleaseAccess(suite->access);
        // Cleared so that the old access cannot be released twice; the next acquire from zero
        // stores a new one.
        suite->access = nullptr;
    }
    return HV_NO_ERROR;
}

HVError NewAdapterList(HVStringPool* pool, HVAdapterList** list)
{
    HVError e = AllocateObjectOf("an HVAdapterList", list);
    if (e)
        return e;
    (*list)->pool = pool ? pool : S().pool;
    return HV_NO_ERROR;
}

void FreeAdapterList(HVAdapterList* list)
{
    if (!list)
        return;
    for (HVAdapter* a = list->first; a;) {
        // Read before the adapter is freed, since its next field is gone afterwards.
        HVAdapter* next = a->next;
        FreeObject(a);
        a = next;
    }
    FreeObject(list);
}

// Also moves the adapter it finds to the front, so a lookup changes the list's order without
// changing its stamp. Names match by atom address, which is why the name is interned in the list's
// own pool first. Not found is success with a null *adapter.
HVError FindAdapter(HVAdapterList* list, const char* name, HVAdapter** adapter)
{
    *adapter = nullptr;
    list = Resolve(list);
    HVAtom atom = nullptr;
    HVError e = MakeAtom(list->pool, name, &atom);
    if (e)
        return e;
    // Walking by the address of each link lets the first adapter be unlinked like any other. In A,
    // B, C, finding C gives C, A, B; finding A takes it out and puts it back in the same place.
    for (HVAdapter** link = &list->first; *link; link = &(*link)->next) {
        HVAdapter* a = *link;
        if (a->name != atom)
            continue;
        *link = a->next;
        a->next = list->first;
        list->first = a;
        *adapter = a;
        return HV_NO_ERROR;
    }
    return HV_NO_ERROR;
}

HVError AddAdapter(HVAdapterList* list, HVPlugin* plugin, const char* name, int32_t version, HVAdapter** out)
{
    *out = nullptr;
    list = Resolve(list);
    HVAdapter* existing = nullptr;
    HVError e = FindAdapter(list, name, &existing);
    if (e)
        return e;
    if (existing) {
        // Only a higher version takes over: with version 2 present, adding 2 fails and adding 3
        // reuses the record, so pointers to the adapter stay valid. The started mark is cleared
        // because a different plug-in may now stand behind it.
        if (existing->version >= version)
            return Reported(HV_ERR_ADAPTER_EXISTS);
        existing->plugin = plugin;
        existing->version = version;
        existing->started = 0;
        *out = existing;
        return HV_NO_ERROR;
    }
    HVAdapter* a = nullptr;
    e = AllocateObjectOf("an HVAdapter", &a);
    if (e)
        return e;
    // A name that cannot be interned leaves the adapter unnamed: FindAdapter will not match it.
    (void)MakeAtom(list->pool, name, &a->name);
    a->version = version;
    a->plugin = plugin;
    // The flag is set when the adapter's plug-in has no HV_KEY_ADAPTER property; an adapter
    // without a plug-in is left unflagged.
    if (plugin && !FindProperty(plugin->properties, HV_VENDOR_KOVR, HV_KEY_ADAPTER, 0))
        a->flags |= 1u;
    a->next = list->first;
    list->first = a;
    ++list->count;
    ++list->stamp;
    *out = a;
    return HV_NO_ERROR;
}

// Asks the adapters in list order and stops at the first that reports a nonzero count, so *flushed
// is that adapter's count and not a total. Adapters without a plug-in, or whose plug-in has no
// access, are passed over.
HVError FlushCaches(HVPurgeProc purgeProc, int32_t* flushed)
{
    *flushed = 0;
    for (HVAdapter* a = S().adapters->first; a; a = a->next) {
        HVAccess* access = nullptr;
        // None found leaves access null.
        if (!a->plugin || (static_cast<void>(FindAccess(a->plugin, &access)), !access))
            continue;
        HVAdapterMessage record{};
        record.adapter = a;
        record.purgeProc = purgeProc;
        HVError result = 0;
        HVError e = SendMessage(a->plugin, S().atoms.hvAdapters, S().atoms.flush, &record, &result);
        // An adapter plug-in that is already in a call cannot take this message; skipping it lets
        // the remaining adapters still be asked.
        if (e == HV_ERR_ALREADY_IN_CALL)
            continue;
        if (e || result)
            return e ? e : result;
        if (record.count != 0) {
            *flushed = record.count;
            return HV_NO_ERROR;
        }
    }
    return HV_NO_ERROR;
}

// Selectors are atoms and are compared by address. The caller is checked first because the message
// is an HVAdapterMessage only for hvAdapters. Other callers and unknown selectors answer success
// and leave the message untouched.
HVError OwnAdapterHandler(HVAtom caller, HVAtom selector, void* message)
{
    const Atoms& a = S().atoms;
    if (caller != a.hvAdapters)
        return HV_NO_ERROR;
    auto* record = static_cast<HVAdapterMessage*>(message);
    if (selector == a.startUp)
        return HV_NO_ERROR;
    if (selector == a.shutDown)
        return ShutdownAllPlugins();
    if (selector == a.findProperty)
        return AnswerFindProperty(record);
    // The count written here is what FlushCaches reads back from its record when it sends this
    // message.
    if (selector == a.flush)
        return Flush(record->purgeProc, &record->count);
    if (selector == a.disposeInfo)
        return Dispose(record->purgeProc, &record->count);
    if (selector == a.about)
        return AnswerAbout(record);
    return HV_NO_ERROR;
}

}  // namespace Honeyvine
