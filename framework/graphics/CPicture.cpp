/*
 * Decodes PNG data into pixmaps held by shared records and builds sets of six control pictures
 * from them. A load first empties the handle or gives it a new record, so handles that shared the
 * old one keep their picture, and then decodes into it. A set loads its states one by one, notes
 * which were found and derives the others from those, partly by fading. A lookup over a linked
 * list of tool sets stands apart from this.
 */
#include "framework/graphics/CPicture.h"

#include <algorithm>
#include <memory>

#include "framework/core/CPNGDecoder.h"
#include "framework/core/CStream.h"
#include "framework/process/Framework.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CBlendTable.h"
#include "framework/graphics/PixelConversions.h"

namespace Tarvik {

namespace {

// The resource types of the six states, in state order.
constexpr const char* kPictureStateTypes[kPictureStates] = {"PICn", "PICp", "PICr", "PICi", "PICd", "PICx"};

CToolSet* toolSetHead = nullptr;

}  // namespace

// ---- picture ---------------------------------------------------------------

CPicture CPicture::CPictureFromName(const char* name)
{
    // A resource that is not found is no error here: the result is dropped and the picture stays
    // empty.
    CPicture picture;
    (void)picture.LoadByName("PNGf", name);
    return picture;
}

// A sole owner empties its record in place; a shared record is left to the others and this handle
// moves to a new one.
void CPicture::Clear()
{
    if (!IsShared()) {
        delete Get()->pixmap;
        Get()->pixmap = nullptr;
        return;
    }
    Adopt(new CPictureRecord);
}

// Writes into the current record, so the callers run Clear first to make sure it is not shared.
bool CPicture::Decode(bool found, CBlock& block)
{
    if (!found)
        return false;
    // The decoder bounds the image's size and data; its errors pass on.
    CBlockContainer container(block);
    CPNGDecoder decoder;
    // Decoded before the old pixmap is deleted, so a decoder error leaves the record holding a
    // valid pointer.
    std::unique_ptr<CMemoryPixmap> pixmap(decoder.Decode(container));
    delete Get()->pixmap;
    Get()->pixmap = pixmap.release();
    return true;
}

// The old picture is gone even when the resource is not found and the answer is false.
bool CPicture::LoadByID(const char* type, uint16_t id)
{
    Clear();
    CMemoryBlock block;
    const CResourceModule module{GetResourceModule()};
    return Decode(module.LoadByID(block, type, id, true), block);
}

bool CPicture::LoadByName(const char* type, const char* name)
{
    Clear();
    CMemoryBlock block;
    const CResourceModule module{GetResourceModule()};
    return Decode(module.LoadByName(block, type, name, true), block);
}

void CPicture::LoadFromBlock(CBlock& block)
{
    Clear();
    (void)Decode(true, block);
}

int32_t CPicture::GetWidth() const
{
    return Get()->pixmap != nullptr ? Get()->pixmap->GetWidth() : 0;
}

int32_t CPicture::GetHeight() const
{
    return Get()->pixmap != nullptr ? Get()->pixmap->GetHeight() : 0;
}

void CPicture::MakeUnique()
{
    if (!IsShared())
        return;
    // Held by a unique_ptr so the record is freed if copying the pixmap throws.
    auto fresh = std::make_unique<CPictureRecord>();
    if (Get()->pixmap != nullptr)
        fresh->pixmap = new CMemoryPixmap(*Get()->pixmap);
    Adopt(fresh.release());
}

void CPicture::Fade(double factor)
{
    if (Get()->pixmap == nullptr)
        return;
    // Must come before the pixmap is taken by reference, since it may replace the record; other
    // handles keep their unfaded pixels.
    MakeUnique();
    CMemoryPixmap& pixmap = *Get()->pixmap;
    const int32_t planes = pixmap.GetPlaneCount();
    const int32_t alpha = planes == 2 ? 1 : planes == 4 ? 3 : -1;
    const uint8_t* table = GetBlendTable();
    if (alpha < 0 || table == nullptr || pixmap.GetDepth() != 8)
        return;
    // The factor becomes a step from 0 to 255: 0.4 gives 102, and factors outside 0 to 1 are
    // clamped.
    const int32_t amount = std::clamp(RoundToInteger(factor * 255), 0, 255);
    CPixelLayout layout;
    pixmap.GetPixelBufferOfArea(layout, 0, 0, 0, 0, alpha, 1);
    if (layout.planeCount == 1)
        ScaleSamples8(layout, table, static_cast<uint8_t>(amount));
}

// ---- picture set -----------------------------------------------------------

CPictureSet CPictureSet::CPictureSetNamed(const char* name)
{
    CPictureSet set;
    set.LoadStatesByName(name);
    return set;
}

void CPictureSet::Clear()
{
    if (!IsShared()) {
        for (CPicture& picture : Get()->pictures)
            picture.Clear();
        return;
    }
    Adopt(new CPictureSetRecord);
}

// Clear gives the set a record of its own before LoadStatesByID writes into it, so sharers keep
// their pictures.
void CPictureSet::LoadByID(uint16_t id)
{
    Clear();
    LoadStatesByID(id);
}

void CPictureSet::LoadByName(const char* name)
{
    Clear();
    LoadStatesByName(name);
}

void CPictureSet::LoadStatesByID(uint16_t id)
{
    bool found[kPictureStates];
    for (int32_t i = 0; i < kPictureStates; ++i)
        found[i] = Get()->pictures[i].LoadByID(kPictureStateTypes[i], id);
    ApplyFallbacks(found);
}

void CPictureSet::LoadStatesByName(const char* name)
{
    bool found[kPictureStates];
    for (int32_t i = 0; i < kPictureStates; ++i)
        found[i] = Get()->pictures[i].LoadByName(kPictureStateTypes[i], name);
    ApplyFallbacks(found);
}

// The order matters, as later states take what earlier lines settled. With only a normal picture,
// pressed and rollover share it, inactive is its faded copy, and both disabled states share that
// copy.
void CPictureSet::ApplyFallbacks(const bool (&found)[kPictureStates])
{
    CPicture(&p)[kPictureStates] = Get()->pictures;
    if (!found[kPicturePressed])
        p[kPicturePressed] = p[kPictureNormal];
    if (!found[kPictureRollover])
        p[kPictureRollover] = p[kPictureNormal];
    if (!found[kPictureInactive]) {
        p[kPictureInactive] = p[kPictureNormal];
        // The assignment made both states share one record; Fade detaches this one first, so the
        // normal picture is not faded.
        p[kPictureInactive].Fade(0.4);
    }
    if (!found[kPictureDisabled])
        p[kPictureDisabled] = p[kPictureInactive];
    if (!found[kPictureDisabledInactive])
        p[kPictureDisabledInactive] = p[kPictureDisabled];
}

CPicture CPictureSet::GetByIndex(int32_t index) const
{
    return Get()->pictures[index >= 0 && index < kPictureStates ? index : kPictureNormal];
}

// The tests run from strongest to weakest: a disabled control ignores pressed and rollover, and an
// inactive one does too.
CPicture CPictureSet::GetForState(bool enabled, bool active, bool pressed, bool rollover) const
{
    int32_t state = kPictureNormal;
    if (!enabled)
        state = active ? kPictureDisabled : kPictureDisabledInactive;
    else if (!active)
        state = kPictureInactive;
    else if (pressed)
        state = kPicturePressed;
    else if (rollover)
        state = kPictureRollover;
    return Get()->pictures[state];
}

// ---- tool sets -------------------------------------------------------------

CToolSet::~CToolSet() = default;

CToolSet* FindToolSet(uint32_t identifier)
{
    for (CToolSet* set = toolSetHead; set != nullptr; set = set->next)
        if (set->GetIdentifier() == identifier)
            return set;
    return nullptr;
}

}  // namespace Tarvik
