#pragma once
// The message information store: values filed under four-character keys beside a
// message record. Shared by worker threads (the host files values outside the plug-in
// call lock, plug-ins may call from any thread), so every access takes the store's lock.

#include <cstdint>

#include "pluginhost/Honeyvine.h"

namespace Honeyvine {

[[nodiscard]] HVError SetMessageInfo(const void* message, uint32_t key, intptr_t value);
bool HasMessageInfo(const void* message, uint32_t key);
[[nodiscard]] HVError GetMessageInfo(const void* message, uint32_t key, intptr_t* value);
[[nodiscard]] HVError RemoveMessageInfo(const void* message, uint32_t key);
[[nodiscard]] HVError RemoveAllMessageInfo(const void* message);
// Records that have an entry (tests and leak checks).
size_t MessageInfoRecordCount();

// Files values for one message and removes them all when the outermost scope of the
// record closes.
class MessageInfoScope {
public:
    explicit MessageInfoScope(const void* message);
    ~MessageInfoScope();
    MessageInfoScope(const MessageInfoScope&) = delete;
    MessageInfoScope& operator=(const MessageInfoScope&) = delete;
    // A nonzero answer is thrown by the host's error mapping.
    void Set(uint32_t key, intptr_t value);

private:
    const void* message_;
    bool removeAtEnd_;
};

}  // namespace Honeyvine
