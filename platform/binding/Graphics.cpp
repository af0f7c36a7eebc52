/*
 * Carries out drawing, image, dictionary and stream procedures over cairo and hands them out by
 * name through FindProcedure. Drawing calls find a port by its number and draw on its cairo
 * context; a port over a display list records them. PlayDisplayList replays that recording on a
 * raster port, then copies the pixels into the port's image and converts them to its destination
 * profile. The matrix, conversion options and destination must therefore be set before the play
 * they should affect. Objects are reference-counted from one base; the port table and the
 * live-object count are shared by all threads.
 */
#include "platform/binding/Graphics.h"

#include <cairo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/color/ColorEngine.h"

namespace platform::binding {
namespace {

std::atomic<int64_t> g_liveObjects{0};

// Every object the interfaces hand out starts with this base; its first word tells the
// objects apart from plain memory.
struct GraphicsObject {
    // The copy operations are deleted below, so this is the only way an object comes into being
    // and the live count stays in step with the destructor.
    GraphicsObject() { ++g_liveObjects; }
    virtual ~GraphicsObject() { --g_liveObjects; }
    GraphicsObject(const GraphicsObject&) = delete;
    GraphicsObject& operator=(const GraphicsObject&) = delete;
    // Starts at one, which belongs to whoever created the object and is given back through Drop.
    std::atomic<int32_t> references{1};
};

// The void pointer must be the address of the GraphicsObject itself. It is for every type here,
// because each has that base as its first and only one.
void Retain(void* object)
{
    if (object)
        static_cast<GraphicsObject*>(object)->references.fetch_add(1);
}

void Drop(void* object)
{
    auto* o = static_cast<GraphicsObject*>(object);
    // The count before the subtraction is 1 only for the last holder, so exactly one caller
    // deletes. The virtual destructor then releases what the derived type holds.
    if (o && o->references.fetch_sub(1) == 1)
        delete o;
}

struct DisplayList : GraphicsObject {
    // Null extents make the recording unbounded, so nothing drawn is cut off at a page size.
    DisplayList() : recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)) {}
    ~DisplayList() override { cairo_surface_destroy(recording); }
    cairo_surface_t* recording;
};

// An empty `icc` marks a device space known only by its family; conversion treats such a space as
// no profile.
struct ColorSpace : GraphicsObject {
    int32_t family = 1;
    std::vector<uint8_t> icc;
};

// Pixels are three bytes in R, G, B order, with rows padded to `rowBytes`. The image owns one
// reference to its space.
struct Image : GraphicsObject {
    int32_t width = 0, height = 0, rowBytes = 0;
    std::vector<uint8_t> rgb;
    ColorSpace* space = nullptr;
    ~Image() override { Drop(space); }
};

struct Dictionary : GraphicsObject {
    // A null `release` means the dictionary does not own the value and leaves it alone when the
    // entry goes.
    struct Entry {
        void* value;
        ValueCallback release;
    };
    std::map<std::string, Entry> entries;
    ~Dictionary() override
    {
        for (auto& [key, e] : entries)
            if (e.release)
                e.release(e.value);
    }
};

// A port has either a list or an image and raster, never both; procedures that need pixels test
// `raster`. Each object pointer here stands for one reference, dropped by the destructor.
struct Port : GraphicsObject {
    ~Port() override;
    uint32_t handle = 0;
    cairo_t* cr = nullptr;
    DisplayList* list = nullptr;  // a display-list port
    Image* image = nullptr;       // a raster port
    cairo_surface_t* raster = nullptr;
    Dictionary* convertOptions = nullptr;
    ColorSpace* destination = nullptr;
    uint32_t options = 0;
    cairo_matrix_t matrix{1, 0, 0, 1, 0, 0};
};

struct ClientStream : GraphicsObject {
    ClientStreamProcs procs{};
    void* ref = nullptr;
    // Runs when the last reference goes, which is the caller's moment to free what `ref` points
    // to.
    ~ClientStream() override
    {
        if (procs.dispose)
            procs.dispose(ref);
    }
};

// The table holds plain pointers without references; a port takes itself out in its destructor.
struct PortTable {
    std::mutex lock;
    uint32_t next = 1;
    std::map<uint32_t, Port*> ports;
};
PortTable& Ports()
{
    // Never destroyed, so a port that goes during process exit can still lock the table.
    static auto* table = new PortTable;
    return *table;
}

Port::~Port()
{
    {
        // The port leaves the table before its parts are freed. A port that was never published
        // has handle 0, which Publish does not give out, so the erase then finds nothing.
        std::lock_guard<std::mutex> guard(Ports().lock);
        Ports().ports.erase(handle);
    }
    if (cr)
        cairo_destroy(cr);
    if (raster)
        cairo_surface_destroy(raster);
    Drop(list);
    Drop(image);
    Drop(convertOptions);
    Drop(destination);
}

// Gives a finished port its handle: a port is found by its handle only once it can be
// drawn into. False when the table has no memory; the port is then gone.
bool Publish(Port* port)
{
    try {
        std::lock_guard<std::mutex> guard(Ports().lock);
        PortTable& t = Ports();
        // After 4294967295 the counter wraps to 0, which is skipped because 0 means no port.
        // Numbers still held by long-lived ports are skipped too.
        while (t.next == 0 || t.ports.count(t.next))
            ++t.next;
        t.ports[t.next] = port;
        port->handle = t.next++;
        return true;
    } catch (...) {
        // The guard ended with the try block, so the destructor run by Drop can take the same lock
        // again.
        Drop(port);
        return false;
    }
}

// The port of a handle, with a reference for the caller; null for an unknown handle. A
// port whose last reference went stays in the table until its destructor takes it out
// (under the same lock, so its memory is still there): it is not revived.
Port* PortOf(uint32_t handle)
{
    std::lock_guard<std::mutex> guard(Ports().lock);
    auto it = Ports().ports.find(handle);
    if (it == Ports().ports.end())
        return nullptr;
    Port* port = it->second;
    int32_t count = port->references.load();
    // A plain increment could raise 0 to 1 while the destructor is already running. When another
    // thread changes the count first, compare_exchange_weak reloads it and the test for 0 is made
    // again.
    do {
        if (count <= 0)
            return nullptr;
    } while (!port->references.compare_exchange_weak(count, count + 1));
    return port;
}

// Null, or an object of another type, gives null, which is how the procedures reject wrong
// arguments. The pointer must be a GraphicsObject, since dynamic_cast reads its type from memory.
template <class T>
T* As(void* object)
{
    return dynamic_cast<T*>(static_cast<GraphicsObject*>(object));
}

// Out-parameter procedures answer their error rather than letting an exception out.
template <class Body>
int32_t Guard(Body body)
{
    try {
        return body();
    } catch (...) {
        return kGraphicsError;
    }
}

// Most pixels of one image: a 8192 x 8192 render.
constexpr int64_t kMaxImagePixels = int64_t(1) << 26;

int32_t NewDisplayList(void** out)
{
    return Guard([&] {
        if (!out)
            return kGraphicsError;
        auto* list = new DisplayList;
        // cairo reports failure through an error surface rather than null, so the status has to be
        // asked.
        if (cairo_surface_status(list->recording) != CAIRO_STATUS_SUCCESS) {
            Drop(list);
            return kGraphicsError;
        }
        *out = list;
        return 0;
    });
}

int32_t DisplayListPortNewPort(void* object, int32_t, void** out)
{
    return Guard([&] {
        DisplayList* list = As<DisplayList>(object);
        if (!list || !out)
            return kGraphicsError;
        auto* port = new Port;
        // The port keeps the list alive, so the caller may drop its own reference while still
        // drawing.
        Retain(list);
        port->list = list;
        port->cr = cairo_create(list->recording);
        // Publish has already dropped the port when it fails, so there is nothing to clean up and
        // `out` stays untouched.
        if (!Publish(port))
            return kGraphicsError;
        *out = port;
        return 0;
    });
}

uint32_t PortGetHandle(void* object)
{
    Port* port = As<Port>(object);
    // 0 is no port's handle, so it tells the caller that the object is not a port.
    return port ? port->handle : 0;
}

int32_t NewColorSpaceBase(int32_t family, int32_t, void** out)
{
    return Guard([&] {
        if (!out || family < 1 || family > 3)
            return kGraphicsError;
        auto* space = new ColorSpace;
        space->family = family;
        *out = space;
        return 0;
    });
}

int32_t NewColorSpaceICC(const void* bytes, uint32_t size, void** out)
{
    return Guard([&] {
        constexpr uint32_t kMaxProfile = 16u << 20;
        // An ICC header alone takes 128 bytes, so anything shorter cannot be a profile. The
        // content is first parsed when a raster is converted, so a malformed profile is accepted
        // here and fails there.
        if (!out || !bytes || size < 128 || size > kMaxProfile)
            return kGraphicsError;
        auto* space = new ColorSpace;
        // The bytes are copied, so the caller may free its buffer after the call.
        space->icc.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        *out = space;
        return 0;
    });
}

int32_t NewImageAlloc(void* spaceObject, const int32_t bounds[4], int32_t bitsPerPixel, void** out)
{
    return Guard([&] {
        ColorSpace* space = As<ColorSpace>(spaceObject);
        if (!space || !bounds || !out || bitsPerPixel != 24)
            return kGraphicsError;
        const int64_t w = int64_t(bounds[2]) - bounds[0], h = int64_t(bounds[3]) - bounds[1];
        if (w <= 0 || h <= 0 || w * h > kMaxImagePixels || w > 32767 || h > 32767)
            return kGraphicsError;
        auto* image = new Image;
        image->width = int32_t(w);
        image->height = int32_t(h);
        // Rows are rounded up to a multiple of four bytes: 5 pixels take 15 bytes, 15 + 3 is 18,
        // and clearing the low two bits gives 16.
        image->rowBytes = int32_t((w * 3 + 3) & ~int64_t(3));
        image->rgb.assign(size_t(image->rowBytes) * size_t(h), 0);
        Retain(space);
        image->space = space;
        *out = image;
        return 0;
    });
}

// Drawing goes to a separate 32-bit cairo surface, because cairo does not draw into packed 24-bit
// rows. The image changes only when RasterPortErase or PlayDisplayList copies the surface over.
int32_t RasterPortNewImagePort(void* imageObject, void** out)
{
    return Guard([&] {
        Image* image = As<Image>(imageObject);
        if (!image || !out)
            return kGraphicsError;
        cairo_surface_t* raster = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->width, image->height);
        if (cairo_surface_status(raster) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(raster);
            return kGraphicsError;
        }
        auto* port = new Port;
        Retain(image);
        port->image = image;
        port->raster = raster;
        port->cr = cairo_create(raster);
        if (!Publish(port))
            return kGraphicsError;
        *out = port;
        return 0;
    });
}

namespace color = platform::color;

// A colour-engine handle that goes with its scope.
template <class H, void (*Release)(H*)>
struct Owned {
    H* h = nullptr;
    Owned() = default;
    // A copy would release the same handle twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (h)
            Release(h);
    }
};
using OwnedProfile = Owned<color::Profile, &color::UnReferenceProfile>;
using OwnedTransform = Owned<color::Transform, &color::UnReferenceTransform>;

// The space device RGB is drawn in: the conversion options' default RGB profile, else
// sRGB. Only values that are our own objects (released through Drop) are looked at.
const ColorSpace* DefaultRGBSpace(const Port& port)
{
    if (!port.convertOptions)
        return nullptr;
    auto it = port.convertOptions->entries.find("TVKCCODefaultRGBProfile");
    // The release procedure is the only sign of what a value is. One set with another release may
    // not be a GraphicsObject at all, and As would read it as one.
    if (it == port.convertOptions->entries.end() || it->second.release != &Drop || !it->second.value)
        return nullptr;
    const ColorSpace* space = As<ColorSpace>(it->second.value);
    return space && !space->icc.empty() ? space : nullptr;
}

bool IsRGBProfile(color::Profile* profile)
{
    // A failed query counts as not RGB, so the caller refuses the profile.
    uint32_t space = 0;
    return color::QueryProfile(profile, color::query::kColorSpace, &space) == color::status::kOk &&
           space == color::space::kRGB;
}

// The transform from the drawn device RGB into the port's destination profile; null in
// `out` when the pixels stay as drawn (no profile, a device space, or the same profile).
// False when a profile is unusable.
bool DeviceToDestination(const Port& port, OwnedTransform& out)
{
    // Success with `out` still empty tells CopyRasterToImage to leave the pixels alone.
    if (!port.destination || port.destination->icc.empty())
        return true;
    OwnedProfile destination;
    const std::vector<uint8_t>& dstBytes = port.destination->icc;
    if (color::MakeBufferProfile(&destination.h, dstBytes.data(), dstBytes.size()) != color::status::kOk)
        return false;
    // The raster holds three channels: a destination of another kind cannot be drawn.
    if (!IsRGBProfile(destination.h))
        return false;
    OwnedProfile source;
    // A null answer also covers a default space without ICC bytes; sRGB then stands in.
    const ColorSpace* from = DefaultRGBSpace(port);
    const color::Status made = from ? color::MakeBufferProfile(&source.h, from->icc.data(), from->icc.size())
                                    : color::ProfileFromCode(&source.h, color::code::kSRGB);
    if (made != color::status::kOk || !IsRGBProfile(source.h))
        return false;
    bool equal = false;
    if (color::ProfilesEqual(source.h, destination.h, &equal) != color::status::kOk)
        return false;
    // Equal profiles need no transform, which saves the work and leaves the drawn values exact.
    if (equal)
        return true;
    // The options name no intent: perceptual, the engine's default, without black-point
    // compensation.
    return color::MakeColorTransform(&out.h, source.h, destination.h, 0, nullptr, 0) == color::status::kOk;
}

// The raster's pixels into the image's RGB rows, in the destination profile; false when
// the colours cannot be converted.
bool CopyRasterToImage(Port& port)
{
    // Drawing that cairo still holds back must reach memory before the pixels are read directly.
    cairo_surface_flush(port.raster);
    const uint8_t* data = cairo_image_surface_get_data(port.raster);
    const int stride = cairo_image_surface_get_stride(port.raster);
    Image& image = *port.image;
    for (int32_t y = 0; y < image.height; ++y) {
        // Each pixel is one 32-bit word with red in bits 16 to 23: 0x00FF8040 becomes the bytes
        // 255, 128, 64. The surface's stride and the image's `rowBytes` differ, so each row is
        // located separately.
        const auto* from = reinterpret_cast<const uint32_t*>(data + int64_t(y) * stride);
        uint8_t* to = image.rgb.data() + int64_t(y) * image.rowBytes;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = from[x];
            to[3 * x] = uint8_t(p >> 16);
            to[3 * x + 1] = uint8_t(p >> 8);
            to[3 * x + 2] = uint8_t(p);
        }
    }
    // The copy above starts from the unconverted raster each time, so repeated plays do not
    // convert the same pixels twice. When the conversion fails, the image has already been
    // overwritten.
    OwnedTransform transform;
    if (!DeviceToDestination(port, transform))
        return false;
    if (!transform.h)
        return true;
    color::GeneralBuffer rgb{};
    rgb.space = color::space::kRGB;
    rgb.channels = 3;
    rgb.sampleSize = 1;
    // The channels are interleaved: channel c starts c bytes into the row and steps by 3. Source
    // and destination are the same buffer, so the conversion is done in place.
    for (uint32_t c = 0; c < 3; ++c)
        rgb.channel[c] = {image.rgb.data() + c, image.rowBytes, 3, 0};
    return color::ApplyGeneral(transform.h, rgb, rgb, uint32_t(image.height), uint32_t(image.width)) ==
           color::status::kOk;
}

int32_t RasterPortErase(void* object)
{
    Port* port = As<Port>(object);
    if (!port || !port->raster)
        return kGraphicsError;
    cairo_save(port->cr);
    cairo_identity_matrix(port->cr);
    cairo_set_source_rgb(port->cr, 1, 1, 1);
    // SOURCE replaces what is there instead of blending with it; the save and restore around it
    // keep this operator and colour out of later drawing.
    cairo_set_operator(port->cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(port->cr);
    cairo_restore(port->cr);
    return CopyRasterToImage(*port) ? 0 : kGraphicsError;
}

int32_t NewDictionary(void** out)
{
    return Guard([&] {
        if (!out)
            return kGraphicsError;
        *out = new Dictionary;
        return 0;
    });
}

int32_t DictionarySet(void* object, const char* key, void* value, ValueCallback retain, ValueCallback release)
{
    return Guard([&] {
        Dictionary* d = As<Dictionary>(object);
        if (!d || !key)
            return kGraphicsError;
        // The new value is retained before the old one is released, so setting the same value
        // again does not destroy it.
        if (retain)
            retain(value);
        auto it = d->entries.find(key);
        if (it != d->entries.end()) {
            // The old entry is copied out and its slot overwritten before the release runs, so a
            // callback that looks at the dictionary finds the new value.
            Dictionary::Entry old = it->second;
            it->second = {value, release};
            if (old.release)
                old.release(old.value);
        } else {
            d->entries.emplace(key, Dictionary::Entry{value, release});
        }
        return 0;
    });
}

int32_t PortSetColorConvertOptions(void* object, void* dictionary)
{
    Port* port = As<Port>(object);
    Dictionary* d = As<Dictionary>(dictionary);
    // A null dictionary is allowed and clears the options, while a non-null object of another type
    // is refused.
    if (!port || (dictionary && !d))
        return kGraphicsError;
    Retain(d);
    Drop(port->convertOptions);
    port->convertOptions = d;
    return 0;
}

int32_t RasterPortSetDstProfile(void* object, void* spaceObject, int32_t, int32_t)
{
    Port* port = As<Port>(object);
    ColorSpace* space = As<ColorSpace>(spaceObject);
    // A null space is refused as well, so a destination can be replaced but not cleared. It takes
    // effect at the next erase or play.
    if (!port || !port->raster || !space)
        return kGraphicsError;
    Retain(space);
    Drop(port->destination);
    port->destination = space;
    return 0;
}

uint32_t PortOptions(void* object, int32_t operation, uint32_t value)
{
    Port* port = As<Port>(object);
    if (!port)
        return 0;
    // Operation 2 stores the value; any other only reads. Both answer the options as they stand
    // afterwards.
    if (operation == 2)
        port->options = value;
    return port->options;
}

int32_t GStatePortSetMatrix(void* object, const float m[6])
{
    Port* port = As<Port>(object);
    if (!port || !m)
        return kGraphicsError;
    cairo_matrix_init(&port->matrix, m[0], m[1], m[2], m[3], m[4], m[5]);
    // The inversion is a test and overwrites the matrix in place, so the matrix is filled from `m`
    // again below. Without that, a scale of 2 would draw as 0.5. A matrix without an inverse, such
    // as six zeros, is refused before the context's matrix changes.
    cairo_status_t invertible = cairo_matrix_invert(&port->matrix);
    cairo_matrix_init(&port->matrix, m[0], m[1], m[2], m[3], m[4], m[5]);
    if (invertible != CAIRO_STATUS_SUCCESS)
        return kGraphicsError;
    cairo_set_matrix(port->cr, &port->matrix);
    return 0;
}

int32_t PlayDisplayList(void* listObject, void* portObject, ClientProgress* progress, int32_t)
{
    DisplayList* list = As<DisplayList>(listObject);
    Port* port = As<Port>(portObject);
    if (!list || !port || !port->raster)
        return kGraphicsError;
    // The stop callback is asked once, before drawing; a nonzero answer ends the call with raster
    // and image unchanged.
    if (progress && progress->stop && progress->stop(progress, 0, 0, 0))
        return kGraphicsError;
    cairo_surface_flush(list->recording);
    cairo_save(port->cr);
    // The matrix must be in place before the source is set, because cairo ties a source to the
    // matrix current at that moment.
    cairo_set_matrix(port->cr, &port->matrix);
    cairo_set_source_surface(port->cr, list->recording, 0, 0);
    // The list is painted over what the raster already holds, so plays accumulate. A fresh raster
    // is black, so a white page needs RasterPortErase first.
    cairo_paint(port->cr);
    cairo_restore(port->cr);
    // A cairo context keeps its first error, so one test here covers all the calls above.
    if (cairo_status(port->cr) != CAIRO_STATUS_SUCCESS)
        return kGraphicsError;
    return CopyRasterToImage(*port) ? 0 : kGraphicsError;
}

int32_t ImageGetByteWidth(void* object)
{
    Image* image = As<Image>(object);
    return image ? image->rowBytes : 0;
}

uint8_t* ImagePeekBaseAddr(void* object)
{
    Image* image = As<Image>(object);
    // The pointer leads into the image's own buffer: it is valid while the image lives, and each
    // erase or play changes what it shows.
    return image ? image->rgb.data() : nullptr;
}

// A path of the points in page coordinates; false when there are too few or too many.
bool SetPath(cairo_t* cr, const float* points, uint32_t count, bool closed)
{
    constexpr uint32_t kMaxPoints = 1u << 20;
    if (!points || count < 2 || count > kMaxPoints)
        return false;
    // Starts afresh, so that nothing of an earlier path is painted with this one. `count` is in
    // points, so 2 * count floats are read: for 3 points, indices 0 to 5.
    cairo_new_path(cr);
    cairo_move_to(cr, points[0], points[1]);
    for (uint32_t i = 1; i < count; ++i)
        cairo_line_to(cr, points[2 * i], points[2 * i + 1]);
    if (closed)
        cairo_close_path(cr);
    return true;
}

// The path set in a device colour on the port, then filled or stroked by `paint`; the
// drawing's status.
template <typename Paint>
int32_t PaintPath(uint32_t handle, const float* points, uint32_t count, bool closed, float r, float g, float b,
                  Paint paint)
{
    // The lookup's own reference keeps the port alive through the drawing even if another thread
    // drops it meanwhile. The Drop below gives it back whether or not the path was accepted.
    Port* port = PortOf(handle);
    if (!port)
        return kGraphicsError;
    int32_t answer = kGraphicsError;
    if (SetPath(port->cr, points, count, closed)) {
        cairo_set_source_rgb(port->cr, r, g, b);
        paint(port->cr);
        answer = cairo_status(port->cr) == CAIRO_STATUS_SUCCESS ? 0 : kGraphicsError;
    }
    Drop(port);
    return answer;
}

int32_t PortFillPath(uint32_t handle, const float* points, uint32_t count, float r, float g, float b)
{
    return PaintPath(handle, points, count, true, r, g, b, [](cairo_t* cr) {
        // Set on each fill, since the context keeps its state between calls. Under this rule,
        // overlapping parts that run the same way stay filled.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

int32_t PortStrokePath(uint32_t handle, const float* points, uint32_t count, int32_t closed, float width, float r,
                       float g, float b)
{
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(width > 0))
        return kGraphicsError;
    return PaintPath(handle, points, count, closed != 0, r, g, b, [width](cairo_t* cr) {
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_stroke(cr);
    });
}

int32_t PortDrawImage(uint32_t handle, float x, float y, float w, float h, const uint8_t* rgb, int32_t pixelWidth,
                      int32_t pixelHeight, int32_t rowBytes)
{
    // Rows may be padded but not short: 100 pixels need at least 300 bytes. A zero width or height
    // would give a scale that cairo cannot invert; negative ones pass and mirror the image.
    if (!rgb || pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > 32767 || pixelHeight > 32767 ||
        int64_t(rowBytes) < int64_t(pixelWidth) * 3 || w == 0 || h == 0)
        return kGraphicsError;
    Port* port = PortOf(handle);
    if (!port)
        return kGraphicsError;
    int32_t answer = kGraphicsError;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixelWidth, pixelHeight);
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        uint8_t* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int32_t row = 0; row < pixelHeight; ++row) {
            const uint8_t* from = rgb + int64_t(row) * rowBytes;
            // Bytes 10, 20, 30 become the word 0xFF0A141E. The copy also means that a recording
            // does not depend on the caller's buffer.
            auto* to = reinterpret_cast<uint32_t*>(data + int64_t(row) * stride);
            for (int32_t col = 0; col < pixelWidth; ++col)
                to[col] = 0xFF000000u | (uint32_t(from[3 * col]) << 16) | (uint32_t(from[3 * col + 1]) << 8) |
                          from[3 * col + 2];
        }
        // cairo has to be told that the pixels were written behind its back before it uses the
        // surface.
        cairo_surface_mark_dirty(image);
        cairo_save(port->cr);
        // The top row goes to the rectangle's top edge (y + h): y grows upwards on the page.
        cairo_translate(port->cr, x, y + h);
        // The negative y scale makes the rows run down the page. For 100 x 50 pixels drawn 200 x
        // 100 at y = 10, the origin is at 110, the scales are 2 and -2, and the bottom edge lands
        // at 110 - 100 = 10.
        cairo_scale(port->cr, w / pixelWidth, -h / pixelHeight);
        cairo_set_source_surface(port->cr, image, 0, 0);
        // Set after the source, because the filter belongs to the pattern that the line above
        // created. Enlarged pixels keep hard edges instead of being smoothed.
        cairo_pattern_set_filter(cairo_get_source(port->cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(port->cr, 0, 0, pixelWidth, pixelHeight);
        cairo_fill(port->cr);
        cairo_restore(port->cr);
        answer = cairo_status(port->cr) == CAIRO_STATUS_SUCCESS ? 0 : kGraphicsError;
    }
    // Gives up only this function's reference; a recording that uses the image holds on to what it
    // needs.
    cairo_surface_destroy(image);
    Drop(port);
    return answer;
}

// ---- the binding library's memory and streams ----
void* MemAlloc(uint64_t size)
{
    // Zero bytes and anything above 4294967296 answer null, just as an allocation that fails does.
    return size == 0 || size > (uint64_t(1) << 32) ? nullptr : std::malloc(size_t(size));
}

void MemFree(void* block)
{
    std::free(block);
}

int32_t NewClientStream(const ClientStreamProcs* procs, void* ref, void** out)
{
    return Guard([&] {
        // These four are required because the stream calls below use them without testing. Only
        // `dispose` may be null. A refused call does not run it, so `ref` then stays with the
        // caller.
        if (!procs || !procs->read || !procs->write || !procs->seek || !procs->mark || !out)
            return kGraphicsError;
        auto* stream = new ClientStream;
        // The table is copied and may go after the call; `ref` is kept as a bare pointer and must
        // last as long as the stream.
        stream->procs = *procs;
        stream->ref = ref;
        *out = stream;
        return 0;
    });
}

uint32_t StreamRead(void* object, void* buffer, uint32_t count)
{
    ClientStream* s = As<ClientStream>(object);
    return s && buffer ? s->procs.read(s->ref, buffer, count) : 0;
}

int32_t StreamWrite(void* object, const void* buffer, uint32_t count)
{
    ClientStream* s = As<ClientStream>(object);
    // A null buffer is accepted only for an empty write, which still reaches the client's
    // procedure.
    if (!s || (!buffer && count))
        return kGraphicsError;
    s->procs.write(s->ref, buffer, count);
    return 0;
}

int32_t StreamSeek(void* object, int32_t offset, int32_t origin)
{
    ClientStream* s = As<ClientStream>(object);
    if (!s)
        return kGraphicsError;
    s->procs.seek(s->ref, offset, origin);
    return 0;
}

uint32_t StreamMark(void* object)
{
    ClientStream* s = As<ClientStream>(object);
    return s ? s->procs.mark(s->ref) : 0;
}

struct Named {
    const char* name;
    void* procedure;
};

// The cast drops the signature, so a caller must cast back to exactly the procedure's own type
// before calling it.
template <class F>
void* P(F f)
{
    return reinterpret_cast<void*>(f);
}

// Callers find these by spelling alone. Neither a changed name nor a changed parameter list is
// caught by the compiler on their side, so both must be kept in step by hand.
const Named kProcedures[] = {
    {"NXOAddRefContainerV2Proc", P(&Retain)},
    {"NXOReleaseContainerProc", P(&Drop)},
    {"NXOMemAllocProc", P(&MemAlloc)},
    {"NXOMemFreeProc", P(&MemFree)},
    {"NXONewClientPositionableStreamProc", P(&NewClientStream)},
    {"NXOStreamReadProc", P(&StreamRead)},
    {"NXOStreamWriteProc", P(&StreamWrite)},
    {"NXOStreamSeekProc", P(&StreamSeek)},
    {"NXOStreamMarkProc", P(&StreamMark)},
    {"TVKNewDisplayListProc", P(&NewDisplayList)},
    {"TVKDisplayListPortNewPortProcV7", P(&DisplayListPortNewPort)},
    {"TVKPortGetHandleProc", P(&PortGetHandle)},
    {"TVKNewColorSpaceBaseProcV5", P(&NewColorSpaceBase)},
    {"TVKNewColorSpaceICCProcV5", P(&NewColorSpaceICC)},
    {"TVKNewImageAllocProcV5", P(&NewImageAlloc)},
    {"TVKRasterPortNewImagePortV3Proc", P(&RasterPortNewImagePort)},
    {"TVKRasterPortEraseProc", P(&RasterPortErase)},
    {"TVKNewDictionaryProc", P(&NewDictionary)},
    {"TVKDictionarySetProc", P(&DictionarySet)},
    {"TVKPortSetColorConvertOptionsProc", P(&PortSetColorConvertOptions)},
    {"TVKRasterPortSetDstProfileProcV3", P(&RasterPortSetDstProfile)},
    {"TVKPortOptionsProcV3", P(&PortOptions)},
    {"TVKGStatePortSetMatrixProc", P(&GStatePortSetMatrix)},
    {"TVKDisplayListPortPlayDisplayListProcV3", P(&PlayDisplayList)},
    {"TVKImageGetByteWidth", P(&ImageGetByteWidth)},
    {"TVKImagePeekBaseAddr", P(&ImagePeekBaseAddr)},
    {"TVKPortFillPathProc", P(&PortFillPath)},
    {"TVKPortStrokePathProc", P(&PortStrokePath)},
    {"TVKPortDrawImageProc", P(&PortDrawImage)},
};

}  // namespace

// Matches the whole name, including any version suffix, and answers null for an unknown one, so a
// caller must test the result before casting it.
void* FindProcedure(const char* name)
{
    if (!name)
        return nullptr;
    for (const Named& n : kProcedures)
        if (std::strcmp(n.name, name) == 0)
            return n.procedure;
    return nullptr;
}

// Counts each object from creation to its last Drop, including those kept alive only by another
// object, such as a space held by an image.
int64_t LiveGraphicsObjects()
{
    return g_liveObjects.load();
}

}  // namespace platform::binding
