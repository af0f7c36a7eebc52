#pragma once
// The interface of every file-format handler, and the two formats that answer the
// choice of a format directly: the null format (files the library ignores) and the
// unknown format (files that no handler takes).
//
// A format is one process-wide object held through a shared pointer; it is filled
// by its constructor, registered, and from then on only read, so worker threads
// call it at once without a lock.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "framework/core/CFileTypeSet.h"
#include "framework/core/CString.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/HWL.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

constexpr uint32_t kAnyCode = 0x20202020;  // "    "

class FBFileFormat {
public:
    FBFileFormat() = default;
    virtual ~FBFileFormat();
    FBFileFormat(const FBFileFormat&) = delete;
    FBFileFormat& operator=(const FBFileFormat&) = delete;

    virtual Tarvik::CString GetKindName() const = 0;
    virtual bool SupportsQuickThumbnail() const = 0;
    virtual std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec& file, ThumbnailInfo* info) = 0;
    virtual std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info) = 0;
    [[nodiscard]] virtual bool GetImageInfo(ZFileSpec& file, uint32_t& width, uint32_t& height,
                                            Tarvik::CString& profileName, int32_t& mode, int32_t& bitsPerChannel,
                                            int32_t& resolution);
    virtual bool MatchesTypeCreator(uint32_t creator, uint32_t type, const Tarvik::CString& extension) const;
    virtual bool Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension);
    virtual Tarvik::CFileTypeSet GetTypeList() const;
    virtual Tarvik::CFileTypeSet GetTypeList2() const;
    virtual bool HasColorProfile() const;
    virtual void GetColorProfile(HWLProfileRef& out);
    virtual void Reserved12(uintptr_t a, uintptr_t b, uintptr_t* out);
    [[nodiscard]] virtual int32_t Reserved13(uintptr_t a, uintptr_t b);
    virtual bool SupportsDirectXMPRead() const;
    virtual bool SupportsDirectXMPWrite() const;
    virtual bool Reserved16() const;
    [[nodiscard]] virtual int32_t ReadXMP(ZFileSpec& file, ThumbnailXMP& packet, bool* writable);
    [[nodiscard]] virtual int32_t WriteXMP(ZFileSpec& file, const ThumbnailXMP& packet, uint32_t options);
    virtual bool SupportsPages() const;
    virtual int32_t GetPageCount(ZFileSpec& file);
    virtual std::shared_ptr<Pixels> CreatePageThumbnail(ZFileSpec& file, int32_t page, uint32_t size);
    virtual void BeginSession();
    virtual void EndSession();

    void AddFileType(uint32_t type);
    void AddTypeCreator(uint32_t creator, uint32_t type);
    void AddExtension(const Tarvik::CString& extension);
    // Extensions separated by commas and spaces; each is cut to four characters.
    void AddExtensionList(const char* list);
    // The list must not be empty.
    Tarvik::CString GetPrimaryExtension() const;
    bool HasExtension(const Tarvik::CString& extension) const;
    void CollectTypes(Tarvik::CFileTypeSet& set) const;

    int32_t priority = 0;
    std::vector<uint32_t> fileTypes;
    std::vector<std::pair<uint32_t, uint32_t>> typeCreators;  // (creator, type)
    std::vector<Tarvik::CString> extensions;
};

// Taken on by a format whose untagged RGB pictures are in the working RGB space (the
// JPEG format): the pipeline tags them so before it converts.
class UntaggedRGBIsWorkingSpace {
public:
    virtual ~UntaggedRGBIsWorkingSpace() = default;
};

class FBNullFileFormat : public FBFileFormat {
public:
    static std::shared_ptr<FBFileFormat> Instance();
    Tarvik::CString GetKindName() const override { return Tarvik::CString(); }
    bool SupportsQuickThumbnail() const override { return true; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbnailInfo*) override { return nullptr; }
    bool SupportsDirectXMPRead() const override { return true; }
    virtual void Unused24(uintptr_t, uintptr_t) {}
};

class FBUnknownFileFormat : public FBFileFormat {
public:
    static std::shared_ptr<FBFileFormat> Instance();
    Tarvik::CString GetKindName() const override { return Tarvik::CString(); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbnailInfo*) override { return nullptr; }
    virtual void Unused24(uintptr_t, uintptr_t) {}
};

}  // namespace ThumbMetaLib
