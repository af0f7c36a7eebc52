// Taking an entry out of a table that a lock guards.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace platform::ui {

// Takes the key's entry out of the table under its lock and answers what it held
// (none when the key has no entry), so that it goes, or is used, after the lock is
// let go.
template <class Lock, class Table>
std::optional<typename Table::mapped_type> TakeEntry(Lock& lock, Table& table, const typename Table::key_type& key)
{
    std::lock_guard<Lock> hold(lock);
    auto it = table.find(key);
    if (it == table.end())
        return std::nullopt;
    std::optional<typename Table::mapped_type> taken(std::move(it->second));
    table.erase(it);
    return taken;
}

}  // namespace platform::ui
