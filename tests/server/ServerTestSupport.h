/*
 * Supplies what the server tests share: a request without a connection, a wrapper that turns
 * exceptions into comparable text, and a file format whose answers a test sets. FakeRequest
 * carries a function name and arguments into a handler and collects the result map. Run makes the
 * call and returns an Outcome, with ClassOf giving the matching name for an expected class.
 * DirectFormat is put into the format registry, answers XMP reads from its fields and records what
 * it was asked to write.
 */
#pragma once
// A request that handlers can be called with directly, and the outcome of a call.

#include <string>
#include <typeinfo>

#include "foundation/base/Exceptions.h"
#include "foundation/data/Map.h"
#include "foundation/data/String.h"
#include "foundation/ncomm/NCHost.h"
#include "server/Delegate.h"

namespace qmvantor::testing {

using namespace qmfoundation;

class FakeRequest final : public util::QMRefCountT<ncomm::INCHost::IRequest> {
public:
    // Autoreleased; arguments are key, value, ..., nullptr.
    static FakeRequest* Make(const char* name, data::IQMMap* arguments)
    {
        auto* request = new FakeRequest(name, arguments);
        request->AutoRelease();
        return request;
    }
    ncomm::INCHost* Host() override { return nullptr; }
    data::IQMString* Name() override { return name_; }
    data::IQMMap* Arguments() override { return arguments_; }
    data::IQMMutableMap* Result() override { return result_; }
    bool Ok() override { return true; }
    // Errors and progress given to the request are dropped and Ok stays true, so a failure is
    // visible to a test only when it is thrown.
    void SetError(base::IQMException&) override {}
    void SetProgress(data::IQMString*, double) override {}
    bool ClientGone() override { return clientGone; }
    bool clientGone = false;  // what the connection would answer

private:
    // The arguments and the result map are retained here and released in the destructor. The name
    // is an interned literal and is neither retained nor released.
    FakeRequest(const char* name, data::IQMMap* arguments)
        : name_(impl::QMLiteral::Intern(name)), arguments_(QMRetain(arguments)),
          result_(QMRetain(data::IQMMutableMap::Make(0)))
    {
    }
    ~FakeRequest() override
    {
        QMRelease(arguments_);
        QMRelease(result_);
    }
    data::IQMString* name_;
    data::IQMMap* arguments_;
    data::IQMMutableMap* result_;
};

// "ok", or the error name (an NCException's why, else the class) and the message.
struct Outcome {
    std::string why;
    std::string message;
};

inline std::string Text(data::IQMString* s)
{
    return s ? std::string(s->UTF8String()) : std::string("(null)");
}

// The NCException clause comes first because only that class has a Why to report. Exceptions
// outside the QMException family, such as the toolkit's XMP_Error, are not caught and leave Run.
template <class F>
Outcome Run(F&& call)
{
    try {
        call();
        return {"ok", ""};
    } catch (ncomm::NCException& e) {
        // Text copies the characters into std::string, so the Outcome stays valid after the
        // exception object is gone.
        return {Text(e.Why()), Text(e.Message())};
    } catch (base::QMException& e) {
        return {typeid(e).name(), Text(e.Message())};
    }
}

template <class E>
std::string ClassOf()
{
    return typeid(E).name();
}

}  // namespace qmvantor::testing

#include "thumbmeta/FileFormat.h"

namespace qmvantor::testing {

// A format that reads and writes XMP itself, with answers set by the test.
class DirectFormat : public ThumbMetaLib::FBFileFormat {
public:
    // Extensions are given as one comma-separated list, such as "abc, one". The two flags decide
    // whether the format offers direct reading and direct writing.
    DirectFormat(std::string kind, int32_t prio, const char* extensions, bool reads = true, bool writes = true)
        : kind(std::move(kind)), reads(reads), writes(writes)
    {
        priority = prio;
        AddExtensionList(extensions);
    }
    Tarvik::CString GetKindName() const override { return Tarvik::CString(kind.c_str()); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<ThumbMetaLib::Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbMetaLib::ThumbnailInfo*) override
    {
        return nullptr;
    }
    std::shared_ptr<ThumbMetaLib::Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbMetaLib::ThumbnailInfo*) override
    {
        return nullptr;
    }
    bool SupportsDirectXMPRead() const override { return reads; }
    bool SupportsDirectXMPWrite() const override { return writes; }
    int32_t ReadXMP(ZFileSpec&, ThumbMetaLib::ThumbnailXMP& out, bool* writable) override
    {
        // The packet and the writable flag are filled in even when readResult reports a failure.
        // Zero means success.
        ++readCalls;
        out.packet = packet;
        *writable = fileWritable;
        return readResult;
    }
    int32_t WriteXMP(ZFileSpec& file, const ThumbMetaLib::ThumbnailXMP& in, uint32_t) override
    {
        Tarvik::CString path;
        // GetFullPath returns 0 on success; otherwise the recorded path is empty. The packet is
        // recorded whatever writeResult says.
        writtenPath = file.GetFullPath(path) == 0 ? path.ToUTF8() : std::string();
        written = in.packet;
        return writeResult;
    }

    std::string kind;
    bool reads;
    bool writes;
    std::string packet;
    bool fileWritable = true;
    int32_t readResult = 0;
    int32_t writeResult = 0;
    int readCalls = 0;
    std::string written;
    std::string writtenPath;
};

}  // namespace qmvantor::testing
