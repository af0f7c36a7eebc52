#include "thumbmeta/KeptBlocks.h"

#include <algorithm>
#include <vector>

namespace ThumbMetaLib {
namespace {

class Keep {
public:
    ~Keep();
    // The kept block of that size, or null.
    Tarvik::CMemoryBlock* Take(uint32_t size);
    // Keeps the block, dropping the oldest ones while the bytes are over the limit;
    // false when it cannot be kept at all.
    bool Give(Tarvik::CMemoryBlock* block);
    uint32_t Count() const { return uint32_t(blocks_.size()); }
    uint64_t Bytes() const { return bytes_; }
    void Drop();

private:
    std::vector<Tarvik::CMemoryBlock*> blocks_;  // oldest first
    uint64_t bytes_ = 0;
};

// Set when this thread's keep is destroyed: blocks dropped later in the thread's
// exit are freed, not handed to a keep that is gone.
thread_local bool t_keepGone = false;

Keep* ThisThreadKeep()
{
    if (t_keepGone)
        return nullptr;
    thread_local Keep keep;
    return &keep;
}

Keep::~Keep()
{
    Drop();
    t_keepGone = true;
}

Tarvik::CMemoryBlock* Keep::Take(uint32_t size)
{
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        Tarvik::CMemoryBlock* block = *it;
        if (block->GetSize() == size) {
            blocks_.erase(it);
            bytes_ -= size;
            return block;
        }
    }
    return nullptr;
}

bool Keep::Give(Tarvik::CMemoryBlock* block)
{
    const uint32_t size = block->GetSize();
    if (size == 0 || size > kMaxKeptBlockBytes)
        return false;
    while (!blocks_.empty() && bytes_ + size > kMaxKeptBytesPerThread) {
        bytes_ -= blocks_.front()->GetSize();
        delete blocks_.front();
        blocks_.erase(blocks_.begin());
    }
    try {
        blocks_.push_back(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bytes_ += size;
    return true;
}

void Keep::Drop()
{
    for (Tarvik::CMemoryBlock* block : blocks_)
        delete block;
    blocks_.clear();
    bytes_ = 0;
}

void GiveBack(Tarvik::CMemoryBlock* block)
{
    Keep* keep = ThisThreadKeep();
    if (!keep || !keep->Give(block))
        delete block;
}

}  // namespace

std::shared_ptr<Tarvik::CMemoryBlock> TakeKeptBlock(uint32_t size)
{
    Tarvik::CMemoryBlock* block = nullptr;
    if (Keep* keep = ThisThreadKeep())
        block = keep->Take(size);
    if (!block)
        block = new Tarvik::CMemoryBlock(size);
    // Should the shared count itself fail to allocate, the deleter still takes the block.
    return std::shared_ptr<Tarvik::CMemoryBlock>(block, GiveBack);
}

uint32_t KeptBlockCount()
{
    Keep* keep = ThisThreadKeep();
    return keep ? keep->Count() : 0;
}

uint64_t KeptBlockBytes()
{
    Keep* keep = ThisThreadKeep();
    return keep ? keep->Bytes() : 0;
}

void DropKeptBlocks()
{
    if (Keep* keep = ThisThreadKeep())
        keep->Drop();
}

}  // namespace ThumbMetaLib
