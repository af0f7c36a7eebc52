// Pictures decoded from the executable's PNG resources, shared by reference count,
// and sets of six pictures of one control image, one per visual state.
#pragma once

#include <cstdint>

#include "framework/core/CMemoryPixmap.h"

namespace Tarvik {

// A handle to a reference-counted record: copies share it, the last release deletes it.
template <typename Record>
class CSharedRecord {
public:
    CSharedRecord() : record_(new Record) {}
    CSharedRecord(const CSharedRecord& other) : record_(other.record_) { ++record_->count; }
    CSharedRecord& operator=(const CSharedRecord& other)
    {
        if (record_ != other.record_) {
            ++other.record_->count;
            Drop(record_);
            record_ = other.record_;
        }
        return *this;
    }
    ~CSharedRecord() { Drop(record_); }

    bool SharesWith(const CSharedRecord& other) const { return record_ == other.record_; }
    uint32_t GetShareCount() const { return record_->count; }

protected:
    bool IsShared() const { return record_->count > 1; }
    // Leaves the record to its other holders for a new one.
    void Detach(Record* fresh)
    {
        --record_->count;
        record_ = fresh;
    }
    static void Drop(Record* record)
    {
        if (--record->count == 0)
            delete record;
    }

    Record* record_;
};

struct CPictureRecord {
    CPictureRecord() = default;
    CPictureRecord(const CPictureRecord&) = delete;
    CPictureRecord& operator=(const CPictureRecord&) = delete;
    ~CPictureRecord() { delete pixmap; }

    uint32_t count = 1;
    CMemoryPixmap* pixmap = nullptr;
};

class CPicture : public CSharedRecord<CPictureRecord> {
public:
    // The "PNGf" resource of that name; a missing resource leaves the picture empty.
    static CPicture CPictureFromName(const char* name);

    void Clear();
    // Answer whether the resource was found; decoder errors pass on.
    bool LoadByID(const char* type, uint16_t id);
    bool LoadByName(const char* type, const char* name);
    // PNG data from elsewhere, decoded as a resource would be.
    void LoadFromBlock(CBlock& block);

    CMemoryPixmap* GetPixmap() const { return record_->pixmap; }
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

struct CPictureSetRecord {
    CPictureSetRecord() = default;
    CPictureSetRecord(const CPictureSetRecord&) = delete;
    CPictureSetRecord& operator=(const CPictureSetRecord&) = delete;
    // Disabled-inactive first, normal last.
    ~CPictureSetRecord()
    {
        for (int32_t i = kPictureStates - 1; i >= 0; --i)
            pictures[i] = CPicture();
    }

    uint32_t count = 1;
    CPicture pictures[kPictureStates];
};

class CPictureSet : public CSharedRecord<CPictureSetRecord> {
public:
    static CPictureSet CPictureSetNamed(const char* name);

    void Clear();
    void LoadByID(uint16_t id);
    void LoadByName(const char* name);
    void LoadStatesByID(uint16_t id);
    void LoadStatesByName(const char* name);

    CPicture GetNormal() const { return record_->pictures[kPictureNormal]; }
    CPicture GetDisabled() const { return record_->pictures[kPictureDisabled]; }
    // Indexes outside 0 to 5 give the normal picture.
    CPicture GetByIndex(int32_t index) const;
    CPicture GetForState(bool enabled, bool active, bool pressed, bool rollover) const;
    int32_t GetWidth() const { return record_->pictures[kPictureNormal].GetWidth(); }
    int32_t GetHeight() const { return record_->pictures[kPictureNormal].GetHeight(); }

private:
    // found[i] tells whether state i had a picture of its own.
    void ApplyFallbacks(const bool (&found)[kPictureStates]);
};

// A set of tools that tool buttons look up by identifier. Nothing registers one here.
class CToolSet {
public:
    CToolSet() = default;
    CToolSet(const CToolSet&) = delete;
    CToolSet& operator=(const CToolSet&) = delete;
    virtual ~CToolSet();
    virtual uint32_t GetIdentifier() const = 0;

    CToolSet* next = nullptr;
};

// The first tool set of the process-wide list with that identifier, or null.
CToolSet* FindToolSet(uint32_t identifier);

}  // namespace Tarvik
