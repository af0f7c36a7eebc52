#pragma once
// Outcome of an ipc call: 0 or an errno value, with the name of the failing system
// call so that the caller can build its own message. Name-resolution failures carry
// the resolver's own code instead of an errno.

#include <cerrno>

namespace platform::ipc {

struct [[nodiscard]] Status {
    int error = 0;          // errno value; 0 means success
    const char* call = "";  // failing call, e.g. "accept", "connect", "getaddrinfo"
    int resolverError = 0;  // getaddrinfo's code when call is "getaddrinfo"
    // For a person reading the message, when errno's text alone would mislead: what
    // happened ("another instance is running"); null otherwise.
    const char* why = nullptr;

    bool ok() const { return error == 0 && resolverError == 0; }
    explicit operator bool() const { return ok(); }

    static Status Ok() { return {}; }
    static Status Errno(int err, const char* fn, const char* why = nullptr) { return Status{err, fn, 0, why}; }
    // The errno that the failing call fn has just left.
    static Status LastError(const char* fn) { return Errno(errno, fn); }
};

}  // namespace platform::ipc
