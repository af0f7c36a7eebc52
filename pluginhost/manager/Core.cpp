// The manager's core: typed objects and blocks (with the optional live-block registry),
// the string pool that makes atoms, and the plug-in list with its iterators.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <cstring>

#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

constexpr int32_t kHeapBlockBytes = 30000;
constexpr int32_t kSortBlockEntries = 250;

// While block debugging is on, every allocation starts with this header.
struct DebugHeader {
    const char* tag;
    DebugHeader* older;
    DebugHeader* newer;
    void* reserved;
};
// Callers get the address just after the header. A size of 32 keeps a 16-byte aligned allocation
// aligned to 16 for them, so a new field must not break this.
static_assert(sizeof(DebugHeader) == 32);

// Texts lie end to end with their zeros. free and left move together, so the used bytes and left
// add up to kHeapBlockBytes. Blocks are not moved or resized, which keeps an atom's address valid
// until the pool is disposed of.
struct PoolHeapBlock {
    PoolHeapBlock* next;
    char* free;
    int32_t left;
    char text[kHeapBlockBytes];
};

// One piece of the sorted index. The entries run in strcmp order through the whole chain, and each
// block that has a successor is full; InsertAtom counts on that when it skips blocks.
struct SortBlock {
    SortBlock* next;
    HVAtom* entries;
    int32_t count;
    HVAtom room[kSortBlockEntries];
};

// Blocks are the one part of the manager used off its thread: a raw converter allocates
// the blocks it hands back on whichever worker thread asked it, and the host frees them there.
struct Blocks {
    std::atomic<int32_t> live{0};
    bool debug = false;
    DebugHeader* newest = nullptr;
    std::mutex listLock;
};
Blocks g_blocks;

void LinkNewest(DebugHeader* h)
{
    std::lock_guard<std::mutex> hold(g_blocks.listLock);
    h->older = g_blocks.newest;
    h->newer = nullptr;
    if (g_blocks.newest)
        g_blocks.newest->newer = h;
    g_blocks.newest = h;
}

void Unlink(DebugHeader* h)
{
    std::lock_guard<std::mutex> hold(g_blocks.listLock);
    if (h->older)
        h->older->newer = h->newer;
    if (h->newer)
        h->newer->older = h->older;
    if (g_blocks.newest == h)
        g_blocks.newest = h->older;
    h->older = h->newer = nullptr;
}

// The host's procs are looked up at each call, not stored with the block. The same procs must
// therefore be in place when a block is released as when it was allocated, or malloc memory would
// reach the host's free function and the reverse.
void* HostAlloc(bool object, intptr_t size)
{
    HVHostProcs* p = S().procs;
    if (!p)
        return std::malloc(static_cast<size_t>(size));
    return object ? p->allocateObject(size, p->context) : p->allocateBlock(size, p->context);
}

void HostFree(bool object, void* block)
{
    HVHostProcs* p = S().procs;
    if (!p)
        return std::free(block);
    object ? p->freeObject(block, p->context) : p->freeBlock(block, p->context);
}

void* HostRealloc(void* block, intptr_t size)
{
    HVHostProcs* p = S().procs;
    if (!p)
        return std::realloc(block, static_cast<size_t>(size));
    return p->reallocateBlock(block, size, p->context);
}

HVError Allocate(bool object, intptr_t size, const char* tag, void** out)
{
    *out = nullptr;
    // The limit leaves room for the debug header, so the addition below cannot overflow. With
    // debugging on, a request for 100 bytes asks the host for 132.
    if (size < 0 || size > INTPTR_MAX - intptr_t(sizeof(DebugHeader)))
        return Reported(HV_ERR_MEMORY);
    const intptr_t total = g_blocks.debug ? size + intptr_t(sizeof(DebugHeader)) : size;
    // At least one byte is requested, so a null result means failure even for a size of zero.
    void* p = HostAlloc(object, total > 0 ? total : 1);
    if (!p)
        return Reported(HV_ERR_MEMORY);
    ++g_blocks.live;
    if (!g_blocks.debug) {
        *out = p;
        return HV_NO_ERROR;
    }
    auto* h = static_cast<DebugHeader*>(p);
    h->tag = tag;
    h->reserved = nullptr;
    LinkNewest(h);
    *out = h + 1;
    return HV_NO_ERROR;
}

void Release(bool object, void* block)
{
    if (!block)
        return;
    --g_blocks.live;
    if (!g_blocks.debug)
        return HostFree(object, block);
    DebugHeader* h = static_cast<DebugHeader*>(block) - 1;
    Unlink(h);
    HostFree(object, h);
}

HVError ReallocateDebug(void* block, intptr_t size, const char* tag, void** out)
{
    if (!block) {
        *out = nullptr;
        return size > 0 ? Allocate(false, size, tag, out) : HV_NO_ERROR;
    }
    *out = block;
    if (size < 0)
        return HV_NO_ERROR;
    DebugHeader* h = static_cast<DebugHeader*>(block) - 1;
    // The header leaves the list before the reallocation, because the block may move and its
    // neighbours would keep pointing to the old address. It is linked again as the newest block,
    // under the new tag.
    Unlink(h);
    void* grown = HostRealloc(h, size + intptr_t(sizeof(DebugHeader)));
    if (!grown)
        return Reported(HV_ERR_MEMORY);
    h = static_cast<DebugHeader*>(grown);
    if (size == 0) {
        *out = nullptr;
        return HV_NO_ERROR;
    }
    h->tag = tag;
    LinkNewest(h);
    *out = h + 1;
    return HV_NO_ERROR;
}

bool InsideHeap(HVStringPool* pool, const char* text);

}  // namespace

struct HVPoolHeapRecord {
    PoolHeapBlock* first;
};

}  // namespace Honeyvine

struct HVStringPool {
    Honeyvine::HVPoolHeapRecord* heap;
    int32_t atomCount;
    Honeyvine::SortBlock* sortBlocks;
};

namespace Honeyvine {

// The state shared by the whole manager, constructed at the first call, so no other static object
// can reach it too early.
State& S()
{
    static State state;
    return state;
}

void ReportError(HVError error)
{
    HVHostProcs* p = S().procs;
    if (p && p->reportError)
        p->reportError(error, p->context);
}

HVError Reported(HVError error)
{
    ReportError(error);
    return error;
}

// Objects come zeroed, unlike blocks. The lists and the pool rely on this: their links start null
// and their counts start at zero without being set.
HVError AllocateObject(intptr_t size, const char* tag, void** object)
{
    HVError e = Allocate(true, size, tag, object);
    if (e == HV_NO_ERROR)
        std::memset(*object, 0, static_cast<size_t>(size));
    return e;
}

void FreeObject(void* object)
{
    Release(true, object);
}

HVError AllocateBlock(intptr_t size, const char* tag, void** block)
{
    return Allocate(false, size, tag, block);
}

void FreeBlock(void* block)
{
    Release(false, block);
}

HVError ReallocateBlock(void* block, intptr_t size, const char* tag, void** newBlock)
{
    if (g_blocks.debug)
        return ReallocateDebug(block, size, tag, newBlock);
    void* p = HostRealloc(block, size);
    *newBlock = p;
    // On failure the caller gets the old pointer back and still owns that block.
    if (!p && size > 0) {
        *newBlock = block;
        return Reported(HV_ERR_MEMORY);
    }
    // Growing from null is a new allocation and is counted; resizing an existing block leaves the
    // count alone.
    if (!block && p)
        ++g_blocks.live;
    return HV_NO_ERROR;
}

HVError GetBlockDebug(int32_t* on)
{
    *on = g_blocks.debug ? 1 : 0;
    return HV_NO_ERROR;
}

HVError SetBlockDebug(int32_t on)
{
    // The mode decides whether Release steps back over a header. Switching while a block is alive
    // would make it look for a header that was not written, or hand the host an address inside the
    // allocation.
    if (g_blocks.live != 0)
        return Reported(HV_ERR_BLOCKS_ALIVE);
    g_blocks.debug = on != 0;
    g_blocks.newest = nullptr;
    return HV_NO_ERROR;
}

HVError FirstLiveBlock(void** block)
{
    *block = nullptr;
    if (!g_blocks.debug)
        return Reported(HV_ERR_NOT_DEBUGGING);
    if (g_blocks.newest)
        *block = g_blocks.newest + 1;
    return HV_NO_ERROR;
}

HVError NextLiveBlock(void* block, void** next)
{
    *next = nullptr;
    if (!g_blocks.debug)
        return Reported(HV_ERR_NOT_DEBUGGING);
    DebugHeader* h = static_cast<DebugHeader*>(block) - 1;
    if (h->older)
        *next = h->older + 1;
    return HV_NO_ERROR;
}

HVError BlockTag(void* block, const char** tag)
{
    *tag = nullptr;
    if (!g_blocks.debug)
        return Reported(HV_ERR_NOT_DEBUGGING);
    *tag = (static_cast<DebugHeader*>(block) - 1)->tag;
    return HV_NO_ERROR;
}

int32_t LiveBlockCount()
{
    return g_blocks.live;
}

// ---- String pool ----

namespace {

bool InsideHeap(HVStringPool* pool, const char* text)
{
    // The test goes by address alone and does not look at the text, so any pointer into the blocks
    // counts as belonging to this pool.
    for (PoolHeapBlock* b = pool->heap->first; b; b = b->next) {
        if (text >= b->text && text < b->text + kHeapBlockBytes)
            return true;
    }
    return false;
}

HVAtom EntryAt(HVStringPool* pool, int32_t position)
{
    SortBlock* b = pool->sortBlocks;
    // Turns a position in the whole index into one inside a block. With blocks of 250 and 40
    // entries, position 260 becomes entry 10 of the second block, and position 290 runs off the
    // chain and gives null.
    while (b && position >= b->count) {
        position -= b->count;
        b = b->next;
    }
    return b ? b->entries[position] : nullptr;
}

int Compare(const char* a, const char* b)
{
    return std::strcmp(a, b);  // strcmp compares as unsigned bytes
}

// Bisection over the index: answers the atom or, when absent, the insertion position.
HVAtom Search(HVStringPool* pool, const char* text, int32_t* insertAt)
{
    // The range is half open. For the atoms b, d, f and the text c, the middle entry d is greater,
    // so high becomes 1; b is smaller, so low becomes 1, and c belongs at position 1. An empty
    // pool gives position 0.
    int32_t low = 0;
    int32_t high = pool->atomCount;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        HVAtom entry = EntryAt(pool, middle);
        const int c = Compare(entry, text);
        if (c == 0)
            return entry;
        if (c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    *insertAt = low;
    return nullptr;
}

HVError CopyIntoHeap(HVStringPool* pool, const char* text, size_t length, HVAtom* atom)
{
    PoolHeapBlock* b = pool->heap->first;
    // Takes the first block with enough room, so short texts can still fill the ends of older
    // blocks. PoolMakeAtom has limited the length to one whole block, so a new block is large
    // enough.
    while (b && size_t(b->left) < length)
        b = b->next;
    if (!b) {
        HVError e = AllocateObjectOf("a PoolHeapBlock", &b);
        if (e)
            return e;
        b->free = b->text;
        b->left = kHeapBlockBytes;
        b->next = pool->heap->first;
        pool->heap->first = b;
    }
    std::memcpy(b->free, text, length);
    *atom = b->free;
    b->free += length;
    b->left -= int32_t(length);
    return HV_NO_ERROR;
}

HVError NewSortBlock(SortBlock** out)
{
    HVError e = AllocateObjectOf("a SortBlock", out);
    if (e)
        return e;
    (*out)->entries = (*out)->room;
    return HV_NO_ERROR;
}

// Inserts at `position` of block `b`; what overflows moves, as a run, to the front of the next block.
HVError InsertInto(SortBlock* b, int32_t position, const HVAtom* atoms, int32_t n)
{
    const int32_t total = b->count + n;
    const int32_t overflow = total > kSortBlockEntries ? total - kSortBlockEntries : 0;
    // Twice a block is enough: b holds at most one block's worth, and n is one atom or the
    // overflow of a previous block.
    HVAtom merged[2 * kSortBlockEntries];
    std::memcpy(merged, b->entries, sizeof(HVAtom) * size_t(position));
    std::memcpy(merged + position, atoms, sizeof(HVAtom) * size_t(n));
    std::memcpy(merged + position + n, b->entries + position, sizeof(HVAtom) * size_t(b->count - position));
    if (overflow > 0) {
        if (!b->next) {
            HVError e = NewSortBlock(&b->next);
            if (e)
                return e;
        }
        // The rest of the chain is updated before this block is touched. A new block can only be
        // needed at the end of the chain, so if that allocation fails no block has been rewritten
        // and the index stays as it was.
        HVError e = InsertInto(b->next, 0, merged + kSortBlockEntries, overflow);
        if (e)
            return e;
    }
    b->count = total - overflow;
    std::memcpy(b->entries, merged, sizeof(HVAtom) * size_t(b->count));
    return HV_NO_ERROR;
}

HVError InsertAtom(HVStringPool* pool, int32_t position, HVAtom atom)
{
    if (!pool->sortBlocks) {
        HVError e = NewSortBlock(&pool->sortBlocks);
        if (e)
            return e;
    }
    SortBlock* b = pool->sortBlocks;
    // Each block passed over is full, so its share is always kSortBlockEntries. With blocks of 250
    // and 100 entries, position 300 becomes 50 in the second. Position 250 does not leave the
    // first block here; the step below turns it into position 0 of the next.
    while (position > b->count && b->next) {
        position -= kSortBlockEntries;
        b = b->next;
    }
    if (position == kSortBlockEntries) {
        if (!b->next) {
            HVError e = NewSortBlock(&b->next);
            if (e)
                return e;
        }
        b = b->next;
        position = 0;
    }
    HVError e = InsertInto(b, position, &atom, 1);
    if (e == HV_NO_ERROR)
        ++pool->atomCount;
    return e;
}

}  // namespace

HVError NewStringPool(HVStringPool** pool)
{
    *pool = nullptr;
    HVStringPool* made = nullptr;
    HVError e = AllocateObjectOf("an HVStringPool", &made);
    if (e)
        return e;
    e = AllocateObjectOf("an HVPoolHeap", &made->heap);
    if (e) {
        FreeObject(made);
        return e;
    }
    *pool = made;
    return HV_NO_ERROR;
}

HVError DisposeStringPool(HVStringPool* pool)
{
    if (!pool)
        return HV_NO_ERROR;
    for (SortBlock* b = pool->sortBlocks; b;) {
        SortBlock* next = b->next;
        FreeObject(b);
        b = next;
    }
    // Atoms point straight into these blocks, so every atom of the pool is invalid from here on.
    // The sort blocks held only pointers to the same texts.
    for (PoolHeapBlock* b = pool->heap->first; b;) {
        PoolHeapBlock* next = b->next;
        FreeObject(b);
        b = next;
    }
    FreeObject(pool->heap);
    FreeObject(pool);
    return HV_NO_ERROR;
}

HVError PoolMakeAtom(HVStringPool* pool, const char* text, HVAtom* atom)
{
    *atom = nullptr;
    // A null text gives a null atom and no error, even without a pool.
    if (!text)
        return HV_NO_ERROR;
    if (!pool)
        return HV_ERR_PARM;
    // A text that already lies in the pool is its own atom, which saves the search.
    if (InsideHeap(pool, text)) {
        *atom = text;
        return HV_NO_ERROR;
    }
    int32_t position = 0;
    if (HVAtom found = Search(pool, text, &position)) {
        *atom = found;
        return HV_NO_ERROR;
    }
    // A text longer than one heap block can hold cannot become an atom.
    const size_t length = strnlen(text, size_t(kHeapBlockBytes)) + 1;
    // The length includes the zero: 29999 characters need 30000 bytes and just fit, while 30000
    // characters are refused.
    if (length > size_t(kHeapBlockBytes))
        return HV_ERR_PARM;
    HVAtom copy = nullptr;
    HVError e = CopyIntoHeap(pool, text, length, &copy);
    if (e)
        return e;
    e = InsertAtom(pool, position, copy);
    if (e)
        return e;
    *atom = copy;
    return HV_NO_ERROR;
}

HVError MakeAtom(HVStringPool* pool, const char* text, HVAtom* atom)
{
    *atom = nullptr;
    if (!pool)
        pool = S().pool;
    HVHostProcs* p = S().procs;
    HVError e = (p && p->makeAtom) ? p->makeAtom(pool, text, atom) : PoolMakeAtom(pool, text, atom);
    // The host may supply its own makeAtom, so the result is cleared here whatever that call left
    // in it on failure.
    if (e)
        *atom = nullptr;
    return e;
}

int32_t PoolAtomCount(HVStringPool* pool)
{
    return pool ? pool->atomCount : 0;
}

int32_t EqualStrings(const char* a, const char* b)
{
    // Null equals nothing, not even another null.
    return a && b && std::strcmp(a, b) == 0 ? 1 : 0;
}

// ---- Plug-in list ----

HVError NewPluginList(HVStringPool* pool, HVPluginList** list)
{
    HVError e = AllocateObjectOf("an HVPluginList", list);
    if (e)
        return e;
    (*list)->pool = pool ? pool : S().pool;
    return HV_NO_ERROR;
}

void FreePluginList(HVPluginList* list)
{
    if (!list)
        return;
    for (HVPlugin* p = list->first; p;) {
        HVPlugin* next = p->next;
        // A plug-in owns its property chain, which goes with it. The list's string pool is left
        // alone, since it may be the shared one.
        FreePropertyList(p->properties);
        FreeObject(p);
        p = next;
    }
    FreeObject(list);
}

HVError NewPluginIterator(HVPluginList* list, HVPluginListIterator** iterator)
{
    if (!list)
        list = S().plugins;
    return NewListIterator(list, "an HVPluginListIterator", iterator);
}

HVError NextPlugin(HVPluginListIterator* iterator, HVPlugin** plugin)
{
    return NextInList(iterator, HV_ERR_PLUGIN_ITERATOR, plugin);
}

int32_t TakeNeededSuiteFlag(HVPluginList* list)
{
    if (!list)
        list = S().plugins;
    // Reading the flag also clears it, so a second call answers zero unless it was set again in
    // between.
    const int32_t was = list->neededSuite;
    list->neededSuite = 0;
    return was;
}

void InsertPlugin(HVPluginList* list, HVPlugin* plugin)
{
    // New plug-ins go to the front, so walking the list meets the newest first.
    plugin->next = list->first;
    list->first = plugin;
    ++list->count;
    ++list->stamp;
}

void UnlinkPlugin(HVPluginList* list, HVPlugin* plugin)
{
    // link is the address of the pointer that leads to the current plug-in, so the first one needs
    // no special case. The plug-in is only taken out, not freed, and one that is not in the list
    // changes nothing.
    for (HVPlugin** link = &list->first; *link; link = &(*link)->next) {
        if (*link == plugin) {
            *link = plugin->next;
            plugin->next = nullptr;
            --list->count;
            ++list->stamp;
            return;
        }
    }
}

}  // namespace Honeyvine
