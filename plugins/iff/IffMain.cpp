// The IFF plug-in's entry: the host's selectors, the parameters kept between calls, the
// About and options dialogs, and the pixel traffic between the codecs and the host.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "plugins/EditorPlugin.h"
#include "plugins/iff/core/IffCodec.h"
#include "plugins/support/PluginSupport.h"

#define IFF_EXPORT __attribute__((visibility("default")))

namespace {

namespace ps = PluginSupport;

constexpr int kAboutDialog = 16000;
constexpr int kOptionsDialog = 16001;
constexpr int kAmigaButton = 1000;
constexpr int kMayaButton = 1001;
constexpr uint32_t kPlatformKey = EP_CODE('P', 'l', 't', 'f');
constexpr uint32_t kMayaValue = EP_CODE('M', 'a', 'y', 'a');
constexpr uint32_t kAmigaValue = EP_CODE('A', 'm', 'g', 'a');

// Kept in the host's revert handle so that options chosen before a write reach it.
struct Parameters {
    int32_t height;
    int32_t width;
    int16_t xAspect;
    int16_t yAspect;
    int16_t bitPlanes;
    int16_t paletteBits;
    int16_t masking;
    int16_t compression;
    int16_t planePick;
    int16_t planeOnOff;
    int16_t planeMask;
    int16_t pad;
    int32_t fileSize;
    int32_t colorMapPosition;
    int32_t bodyPosition;
    int32_t bodySize;
    int32_t mayaCompression;
    uint8_t sixteenBit;
};

// Lives in the host's data slot between calls; zeroed when made.
struct PluginData {
    EPFormatRecord* record;
    int16_t result;
    uint8_t maya;
    uint8_t showOptions;
    int32_t currentRow;
    EPBufferID bandId;
    uint8_t* band;
    EPBufferID planeId;  // a write's plane band and packed band
    uint8_t* planeBand;
    EPBufferID packedId;
    uint8_t* packedBand;
    int32_t bandRows;
    int32_t rowBytes;
    int32_t writeChannels;
    int32_t writeSampleBytes;
    uint8_t writePending;            // the host fills the first band before write continue
    Amberlode::DecodedImage* image;  // the description only; pixels come a band at a time
    Amberlode::IffBandReader* reader;
    Amberlode::BandMemory* bandMemory;  // lends the reader its bands
};

Parameters* LockParameters(EPFormatRecord* r)
{
    if (!r->revertInfo) {
        r->revertInfo = ps::HostNewHandle(r->handleProcs, int32_t(sizeof(Parameters)));
        if (!r->revertInfo || !*reinterpret_cast<void**>(r->revertInfo))
            return nullptr;
        std::memset(*reinterpret_cast<void**>(r->revertInfo), 0, sizeof(Parameters));
    }
    return static_cast<Parameters*>(*reinterpret_cast<void**>(r->revertInfo));
}

bool Cancelled(const EPFormatRecord* r)
{
    return r->abortProc && r->abortProc();
}

void Progress(const EPFormatRecord* r, int32_t done, int32_t total)
{
    if (r->progressProc)
        r->progressProc(done, total);
}

void FreeBuffer(const PluginData* d, EPBufferID& id, uint8_t*& block)
{
    if (id)
        ps::HostFreeBuffer(d->record->bufferProcs, id);
    id = 0;
    block = nullptr;
}

void FreeBand(PluginData* d)
{
    FreeBuffer(d, d->bandId, d->band);
    FreeBuffer(d, d->planeId, d->planeBand);
    FreeBuffer(d, d->packedId, d->packedBand);
}

// A host buffer of `bytes`, locked; null when the host has none.
uint8_t* TakeBuffer(const PluginData* d, int64_t bytes, EPBufferID& id)
{
    id = 0;
    if (bytes <= 0 || bytes > INT32_MAX || ps::HostAllocateBuffer(d->record->bufferProcs, int32_t(bytes), &id) != 0)
        return nullptr;
    auto* block = static_cast<uint8_t*>(ps::HostLockBuffer(d->record->bufferProcs, id, false));
    if (!block) {
        ps::HostFreeBuffer(d->record->bufferProcs, id);
        id = 0;
    }
    return block;
}

int16_t AllocateBand(PluginData* d, int32_t bytes)
{
    FreeBand(d);
    d->band = TakeBuffer(d, bytes, d->bandId);
    return d->band ? EP_NO_ERROR : EP_NO_MEMORY;
}

// The reader's bands are host buffers, locked while they live.
class HostBandMemory : public Amberlode::BandMemory {
public:
    explicit HostBandMemory(const PluginData* d) : d_(d) {}
    uint8_t* Take(int32_t size, intptr_t& id) override { return TakeBuffer(d_, size, id); }
    void Free(intptr_t id) override { ps::HostFreeBuffer(d_->record->bufferProcs, id); }

private:
    const PluginData* d_;
};

// About box.
intptr_t AboutProc(ps::DialogHandle dialog, uint32_t message, uintptr_t, intptr_t)
{
    if (message == ps::kInitDialog) {
        (void)ps::CenterWindow(dialog, 259);
        return 1;
    }
    // Any command, or a click anywhere in the box, closes it.
    if (message == ps::kCommand || message == ps::kLeftButtonDown) {
        ps::EndDialog(dialog, 1);
        return 1;
    }
    return 0;
}

void ShowAbout()
{
    ps::DialogTemplate t;
    if (ps::MakeDialogTemplate(reinterpret_cast<const void*>(&ShowAbout), kAboutDialog, t))
        (void)ps::RunDialog(t, AboutProc, 0, {ps::kOk});
}

struct OptionsContext {
    PluginData* data;
    int16_t depth;
    int16_t mode;
};

intptr_t OptionsProc(ps::DialogHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    static OptionsContext* context = nullptr;
    if (message == ps::kInitDialog) {
        context = reinterpret_cast<OptionsContext*>(lParam);
        const bool deep = context->depth > 8;
        const bool maya = deep || context->data->maya;
        ps::CheckRadioButton(dialog, kAmigaButton, kMayaButton, maya ? kMayaButton : kAmigaButton);
        if (deep)
            ps::EnableDlgItem(dialog, kAmigaButton, false);
        const int16_t m = context->mode;
        if (m == EP_MODE_BITMAP || m == EP_MODE_GRAY || m == EP_MODE_INDEXED) {
            ps::EnableDlgItem(dialog, kMayaButton, false);
            ps::CheckRadioButton(dialog, kAmigaButton, kMayaButton, kAmigaButton);
        }
        (void)ps::CenterWindow(dialog, 259);
        return 1;
    }
    if (message != ps::kCommand)
        return 0;
    const int id = int(wParam & 0xFFFF);
    if (id == kAmigaButton || id == kMayaButton) {
        if (ps::IsDlgItemEnabled(dialog, id))
            ps::CheckRadioButton(dialog, kAmigaButton, kMayaButton, id);
    } else if (id == ps::kOk) {
        context->data->maya = ps::IsDlgButtonChecked(dialog, kMayaButton) ? 1 : 0;
        ps::EndDialog(dialog, 1);
    } else if (id == ps::kCancel) {
        ps::EndDialog(dialog, 2);
    }
    return 1;
}

int16_t ComputeWriteParameters(const EPFormatRecord* r, Parameters* p);

int16_t OptionsStart(PluginData* d, intptr_t* slot)
{
    EPFormatRecord* r = d->record;
    r->data = nullptr;
    Parameters* parameters = LockParameters(r);
    if (!parameters)
        return EP_NO_MEMORY;
    if (const int16_t e = ComputeWriteParameters(r, parameters))
        return e;
    // Images deeper than 8 bits can only be Maya files.
    if (r->depth > 8)
        d->maya = 1;
    d->showOptions = 1;
    int16_t result = 0;
    const int16_t read = ps::UtilReadDescriptors(
        slot, r->handleProcs, r->descriptorParameters,
        [d, r](ps::DescriptorReader* reader) -> int16_t {
            d->showOptions = r->descriptorParameters && r->descriptorParameters->playInfo != 0;
            uint32_t key = 0, type = 0;
            int32_t flags = 0;
            while (ps::GetKey(reader, &key, &type, &flags)) {
                if (key != kPlatformKey)
                    continue;
                uint32_t value = 0;
                if (const int16_t e = ps::GetEnumerated(reader, &value))
                    return e;
                d->maya = value == kMayaValue || r->depth > 8;
            }
            return 0;
        },
        &result);
    if (read)
        return read;
    if (!d->showOptions)
        return EP_NO_ERROR;
    ps::DialogTemplate t;
    if (!ps::MakeDialogTemplate(reinterpret_cast<const void*>(&ShowAbout), kOptionsDialog, t))
        return EP_HOST_LACKS_SERVICE;
    OptionsContext context{d, r->depth, r->imageMode};
    const ps::DialogRun run = ps::RunDialog(t, OptionsProc, reinterpret_cast<intptr_t>(&context), {ps::kOk});
    return run.result == 1 ? EP_NO_ERROR : EP_CANCELLED;
}

void ReadFinish(PluginData* d)
{
    d->record->data = nullptr;
    FreeBand(d);
    // The reader gives its bands back to the memory that lent them.
    delete d->reader;
    d->reader = nullptr;
    delete d->bandMemory;
    d->bandMemory = nullptr;
    delete d->image;
    d->image = nullptr;
}

// Reading: start reads the header and takes the band buffers; continue reads the file a
// band (ILBM) or a tile (Maya) at a time and hands each to the host as it is made.
int16_t ReadStart(PluginData* d)
{
    EPFormatRecord* r = d->record;
    r->data = nullptr;
    if (!ps::WarnHostBufferProcsAvailable(r->bufferProcs) || !ps::WarnHostAdvanceStateAvailable(r->advanceState))
        return EP_HOST_LACKS_SERVICE;
    ReadFinish(d);
    d->image = new (std::nothrow) Amberlode::DecodedImage;
    d->reader = new (std::nothrow) Amberlode::IffBandReader;
    d->bandMemory = new (std::nothrow) HostBandMemory(d);
    if (!d->image || !d->reader || !d->bandMemory)
        return EP_NO_MEMORY;
    Amberlode::DecodedImage* image = d->image;
    if (const int16_t e = d->reader->Open(r->fileRef, *image))
        return e;
    if (image->width > INT16_MAX || image->height > INT16_MAX)
        return EP_CANNOT_READ;
    r->rows = int16_t(image->height);
    r->columns = int16_t(image->width);
    // An ILBM has no transparency; a Maya file's alpha goes where the host keeps its own.
    if (!image->maya)
        r->transparencyPlane = -1;
    r->maxValue = 0xFFFF;
    if (image->bitmap) {
        r->imageMode = EP_MODE_BITMAP;
        r->depth = 1;
        r->planes = 1;
    } else if (image->indexed) {
        r->imageMode = EP_MODE_INDEXED;
        r->depth = 8;
        r->planes = 1;
        for (int i = 0; i < 256; ++i) {
            r->redLUT[i] = image->palette[i][0];
            r->greenLUT[i] = image->palette[i][1];
            r->blueLUT[i] = image->palette[i][2];
        }
    } else if (image->colourChannels == 1) {
        // A Maya file of alpha alone: its matte as one grey plane.
        r->imageMode = EP_MODE_GRAY;
        r->depth = int16_t(image->bytesPerSample * 8);
        r->planes = int16_t(image->channels);
    } else {
        r->imageMode = image->bytesPerSample == 2 ? EP_MODE_RGB48 : EP_MODE_RGB;
        r->depth = int16_t(image->bytesPerSample * 8);
        r->planes = int16_t(image->channels);
        // Alpha is plane 3 of a file with more than three colour channels, unless the host
        // named its transparency plane; a depth plane comes after the colour channels and
        // is never transparency. The file's alpha is not matted.
        if (image->colourChannels > 3 && r->transparencyPlane == -1) {
            r->transparencyPlane = 3;
            r->transparencyMatting = 0;
        }
    }
    if (r->imageMode < 0 || r->imageMode > 15 || !(r->supportedModes & (1 << r->imageMode)))
        return EP_BAD_PARAMETERS;
    // The file's pixel aspect: the side of the smaller aspect keeps 72 dpi and the other
    // gets fewer, so a wide pixel (20:11) is 39.6 x 72.
    const int xa = image->xAspect > 0 ? image->xAspect : 1;
    const int ya = image->yAspect > 0 ? image->yAspect : 1;
    const int m = std::min(xa, ya);
    r->hResolution = int32_t((int64_t(72) * m * 65536) / xa);
    r->vResolution = int32_t((int64_t(72) * m * 65536) / ya);
    // The header as parsed stays with the image, as a write's chosen one would.
    if (Parameters* p = LockParameters(r)) {
        const Amberlode::IffHeaderFields f = d->reader->HeaderFields();
        p->width = image->width;
        p->height = image->height;
        p->xAspect = int16_t(xa);
        p->yAspect = int16_t(ya);
        p->bitPlanes = int16_t(f.bitPlanes);
        p->paletteBits = int16_t(f.paletteBits);
        p->masking = int16_t(f.masking);
        p->compression = int16_t(f.compression);
        p->planePick = int16_t(f.planePick);
        p->planeOnOff = int16_t(f.planeOnOff);
        p->planeMask = int16_t(f.planeMask);
        p->fileSize = f.fileSize;
        p->colorMapPosition = f.colorMapPosition;
        p->bodyPosition = f.bodyPosition;
        p->bodySize = f.bodySize;
        p->mayaCompression = f.mayaCompression;
        p->sixteenBit = image->bytesPerSample == 2;
    }
    d->maya = image->maya;
    const int32_t colBytes = image->channels * image->bytesPerSample;
    // A bitmap moves as the file's plane rows, 1 black.
    d->rowBytes = image->bitmap ? d->reader->PlaneRowBytes() : image->width * colBytes;
    r->loPlane = 0;
    r->hiPlane = int16_t(image->channels - 1);
    for (int p = 0; p < EP_PLANE_MAP_SIZE; ++p)
        r->planeMap[p] = int16_t(p);
    r->colBytes = int16_t(colBytes);
    r->rowBytes = d->rowBytes;
    r->planeBytes = int16_t(image->bytesPerSample);
    if (image->maya) {
        // The reader's tile band goes to the host a tile at a time.
        if (const int16_t e = d->reader->TakeBands(64, *d->bandMemory))
            return e;
        d->band = d->reader->TileBand();
    } else {
        // A bitmap's data is the plane band itself; other images take a band of host pixels.
        d->bandRows = d->reader->BandRows(d->rowBytes);
        if (!image->bitmap && AllocateBand(d, d->bandRows * d->rowBytes) != 0)
            return EP_NO_MEMORY;
        if (const int16_t e = d->reader->TakeBands(d->bandRows, *d->bandMemory))
            return e;
        if (image->bitmap)
            d->band = d->reader->PlaneBand();
    }
    // An empty first band: the host asks to continue, and continue brings the bands. A
    // Maya file's tiles come in whatever order the file has them, so nothing points at a
    // band yet.
    r->top = r->bottom = 0;
    r->left = 0;
    r->right = int16_t(image->width);
    r->data = image->maya ? nullptr : d->band;
    d->currentRow = 0;
    return EP_NO_ERROR;
}

int16_t ReadMayaContinue(PluginData* d)
{
    EPFormatRecord* r = d->record;
    const Amberlode::DecodedImage* image = d->image;
    // Asked before every chunk of both passes: the user may stop, and sees the rows
    // delivered so far.
    const auto stop = [d, r, image] {
        if (Cancelled(r))
            return true;
        Progress(r, d->currentRow, image->height);
        return false;
    };
    const int16_t e = d->reader->ReadTiles(
        [d, r, image](const Amberlode::IffTile& t) -> int16_t {
            const int32_t bps = t.bytesPerSample;
            const size_t bytes = size_t(t.width) * size_t(t.height) * size_t(t.planes) * size_t(bps);
            // Samples arrive big-endian; the host wants its own order.
            if (bps == 2)
                for (size_t i = 0; i + 1 < bytes; i += 2) {
                    const uint16_t v = uint16_t(t.pixels[i] << 8 | t.pixels[i + 1]);
                    std::memcpy(t.pixels + i, &v, 2);
                }
            r->loPlane = int16_t(t.firstPlane);
            r->hiPlane = int16_t(t.firstPlane + t.planes - 1);
            if (t.interleaved) {
                r->colBytes = int16_t(t.planes * bps);
                r->rowBytes = t.width * t.planes * bps;
                r->planeBytes = bps;
            } else {
                r->colBytes = int16_t(bps);
                r->rowBytes = t.width * bps;
                r->planeBytes = t.width * t.height * bps;
            }
            r->left = int16_t(t.left);
            r->right = int16_t(t.left + t.width);
            r->top = int16_t(t.top);
            r->bottom = int16_t(t.top + t.height);
            r->data = t.pixels;
            if (const int16_t moved = r->advanceState())
                return moved;
            d->currentRow = std::max(d->currentRow, image->height - t.top);
            return 0;
        },
        stop);
    // The last tile's rectangle is not the host's to keep.
    r->data = nullptr;
    r->top = r->left = r->bottom = r->right = 0;
    return e;
}

// Moves the bands to the host one after another; each is read from the file only when
// its turn comes.
int16_t ReadContinue(PluginData* d)
{
    EPFormatRecord* r = d->record;
    const Amberlode::DecodedImage* image = d->image;
    if (!image || !d->reader || !d->band)
        return EP_CANNOT_READ;
    if (image->maya)
        return ReadMayaContinue(d);
    r->left = 0;
    r->right = int16_t(image->width);
    // The user may stop between any two rows, and sees each row counted.
    const auto stop = [r] { return Cancelled(r); };
    const int32_t height = image->height;
    const auto rowDone = [r, height](int32_t done) { Progress(r, done, height); };
    while (d->currentRow < image->height) {
        const int32_t y = d->currentRow;
        const int32_t rows = std::min(d->bandRows, image->height - y);
        if (image->bitmap) {
            // A bitmap's rows are moved as stored: one question a band.
            if (Cancelled(r))
                return EP_CANCELLED;
            if (const int16_t e = d->reader->ReadBitmapRows(rows))
                return e;
            for (int32_t k = 1; k <= rows; ++k)
                Progress(r, y + k, height);
        } else if (const int16_t e = d->reader->ReadRows(rows, d->band, stop, rowDone)) {
            return e;
        }
        d->currentRow = y + rows;
        r->top = int16_t(y);
        r->bottom = int16_t(y + rows);
        r->data = d->band;
        if (const int16_t e = r->advanceState())
            return e;
    }
    r->data = nullptr;
    return EP_NO_ERROR;
}

bool FillWriteImage(const EPFormatRecord* r, const PluginData* d, Amberlode::WriteImage& w)
{
    switch (r->imageMode) {
        case EP_MODE_BITMAP: w.mode = Amberlode::WriteMode::Bitmap; break;
        case EP_MODE_GRAY: w.mode = Amberlode::WriteMode::Gray; break;
        case EP_MODE_INDEXED: w.mode = Amberlode::WriteMode::Indexed; break;
        case EP_MODE_RGB:
        case EP_MODE_RGB48: w.mode = Amberlode::WriteMode::RGB; break;
        default: return false;
    }
    if (r->imageMode == EP_MODE_GRAY && r->depth != 8 && r->depth != 16)
        return false;
    w.width = r->columns;
    w.height = r->rows;
    w.sixteenBit = r->depth == 16;
    // A host says how far its 16-bit samples run; one that does not runs to 32768.
    if (w.sixteenBit)
        w.maxValue = r->maxValue >= 1 && r->maxValue <= 0xFFFF ? r->maxValue : 32768;
    w.maya = d->maya || w.sixteenBit;
    // Only a Maya file carries alpha: from a fourth plane, or the record's transparency
    // plane; an ILBM takes the three colour planes.
    w.alpha = w.mode == Amberlode::WriteMode::RGB && w.maya && (r->planes >= 4 || r->transparencyPlane >= 0);
    for (int i = 0; i < 256; ++i) {
        w.palette[i][0] = r->redLUT[i];
        w.palette[i][1] = r->greenLUT[i];
        w.palette[i][2] = r->blueLUT[i];
    }
    return w.width > 0 && w.height > 0;
}

// The header a write of the record's image will carry, kept in the parameter block.
int16_t ComputeWriteParameters(const EPFormatRecord* r, Parameters* p)
{
    int colours = 0;
    switch (r->imageMode) {
        case EP_MODE_BITMAP: colours = 2; break;
        case EP_MODE_GRAY: colours = 256; break;
        case EP_MODE_RGB:
        case EP_MODE_RGB48: colours = 32767; break;
        case EP_MODE_INDEXED: {
            uint8_t palette[256][3];
            for (int i = 0; i < 256; ++i) {
                palette[i][0] = r->redLUT[i];
                palette[i][1] = r->greenLUT[i];
                palette[i][2] = r->blueLUT[i];
            }
            colours = Amberlode::CountIndexedColors(palette);
            break;
        }
        default: return EP_BAD_PARAMETERS;
    }
    p->height = r->rows;
    p->width = r->columns;
    p->xAspect = p->yAspect = 1;
    p->masking = 0;
    p->compression = 1;
    p->planePick = int16_t(0xFFFF);
    p->planeOnOff = 0;
    p->planeMask = int16_t(0xFFFF);
    p->sixteenBit = 0;
    int16_t planes = 1;
    if (r->imageMode != EP_MODE_BITMAP) {
        while (planes < 8 && colours > (1 << planes))
            ++planes;
        if (colours > 256) {
            p->sixteenBit = r->depth == 16;
            planes = p->sixteenBit ? 48 : 24;
        } else if (r->imageMode == EP_MODE_GRAY && r->depth == 16) {
            // 16-bit grey goes to a Maya file of alpha alone.
            p->sixteenBit = 1;
            planes = 16;
        }
    }
    p->bitPlanes = planes;
    p->paletteBits = planes;
    return EP_NO_ERROR;
}

// The smallest and largest file from the header a write will carry: the planes and
// sample size the write parameters chose, so a 16-bit image counts its Maya samples.
int16_t EstimateStart(PluginData* d)
{
    EPFormatRecord* r = d->record;
    r->data = nullptr;
    Parameters* p = LockParameters(r);
    if (!p)
        return EP_NO_MEMORY;
    if (const int16_t e = ComputeWriteParameters(r, p))
        return e;
    Amberlode::WriteImage w;
    if (!FillWriteImage(r, d, w))
        return EP_BAD_PARAMETERS;
    Amberlode::WriteEstimate estimate;
    estimate.width = p->width;
    estimate.height = p->height;
    estimate.planes = p->bitPlanes;
    estimate.sixteenBit = p->sixteenBit != 0;
    estimate.maya = Amberlode::WritesMaya(w);
    // A Maya file's alpha is one more sample a pixel than the colour planes count.
    if (w.alpha)
        estimate.planes += estimate.planes / 3;
    Amberlode::EstimateIffBytes(estimate, r->minDataBytes, r->maxDataBytes);
    return EP_NO_ERROR;
}

// Describes one band or tile for the host to fill: `rows` rows of `width` pixels from
// (left, top), in the band buffer; a plane of the rows after another when `planar`.
void DescribeWriteBand(PluginData* d, int32_t left, int32_t top, int32_t width, int32_t rows, bool planar)
{
    EPFormatRecord* r = d->record;
    const int32_t s = d->writeSampleBytes;
    const int32_t colBytes = d->writeChannels * s;
    // A bitmap's band is the plane band: a plane row a row.
    r->rowBytes = r->imageMode == EP_MODE_BITMAP ? ((width + 15) >> 3) & ~1 : width * (planar ? s : colBytes);
    r->colBytes = int16_t(planar ? s : colBytes);
    r->planeBytes = planar ? width * rows * s : s;
    r->left = int16_t(left);
    r->right = int16_t(left + width);
    r->top = int16_t(top);
    r->bottom = int16_t(top + rows);
    r->data = d->band;
}

// Writing: start takes the band buffers and describes the first band, which the host fills
// before it asks to continue; continue encodes band by band, asking the host for each next
// one, so the image never exists whole here.
int16_t WriteStart(PluginData* d)
{
    EPFormatRecord* r = d->record;
    r->data = nullptr;
    if (!ps::WarnHostBufferProcsAvailable(r->bufferProcs) || !ps::WarnHostAdvanceStateAvailable(r->advanceState))
        return EP_HOST_LACKS_SERVICE;
    Amberlode::WriteImage w;
    if (!FillWriteImage(r, d, w))
        return EP_BAD_PARAMETERS;
    FreeBand(d);
    const bool bits = r->imageMode == EP_MODE_BITMAP;
    const bool maya = Amberlode::WritesMaya(w);
    d->writeChannels = w.mode == Amberlode::WriteMode::RGB ? (w.alpha ? 4 : 3) : 1;
    // A Maya file keeps the transparency as its alpha (matting 0); an ILBM has no place
    // for it and asks the host for its colours matted (3).
    r->transparencyMatting = maya || r->transparencyPlane < 0 ? 0 : 3;
    d->writeSampleBytes = w.sixteenBit ? 2 : 1;
    const int32_t colBytes = d->writeChannels * d->writeSampleBytes;
    const int32_t hostRow = bits ? ((w.width + 15) >> 3) & ~1 : w.width * colBytes;
    // A Maya file goes a 64 x 64 tile at a time, an ILBM a band of whole rows.
    d->bandRows = maya ? 64 : Amberlode::WriteBandRows(w, hostRow);
    if (maya) {
        // A tile of every plane, and the tile packed.
        int64_t tileBytes = 0, packBytes = 0;
        Amberlode::MayaTileBytes(w, tileBytes, packBytes);
        d->band = TakeBuffer(d, tileBytes, d->bandId);
        d->packedBand = TakeBuffer(d, packBytes, d->packedId);
        if (!d->band || !d->packedBand) {
            FreeBand(d);
            return EP_NO_MEMORY;
        }
    } else {
        // An ILBM band goes through a plane band and a packed band; a bitmap's pixels are its
        // plane band already.
        if (!bits && AllocateBand(d, d->bandRows * w.width * colBytes) != 0)
            return EP_NO_MEMORY;
        int64_t planeBytes = 0, packedBytes = 0;
        Amberlode::WriteBandBytes(w, d->bandRows, planeBytes, packedBytes);
        d->planeBand = TakeBuffer(d, planeBytes, d->planeId);
        d->packedBand = TakeBuffer(d, packedBytes, d->packedId);
        if (!d->planeBand || !d->packedBand) {
            FreeBand(d);
            return EP_NO_MEMORY;
        }
        if (bits)
            d->band = d->planeBand;
    }
    r->loPlane = 0;
    r->hiPlane = int16_t(d->writeChannels - 1);
    // A Maya file stores the channels last plane first: the host hands them over in that
    // order.
    for (int p = 0; p < EP_PLANE_MAP_SIZE; ++p)
        r->planeMap[p] = int16_t(maya && p < d->writeChannels ? d->writeChannels - 1 - p : p);
    // The first band the encoder will ask for: the top rows, or the bottom-left tile planar.
    if (maya)
        DescribeWriteBand(d, 0, w.height - std::min(64, w.height), std::min(64, w.width), std::min(64, w.height), true);
    else
        DescribeWriteBand(d, 0, 0, w.width, std::min(d->bandRows, w.height), false);
    d->writePending = 1;
    d->currentRow = 0;
    return EP_NO_ERROR;
}

int16_t WriteContinue(PluginData* d)
{
    EPFormatRecord* r = d->record;
    Amberlode::WriteImage w;
    if (!d->band || !FillWriteImage(r, d, w)) {
        r->data = nullptr;
        return EP_BAD_PARAMETERS;
    }
    int16_t error = 0;
    const bool maya = Amberlode::WritesMaya(w);
    const int32_t height = w.height;
    w.bandRows = d->bandRows;
    if (maya) {
        w.tileBand = d->band;
        w.packBand = d->packedBand;
        w.fileOrderPlanes = true;
    } else {
        w.planeBand = d->planeBand;
        w.packedBand = d->packedBand;
    }
    w.planarBitmap = true;
    // ILBM rows other than a bitmap's are asked about and counted one by one; a bitmap once
    // a band, and a Maya file once every band of 64 rows, before its first tile.
    const bool perRow = !maya && r->imageMode != EP_MODE_BITMAP;
    if (perRow) {
        w.rowStarting = [r, &error](int32_t) {
            if (!Cancelled(r))
                return false;
            error = EP_CANCELLED;
            return true;
        };
        w.rowDone = [d, r, height](int32_t done) {
            d->currentRow = done;
            Progress(r, done, height);
        };
    }
    w.source = [d, r, maya, perRow, height, &error](int32_t left, int32_t top, int32_t width, int32_t rows,
                                                    bool planar) -> const uint8_t* {
        const bool bandStart = !perRow && (!maya || (planar && left == 0));
        if (bandStart && Cancelled(r)) {
            error = EP_CANCELLED;
            return nullptr;
        }
        // A Maya band counts the rows written before it, from the bottom.
        if (bandStart && maya)
            Progress(r, height - top - rows, height);
        const bool first = d->writePending && planar == maya && r->data == d->band && r->left == left &&
                           r->top == top && r->right == left + width && r->bottom == top + rows;
        d->writePending = 0;
        if (!first) {
            DescribeWriteBand(d, left, top, width, rows, planar);
            if (const int16_t e = r->advanceState()) {
                error = e;
                return nullptr;
            }
        }
        if (!perRow && !maya) {
            d->currentRow = top + rows;
            Progress(r, d->currentRow, height);
        }
        return d->band;
    };
    const int16_t e = Amberlode::EncodeIffFile(r->fileRef, w);
    r->data = nullptr;
    if (maya)
        r->top = r->left = r->bottom = r->right = 0;
    FreeBand(d);
    return error ? error : e;
}

int16_t WriteFinish(PluginData* d, intptr_t* slot)
{
    EPFormatRecord* r = d->record;
    r->data = nullptr;
    FreeBand(d);
    if (!r->descriptorParameters)
        return EP_NO_ERROR;
    int16_t result = 0;
    const bool maya = d->maya || r->depth > 8;
    return ps::UtilWriteDescriptors(
        slot, r->handleProcs, r->descriptorParameters,
        [maya](ps::DescriptorWriter* writer) -> int16_t {
            return ps::PutEnumerated(writer, kPlatformKey, kPlatformKey, maya ? kMayaValue : kAmigaValue);
        },
        &result);
}

int16_t Dispatch(int16_t selector, PluginData* d, intptr_t* slot)
{
    EPFormatRecord* r = d->record;
    switch (selector) {
        case 1:
        case 5:
        case 9:
        case 13:
            r->maxData = 0;
            r->data = nullptr;
            return EP_NO_ERROR;
        case EP_SELECTOR_READ_START: return ReadStart(d);
        case EP_SELECTOR_READ_CONTINUE: return ReadContinue(d);
        case EP_SELECTOR_READ_FINISH: ReadFinish(d); return EP_NO_ERROR;
        case EP_SELECTOR_OPTIONS_START: return OptionsStart(d, slot);
        case 7:
        case 8:
        case 11:
        case 12:
        case 19: return EP_NO_ERROR;
        case EP_SELECTOR_ESTIMATE_START: return EstimateStart(d);
        case EP_SELECTOR_WRITE_START: return WriteStart(d);
        case EP_SELECTOR_WRITE_CONTINUE: return WriteContinue(d);
        case EP_SELECTOR_WRITE_FINISH: return WriteFinish(d, slot);
        case EP_SELECTOR_FILE_PROPERTY:
            r->propertyAnswer = uint32_t(r->propertyKey) == EP_CODE('f', 'r', 'o', 't') ? 2 : 0;
            return EP_NO_ERROR;
        default: return EP_BAD_PARAMETERS;
    }
}

void Run(int16_t selector, void* record, intptr_t* slot, int16_t* result)
{
    const bool dialogs = selector == EP_SELECTOR_ABOUT || selector == EP_SELECTOR_OPTIONS_START;
    const HVBasicSuite* basic = nullptr;
    if (record)
        basic = selector == EP_SELECTOR_ABOUT && (!slot || !*slot) ? static_cast<EPAboutRecord*>(record)->basicSuite
                                                                   : static_cast<EPFormatRecord*>(record)->basicSuite;
    if (dialogs && ps::InitializePISwiftpaneDialogs(basic) != 0) {
        *result = EP_HOST_LACKS_SERVICE;
        return;
    }
    struct StopDialogs {
        bool on;
        const HVBasicSuite* basic;
        ~StopDialogs()
        {
            if (on)
                ps::DeinitializePISwiftpaneDialogs(basic);
        }
    } stop{dialogs, basic};
    if (selector == EP_SELECTOR_ABOUT) {
        ShowAbout();
        *result = EP_NO_ERROR;
        return;
    }
    auto* r = static_cast<EPFormatRecord*>(record);
    if (!r || !slot) {
        *result = EP_BAD_PARAMETERS;
        return;
    }
    if (!*slot) {
        EPHandle h = r->handleProcs ? ps::HostNewHandle(r->handleProcs, int32_t(sizeof(PluginData))) : nullptr;
        if (!h || !*reinterpret_cast<void**>(h)) {
            *result = EP_NO_MEMORY;
            return;
        }
        std::memset(*reinterpret_cast<void**>(h), 0, sizeof(PluginData));
        *slot = reinterpret_cast<intptr_t>(h);
    }
    auto* d = static_cast<PluginData*>(*reinterpret_cast<void**>(*slot));
    d->record = r;
    d->result = 0;
    *result = Dispatch(selector, d, slot);
}

}  // namespace

extern "C" IFF_EXPORT void ENTRYPOINT1(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    if (!result)
        return;
    try {
        Run(selector, record, data, result);
    } catch (const std::bad_alloc&) {
        *result = EP_NO_MEMORY;
    } catch (...) {
        *result = EP_CANNOT_READ;
    }
}

extern "C" IFF_EXPORT intptr_t AboutDlgProc(ps::DialogHandle dialog, uint32_t message, uintptr_t wParam,
                                            intptr_t lParam)
{
    return AboutProc(dialog, message, wParam, lParam);
}
