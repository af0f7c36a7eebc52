/*
 * Keeps one process-wide record of the library's state behind a mutex and looks up typed values in
 * preference dictionaries. InitLibrary moves the state from fresh to running and ShutdownLibrary
 * to stopped, which is final; the other library calls read it under the same lock. Lookups that
 * miss answer null or an empty dictionary.
 */
#include "platform/imaging/ImageLibrary.h"

#include <mutex>

namespace platform::imaging {
namespace {

struct LibraryState {
    std::mutex lock;
    bool running = false;
    bool stopped = false;
    LibraryStart start;
    Dictionary preferences;
};

LibraryState& State()
{
    // Allocated once and never deleted, so code that runs during static destruction still finds a
    // live mutex.
    static auto* state = new LibraryState;
    return *state;
}

}  // namespace

Dictionary Dictionary::GetDict(const std::string& key) const
{
    auto it = values_.find(key);
    if (it != values_.end())
        if (auto* d = std::get_if<std::shared_ptr<Dictionary>>(&it->second); d && *d)
            return **d;
    return Dictionary();
}

const int32_t* Dictionary::GetInt(const std::string& key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::get_if<int32_t>(&it->second);
}

const bool* Dictionary::GetBool(const std::string& key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::get_if<bool>(&it->second);
}

const std::string* Dictionary::GetString(const std::string& key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::get_if<std::string>(&it->second);
}

const Dictionary::Strings* Dictionary::GetArray(const std::string& key) const
{
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::get_if<Strings>(&it->second);
}

int32_t InitLibrary(const LibraryStart& start)
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Tested first because a shutdown, even one before the first start, bars later starts.
    if (state.stopped)
        return -1;
    if (state.running)
        return 0;
    state.start = start;
    Dictionary preferences;
    preferences.PutDict("preferences", Dictionary());
    preferences.PutDict("kqvPreferences", Dictionary());
    // The procedure fills a local dictionary, so a non-zero answer discards what it had set. It
    // runs with the lock held and must not call the functions here that take it.
    if (start.preferences && start.preferences(preferences) == 0)
        state.preferences = preferences;
    state.running = true;
    return 0;
}

void ShutdownLibrary()
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.running = false;
    state.stopped = true;
}

bool LibraryRunning()
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.running;
}

Dictionary LibraryPreferences()
{
    LibraryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.preferences;
}

void LibraryLog(const std::string& line)
{
    // The pointer is copied under the lock and called after its release, so a log procedure may
    // itself call the library.
    LibraryLogProc log = nullptr;
    {
        LibraryState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.running)
            log = state.start.log;
    }
    if (log)
        log("%s", line.c_str());
}

}  // namespace platform::imaging
