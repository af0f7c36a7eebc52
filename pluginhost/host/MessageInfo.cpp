/*
 * Files integer values under a message record's address and a key, in one process-wide store
 * guarded by one mutex. The host opens a MessageInfoScope, files values through Set and lets the
 * scope clear them; plug-ins reach the same entries through the suite table. The store never looks
 * inside a record, so it cannot notice when one ends: entries left behind would show up on a later
 * record at the same address.
 */
#include "pluginhost/host/MessageInfo.h"

#include <map>
#include <mutex>

#include "framework/core/CException.h"
#include "pluginhost/host/HostErrors.h"
#include "pluginhost/host/SuiteProvider.h"

namespace Honeyvine {

namespace {

struct Store {
    std::mutex lock;
    std::map<uintptr_t, std::map<uint32_t, intptr_t>> records;
    std::map<uintptr_t, int> openScopes;
};

Store& TheStore()
{
    // Never deleted, so calls made during static destruction still find a live store.
    static auto* store = new Store;
    return *store;
}

uintptr_t Key(const void* message)
{
    return reinterpret_cast<uintptr_t>(message);
}

}  // namespace

HVError SetMessageInfo(const void* message, uint32_t key, intptr_t value)
{
    return GuardSuiteCall([&] {
        Tarvik::ThrowIfNoMemory(message);
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        s.records[Key(message)][key] = value;
    });
}

bool HasMessageInfo(const void* message, uint32_t key)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.records.find(Key(message));
    return it != s.records.end() && it->second.count(key) != 0;
}

HVError GetMessageInfo(const void* message, uint32_t key, intptr_t* value)
{
    HVError answer = HV_NO_ERROR;
    HVError e = GuardSuiteCall([&] {
        Tarvik::ThrowIfNoMemory(message);
        Tarvik::ThrowIfNoMemory(value);
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.records.find(Key(message));
        // A missing entry is an ordinary answer, not an exception, and leaves *value untouched.
        if (it == s.records.end() || !it->second.count(key)) {
            answer = HV_ERR_NO_INFO;
            return;
        }
        *value = it->second[key];
    });
    return e ? e : answer;
}

HVError RemoveMessageInfo(const void* message, uint32_t key)
{
    return GuardSuiteCall([&] {
        Tarvik::ThrowIfNoMemory(message);
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        auto it = s.records.find(Key(message));
        if (it != s.records.end())
            it->second.erase(key);
    });
}

HVError RemoveAllMessageInfo(const void* message)
{
    return GuardSuiteCall([&] {
        Tarvik::ThrowIfNoMemory(message);
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        s.records.erase(Key(message));
    });
}

size_t MessageInfoRecordCount()
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.records.size();
}

MessageInfoScope::MessageInfoScope(const void* message) : message_(message)
{
    Store& s = TheStore();
    std::lock_guard<std::mutex> hold(s.lock);
    // Only the scope that finds the count at 0 clears the entries. With two nested scopes the
    // count goes 0, 1, 2 and the inner one gets false, so scopes of one record must close in
    // reverse order.
    removeAtEnd_ = s.openScopes[Key(message)]++ == 0;
}

MessageInfoScope::~MessageInfoScope()
{
    {
        // This block ends the lock before RemoveAllMessageInfo, which takes the same non-recursive
        // mutex.
        Store& s = TheStore();
        std::lock_guard<std::mutex> hold(s.lock);
        if (--s.openScopes[Key(message_)] == 0)
            s.openScopes.erase(Key(message_));
    }
    // A destructor: it fails only for a null message, which holds no entries.
    if (removeAtEnd_)
        (void)RemoveAllMessageInfo(message_);
}

void MessageInfoScope::Set(uint32_t key, intptr_t value)
{
    ThrowIfManagerError(SetMessageInfo(message_, key, value));
}

const HVMessageInfoSuite* MessageInfoTable()
{
    static const HVMessageInfoSuite table = {
        SetMessageInfo,
        [](const void* message, uint32_t key) { return int32_t(HasMessageInfo(message, key) ? 1 : 0); },
        GetMessageInfo,
        RemoveMessageInfo,
        RemoveAllMessageInfo,
    };
    return &table;
}

}  // namespace Honeyvine
