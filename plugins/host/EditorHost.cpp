/*
 * Runs a plug-in's entry procedure through its selector sequences and answers the calls it makes
 * back. A Session prepares the record, Call enters the plug-in with the session noted for the
 * thread, and the static procedures find the session there. Pixels pass between plug-in memory and
 * an Image only after CheckTransfer has accepted the described rectangle. Memory handed to the
 * plug-in belongs to the session and goes at the end of a run, except for the few handles that
 * carry state onward. A Library holds the loaded module and must outlive a Session using its
 * entry.
 */
#include "plugins/host/EditorHost.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/os/File.h"
#include "platform/os/Module.h"
#include "plugins/HeadlessDialogs.h"

namespace EditorHost {

namespace {

// The procedures given to the plug-in have no context argument, so this is how they reach their
// session. It is set only while a call is in progress, and being per thread it keeps sessions on
// different threads apart.
thread_local Session* tCallingSession = nullptr;

// Bit n stands for mode n, counted from the low end; the mode word of a plug-in's property list
// counts from bit 15 down.
constexpr int16_t kSupportedModes =
    (1 << EP_MODE_BITMAP) | (1 << EP_MODE_GRAY) | (1 << EP_MODE_INDEXED) | (1 << EP_MODE_RGB) | (1 << EP_MODE_RGB48);

// Other code leans on these bounds: the plane limit keeps indexes into the record's plane map in
// range, and the single bitmap plane lets MoveRectangle address bits by row alone.
bool ValidModeAndDepth(int mode, int depth, int planes)
{
    switch (mode) {
        case EP_MODE_BITMAP: return depth == 1 && planes == 1;
        case EP_MODE_INDEXED: return depth == 8 && planes >= 1 && planes <= 2;
        case EP_MODE_GRAY: return (depth == 8 || depth == 16) && planes >= 1 && planes <= EP_PLANE_MAP_SIZE;
        case EP_MODE_RGB: return (depth == 8 || depth == 16) && planes >= 3 && planes <= EP_PLANE_MAP_SIZE;
        case EP_MODE_RGB48: return depth == 16 && planes >= 3 && planes <= EP_PLANE_MAP_SIZE;
        default: return false;
    }
}

// Host-side answers of the further procedures: the host offers none of those services.
int16_t HostFurtherNotOffered()
{
    return EP_BAD_PARAMETERS;
}

// The headless dialog suite answers from the script of the session calling its plug-in.
int16_t HostDialogStart()
{
    Session* s = tCallingSession;
    // Without a calling session the dialog library may start, the same answer as from a script
    // that asks for no failure.
    return s && s->script().dialogStartFails ? EP_HOST_LACKS_SERVICE : EP_NO_ERROR;
}

int32_t HostDialogNextClick()
{
    Session* s = tCallingSession;
    if (!s || s->script().dialogClicks.empty())
        return -1;
    // Each call uses up one entry: a script of 5, -1, 7 answers 5, -1, 7 and then -1 for good. A
    // negative entry thus ends one run of clicks and leaves the later ones in place.
    const int click = s->script().dialogClicks.front();
    s->script().dialogClicks.pop_front();
    return click < 0 ? -1 : click;
}

const EPHeadlessDialogSuite kHeadlessDialogs = {HostDialogStart, HostDialogNextClick};

bool IsHeadlessDialogSuite(const char* name, int32_t version)
{
    return name && std::strcmp(name, EP_HEADLESS_DIALOG_SUITE) == 0 && version == EP_HEADLESS_DIALOG_SUITE_VERSION;
}

// The headless dialog suite is the one suite offered here. For another name or version the table
// is set to null, so the caller is not left with an old pointer.
HVError HostOwnAcquire(const char* name, int32_t version, const void** table)
{
    if (!table)
        return HV_ERR_SUITE_NOT_FOUND;
    *table = IsHeadlessDialogSuite(name, version) ? &kHeadlessDialogs : nullptr;
    return *table ? HV_NO_ERROR : HV_ERR_SUITE_NOT_FOUND;
}

// Nothing is counted, because the suite is a constant table that lasts as long as the program.
HVError HostOwnRelease(const char* name, int32_t version)
{
    return IsHeadlessDialogSuite(name, version) ? HV_NO_ERROR : HV_ERR_SUITE_NOT_FOUND;
}

int32_t HostOwnIsEqual(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// This suite hands out no memory: the block is nulled and the request fails, for reallocation too.
// Plug-in memory comes from the buffer and handle procedures, where the session's limits apply.
HVError HostOwnAllocate(intptr_t, void** block)
{
    if (block)
        *block = nullptr;
    return HV_ERR_MEMORY;
}

HVError HostOwnFree(void*)
{
    return HV_ERR_PARM;
}

HVError HostOwnReallocate(void*, intptr_t, void** block)
{
    return HostOwnAllocate(0, block);
}

HVError HostOwnUndefined()
{
    return HV_ERR_PARM;
}

// Stands in when a Session is created without a basic suite.
const HVBasicSuite kOwnBasicSuite = {HostOwnAcquire, HostOwnRelease,    HostOwnIsEqual,  HostOwnAllocate,
                                     HostOwnFree,    HostOwnReallocate, HostOwnUndefined};

}  // namespace

// A sample of depth 1 or 8 fills one byte; a 16-bit sample is in the machine's byte order and is
// copied out, since its place in the byte vector promises no alignment.
uint32_t Image::Sample(int plane, int row, int column) const
{
    const uint8_t* p = samples.data() + SampleOffset(plane, row, column);
    if (depth != 16)
        return *p;
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void Image::SetSample(int plane, int row, int column, uint32_t value)
{
    uint8_t* p = samples.data() + SampleOffset(plane, row, column);
    if (depth != 16) {
        *p = uint8_t(value);
        return;
    }
    const uint16_t v = uint16_t(value);
    std::memcpy(p, &v, 2);
}

// Gives interleaved 8-bit pixels, with a fourth channel only when the transparency plane is one
// the image has.
RgbPixels ExpandToRgb(const Image& image)
{
    RgbPixels out;
    out.rows = image.rows;
    out.columns = image.columns;
    const bool alpha = image.transparencyPlane >= 0 && image.transparencyPlane < image.planes;
    out.channels = alpha ? 4 : 3;
    out.bytes.resize(size_t(out.rows) * size_t(out.columns) * size_t(out.channels));
    // A 16-bit sample keeps its high byte: 0x80FF becomes 0x80.
    const int shift = image.depth == 16 ? 8 : 0;
    const int colourPlanes = image.mode == EP_MODE_RGB || image.mode == EP_MODE_RGB48 ? 3 : 1;
    uint8_t* q = out.bytes.data();
    for (int r = 0; r < image.rows; ++r) {
        for (int c = 0; c < image.columns; ++c, q += out.channels) {
            const auto s = [&](int plane) { return uint8_t(image.Sample(plane, r, c) >> shift); };
            if (image.mode == EP_MODE_BITMAP) {
                // A set bit is black: 1 gives 0 in the three channels, 0 gives 255.
                q[0] = q[1] = q[2] = s(0) ? 0 : 255;
            } else if (image.mode == EP_MODE_INDEXED) {
                const uint8_t i = s(0);
                q[0] = image.red[i];
                q[1] = image.green[i];
                q[2] = image.blue[i];
            } else {
                // The plane index stops at the last colour plane: gray uses plane 0 three times,
                // RGB uses 0, 1 and 2. Further planes do not enter the colour.
                for (int k = 0; k < 3; ++k)
                    q[k] = s(std::min(k, std::min(colourPlanes, int(image.planes)) - 1));
            }
            if (alpha)
                q[3] = s(image.transparencyPlane);
        }
    }
    return out;
}

// The C procedures in the record; each finds the calling session and never throws.
struct Session::Procs {
    // The host's stop test comes first, then the scripted abort. A negative abortAfterRows
    // switches the script off; 0 aborts at the first question, as no moved rows are needed.
    static uint8_t Abort()
    {
        Session* s = tCallingSession;
        if (s && s->stopped_ && s->stopped_(s->stopContext_))
            return 1;
        return s && s->script_.abortAfterRows >= 0 && s->rowsMoved_ >= s->script_.abortAfterRows;
    }
    static void Progress(int32_t, int32_t) {}
    // Lets the plug-in hand over or fetch a band from inside a selector call. It takes the same
    // checked path as the bands RunTransfers moves between calls.
    static int16_t AdvanceState()
    {
        Session* s = tCallingSession;
        return s ? s->Transfer() : int16_t(EP_BAD_PARAMETERS);
    }
    // The id is zeroed before anything can fail, so a refused request leaves 0 behind. BufferFree
    // takes a block out of buffers_ but leaves its entry in bufferSizes_.
    static int16_t BufferAllocate(int32_t size, EPBufferID* id)
    {
        Session* s = tCallingSession;
        if (!s || !id)
            return EP_BAD_PARAMETERS;
        *id = 0;
        Block block;
        if (!s->Allocate(size, block))
            return EP_NO_MEMORY;
        *id = s->nextBuffer_++;
        s->buffers_.emplace(*id, std::move(block));
        s->bufferSizes_.push_back(size);
        return EP_NO_ERROR;
    }
    static Block* Buffer(EPBufferID id)
    {
        Session* s = tCallingSession;
        if (!s)
            return nullptr;
        auto it = s->buffers_.find(id);
        return it == s->buffers_.end() ? nullptr : &it->second;
    }
    // Buffers and handles lock alike; a block that is not there locks to null.
    static void* Lock(Block* b)
    {
        if (!b)
            return nullptr;
        // The count holds off SetHandleSize, which would move the bytes under a pointer in use;
        // freeing does not look at it.
        ++b->locks;
        return b->bytes.get();
    }
    static void Unlock(Block* b)
    {
        // A surplus unlock is ignored, so the count cannot go below zero and hide a later lock.
        if (b && b->locks > 0)
            --b->locks;
    }
    static void* BufferLock(EPBufferID id, uint8_t) { return Lock(Buffer(id)); }
    static void BufferUnlock(EPBufferID id) { Unlock(Buffer(id)); }
    static void BufferFree(EPBufferID id)
    {
        Session* s = tCallingSession;
        if (!s)
            return;
        auto it = s->buffers_.find(id);
        if (it == s->buffers_.end())
            return;
        s->liveBytes_ -= it->second.size;
        s->buffers_.erase(it);
    }
    static int32_t Space()
    {
        Session* s = tCallingSession;
        if (!s)
            return 0;
        // Reports what is left of the total budget, cut to 32 bits. One block of that size may
        // still be refused, because Grant also applies the limit for a single block.
        return int32_t(std::min<int64_t>(s->limits_.maxTotalBytes - s->liveBytes_, INT32_MAX));
    }
    static EPHandle NewHandle(int32_t size)
    {
        Session* s = tCallingSession;
        if (!s)
            return nullptr;
        auto block = std::make_unique<Block>();
        if (!s->Allocate(size, *block))
            return nullptr;
        // A handle is the address of the master field, which in turn holds the address of the
        // bytes. The Block sits on the heap so that this address stays put when the unique_ptr
        // moves into the map.
        block->master = block->bytes.get();
        auto h = reinterpret_cast<EPHandle>(&block->master);
        s->handles_.emplace(h, std::move(block));
        return h;
    }
    static Block* Handle(EPHandle h)
    {
        Session* s = tCallingSession;
        if (!s)
            return nullptr;
        auto it = s->handles_.find(h);
        return it == s->handles_.end() ? nullptr : it->second.get();
    }
    static void DisposeHandle(EPHandle h)
    {
        Session* s = tCallingSession;
        if (!s || !Handle(h))
            return;
        s->liveBytes_ -= s->handles_[h]->size;
        // The session's own references are cleared before the block goes, or a later run would
        // hand the plug-in a dead handle.
        if (s->revert_ == h)
            s->revert_ = nullptr;
        if (s->descriptors_.descriptor == h)
            s->descriptors_.descriptor = nullptr;
        s->handles_.erase(h);
    }
    static int32_t HandleSize(EPHandle h)
    {
        Block* b = Handle(h);
        return b ? int32_t(b->size) : 0;
    }
    static int16_t SetHandleSize(EPHandle h, int32_t size)
    {
        Session* s = tCallingSession;
        Block* b = Handle(h);
        if (!s || !b || b->locks > 0)
            return EP_BAD_PARAMETERS;
        // The old block still counts while the new one is granted: growing from 40 to 60 bytes
        // needs 60 free, not 20. It also uses up one scripted allocation. On failure the old block
        // is untouched.
        Block grown;
        if (!s->Allocate(size, grown))
            return EP_NO_MEMORY;
        std::memcpy(grown.bytes.get(), b->bytes.get(), size_t(std::min(grown.size, b->size)));
        s->liveBytes_ -= b->size;
        b->bytes = std::move(grown.bytes);
        b->size = grown.size;
        // The handle keeps its value and only its master pointer changes, so the plug-in must read
        // the pointer again after a resize. Added bytes are zero.
        b->master = b->bytes.get();
        return EP_NO_ERROR;
    }
    static void* LockHandle(EPHandle h, uint8_t) { return Lock(Handle(h)); }
    static void UnlockHandle(EPHandle h) { Unlock(Handle(h)); }
};

Session::Session(EPEntryProc entry, const HVBasicSuite* basicSuite, Limits limits)
    : entry_(entry), basic_(basicSuite ? basicSuite : &kOwnBasicSuite), limits_(limits)
{
    if (!entry_)
        throw HostError("plug-in has no entry");
    bufferProcs_ = {1,           5, Procs::BufferAllocate, Procs::BufferLock, Procs::BufferUnlock, Procs::BufferFree,
                    Procs::Space};
    handleProcs_ = {1,
                    7,
                    Procs::Space,
                    Procs::NewHandle,
                    Procs::DisposeHandle,
                    Procs::HandleSize,
                    Procs::SetHandleSize,
                    Procs::LockHandle,
                    Procs::UnlockHandle};
    furtherProcs_.version = 1;
    furtherProcs_.count = EP_FURTHER_PROC_COUNT;
    // Each slot gets a procedure that answers with an error, so a plug-in calling one does not
    // jump through a null pointer.
    for (auto& p : furtherProcs_.procs)
        p = HostFurtherNotOffered;
    descriptors_.version = 1;
}

Session::~Session() = default;

// Decides on a request before memory is taken. With allocationsAllowed at 2 the third request
// fails, even if the first two blocks were freed; a negative value means no such limit. Requests
// refused for their size are not counted.
bool Session::Grant(int64_t size)
{
    if (size <= 0 || size > limits_.maxBlockBytes || liveBytes_ + size > limits_.maxTotalBytes)
        return false;
    if (script_.allocationsAllowed >= 0 && granted_ >= script_.allocationsAllowed)
        return false;
    ++granted_;
    return true;
}

uint8_t* Session::Allocate(int64_t size, Block& block)
{
    if (!Grant(size))
        return nullptr;
    // Plug-in code lies between this and the host's callers, so a shortage comes back as null and
    // not as an exception. The bytes start zeroed.
    block.bytes.reset(new (std::nothrow) uint8_t[size_t(size)]());
    if (!block.bytes)
        return nullptr;
    block.size = size;
    liveBytes_ += size;
    return block.bytes.get();
}

// Finds the buffer or handle whose bytes contain p. The pointer may lie inside a block, but the
// address just past its end does not count.
const Session::Block* Session::BlockHolding(const void* p) const
{
    const auto holds = [p](const Block& b) {
        const auto* base = b.bytes.get();
        return base && p >= base && p < base + b.size;
    };
    for (const auto& [id, b] : buffers_) {
        if (holds(b))
            return &b;
    }
    for (const auto& [h, b] : handles_) {
        if (holds(*b))
            return b.get();
    }
    return nullptr;
}

// Starts each run from a cleared record, so fields the plug-in set in an earlier run do not leak
// in. What carries over is the revert handle, the descriptor and the plug-in's data slot.
void Session::PrepareRecord(int fd, int32_t fileType)
{
    record_ = {};
    record_.abortProc = Procs::Abort;
    record_.progressProc = Procs::Progress;
    record_.maxData = int32_t(std::min<int64_t>(limits_.maxBlockBytes, INT32_MAX));
    record_.fileRef = fd;
    // Minus one means no transparency plane; the cleared value 0 would name the first plane.
    record_.transparencyPlane = -1;
    // The map starts as identity, so a plug-in that leaves it alone gets planes in their own
    // order.
    for (int i = 0; i < EP_PLANE_MAP_SIZE; ++i)
        record_.planeMap[i] = int16_t(i);
    record_.supportedModes = kSupportedModes;
    record_.revertInfo = revert_;
    record_.newHandleProc = Procs::NewHandle;
    record_.bufferProcs = &bufferProcs_;
    record_.furtherProcs = &furtherProcs_;
    record_.handleProcs = &handleProcs_;
    record_.fileType = fileType;
    record_.advanceState = Procs::AdvanceState;
    record_.descriptorParameters = &descriptors_;
    record_.basicSuite = basic_;
    record_.pluginRef = this;
    record_.canRead = 1;
    refused_ = false;
    refusal_.clear();
    rowsMoved_ = 0;
    haveGeometry_ = false;
}

int16_t Session::Call(int16_t selector, void* record)
{
    // The previous session is put back afterwards, so a plug-in call that leads into another
    // session on the same thread still finds its own on return.
    Session* outer = tCallingSession;
    tCallingSession = this;
    int16_t result = 0;
    entry_(selector, record, &pluginData_, &result);
    tCallingSession = outer;
    // The revert handle is adopted only if it is a live handle of this session. The record is
    // compared first because About may pass a different one.
    if (record == &record_ && handles_.count(record_.revertInfo))
        revert_ = record_.revertInfo;
    // A plug-in may ignore the error its advance call got and report success; the run must fail
    // all the same. An error of its own is passed on unchanged.
    if (refused_ && result == 0)
        return EP_BAD_PARAMETERS;
    return result;
}

// Returns false so that a check can refuse and leave in one statement. The refusal lasts until the
// next PrepareRecord, and Transfer moves nothing more until then.
bool Session::Refuse(const std::string& why)
{
    refused_ = true;
    refusal_ = why;
    return false;
}

bool Session::TakeImageGeometry()
{
    // The geometry is fixed the first time it is needed; later changes to the record's size, mode
    // or depth do not alter the image in the middle of a run.
    if (haveGeometry_)
        return true;
    Image& im = *image_;
    const EPFormatRecord& r = record_;
    if (r.rows <= 0 || r.columns <= 0 || !ValidModeAndDepth(r.imageMode, r.depth, r.planes))
        return Refuse("image mode, size, depth or planes out of range");
    im.mode = r.imageMode;
    im.fullRows = r.rows;
    im.fullColumns = r.columns;
    im.reduce = 1;
    // Thinning keeps the longer side at no less than twice the fit side. For 4000 columns by 3000
    // rows and a side of 256 the step is 4000 / 512 = 7, leaving 572 by 429. A side of 0 keeps
    // everything.
    if (direction_ == Direction::IntoImage && fitSide_ > 0)
        im.reduce = std::max(1, std::max(int(r.rows), int(r.columns)) / (2 * fitSide_));
    im.rows = (r.rows + im.reduce - 1) / im.reduce;
    im.columns = (r.columns + im.reduce - 1) / im.reduce;
    im.depth = r.depth;
    im.planes = r.planes;
    // Counted in 64 bits and after thinning, so the limit applies to what is really stored. It
    // must come before the assignment that takes the memory.
    const int64_t bytes = int64_t(im.rows) * im.columns * im.planes * int64_t(im.BytesPerSample());
    if (bytes > limits_.maxImageBytes)
        return Refuse("image larger than the host allows");
    im.samples.assign(size_t(bytes), 0);
    haveGeometry_ = true;
    return true;
}

// Checks the record's transfer description against the image and against the host
// block the data pointer lies in; answers the first byte of the transfer.
bool Session::CheckTransfer(uint8_t*& base)
{
    const EPFormatRecord& r = record_;
    const Image& im = *image_;
    const bool in = direction_ == Direction::IntoImage;
    // While reading, the plug-in describes rectangles in the full image's coordinates, even when
    // fewer rows and columns are kept.
    const int32_t rows = in ? im.fullRows : im.rows;
    const int32_t columns = in ? im.fullColumns : im.columns;
    if (r.top < 0 || r.left < 0 || r.top >= r.bottom || r.left >= r.right || r.bottom > rows || r.right > columns)
        return Refuse("transfer rectangle outside the image");
    if (r.loPlane < 0 || r.loPlane > r.hiPlane || r.hiPlane >= im.planes)
        return Refuse("transfer planes outside the image");
    // The plane map is the plug-in's to change, and MoveRectangle uses its entries as plane
    // indexes without checking again.
    for (int p = r.loPlane; p <= r.hiPlane; ++p) {
        if (r.planeMap[p] < 0 || r.planeMap[p] >= im.planes)
            return Refuse("plane map names a plane outside the image");
    }
    const int64_t h = r.bottom - r.top;
    const int64_t w = r.right - r.left;
    const int64_t n = r.hiPlane - r.loPlane + 1;
    const int64_t bps = int64_t(im.BytesPerSample());
    // With no negative stride, the last sample of the last row and plane is the furthest byte, so
    // one end test covers the whole transfer.
    if (r.rowBytes < 0 || r.planeBytes < 0)
        return Refuse("negative stride");
    int64_t end = 0;
    if (im.depth == 1) {
        if (r.rowBytes < (w + 7) / 8)
            return Refuse("row stride shorter than a row of bits");
        end = (h - 1) * r.rowBytes + (w + 7) / 8;
    } else {
        if (r.colBytes < bps)
            return Refuse("column stride shorter than a sample");
        // For 10 rows of 100 interleaved 8-bit RGB pixels, with strides of 300, 3 and 1, this is
        // 2700 + 297 + 2 + 1 = 3000 bytes.
        end = (h - 1) * r.rowBytes + (w - 1) * r.colBytes + (n - 1) * r.planeBytes + bps;
    }
    const Block* block = BlockHolding(r.data);
    if (!block)
        return Refuse("transfer data not in host memory");
    base = static_cast<uint8_t*>(r.data);
    // Compared with the room left in the block, so no pointer beyond the block is ever formed.
    if (end > block->bytes.get() + block->size - base)
        return Refuse("transfer reaches beyond its buffer");
    return true;
}

void Session::MoveRectangle(uint8_t* base)
{
    const EPFormatRecord& r = record_;
    Image& im = *image_;
    const bool in = direction_ == Direction::IntoImage;
    const int k = in ? im.reduce : 1;
    for (int y = r.top; y < r.bottom; ++y) {
        // The test uses the row's place in the image, not in the band, so a step of 3 keeps rows
        // 0, 3, 6 however the plug-in cuts its bands.
        if (y % k != 0)
            continue;
        uint8_t* row = base + int64_t(y - r.top) * r.rowBytes;
        for (int p = r.loPlane; p <= r.hiPlane; ++p) {
            const int plane = r.planeMap[p];
            uint8_t* q = row + int64_t(p - r.loPlane) * r.planeBytes;
            for (int x = r.left; x < r.right; ++x) {
                if (x % k != 0)
                    continue;
                const int i = x - r.left;
                if (im.depth == 1) {
                    uint8_t& byte = row[i / 8];
                    // The leftmost pixel is the high bit: pixel 10 of a row is in byte 1 under
                    // mask 0x20. On writing, only that bit changes and the neighbours in the byte
                    // stay.
                    const uint8_t bit = uint8_t(0x80 >> (i % 8));
                    if (in)
                        im.SetSample(plane, y / k, x / k, (byte & bit) ? 1 : 0);
                    else
                        byte = uint8_t(im.Sample(plane, y, x) ? (byte | bit) : (byte & ~bit));
                    continue;
                }
                uint8_t* s = q + int64_t(i) * r.colBytes;
                uint8_t* d = im.samples.data() + im.SampleOffset(plane, y / k, x / k);
                if (in)
                    std::memcpy(d, s, im.BytesPerSample());
                else
                    std::memcpy(s, d, im.BytesPerSample());
            }
        }
    }
    // Counts the rows of the rectangle, thinned out or not; bands that bring one plane at a time
    // count the same rows again for each plane.
    rowsMoved_ += r.bottom - r.top;
}

int16_t Session::Transfer()
{
    if (refused_)
        return EP_BAD_PARAMETERS;
    // Runs such as Filter and Options set no direction, so an advance call made during them is
    // turned down.
    if (direction_ == Direction::None || !image_)
        return EP_BAD_PARAMETERS;
    // No data pointer means nothing to move, which is a success and not an error.
    if (!record_.data)
        return EP_NO_ERROR;
    if (direction_ == Direction::IntoImage && !TakeImageGeometry())
        return EP_BAD_PARAMETERS;
    uint8_t* base = nullptr;
    if (!CheckTransfer(base))
        return EP_BAD_PARAMETERS;
    MoveRectangle(base);
    return EP_NO_ERROR;
}

// After start: move what the plug-in left described and ask for more until it leaves
// no data. Each round must move at least a row, so the rounds are bounded.
int16_t Session::RunTransfers(int16_t continueSelector)
{
    // Leaves room for the tallest image sent one row of one plane per round.
    const int64_t maxRounds = int64_t(INT16_MAX) * EP_PLANE_MAP_SIZE + 2;
    for (int64_t round = 0; record_.data; ++round) {
        if (round > maxRounds) {
            Refuse("plug-in never stops asking to continue");
            return EP_BAD_PARAMETERS;
        }
        // A start may leave its data pointer on an empty first band: nothing to move yet,
        // only a sign that the plug-in wants to continue.
        const bool emptyStart = round == 0 && record_.top == record_.bottom;
        // The geometry is still checked on an empty start, so a bad description ends the run
        // before the plug-in is asked for pixels. In later rounds an empty rectangle is refused by
        // CheckTransfer.
        if (emptyStart && direction_ == Direction::IntoImage && !TakeImageGeometry())
            return EP_BAD_PARAMETERS;
        if (const int16_t moved = emptyStart ? int16_t(0) : Transfer())
            return moved;
        if (const int16_t result = Call(continueSelector, &record_))
            return result;
    }
    return EP_NO_ERROR;
}

int16_t Session::FinishRun(int16_t result, int16_t finishSelector)
{
    // The finish selector is sent after a failure too, giving the plug-in its chance to clean up.
    // The earlier error is kept over the one finish returns.
    const int16_t finish = Call(finishSelector, &record_);
    if (result == 0)
        result = finish;
    if (result == 0 && refused_)
        result = EP_BAD_PARAMETERS;
    direction_ = Direction::None;
    image_ = nullptr;
    // Comes after the finish call, during which the plug-in may still use its blocks.
    ReleaseRunMemory();
    return result;
}

void Session::ReleaseRunMemory()
{
    buffers_.clear();
    // The revert handle and the plug-in's data slot outlive a run; the plug-in keeps its
    // state there between calls.
    // So does the scripting descriptor, which the host reads after the run.
    const auto slot = reinterpret_cast<EPHandle>(pluginData_);
    // A data slot that holds something other than a handle matches no entry here and so keeps
    // nothing alive.
    for (auto it = handles_.begin(); it != handles_.end();) {
        if (it->first == revert_ || it->first == slot || it->first == descriptors_.descriptor)
            ++it;
        else
            it = handles_.erase(it);
    }
    // Added up again from the handles that remain, because the blocks dropped above were not
    // subtracted one by one.
    liveBytes_ = 0;
    for (const auto& [h, b] : handles_)
        liveBytes_ += b->size;
}

int16_t Session::About()
{
    EPAboutRecord about{};
    about.basicSuite = basic_;
    // While the data slot is empty the plug-in gets the small about record; once it is filled it
    // gets the session's record as the last run left it, not prepared afresh.
    return Call(EP_SELECTOR_ABOUT, pluginData_ ? static_cast<void*>(&record_) : static_cast<void*>(&about));
}

// Takes the plug-in through prepare, start, continue and finish and fills the caller's image. The
// image is emptied first, and on failure may hold only part of the pixels. The file descriptor
// stays the caller's to close.
int16_t Session::Read(int fd, int32_t fileType, Image& image)
{
    PrepareRecord(fd, fileType);
    image = Image{};
    image_ = &image;
    direction_ = Direction::IntoImage;
    int16_t result = Call(EP_SELECTOR_READ_PREPARE, &record_);
    if (result)
        return FinishRun(result, EP_SELECTOR_READ_FINISH);
    result = Call(EP_SELECTOR_READ_START, &record_);
    // A plug-in may describe the image in start and hand its pixels over only when asked
    // to continue, with no data left in between: it is asked once.
    if (!result && !record_.data && rowsMoved_ == 0 && record_.rows > 0 && record_.columns > 0)
        result = Call(EP_SELECTOR_READ_CONTINUE, &record_);
    if (!result)
        result = RunTransfers(EP_SELECTOR_READ_CONTINUE);
    // A plug-in that never left any data has not had its geometry checked yet. If it is valid, the
    // image comes back with all samples zero.
    if (!result && !TakeImageGeometry())
        result = EP_BAD_PARAMETERS;
    if (!result) {
        // The colour tables are taken after the last band, since the plug-in may fill them at any
        // step up to there.
        std::memcpy(image.red.data(), record_.redLUT, 256);
        std::memcpy(image.green.data(), record_.greenLUT, 256);
        std::memcpy(image.blue.data(), record_.blueLUT, 256);
        if (record_.transparencyPlane >= 0 && record_.transparencyPlane < image.planes)
            image.transparencyPlane = record_.transparencyPlane;
    }
    return FinishRun(result, EP_SELECTOR_READ_FINISH);
}

// Throws before the plug-in is entered. Sizes stop at INT16_MAX because the record holds them in
// 16 bits, and the sample count must match exactly, as the transfer code indexes samples without
// further checks.
void Session::DescribeImage(const Image& image)
{
    if (!ValidModeAndDepth(image.mode, image.depth, image.planes) || image.rows <= 0 || image.columns <= 0 ||
        image.rows > INT16_MAX || image.columns > INT16_MAX ||
        image.samples.size() != image.SampleOffset(image.planes, 0, 0))
        throw HostError("image to write is not consistent");
    record_.imageMode = image.mode;
    record_.rows = int16_t(image.rows);
    record_.columns = int16_t(image.columns);
    record_.depth = image.depth;
    record_.planes = image.planes;
    record_.transparencyPlane = image.transparencyPlane;
    std::memcpy(record_.redLUT, image.red.data(), 256);
    std::memcpy(record_.greenLUT, image.green.data(), 256);
    std::memcpy(record_.blueLUT, image.blue.data(), 256);
    // Depth 1 gives 1 and depth 8 gives 255; for 16 bits the script names the maximum.
    record_.maxValue = image.depth == 16 ? script_.sixteenBitMaximum : (1 << image.depth) - 1;
}

int16_t Session::Write(int fd, const Image& image)
{
    PrepareRecord(fd, 0);
    DescribeImage(image);
    // The host's image is only read while writing; the transfer code is shared.
    image_ = const_cast<Image*>(&image);
    haveGeometry_ = true;
    direction_ = Direction::FromImage;
    int16_t result = Call(EP_SELECTOR_WRITE_PREPARE, &record_);
    if (result)
        return FinishRun(result, EP_SELECTOR_WRITE_FINISH);
    // A plug-in writes its file as the bands come; a write that fails or is cancelled
    // part way leaves the file as long as it was.
    uint64_t lengthBefore = 0;
    const bool knowLength = platform::os::GetFileSize(fd, lengthBefore) == 0;
    result = Call(EP_SELECTOR_WRITE_START, &record_);
    if (!result)
        result = RunTransfers(EP_SELECTOR_WRITE_CONTINUE);
    // Finish runs before the length is put back, because the plug-in may still write then and its
    // failure counts as a failed write.
    result = FinishRun(result, EP_SELECTOR_WRITE_FINISH);
    if (result != 0 && knowLength)
        (void)platform::os::SetFileSize(fd, lengthBefore);
    return result;
}

// A single call with no finish selector, so the run's memory is released here. The result is the
// plug-in's own verdict on the file.
int16_t Session::Filter(int fd, int32_t fileType)
{
    PrepareRecord(fd, fileType);
    const int16_t result = Call(EP_SELECTOR_FILTER_FILE, &record_);
    ReleaseRunMemory();
    return result;
}

int16_t Session::Options(const Image& image)
{
    // No file takes part in this run, so the descriptor is -1.
    PrepareRecord(-1, 0);
    DescribeImage(image);
    int16_t result = Call(EP_SELECTOR_OPTIONS_PREPARE, &record_);
    if (!result)
        result = Call(EP_SELECTOR_OPTIONS_START, &record_);
    ReleaseRunMemory();
    return result;
}

int16_t Session::FileProperty(int32_t key, int32_t& answer)
{
    PrepareRecord(-1, 0);
    record_.propertyKey = key;
    const int16_t result = Call(EP_SELECTOR_FILE_PROPERTY, &record_);
    // The answer is copied even when the call failed, so the result has to be looked at first.
    answer = record_.propertyAnswer;
    ReleaseRunMemory();
    return result;
}

int16_t Session::Estimate(const Image& image, int32_t& minimum, int32_t& maximum)
{
    PrepareRecord(-1, 0);
    DescribeImage(image);
    int16_t result = Call(EP_SELECTOR_ESTIMATE_PREPARE, &record_);
    if (!result)
        result = Call(EP_SELECTOR_ESTIMATE_START, &record_);
    // Both bounds are set whatever the result, and must be read before the next run clears the
    // record.
    minimum = record_.minDataBytes;
    maximum = record_.maxDataBytes;
    ReleaseRunMemory();
    return result;
}

void Session::PlayDescriptor(const std::vector<uint8_t>& bytes, int16_t playInfo)
{
    Session* outer = tCallingSession;
    // No plug-in is running here, but the handle procedures look for the calling session, so it is
    // set for them as Call does.
    tCallingSession = this;
    // The old descriptor goes first and its bytes return to the budget. If the new one then cannot
    // be allocated, the session is left with none.
    if (descriptors_.descriptor)
        Procs::DisposeHandle(descriptors_.descriptor);
    descriptors_.descriptor = bytes.empty() ? nullptr : Procs::NewHandle(int32_t(bytes.size()));
    if (descriptors_.descriptor)
        std::memcpy(*reinterpret_cast<void**>(descriptors_.descriptor), bytes.data(), bytes.size());
    // Restored before the throw below, so that an exception does not leave this session marked as
    // calling.
    tCallingSession = outer;
    if (!bytes.empty() && !descriptors_.descriptor)
        throw HostError("no memory for the scripting descriptor");
    descriptors_.playInfo = playInfo;
}

std::vector<uint8_t> Session::RecordedDescriptor() const
{
    // Looking the handle up covers both a null one and one that is not this session's; either
    // gives an empty result. The bytes are copied and outlast the session.
    const auto it = handles_.find(descriptors_.descriptor);
    if (it == handles_.end())
        return {};
    const uint8_t* p = it->second->bytes.get();
    return std::vector<uint8_t>(p, p + it->second->size);
}

int16_t Session::ReadXmp(int fd, int32_t fileType, std::string& packet)
{
    packet.clear();
    PrepareRecord(fd, fileType);
    const int16_t result = Call(EP_SELECTOR_READ_XMP, &record_);
    // The packet is accepted only from a live handle of this session and is copied before the
    // release frees it. Success without such a handle gives an empty packet.
    auto it = handles_.find(record_.xmpPacket);
    if (result == 0 && it != handles_.end())
        packet.assign(reinterpret_cast<const char*>(it->second->bytes.get()), size_t(it->second->size));
    ReleaseRunMemory();
    return result;
}

Library::Library(const std::string& path, const std::string& entryName)
{
    std::string error;
    module_ = platform::os::ModuleOpen(path, &error);
    if (!module_)
        throw HostError("cannot load " + path + ": " + error);
    entry_ = reinterpret_cast<EPEntryProc>(platform::os::ModuleSymbol(module_, entryName, &error));
    // The destructor does not run for an object whose constructor throws, so the module has to be
    // closed here.
    if (!entry_) {
        // The missing entry is the error to report; a failed unload adds nothing to it.
        (void)platform::os::ModuleClose(module_, &error);
        throw HostError("no entry " + entryName + " in " + path);
    }
}

// After this the entry pointer leads nowhere, so sessions made with it must be destroyed first.
Library::~Library()
{
    std::string error;
    // Nothing is left to do about a library that will not unload.
    (void)platform::os::ModuleClose(module_, &error);
}

}  // namespace EditorHost
