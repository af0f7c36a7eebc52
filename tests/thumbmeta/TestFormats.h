/*
 * Gives the tests two configurable formats that never read a file, one ordinary and one camera
 * raw. Constructor arguments and public fields fix their answers beforehand; counters and lists
 * then show which calls reached them and in which order. Nothing here is locked, so one format
 * must not be used by several threads at once.
 */
#pragma once
// Small formats for the tests of the format interface, the registry and the choice.

#include <functional>
#include <string>
#include <vector>

#include "thumbmeta/FileFormat.h"
#include "thumbmeta/FormatRegistry.h"

namespace ThumbMetaLib::testing {

class TestFormat : public FBFileFormat {
public:
    explicit TestFormat(std::string name, int32_t prio = 0, const char* extensionList = nullptr) : name(std::move(name))
    {
        // Set here because a base class member cannot stand in this constructor's initializer
        // list.
        priority = prio;
        AddExtensionList(extensionList);
    }
    Tarvik::CString GetKindName() const override { return Tarvik::CString(name.c_str()); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t size, ThumbnailInfo* info) override
    {
        ++decodes;
        lastInfo = info;
        // The file plays no part: a request for 64 gives a 64 x 64 image.
        return Pixels::Create(size, size, false, 3, kLayoutInterleaved, 0, -1, true);
    }
    bool Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension) override
    {
        // Counted before the throw, so that a failing call is seen too.
        ++asked;
        if (throwsOnAccept)
            throw std::runtime_error("cannot tell");
        return FBFileFormat::Accepts(file, creator, type, extension);
    }
    void BeginSession() override { events->push_back("begin " + name); }
    void EndSession() override { events->push_back("end " + name); }

    std::string name;
    bool throwsOnAccept = false;
    int asked = 0;
    int decodes = 0;
    // The caller's pointer, kept for comparison; the object behind it may be gone once the call
    // has returned.
    ThumbnailInfo* lastInfo = nullptr;
    std::vector<std::string> ownEvents;
    // Points to the format's own list until a test sets it to a shared one, which then shows the
    // order of calls across several formats. A shared list must outlive the last call.
    std::vector<std::string>* events = &ownEvents;
};

class TestRawFormat : public CameraRawFormat {
public:
    explicit TestRawFormat(int32_t answer, bool libraryAvailable = true)
        : answer(answer), libraryAvailable(libraryAvailable)
    {
        AddExtensionList("crw, nef");
    }
    Tarvik::CString GetKindName() const override { return Tarvik::CString("Camera Raw"); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbnailInfo*) override { return nullptr; }
    int32_t ClassifyFile(ZFileSpec&, const Tarvik::CString& extension) override
    {
        // Recorded whatever the answer is, so a test sees how often the format was asked and for
        // which extensions.
        classified.push_back(extension.ToUTF8());
        return answer;
    }
    bool IsLibraryAvailable() override { return libraryAvailable; }
    void PreloadPlugin() override { events->push_back("preload raw"); }
    void BeginSession() override { events->push_back("begin raw"); }
    void EndSession() override { events->push_back("end raw"); }

    int32_t answer;
    bool libraryAvailable;
    std::vector<std::string> classified;
    std::vector<std::string> ownEvents;
    std::vector<std::string>* events = &ownEvents;
};

}  // namespace ThumbMetaLib::testing
