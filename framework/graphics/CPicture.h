// Pictures decoded from the executable's PNG resources, shared by reference count,
// and sets of six pictures of one control image, one per visual state.
#pragma once

#include <cstdint>

#include "framework/core/CMemoryPixmap.h"
#include "framework/core/SharedRecord.h"

namespace Tarvik {

struct CPictureRecord : SharedCount {
    ~CPictureRecord() { delete pixmap; }

    CMemoryPixmap* pixmap = nullptr;
};

class CPicture : public SharedRecord<CPictureRecord> {
public:
    CPicture() : SharedRecord(new CPictureRecord) {}

    // The "PNGf" resource of that name; a missing resource leaves the picture empty.
    static CPicture CPictureFromName(const char* name);

    void Clear();
    // Answer whether the resource was found; decoder errors pass on.
    bool LoadByID(const char* type, uint16_t id);
    bool LoadByName(const char* type, const char* name);
    // PNG data from elsewhere, decoded as a resource would be.
    void LoadFromBlock(CBlock& block);

    CMemoryPixmap* GetPixmap() const { return Get()->pixmap; }
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    void MakeUnique();
    // Scales the alpha plane (plane 1 of grey and alpha, plane 3 of colour and alpha) by
    // the factor; other plane counts keep their pixels.
    void Fade(double factor);

private:
    bool Decode(bool found, CBlock& block);
};

enum : int32_t {
    kPictureNormal = 0,
    kPicturePressed = 1,
    kPictureRollover = 2,
    kPictureInactive = 3,
    kPictureDisabled = 4,
    kPictureDisabledInactive = 5,
    kPictureStates = 6
};

struct CPictureSetRecord : SharedCount {
    // Disabled-inactive first, normal last.
    ~CPictureSetRecord()
    {
        for (int32_t i = kPictureStates - 1; i >= 0; --i)
            pictures[i] = CPicture();
    }

    CPicture pictures[kPictureStates];
};

class CPictureSet : public SharedRecord<CPictureSetRecord> {
public:
    CPictureSet() : SharedRecord(new CPictureSetRecord) {}

    static CPictureSet CPictureSetNamed(const char* name);

    void Clear();
    void LoadByID(uint16_t id);
    void LoadByName(const char* name);
    void LoadStatesByID(uint16_t id);
    void LoadStatesByName(const char* name);

    CPicture GetNormal() const { return Get()->pictures[kPictureNormal]; }
    CPicture GetDisabled() const { return Get()->pictures[kPictureDisabled]; }
    // Indexes outside 0 to 5 give the normal picture.
    CPicture GetByIndex(int32_t index) const;
    CPicture GetForState(bool enabled, bool active, bool pressed, bool rollover) const;
    int32_t GetWidth() const { return Get()->pictures[kPictureNormal].GetWidth(); }
    int32_t GetHeight() const { return Get()->pictures[kPictureNormal].GetHeight(); }

private:
    // found[i] tells whether state i had a picture of its own.
    void ApplyFallbacks(const bool (&found)[kPictureStates]);
};

class CTool;

// A set of tools that tool buttons look up by identifier. Nothing registers one here.
class CToolSet {
public:
    CToolSet() = default;
    CToolSet(const CToolSet&) = delete;
    CToolSet& operator=(const CToolSet&) = delete;
    virtual ~CToolSet();
    virtual uint32_t GetIdentifier() const = 0;
    // The set's current tool, which a button standing for the whole set shows.
    virtual CTool* GetSelectedTool() = 0;

    CToolSet* next = nullptr;
};

// The first tool set of the process-wide list with that identifier, or null.
CToolSet* FindToolSet(uint32_t identifier);

}  // namespace Tarvik
