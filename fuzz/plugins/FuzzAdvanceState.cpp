// Outside bytes describe an image and one transfer (rectangle, planes, plane map, strides,
// buffer size and where in it the data starts); an in-process plug-in hands that to the
// host core in both directions. Whatever the description, the host either refuses it or
// moves bytes only inside the image and the buffer it lent.
#include <cstdint>
#include <cstring>

#include "plugins/host/EditorHost.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int32_t Next(int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(at < size ? data[at++] : 0) << (8 * i);
        return bytes == 2 ? int32_t(int16_t(v)) : int32_t(v);
    }
};

struct Description {
    int16_t mode, rows, columns, depth, planes;
    int16_t top, left, bottom, right, loPlane, hiPlane, colBytes;
    int32_t rowBytes, planeBytes, bufferSize, dataOffset;
    int16_t planeMap[EP_PLANE_MAP_SIZE];
};

Description g_description;

void Describe(EPFormatRecord* r, uint8_t* buffer)
{
    const Description& d = g_description;
    r->top = d.top;
    r->left = d.left;
    r->bottom = d.bottom;
    r->right = d.right;
    r->loPlane = d.loPlane;
    r->hiPlane = d.hiPlane;
    r->colBytes = d.colBytes;
    r->rowBytes = d.rowBytes;
    r->planeBytes = d.planeBytes;
    std::memcpy(r->planeMap, d.planeMap, sizeof d.planeMap);
    // Pointer arithmetic outside the block is what a hostile plug-in would do; do it on
    // integers so that the fuzzer itself stays defined.
    r->data = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(buffer) + uintptr_t(intptr_t(d.dataOffset)));
}

void FuzzEntry(int16_t selector, void* record, intptr_t*, int16_t* result)
{
    auto* r = static_cast<EPFormatRecord*>(record);
    *result = 0;
    if (selector != EP_SELECTOR_READ_START && selector != EP_SELECTOR_WRITE_START)
        return;
    const Description& d = g_description;
    if (selector == EP_SELECTOR_READ_START) {
        r->imageMode = d.mode;
        r->rows = d.rows;
        r->columns = d.columns;
        r->depth = d.depth;
        r->planes = d.planes;
    }
    EPBufferID id = 0;
    if (r->bufferProcs->allocate(d.bufferSize, &id) != 0)
        return;
    auto* buffer = static_cast<uint8_t*>(r->bufferProcs->lock(id, 1));
    Describe(r, buffer);
    *result = r->advanceState();
    r->data = nullptr;
    r->bufferProcs->free(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    Description& d = g_description;
    d.mode = int16_t(in.Next(2));
    d.rows = int16_t(in.Next(2) & 0x1FF);
    d.columns = int16_t(in.Next(2) & 0x1FF);
    d.depth = int16_t(in.Next(2));
    d.planes = int16_t(in.Next(2));
    d.top = int16_t(in.Next(2));
    d.left = int16_t(in.Next(2));
    d.bottom = int16_t(in.Next(2));
    d.right = int16_t(in.Next(2));
    d.loPlane = int16_t(in.Next(2));
    d.hiPlane = int16_t(in.Next(2));
    d.colBytes = int16_t(in.Next(2));
    d.rowBytes = in.Next(4);
    d.planeBytes = in.Next(4);
    d.bufferSize = in.Next(4) & 0xFFFFF;
    d.dataOffset = in.Next(4);
    for (auto& p : d.planeMap)
        p = int16_t(in.Next(2));
    EditorHost::Limits limits;
    limits.maxImageBytes = 16 << 20;
    EditorHost::Session session(FuzzEntry, nullptr, limits);
    EditorHost::Image image;
    (void)session.Read(-1, 0, image);
    if (image.samples.size() == image.SampleOffset(image.planes, 0, 0) && image.rows > 0)
        (void)session.Write(-1, image);
    return 0;
}
