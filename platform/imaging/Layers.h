#pragma once
// The layer records of a layered-image document and the pixels of each layer's
// channels, cut to the canvas. Compositing is left to the caller: this reader only
// answers what the file says, after checking it.
//
// Every count, rectangle and length is checked against the section that holds it,
// the file and the sides of the format before anything is allocated; a record that
// lies raises DocumentError.

#include "platform/imaging/Document.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::imaging {

// Most layer records one document may hold, and most folders one inside another.
constexpr uint32_t kMaxLayers = 8000;
constexpr uint32_t kMaxFolderDepth = 64;

struct LayerRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int64_t Width() const { return int64_t(right) - left; }
    int64_t Height() const { return int64_t(bottom) - top; }
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
};

// The part of `rect` inside a canvas of the given sides (possibly empty).
LayerRect ClipToCanvas(const LayerRect& rect, uint32_t width, uint32_t height);

// Channel ids of a layer: 0.. colour, and these.
constexpr int16_t kLayerTransparency = -1;
constexpr int16_t kLayerUserMask = -2;
constexpr int16_t kLayerRealUserMask = -3;

struct LayerChannel {
    int16_t id = 0;
    uint64_t offset = 0;  // of the compression word
    uint64_t length = 0;  // compression word included
};

struct LayerMask {
    bool present = false;
    bool disabled = false;
    uint8_t defaultColor = 0;  // outside the rectangle
    LayerRect rect;
};

enum class LayerKind : uint8_t {
    kPixels,
    kFolder,     // the top record of a folder: its blend mode, opacity, visibility and mask
    kFolderEnd,  // the bottom record of a folder (comes first in the file)
};

struct LayerRecord {
    LayerRect rect;
    std::vector<LayerChannel> channels;
    uint32_t blendKey = 0;  // four characters, 'norm', 'mul ', 'pass'...
    uint8_t opacity = 255;
    uint8_t fillOpacity = 255;
    bool clipped = false;
    bool visible = true;
    LayerKind kind = LayerKind::kPixels;
    LayerMask userMask;  // channel -2
    LayerMask realMask;  // channel -3, when the layer has a vector mask too
    const LayerChannel* Channel(int16_t id) const;
};

struct LayerStack {
    std::vector<LayerRecord> layers;  // bottom first, as stored
};

constexpr uint32_t BlendKey(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// Reads the layer records of the layer-info block at `offset` (its length word first).
// `depth` is the document's; `version` 1 or 2.
// [offset, end) holds the layer count, the records and the channels' pixels; the
// records are reserved through `reserve`.
LayerStack ReadLayerInfo(Source& source, uint64_t offset, uint64_t end, uint32_t version, uint32_t depth,
                         const ReserveBytes& reserve = {});

// The rows of one layer channel inside `clip` (within `rect`), top to bottom, one at
// a time: a caller that reduces a layer as it reads it holds a row of each channel,
// never the channel whole (zlib data is inflated as the rows are asked for). 8-bit
// documents give 0..255; 16- and 32-bit documents give 0..32768. The reader's own
// buffers (a row table, a row, the inflater's) are reserved through `reserve`
// before they are made. Rows past the clip's last raise DocumentError.
class LayerChannelRows {
public:
    LayerChannelRows(Source& source, const LayerChannel& channel, const LayerRect& rect, const LayerRect& clip,
                     uint32_t version, uint32_t depth, const ReserveBytes& reserve = {});
    ~LayerChannelRows();
    LayerChannelRows(LayerChannelRows&&) noexcept;
    LayerChannelRows& operator=(LayerChannelRows&&) noexcept;

    // The next row's clip width samples.
    void Next8(uint8_t* out);
    void Next16(uint16_t* out);

private:
    struct State;
    std::unique_ptr<State> state;
};

// One channel of a layer, the part inside the canvas (`clip`, from ClipToCanvas of
// `rect`), row after row into `out` (clip width x clip height samples), as above.
// `out` is the caller's.
void ReadLayerChannel8(Source& source, const LayerChannel& channel, const LayerRect& rect, const LayerRect& clip,
                       uint32_t version, uint8_t* out, const ReserveBytes& reserve = {});
void ReadLayerChannel16(Source& source, const LayerChannel& channel, const LayerRect& rect, const LayerRect& clip,
                        uint32_t version, uint32_t depth, uint16_t* out, const ReserveBytes& reserve = {});

}  // namespace platform::imaging
