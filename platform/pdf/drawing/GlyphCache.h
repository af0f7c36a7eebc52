#pragma once
// The anti-aliased glyphs a document's pages draw, held for the document. The renderer's
// own glyph cache holds a few hundred glyphs a font: a page of small text, each letter at
// four sub-pixel offsets, overruns it and has most glyphs rasterised again on every page.
// Glyphs are held by face, what makes the renderer's font: its file, the document's font
// object it was loaded for, and its matrices (pointers alone may be reused by another font
// once the renderer drops one). Every bound of what is held is here.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class SplashFontFile;

namespace platform::pdf {

class GlyphCache {
public:
    struct Face {
        SplashFontFile* file;
        int refNum, refGen;
        double matrix[4], textMatrix[4];
        std::vector<int32_t> slots;  // by code below kDirectCodes and sub-pixel offsets
    };
    struct Glyph {
        int x, y, w, h;
        size_t offset;  // into bytes_
    };
    static constexpr int32_t kNoGlyph = -2;  // in a slot: the font has no glyph there

    // The face's index, found or added (every face forgotten first when there is no room
    // for another).
    int FindFace(Face face);
    // Where the held glyph's index is kept for the face (-1: not held; kNoGlyph); null when
    // it cannot be held. A slot lasts until the next call that may make room.
    int32_t* Slot(int face, unsigned code, int xFrac, int yFrac);
    // Whether a glyph's coverage of bytes is small enough to be held at all; a larger one
    // is laid from the renderer's bitmap each time.
    static bool Holdable(size_t bytes) { return bytes <= kMaxBytes / 16; }
    // Forgets every held glyph when one of bytes more would pass the bounds; true when it
    // did (slots found before are then stale).
    bool MakeRoom(size_t bytes);
    // Holds the glyph's coverage, w x h bytes at data, and keeps its index in slot.
    Glyph Hold(int32_t* slot, int x, int y, int w, int h, const uint8_t* data);
    const Glyph& At(int32_t index) const { return glyphs_[size_t(index)]; }
    const uint8_t* Coverage(const Glyph& glyph) const { return bytes_.data() + glyph.offset; }
    // Drops the held glyphs, and with faces the faces too.
    void Forget(bool faces);

private:
    static constexpr size_t kMaxBytes = size_t(4) << 20;
    static constexpr size_t kMaxGlyphs = 32768;
    static constexpr size_t kMaxFaces = 64;
    static constexpr unsigned kDirectCodes = 256;

    std::vector<Face> faces_;
    std::unordered_map<uint64_t, int32_t> others_;  // by face, larger code and sub-pixel offsets
    std::vector<Glyph> glyphs_;
    std::vector<uint8_t> bytes_;
};

}  // namespace platform::pdf
