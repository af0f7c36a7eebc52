// Bump storage for the names and texts of layout scopes: copies are appended to blocks that
// are freed only with the arena, so a scope can hand out stable pointers without owning them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace Tarvik {

class CStringArena {
public:
    static constexpr size_t kBlockBytes = 3900;

    CStringArena() = default;
    CStringArena(const CStringArena&) = delete;
    CStringArena& operator=(const CStringArena&) = delete;

    // A NUL-terminated copy of length bytes; the rest of a block too small for it is abandoned.
    const char* Copy(const char* bytes, size_t length);
    size_t BlockCount() const { return blocks_.size(); }

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* write_ = nullptr;
    size_t left_ = 0;
};

}  // namespace Tarvik
