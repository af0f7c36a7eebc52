#pragma once
// The process-wide list of registered file formats in ascending priority (formats
// of equal priority in the order added), the raw-photo converter's format, and the
// session calls made at library start and stop.
//
// Threading: the registry is filled on the main thread during start-up and then
// only read, without a lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "thumbmeta/FileFormat.h"

namespace ThumbMetaLib {

class FormatRegistry {
public:
    static std::vector<std::shared_ptr<FBFileFormat>>& Instance();
    // Keeps the order; a format object already registered is ignored.
    static void Add(const std::shared_ptr<FBFileFormat>& format);
    static void Remove(FBFileFormat* format);
    static uint32_t Count();
    // Checked access: index must be below Count().
    static FBFileFormat* At(uint32_t index);
    // Tests only: empties the registry.
    static void ClearForTesting();
};

// The raw-photo converter's format. The plug-in host makes one when it registers a
// raw-converter plug-in and sets it with SetRawFormat; it is null when there is none.
class CameraRawFormat : public virtual FBFileFormat {
public:
    ~CameraRawFormat() override;
    // 1: a raw photo for the converter; 2: a JPEG file it hands back; 3: a TIFF or
    // other file it hands back; 0: not the converter's.
    virtual int32_t ClassifyFile(ZFileSpec& file, const Tarvik::CString& extension) = 0;
    virtual bool IsLibraryAvailable() = 0;
    virtual void PreloadPlugin() = 0;

    static CameraRawFormat* GetRawFormat();
    static void SetRawFormat(CameraRawFormat* format);
};

void StartRawFormatSession();
void EndFormatSessions();

}  // namespace ThumbMetaLib
