/* A stub image-editor format plug-in for the host tests. Its files hold a 32-byte
 * little-endian head (see StubFile.h); it reads by producing a pattern from a formula
 * (the same one the tests write down) and writes by storing the samples it receives,
 * plane after plane, after the head. The head's layout word picks how the transfer
 * buffer is arranged and whether the bands go through the advance-state procedure or
 * through the continue selectors; its fault word makes it describe a bad transfer. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "plugins/EditorPlugin.h"
#include "tests/plugins/host/StubFile.h"

/* The pattern; the tests write down the same formulas on their own. */
static inline uint32_t StubPattern(const StubHead* h, int plane, int row, int column)
{
    if (h->depth == 1)
        return (row * 3 + column) % 5 == 0;
    if (h->depth == 16)
        return (uint32_t)(row * 1031 + column * 257 + plane * 4099 + 17) & 0xFFFF;
    if (h->mode == 2 && plane == 0)
        return (uint32_t)(row * 11 + column * 3) & 0xFF;
    return (uint32_t)(row * 2 + column * 3 + plane * 40 + 5) & 0xFF;
}

static inline uint8_t StubRed(int i)
{
    return (uint8_t)i;
}
static inline uint8_t StubGreen(int i)
{
    return (uint8_t)(i * 3);
}
static inline uint8_t StubBlue(int i)
{
    return (uint8_t)(255 - i);
}

#define STUB_EXPORT __attribute__((visibility("default")))

/* Leaves a mark when the library is loaded, so that a test can tell whether a host ran
 * any of its code before the first message. */
__attribute__((constructor)) static void StubLoaded(void)
{
    const char* mark = getenv("KV_STUB_LOAD_MARK");
    if (!mark || !*mark)
        return;
    FILE* f = fopen(mark, "a");
    if (f)
        fclose(f);
}

typedef struct StubState {
    StubHead head;
    EPBufferID buffer;
    uint8_t* bytes;
    int32_t bufferSize;
    int band;  /* index of the band now described */
    int bands; /* bands per plane pass */
    int plane; /* plane of a planar pass */
    uint8_t* received;
    int32_t receivedSize;
    int writing;
} StubState;

static int StubBps(const StubHead* h)
{
    return h->depth == 16 ? 2 : 1;
}

static int StubBandPlanes(const StubHead* h)
{
    return h->layout == STUB_LAYOUT_PLANAR_BANDS ? 1 : h->planes;
}

static int32_t StubRowBytes(const StubHead* h)
{
    if (h->depth == 1)
        return (h->columns + 7) / 8 + 1; /* a spare byte: strides need not be tight */
    return h->columns * StubBandPlanes(h) * StubBps(h);
}

static int StubBufferPlaneIndex(const StubHead* h, int plane)
{
    return h->layout == STUB_LAYOUT_PLANE_MAP ? h->planes - 1 - plane : plane;
}

/* Describes band s->band (and plane s->plane) of the image in the record. */
static void StubDescribe(StubState* s, EPFormatRecord* r)
{
    const StubHead* h = &s->head;
    const int bps = StubBps(h);
    const int bandRows = h->layout == STUB_LAYOUT_PLANAR_WHOLE ? h->rows : h->bandRows;
    r->top = (int16_t)(s->band * bandRows);
    r->bottom = (int16_t)(r->top + bandRows > h->rows ? h->rows : r->top + bandRows);
    r->left = 0;
    r->right = h->columns;
    r->data = s->bytes;
    switch (h->layout) {
        case STUB_LAYOUT_PLANAR_BANDS:
            r->loPlane = r->hiPlane = (int16_t)s->plane;
            r->colBytes = (int16_t)bps;
            r->rowBytes = StubRowBytes(h);
            r->planeBytes = 0;
            break;
        case STUB_LAYOUT_PLANAR_WHOLE:
            r->loPlane = 0;
            r->hiPlane = (int16_t)(h->planes - 1);
            r->colBytes = (int16_t)bps;
            r->rowBytes = h->columns * bps;
            r->planeBytes = h->rows * h->columns * bps;
            break;
        default:
            r->loPlane = 0;
            r->hiPlane = (int16_t)(h->planes - 1);
            r->colBytes = (int16_t)(h->planes * bps);
            r->rowBytes = StubRowBytes(h);
            r->planeBytes = bps;
            break;
    }
    if (h->layout == STUB_LAYOUT_PLANE_MAP) {
        for (int p = 0; p < h->planes; ++p)
            r->planeMap[p] = (int16_t)StubBufferPlaneIndex(h, p);
    }
}

/* After the band was filled: describe it wrongly, as the head asks. */
static void StubSpoil(const StubHead* h, EPFormatRecord* r)
{
    switch (h->fault) {
        case STUB_FAULT_RECT: r->bottom = (int16_t)(h->rows + 1); break;
        case STUB_FAULT_STRIDE: r->rowBytes *= 2; break;
        case STUB_FAULT_PLANE: r->hiPlane = h->planes; break;
        case STUB_FAULT_FOREIGN: {
            static uint8_t own[16];
            r->data = own;
            break;
        }
        default: break;
    }
}

/* The sample at (row, column) of buffer plane k; for depth 1 the bit. */
static uint8_t* StubAt(const StubState* s, const EPFormatRecord* r, int row, int column, int k)
{
    return s->bytes + (int64_t)(row - r->top) * r->rowBytes + (int64_t)column * r->colBytes +
           (int64_t)k * r->planeBytes;
}

static void StubFill(StubState* s, const EPFormatRecord* r)
{
    const StubHead* h = &s->head;
    memset(s->bytes, 0, (size_t)s->bufferSize);
    for (int y = r->top; y < r->bottom; ++y) {
        for (int p = r->loPlane; p <= r->hiPlane && p < h->planes; ++p) {
            const int plane = r->planeMap[p];
            for (int x = 0; x < h->columns; ++x) {
                const uint32_t v = StubPattern(h, plane, y, x);
                if (h->depth == 1) {
                    if (v)
                        s->bytes[(int64_t)(y - r->top) * r->rowBytes + x / 8] |= (uint8_t)(0x80 >> (x % 8));
                    continue;
                }
                uint8_t* q = StubAt(s, r, y, x, p - r->loPlane);
                q[0] = (uint8_t)v;
                if (h->depth == 16)
                    q[1] = (uint8_t)(v >> 8);
            }
        }
    }
}

static void StubTake(StubState* s, const EPFormatRecord* r)
{
    const StubHead* h = &s->head;
    const int bps = StubBps(h);
    for (int y = r->top; y < r->bottom; ++y) {
        for (int p = r->loPlane; p <= r->hiPlane; ++p) {
            const int plane = r->planeMap[p];
            for (int x = 0; x < h->columns; ++x) {
                uint8_t* out = s->received + (((int64_t)plane * h->rows + y) * h->columns + x) * bps;
                if (h->depth == 1) {
                    *out = (s->bytes[(int64_t)(y - r->top) * r->rowBytes + x / 8] >> (7 - x % 8)) & 1;
                    continue;
                }
                memcpy(out, StubAt(s, r, y, x, p - r->loPlane), (size_t)bps);
            }
        }
    }
}

static int StubReadHead(int fd, StubHead* h)
{
    return pread(fd, h, sizeof *h, 0) == (ssize_t)sizeof *h && memcmp(h->magic, "STUB", 4) == 0;
}

static int16_t StubStart(StubState* s, EPFormatRecord* r)
{
    StubHead* h = &s->head;
    if (!StubReadHead(r->fileRef, h))
        return EP_CANNOT_READ;
    /* The revert handle keeps a count of the runs across the session. */
    if (!r->revertInfo)
        r->revertInfo = r->newHandleProc(4);
    if (r->revertInfo)
        ++*(int32_t*)*(void**)r->revertInfo;
    if (!s->writing) {
        r->imageMode = h->mode;
        r->rows = h->rows;
        r->columns = h->columns;
        r->depth = h->depth;
        r->planes = h->planes;
        r->transparencyPlane = h->transparencyPlane;
        if (h->mode == EP_MODE_INDEXED) {
            for (int i = 0; i < 256; ++i) {
                r->redLUT[i] = StubRed(i);
                r->greenLUT[i] = StubGreen(i);
                r->blueLUT[i] = StubBlue(i);
            }
        }
    } else {
        /* The host's image decides; the head keeps only the layout. */
        h->mode = r->imageMode;
        h->rows = r->rows;
        h->columns = r->columns;
        h->depth = r->depth;
        h->planes = r->planes;
        s->receivedSize = h->rows * h->columns * h->planes * StubBps(h);
        s->received = calloc(1, (size_t)s->receivedSize);
        if (!s->received)
            return EP_NO_MEMORY;
    }
    if (h->bandRows <= 0)
        h->bandRows = 1;
    const int bandRows = h->layout == STUB_LAYOUT_PLANAR_WHOLE ? h->rows : h->bandRows;
    s->bands = (h->rows + bandRows - 1) / bandRows;
    s->bufferSize = h->layout == STUB_LAYOUT_PLANAR_WHOLE ? h->rows * h->columns * h->planes * StubBps(h)
                                                          : bandRows * StubRowBytes(h);
    if (r->bufferProcs->allocate(s->bufferSize, &s->buffer) != 0)
        return EP_NO_MEMORY;
    s->bytes = r->bufferProcs->lock(s->buffer, 1);
    return s->bytes ? EP_NO_ERROR : EP_NO_MEMORY;
}

static int StubUsesAdvanceState(const StubHead* h)
{
    return h->layout == STUB_LAYOUT_INTERLEAVED || h->layout == STUB_LAYOUT_PLANAR_WHOLE;
}

/* One band through the advance-state procedure: fill then hand over, or ask then take. */
static int16_t StubAdvanceAll(StubState* s, EPFormatRecord* r)
{
    for (s->band = 0; s->band < s->bands; ++s->band) {
        if (r->abortProc())
            return EP_CANCELLED;
        StubDescribe(s, r);
        if (!s->writing)
            StubFill(s, r);
        StubSpoil(&s->head, r);
        const int16_t e = r->advanceState();
        if (e)
            return e;
        if (s->writing)
            StubTake(s, r);
    }
    r->data = NULL;
    return EP_NO_ERROR;
}

/* The continue protocol: the band now described is moved by the host between calls. */
static int16_t StubNextBand(StubState* s, EPFormatRecord* r, int first)
{
    if (!first) {
        if (s->writing)
            StubTake(s, r);
        if (++s->band == s->bands) {
            s->band = 0;
            if (s->head.layout != STUB_LAYOUT_PLANAR_BANDS || ++s->plane == s->head.planes) {
                r->data = NULL;
                return EP_NO_ERROR;
            }
        }
    }
    if (r->abortProc())
        return EP_CANCELLED;
    StubDescribe(s, r);
    if (!s->writing)
        StubFill(s, r);
    StubSpoil(&s->head, r);
    return EP_NO_ERROR;
}

static int16_t StubFinish(StubState* s, EPFormatRecord* r)
{
    int16_t e = EP_NO_ERROR;
    if (s->writing && s->received &&
        pwrite(r->fileRef, s->received, (size_t)s->receivedSize, sizeof(StubHead)) != s->receivedSize)
        e = EP_WRITE_ERROR;
    if (s->bytes)
        r->bufferProcs->free(s->buffer);
    free(s->received);
    memset(s, 0, sizeof *s);
    return e;
}

static const char kStubPacket[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/x-stub\"/>"
    "</rdf:RDF></x:xmpmeta>";

static int16_t StubXmp(EPFormatRecord* r)
{
    StubHead head;
    if (StubReadHead(r->fileRef, &head) && head.fault == STUB_FAULT_SLOW_XMP) {
        /* A packet built in steps without end: only the host's stop ends it. */
        while (!r->abortProc())
            usleep(1000);
        return EP_CANCELLED;
    }
    const int32_t n = (int32_t)(sizeof kStubPacket - 1);
    EPHandle h = r->handleProcs->newHandle(n);
    if (!h)
        return EP_NO_MEMORY;
    memcpy(*(void**)h, kStubPacket, (size_t)n);
    r->xmpPacket = h;
    return EP_NO_ERROR;
}

static int16_t StubSelect(int16_t selector, EPFormatRecord* r, StubState* s)
{
    switch (selector) {
        case EP_SELECTOR_READ_START:
        case EP_SELECTOR_WRITE_START: {
            s->writing = selector == EP_SELECTOR_WRITE_START;
            int16_t e = StubStart(s, r);
            if (e)
                return e;
            return StubUsesAdvanceState(&s->head) ? StubAdvanceAll(s, r) : StubNextBand(s, r, 1);
        }
        case EP_SELECTOR_READ_CONTINUE:
        case EP_SELECTOR_WRITE_CONTINUE: return StubNextBand(s, r, 0);
        case EP_SELECTOR_READ_FINISH:
        case EP_SELECTOR_WRITE_FINISH: return StubFinish(s, r);
        case EP_SELECTOR_FILTER_FILE: {
            StubHead h;
            return StubReadHead(r->fileRef, &h) ? EP_NO_ERROR : EP_BAD_PARAMETERS;
        }
        case EP_SELECTOR_READ_XMP: return StubXmp(r);
        default: return EP_NO_ERROR;
    }
}

STUB_EXPORT void StubMain(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    if (selector == EP_SELECTOR_ABOUT) {
        /* Without data of its own the plug-in gets the about record, with the basic suite. */
        const EPAboutRecord* about = (const EPAboutRecord*)record;
        *result = *data || (about->basicSuite && about->basicSuite->AcquireSuite) ? EP_NO_ERROR : EP_HOST_LACKS_SERVICE;
        return;
    }
    if (!*data)
        *data = (intptr_t)calloc(1, sizeof(StubState));
    if (!*data) {
        *result = EP_NO_MEMORY;
        return;
    }
    *result = StubSelect(selector, (EPFormatRecord*)record, (StubState*)*data);
    /* A run ends with its finish selector: the state goes with it. */
    if (selector == EP_SELECTOR_READ_FINISH || selector == EP_SELECTOR_WRITE_FINISH ||
        selector == EP_SELECTOR_FILTER_FILE || selector == EP_SELECTOR_READ_XMP) {
        free((void*)*data);
        *data = 0;
    }
}
