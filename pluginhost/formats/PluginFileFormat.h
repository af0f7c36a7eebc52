#pragma once
// A format plug-in as a file format of the thumbnail library: every operation is one
// message of the plug-in manager to the plug-in ("KX File Format", selectors "KX Go"
// and "TS Check"), with its values filed as message information beside the record.
//
// Threading: the manager is not thread-safe, so every message runs under one
// process-wide recursive lock; the busy flag refuses a message that a plug-in's own
// call would start on the same thread. A packet read offers the plug-in a yield
// procedure: between two steps of a long packet, messages for other plug-ins may run.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "pluginhost/Honeyvine.h"
#include "thumbmeta/DecodeWatch.h"
#include "thumbmeta/FileFormat.h"

namespace Honeyvine {

class PluginFileFormat : public virtual ThumbMetaLib::FBFileFormat {
public:
    // Makes the format and adds it to the library's registry, which owns it.
    static PluginFileFormat* Make(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags);
    PluginFileFormat(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags);
    ~PluginFileFormat() override;

    Tarvik::CString GetKindName() const override;
    bool SupportsQuickThumbnail() const override { return quickThumbnail_; }
    std::shared_ptr<ThumbMetaLib::Pixels> GetEmbeddedThumbnail(ZFileSpec& file,
                                                               ThumbMetaLib::ThumbnailInfo* info) override;
    std::shared_ptr<ThumbMetaLib::Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size,
                                                          ThumbMetaLib::ThumbnailInfo* info) override;
    bool Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension) override;
    Tarvik::CFileTypeSet GetTypeList() const override;
    Tarvik::CFileTypeSet GetTypeList2() const override;
    bool HasColorProfile() const override { return hasProfile_; }
    void GetColorProfile(ThumbMetaLib::HWLProfileRef& out) override;
    void Reserved12(uintptr_t, uintptr_t, uintptr_t*) override {}
    bool SupportsDirectXMPRead() const override { return xmpRead_; }
    bool SupportsDirectXMPWrite() const override { return xmpWrite_; }
    bool Reserved16() const override { return false; }
    [[nodiscard]] int32_t ReadXMP(ZFileSpec& file, ThumbMetaLib::ThumbnailXMP& packet, bool* writable) override;
    [[nodiscard]] int32_t WriteXMP(ZFileSpec& file, const ThumbMetaLib::ThumbnailXMP& packet,
                                   uint32_t options) override;
    void BeginSession() override;
    void EndSession() override;
    virtual int32_t QueryPluginValue(ZFileSpec& file, int32_t fallback);

    HVPlugin* Plugin() const { return plugin_; }
    const std::string& Library() const { return library_; }
    uint32_t Flags() const { return formatFlags_; }
    void SetFlags(uint32_t flags) { formatFlags_ = flags; }
    bool SessionOpen() const { return sessionOpen_; }

    // The plug-in call lock, shared by every plug-in format.
    static std::recursive_timed_mutex& CallLock();
    // The longest a pixel message waits for the plug-ins before it gives up with a
    // reason that says they are busy.
    static constexpr std::chrono::seconds kPluginQueueWait{20};
    // The longest any other message (a packet, a session message, a query) waits for them:
    // past a whole packet of the same library, its limit and the others' turns between its steps.
    static constexpr std::chrono::seconds kPluginPacketWait{60};
    // How many messages wait for their turn now.
    static size_t WaitingTurns();
    // This thread's: set while a message of this thread is in a plug-in.
    static bool& BusyFlag();

protected:
    struct Message;
    // Sends one message; the manager's own failures are thrown, the plug-in's answer returned.
    [[nodiscard]] int32_t Send(Message& message);
    bool PropertySet(uint32_t key) const;
    bool HasRscp() const { return rscp_; }
    // The converter's preload: a session message carrying the block; no lock taken here.
    [[nodiscard]] int32_t SendPreload(const void* block);

private:
    std::shared_ptr<ThumbMetaLib::Pixels> ReadPixels(ZFileSpec& file, uint32_t size, bool embedded,
                                                     ThumbMetaLib::ThumbnailInfo* info);
    void SessionMessage(uint32_t option);
    // Under the call lock; a busy plug-in or a cancelled call is thrown as an abort.
    // `watch`, when given, is told how long the message waited for the plug-ins.
    [[nodiscard]] int32_t SendXMP(Message& m, ThumbMetaLib::DecodeWatch* watch = nullptr);

    bool rscp_ = false;
    bool piPF_ = false;
    bool xmpRead_ = false;
    bool xmpWrite_ = false;
    HVPlugin* plugin_;
    std::string library_;  // the loaded library the plug-in's formats live in
    Tarvik::CString name_;
    uint32_t formatFlags_;
    bool quickThumbnail_ = false;
    bool ffbs_ = false;
    bool ffbo_ = false;
    bool sessionFlag_ = false;
    bool sessionOpen_ = false;
    std::atomic<bool> hasProfile_{false};
    ThumbMetaLib::HWLProfileRef profile_;
};

// Library colour mode for an image mode a plug-in reports.
int32_t ColorModeForImageMode(int32_t imageMode);

// The named byte strings that the File Format suite's last procedure replaces.
struct FormatParameter {
    std::string name;
    std::string bytes;
};
void SetFormatParameters(const HVFormatParameter* entries, int32_t count);
size_t FormatParameterCount();

}  // namespace Honeyvine
