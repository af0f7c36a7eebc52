#pragma once
// The graphics manager and the binding library's object interfaces as page-description
// plug-ins and the host reach them: every procedure is found by its name through the
// binding glue (FindProcedure), and the host handle leads a plug-in to that glue.
//
// Objects (display lists, ports, colour spaces, images, dictionaries, streams) are
// reference counted: a procedure that makes one hands it out with one reference, and
// "NXOContainerInterface" takes ("NXOAddRefContainerV2Proc") and drops
// ("NXOReleaseContainerProc") references. A display list is a cairo recording surface;
// a raster port draws into a cairo image surface and keeps the image's pixels as 24-bit
// RGB rows. Ports have 32-bit handles, by which page-description plug-ins draw into them.
// Coordinates are the page's: y grows upwards; a raster port's matrix maps them to pixels.
//
// Procedures that can fail answer 0 or a non-zero status (kGraphicsError).
//
// Threading: objects belong to one thread at a time; handles and reference counts may
// be used from any thread.

#include <cstdint>

#include "platform/binding/ClosedLibraries.h"

namespace platform::binding {

constexpr int32_t kGraphicsError = -1;

// What the host handle points at: a plug-in asks it for procedures by name.
struct HostRecord {
    uint32_t check;  // 'NXOh'
    void* (*findProcedure)(const char* name);
};

// The procedure of a name ("TVKDisplayListPortNewPortProcV7", "NXOReleaseContainerProc"...),
// or null when there is none.
void* FindProcedure(const char* name);

// ---- signatures of the procedures, by name ----
// "NXOAddRefContainerV2Proc", "NXOReleaseContainerProc"
using AddRefProc = void (*)(void* object);
using ReleaseProc = void (*)(void* object);
// "NXOMemAllocProc" (null when there is no memory), "NXOMemFreeProc"
using MemAllocProc = void* (*)(uint64_t size);
using MemFreeProc = void (*)(void* block);
// "NXONewClientPositionableStreamProc": a stream object whose operations call back.
struct ClientStreamProcs {
    uint32_t (*read)(void* ref, void* buffer, uint32_t count);
    void (*write)(void* ref, const void* buffer, uint32_t count);
    void (*seek)(void* ref, int32_t offset, int32_t origin);
    uint32_t (*mark)(void* ref);
    void (*dispose)(void* ref);  // when the stream's last reference goes
};
using NewClientStreamProc = int32_t (*)(const ClientStreamProcs* procs, void* ref, void** out);
// "NXOStreamReadProc", "NXOStreamWriteProc", "NXOStreamSeekProc", "NXOStreamMarkProc"
using StreamReadProc = uint32_t (*)(void* stream, void* buffer, uint32_t count);
using StreamWriteProc = int32_t (*)(void* stream, const void* buffer, uint32_t count);
using StreamSeekProc = int32_t (*)(void* stream, int32_t offset, int32_t origin);
using StreamMarkProc = uint32_t (*)(void* stream);

// "TVKNewDisplayListProc": an empty display list.
using NewDisplayListProc = int32_t (*)(void** out);
// "TVKDisplayListPortNewPortProcV7": a port that records into the list.
using DisplayListPortNewPortProc = int32_t (*)(void* displayList, int32_t flags, void** out);
// "TVKPortGetHandleProc": the port's 32-bit handle.
using PortGetHandleProc = uint32_t (*)(void* port);
// "TVKNewColorSpaceBaseProcV5": family 1 device RGB, 2 device gray, 3 device CMYK.
using NewColorSpaceBaseProc = int32_t (*)(int32_t family, int32_t flags, void** out);
// "TVKNewColorSpaceICCProcV5": a colour space of an ICC profile's bytes.
using NewColorSpaceICCProc = int32_t (*)(const void* bytes, uint32_t size, void** out);
// "TVKNewImageAllocProcV5": bounds are (left, top, right, bottom); 24 bits per pixel only.
using NewImageAllocProc = int32_t (*)(void* colorSpace, const int32_t bounds[4], int32_t bitsPerPixel, void** out);
// "TVKRasterPortNewImagePortV3Proc", "TVKRasterPortEraseProc" (to white)
using RasterPortNewImagePortProc = int32_t (*)(void* image, void** out);
using RasterPortEraseProc = int32_t (*)(void* port);
// "TVKNewDictionaryProc", "TVKDictionarySetProc" (retain runs now, release when replaced or gone)
using NewDictionaryProc = int32_t (*)(void** out);
using ValueCallback = void (*)(void* value);
using DictionarySetProc = int32_t (*)(void* dictionary, const char* key, void* value, ValueCallback retain,
                                      ValueCallback release);
// "TVKPortSetColorConvertOptionsProc", "TVKRasterPortSetDstProfileProcV3": device RGB
// is taken to be in the options' "TVKCCODefaultRGBProfile" space (sRGB without one); a
// raster port whose destination is another RGB profile gets its pixels converted into
// it (perceptual), and a play or erase answers an error when a profile is unusable.
using PortSetColorConvertOptionsProc = int32_t (*)(void* port, void* dictionary);
using RasterPortSetDstProfileProc = int32_t (*)(void* port, void* colorSpace, int32_t, int32_t);
// "TVKPortOptionsProcV3": operation 0 reads, 2 writes `value`; answers the options.
using PortOptionsProc = uint32_t (*)(void* port, int32_t operation, uint32_t value);
// "TVKGStatePortSetMatrixProc": (a, b, c, d, tx, ty), x' = a x + c y + tx, y' = b x + d y + ty.
using GStatePortSetMatrixProc = int32_t (*)(void* port, const float matrix[6]);
// "TVKDisplayListPortPlayDisplayListProcV3": the progress may be null; its stop question
// is asked before the play.
struct ClientProgress {
    bool (*stop)(ClientProgress* self, int32_t, int32_t, int32_t);
};
using PlayDisplayListProc = int32_t (*)(void* displayList, void* port, ClientProgress* progress, int32_t);
// "TVKImageGetByteWidth", "TVKImagePeekBaseAddr": RGB rows, 3 bytes a pixel.
using ImageGetByteWidthProc = int32_t (*)(void* image);
using ImagePeekBaseAddrProc = uint8_t* (*)(void* image);

// Drawing into a port by its handle, in page coordinates, colours in device RGB 0..1:
// "TVKPortFillPathProc" fills the polygon of `count` points (x, y pairs, non-zero winding);
// "TVKPortStrokePathProc" strokes the polyline (closed when asked) with butt ends and
// mitred joins; "TVKPortDrawImageProc" draws 8-bit RGB rows (top row first) into the
// rectangle from (x, y) to (x + w, y + h), its top row at y + h, sampled nearest.
using PortFillPathProc = int32_t (*)(uint32_t port, const float* points, uint32_t count, float r, float g, float b);
using PortStrokePathProc = int32_t (*)(uint32_t port, const float* points, uint32_t count, int32_t closed, float width,
                                       float r, float g, float b);
using PortDrawImageProc = int32_t (*)(uint32_t port, float x, float y, float w, float h, const uint8_t* rgb,
                                      int32_t pixelWidth, int32_t pixelHeight, int32_t rowBytes);

// How many of the graphics manager's objects are alive (what a leak check reads).
int64_t LiveGraphicsObjects();

}  // namespace platform::binding
