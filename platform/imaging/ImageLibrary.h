#pragma once
// The image-reading library's start and stop, its preferences and its log.
//
// The library is started once with a start record: the binding library's host handle, a
// printf-style log procedure, and a preferences procedure that the start calls with the
// library's preference dictionary, so that the host may set values in it before the
// library reads them. The library keeps what it was given until it stops; a stopped
// library is not started again.
//
// Threading: start and stop may be called from any thread; the preferences are read
// under the library's own lock.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::imaging {

// A preference dictionary: string keys; integer, boolean, string, array-of-strings and
// dictionary values.
class Dictionary {
public:
    using Strings = std::vector<std::string>;
    using Value = std::variant<int32_t, bool, std::string, Strings, std::shared_ptr<Dictionary>>;

    void PutInt(const std::string& key, int32_t value) { values_[key] = value; }
    void PutBool(const std::string& key, bool value) { values_[key] = value; }
    void PutString(const std::string& key, const std::string& value) { values_[key] = value; }
    void PutArray(const std::string& key, const Strings& value) { values_[key] = value; }
    void PutDict(const std::string& key, const Dictionary& value)
    {
        values_[key] = std::make_shared<Dictionary>(value);
    }
    // The sub-dictionary under the key, made empty when it is not there; answers a copy.
    Dictionary GetDict(const std::string& key) const;
    bool Has(const std::string& key) const { return values_.count(key) != 0; }
    // Null when the key is missing or holds another kind.
    const int32_t* GetInt(const std::string& key) const;
    const bool* GetBool(const std::string& key) const;
    const std::string* GetString(const std::string& key) const;
    const Strings* GetArray(const std::string& key) const;

private:
    std::map<std::string, Value> values_;
};

using LibraryLogProc = void (*)(const char* format, ...);
// Answers 0, or a status that the library takes as its preferences' failure.
using LibraryPreferencesProc = int32_t (*)(Dictionary& preferences);

struct LibraryStart {
    uint32_t version = 1;
    uintptr_t host = 0;
    LibraryLogProc log = nullptr;
    LibraryPreferencesProc preferences = nullptr;
};

// Starts the library once: the preferences procedure runs on a dictionary holding the
// empty sub-dictionaries "preferences" and "kqvPreferences"; a non-zero answer keeps
// the defaults (empty). Answers 0, or -1 when the library was stopped already.
[[nodiscard]] int32_t InitLibrary(const LibraryStart& start);
void ShutdownLibrary();
bool LibraryRunning();
// The preferences as the start left them.
Dictionary LibraryPreferences();
// Writes a line through the start record's log procedure (nothing before the start).
void LibraryLog(const std::string& line);

}  // namespace platform::imaging
