/*
 * Turns a face, code and sub-pixel offsets into a slot, and the slot's index into a glyph whose
 * coverage lies in one shared byte array. On -1 a caller makes room first, finds its slot again if
 * that forgot anything, then holds the glyph.
 */
#include "platform/pdf/drawing/GlyphCache.h"

#include <splash/SplashFont.h>

#include <algorithm>
#include <utility>

namespace platform::pdf {

int GlyphCache::FindFace(Face face)
{
    for (size_t i = 0; i < faces_.size(); ++i) {
        const Face& f = faces_[i];
        if (f.file == face.file && f.refNum == face.refNum && f.refGen == face.refGen &&
            std::equal(f.matrix, f.matrix + 4, face.matrix) &&
            std::equal(f.textMatrix, f.textMatrix + 4, face.textMatrix))
            return int(i);
    }
    // Face indexes given out earlier are void after this; others_ is emptied too, as its keys
    // contain them.
    if (faces_.size() >= kMaxFaces)
        Forget(true);
    faces_.push_back(std::move(face));
    return int(faces_.size() - 1);
}

int32_t* GlyphCache::Slot(int face, unsigned code, int xFrac, int yFrac)
{
    if (face < 0 || xFrac < 0 || xFrac >= splashFontFraction || yFrac < 0 || yFrac >= splashFontFraction)
        return nullptr;
    const unsigned fraction = unsigned(xFrac * splashFontFraction + yFrac);
    if (code < kDirectCodes) {
        std::vector<int32_t>& slots = faces_[size_t(face)].slots;
        if (slots.empty())
            slots.assign(kDirectCodes * splashFontFraction * splashFontFraction, -1);
        // With four offsets a side, code 65 at offsets 2 and 3 lands at 65 * 16 + 11 = 1051.
        return &slots[code * splashFontFraction * splashFontFraction + fraction];
    }
    // Every code looked up takes an entry, held or not: a font of many codes that draw
    // nothing would otherwise grow the table without end.
    if (others_.size() >= kMaxGlyphs * 4)
        Forget(false);
    // The code's 32 bits fill bits 8 to 39, so the fields cannot overlap.
    const uint64_t key = (uint64_t(unsigned(face)) << 40) | (uint64_t(code) << 8) | fraction;
    return &others_.try_emplace(key, -1).first->second;
}

bool GlyphCache::MakeRoom(size_t bytes)
{
    if (bytes_.size() + bytes <= kMaxBytes && glyphs_.size() < kMaxGlyphs)
        return false;
    Forget(false);
    return true;
}

GlyphCache::Glyph GlyphCache::Hold(int32_t* slot, int x, int y, int w, int h, const uint8_t* data)
{
    // The offset is read before the bytes are appended, so it marks their start.
    const Glyph held = {x, y, w, h, bytes_.size()};
    bytes_.insert(bytes_.end(), data, data + size_t(w) * size_t(h));
    *slot = int32_t(glyphs_.size());
    glyphs_.push_back(held);
    return held;
}

void GlyphCache::Forget(bool faces)
{
    if (faces)
        faces_.clear();
    // An emptied table is refilled with -1 by Slot; old indexes would point into the cleared
    // glyphs_.
    for (Face& face : faces_)
        face.slots.clear();
    others_.clear();
    glyphs_.clear();
    bytes_.clear();
}

}  // namespace platform::pdf
