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
    uint32_t Count() const { return uint32_t(m_blocks.size()); }
    uint64_t Bytes() const { return m_bytes; }
    void Drop();

private:
    std::vector<Tarvik::CMemoryBlock*> m_blocks;  // oldest first
    uint64_t m_bytes = 0;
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
    for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
        Tarvik::CMemoryBlock* block = *it;
        if (block->GetSize() == size) {
            m_blocks.erase(it);
            m_bytes -= size;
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
    while (!m_blocks.empty() && m_bytes + size > kMaxKeptBytesPerThread) {
        m_bytes -= m_blocks.front()->GetSize();
        delete m_blocks.front();
        m_blocks.erase(m_blocks.begin());
    }
    try {
        m_blocks.push_back(block);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_bytes += size;
    return true;
}

void Keep::Drop()
{
    for (Tarvik::CMemoryBlock* block : m_blocks)
        delete block;
    m_blocks.clear();
    m_bytes = 0;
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
