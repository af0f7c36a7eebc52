#include "pluginhost/formats/PluginFileFormat.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "foundation/util/Log.h"
#include "framework/core/CBlock.h"
#include "framework/core/SystemHelpers.h"
#include "platform/os/File.h"
#include "platform/xmp/XMPCore.h"
#include "pluginhost/host/HostErrors.h"
#include "pluginhost/host/MessageInfo.h"
#include "pluginhost/manager/Manager.h"
#include "thumbmeta/DecodeWatch.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/formats/ImageSink.h"

namespace Honeyvine {

namespace {

constexpr uint32_t kVendor8BIM = uint32_t(HV_CODE('8', 'B', 'I', 'M'));
constexpr int32_t kStop = HV_CODE('s', 't', 'o', 'p');
constexpr uint32_t kEmbeddedSize = 256;
constexpr const char* kBusyReason = "the plug-ins are busy with other files; ask again later";
// The editor-format adapter's answer for metadata past the 64 MB cap on one packet.
constexpr int32_t kMetadataTooLarge = -30502;

bool IsCancel(int32_t result)
{
    return result == kStop || result == -128;
}

// What the plug-in said of its refusal, for the request's reason and the log: its own
// text when it gave one.
std::string PluginReason(const Tarvik::CString& name, const char (&text)[256])
{
    const size_t length = strnlen(text, sizeof text);
    std::string reason = name.ToUTF8() + " could not read the file";
    if (length > 0)
        reason += ": " + std::string(text, length);
    return reason;
}

// When this thread last gave up waiting for the plug-ins.
std::chrono::steady_clock::time_point& GaveUpWaiting()
{
    thread_local std::chrono::steady_clock::time_point when{};
    return when;
}

// Temporary-file streams exist only where the binding library makes them for plug-ins;
// this system has none, so there is nothing to close after a message.
void CloseTemporaryStreams() {}

[[noreturn]] void ThrowAbort()
{
    throw Tarvik::CAbort(true, false);
}

// Plug-in messages take turns on the call lock, in the order they asked for them. A long
// message (a swatch book's packet) may lend its turn between two of its steps: the first
// waiting message of another library then runs as if nested in it, which keeps the
// manager's own saved state in order, and the lender takes its turn back when that one
// ends. A library keeps its state in its own globals whichever of its formats is asked, so
// no message for any format of the lender's library starts until the lent message ends.
// One message at a time may lend its turn.
struct Turns {
    struct Waiter {
        uint64_t ticket;
        const std::string* library;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Waiter> queue;           // threads waiting for their turn, in arrival order
    uint64_t tickets = 0;               // tickets handed out so far
    bool held = false;                  // a thread holds the turn
    const std::string* lent = nullptr;  // the library whose message lent its turn
    bool borrowed = false;              // a waiter took the lent turn
    uint64_t taken = 0;                 // turns taken so far

    bool MayRun(const Waiter& w) const { return !lent || *w.library != *lent; }
    // The waiter that has the next turn: the first in arrival order that may run.
    const Waiter* Next() const
    {
        if (held || (lent && borrowed))
            return nullptr;
        for (const Waiter& w : queue) {
            if (MayRun(w))
                return &w;
        }
        return nullptr;
    }
};

Turns& TheTurns()
{
    static auto* turns = new Turns;
    return *turns;
}

// How deep this thread holds the call lock through a turn.
thread_local int tTurnDepth = 0;

enum class TurnWait { kWithin, kOnce };

// This thread's turn on the call lock, for messages to a format of `library`: a turn taken
// inside another on the same thread is the recursive lock's, as before.
class CallTurn {
public:
    explicit CallTurn(const std::string& library) : library_(library) {}
    ~CallTurn()
    {
        if (!held_)
            return;
        --tTurnDepth;
        PluginFileFormat::CallLock().unlock();
        if (tTurnDepth > 0)
            return;
        Turns& t = TheTurns();
        std::lock_guard<std::mutex> state(t.lock);
        t.held = false;
        t.changed.notify_all();
    }
    CallTurn(const CallTurn&) = delete;
    CallTurn& operator=(const CallTurn&) = delete;

    bool Take(TurnWait how, std::chrono::seconds bound)
    {
        auto& lock = PluginFileFormat::CallLock();
        if (tTurnDepth > 0) {
            lock.lock();
            return Held();
        }
        // The wait is bounded on the system clock: the library's steady-clock timed wait
        // goes through a call that the thread checker cannot see.
        const auto until = std::chrono::system_clock::now() + bound;
        Turns& t = TheTurns();
        std::unique_lock<std::mutex> state(t.lock);
        const uint64_t ticket = ++t.tickets;
        t.queue.push_back({ticket, &library_});
        const auto mine = [&] {
            const Turns::Waiter* next = t.Next();
            return next && next->ticket == ticket;
        };
        const bool got = how == TurnWait::kOnce ? mine() : t.changed.wait_until(state, until, mine);
        for (auto it = t.queue.begin(); it != t.queue.end(); ++it) {
            if (it->ticket == ticket) {
                t.queue.erase(it);
                break;
            }
        }
        if (got) {
            t.held = true;
            if (t.lent)
                t.borrowed = true;
            ++t.taken;
        }
        // A waiter that gives up may leave the next turn to the one behind it.
        t.changed.notify_all();
        state.unlock();
        if (!got)
            return false;
        lock.lock();
        return Held();
    }

private:
    bool Held()
    {
        ++tTurnDepth;
        held_ = true;
        return true;
    }

    const std::string& library_;
    bool held_ = false;
};

// What a message that may lend its turn needs to lend it.
struct Lender {
    const std::string* library;
    ThumbMetaLib::DecodeWatch* watch;
    ZFileSpec* file;
    bool told = false;
};

// Called by the plug-in between two steps of its work, with its turn held once: when a
// message for another library waits, lets the first such one run and takes the turn back
// as soon as it ends, ahead of every other waiter.
void LendTurn(void* context)
{
    auto* lender = static_cast<Lender*>(context);
    if (!lender->told) {
        lender->told = true;
        try {
            Tarvik::CString path;
            if (lender->file)
                (void)lender->file->GetFullPath(path);
            qmfoundation::util::LogDebug("Packet of '%s' under way; other plug-ins' requests run between its steps",
                                         path.ToUTF8().c_str());
        } catch (...) {
            // Nothing may leave a procedure the plug-in calls; the line is only for the log.
        }
    }
    if (tTurnDepth != 1)
        return;
    Turns& t = TheTurns();
    std::unique_lock<std::mutex> state(t.lock);
    if (t.lent)
        return;
    t.lent = lender->library;
    t.borrowed = false;
    t.held = false;
    if (!t.Next()) {
        t.lent = nullptr;
        t.held = true;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    --tTurnDepth;
    PluginFileFormat::CallLock().unlock();
    t.changed.notify_all();
    // Back when the borrowed turn has ended, or when nobody is left to take it.
    t.changed.wait(state, [&] { return !t.held && (t.borrowed || !t.Next()); });
    t.held = true;
    t.lent = nullptr;
    t.borrowed = false;
    state.unlock();
    PluginFileFormat::CallLock().lock();
    ++tTurnDepth;
    // The limit counts the plug-in's own work, not the others' turns.
    if (lender->watch)
        lender->watch->Exclude(std::chrono::steady_clock::now() - start);
}

// Restores the busy flag when a message ends, on every path.
class BusyScope {
public:
    explicit BusyScope(bool restorePrevious) : previous_(PluginFileFormat::BusyFlag()), restore_(restorePrevious)
    {
        PluginFileFormat::BusyFlag() = true;
    }
    ~BusyScope() { PluginFileFormat::BusyFlag() = restore_ ? previous_ : false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool previous_;
    bool restore_;
};

}  // namespace

// One message: its record, its information values and what they point at.
struct PluginFileFormat::Message {
    Message(PluginFileFormat* format, const char* selector, uint32_t option, ZFileSpec* file) : selector(selector)
    {
        std::memset(&record, 0, sizeof record);
        record.format = format;
        record.option = option;
        if (!file)
            return;
        Tarvik::CString path;
        if (file->GetFullPath(path) == 0 && path.GetByteLength() < HV_PATH_SIZE)
            std::memcpy(record.fileSpec, path.GetBytes(), path.GetByteLength());
        char16_t* units = nullptr;
        if (file->NewPathUTF16(units) == 0)
            widePath.reset(units);
        widePathWord = reinterpret_cast<intptr_t>(widePath.get());
    }

    struct Deleter {
        void operator()(char16_t* p) const { delete[] p; }
    };
    const char* selector;
    HVFormatMessage record;
    std::unique_ptr<char16_t, Deleter> widePath;
    intptr_t widePathWord = 0;
    char errorText[256] = {};
    bool session = false;
    ThumbMetaLib::ImageSink* sink = nullptr;
    const HVStopTest* stopTest = nullptr;
    const HVYield* yield = nullptr;
    HVFormatReadRequest* request = nullptr;
    std::string* xmp = nullptr;
    const void* preload = nullptr;
};

std::recursive_timed_mutex& PluginFileFormat::CallLock()
{
    static auto* lock = new std::recursive_timed_mutex;
    return *lock;
}

size_t PluginFileFormat::WaitingTurns()
{
    Turns& t = TheTurns();
    std::lock_guard<std::mutex> state(t.lock);
    return t.queue.size();
}

bool& PluginFileFormat::BusyFlag()
{
    // Per thread: a message that lent its turn is still busy on its own thread only.
    thread_local bool busy = false;
    return busy;
}

PluginFileFormat* PluginFileFormat::Make(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags)
{
    auto format = std::make_shared<PluginFileFormat>(plugin, name, flags);
    ThumbMetaLib::FormatRegistry::Add(format);
    return format.get();
}

namespace {

// Which loaded library a plug-in's formats live in: the adapter registers one plug-in per
// format list of an editor library, all of them the one module. The file's identity, as
// the loader itself tells modules apart; its path when it cannot be read.
std::string LibraryOf(const HVPlugin* plugin)
{
    platform::os::FileInfo info;
    if (platform::os::StatPath(plugin->fileSpec, info) == 0)
        return std::to_string(info.device) + ":" + std::to_string(info.inode);
    return plugin->fileSpec;
}

}  // namespace

PluginFileFormat::PluginFileFormat(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags)
    : plugin_(plugin), library_(LibraryOf(plugin)), name_(name), formatFlags_(flags)
{
    const HVRawProperty* prty = nullptr;
    if (Honeyvine::FindPluginProperty(plugin, kVendor8BIM, HV_CODE('p', 'r', 't', 'y'), 0, &prty) == 0 && prty &&
        prty->length >= 4)
        std::memcpy(&priority, HV_RAW_DATA(prty), 4);
    xmpRead_ = PropertySet(HV_CODE('x', 'm', 'p', 'r'));
    xmpWrite_ = PropertySet(HV_CODE('x', 'm', 'p', 'w'));
    quickThumbnail_ = PropertySet(HV_CODE('q', 't', 'h', 'm'));
    sessionFlag_ = PropertySet(HV_CODE('p', 'i', 'L', 'U'));
    piPF_ = PropertySet(HV_CODE('p', 'i', 'P', 'F'));
    ffbs_ = PropertySet(HV_CODE('f', 'f', 'b', 's'));
    ffbo_ = PropertySet(HV_CODE('f', 'f', 'b', 'o'));
    rscp_ = PropertySet(HV_CODE('r', 's', 'c', 'p'));
    name_.Localize();
}

PluginFileFormat::~PluginFileFormat() = default;

bool PluginFileFormat::PropertySet(uint32_t key) const
{
    const HVRawProperty* raw = nullptr;
    return Honeyvine::FindPluginProperty(plugin_, kVendor8BIM, key, 0, &raw) == 0 && raw && raw->length >= 1;
}

Tarvik::CString PluginFileFormat::GetKindName() const
{
    return name_;
}

Tarvik::CFileTypeSet PluginFileFormat::GetTypeList() const
{
    Tarvik::CFileTypeSet set = Tarvik::CFileTypeSet::Create();
    if (formatFlags_ & 0x1)
        CollectTypes(set);
    return set;
}

Tarvik::CFileTypeSet PluginFileFormat::GetTypeList2() const
{
    Tarvik::CFileTypeSet set = Tarvik::CFileTypeSet::Create();
    if (formatFlags_ & 0x200)
        CollectTypes(set);
    return set;
}

void PluginFileFormat::GetColorProfile(ThumbMetaLib::HWLProfileRef& out)
{
    CallTurn turn(library_);
    if (turn.Take(TurnWait::kWithin, kPluginPacketWait))
        out = profile_;
}

int32_t PluginFileFormat::Send(Message& m)
{
    MessageInfoScope scope(&m.record);
    if (m.session) {
        if (m.preload)
            scope.Set(HV_INFO_PRELOAD, reinterpret_cast<intptr_t>(m.preload));
        scope.Set(HV_INFO_WORKER_THREAD, Tarvik::IsMainThread() ? 0 : 1);
    } else {
        scope.Set(HV_INFO_PROGRESS, 0);
        scope.Set(HV_INFO_IMAGE, reinterpret_cast<intptr_t>(m.sink));
        if (m.request)
            scope.Set(HV_INFO_READ_REQUEST, reinterpret_cast<intptr_t>(m.request));
        if (m.stopTest)
            scope.Set(HV_INFO_STOP_TEST, reinterpret_cast<intptr_t>(m.stopTest));
        if (m.yield)
            scope.Set(HV_INFO_YIELD, reinterpret_cast<intptr_t>(m.yield));
        if (m.xmp)
            scope.Set(HV_INFO_XMP, reinterpret_cast<intptr_t>(m.xmp));
        if (m.widePath)
            scope.Set(HV_INFO_WIDE_PATH, reinterpret_cast<intptr_t>(&m.widePathWord));
        scope.Set(HV_INFO_WORKER_THREAD, Tarvik::IsMainThread() ? 0 : 1);
    }
    scope.Set(HV_INFO_ERROR_TEXT, reinterpret_cast<intptr_t>(m.errorText));
    HVAtom caller = nullptr;
    HVAtom selector = nullptr;
    ThrowIfManagerError(Honeyvine::MakeAtom(nullptr, HV_FORMAT_CALLER, &caller));
    ThrowIfManagerError(Honeyvine::MakeAtom(nullptr, m.selector, &selector));
    HVError result = 0;
    ThrowIfManagerError(Honeyvine::SendMessage(plugin_, caller, selector, &m.record, &result));
    return result;
}

void PluginFileFormat::SessionMessage(uint32_t option)
{
    Message m(this, HV_FORMAT_GO, option, nullptr);
    m.session = true;
    CallTurn turn(library_);
    if (!turn.Take(TurnWait::kWithin, kPluginPacketWait))
        return;
    try {
        // The plug-in's answer to a session message changes nothing for the formats' callers.
        (void)Send(m);
    } catch (...) {
        // A session message's failure changes nothing for the formats' callers.
    }
}

int32_t PluginFileFormat::SendPreload(const void* block)
{
    Message m(this, HV_FORMAT_GO, HV_FORMAT_PRELOAD, nullptr);
    m.session = true;
    m.preload = block;
    return Send(m);
}

void PluginFileFormat::BeginSession()
{
    if (!sessionFlag_ || sessionOpen_)
        return;
    SessionMessage(HV_FORMAT_BEGIN_SESSION);
    sessionOpen_ = true;
}

void PluginFileFormat::EndSession()
{
    if (!sessionFlag_ || !sessionOpen_)
        return;
    SessionMessage(HV_FORMAT_END_SESSION);
    sessionOpen_ = false;
}

int32_t ColorModeForImageMode(int32_t imageMode)
{
    static constexpr int32_t kMapped[] = {1, 3, 9, 4, 7, 8, 3, 1};  // image modes 10 to 17
    if (imageMode == -1)
        return -1;
    if (imageMode >= 0 && imageMode <= 9)
        return imageMode;
    if (imageMode >= 10 && imageMode <= 17)
        return kMapped[imageMode - 10];
    return 3;
}

namespace {

std::shared_ptr<ThumbMetaLib::Pixels> PixelsFromSink(ThumbMetaLib::ImageSink& sink)
{
    sink.ConvertToRGB();
    auto pixels = ThumbMetaLib::Pixels::Create(0, 0, false, 3, ThumbMetaLib::kLayoutPlanar, 0, 0, false);
    if (!pixels || !sink.GetPixels())
        return nullptr;
    pixels->SetPixelBlock(sink.GetPixels());
    pixels->layout = ThumbMetaLib::kLayoutPlanar;
    pixels->channels = sink.planeCount;
    pixels->width = uint32_t(sink.destinationBounds.Width());
    pixels->height = uint32_t(sink.destinationBounds.Height());
    pixels->rowBytes = sink.rowBytes;
    pixels->mode = sink.mode;
    return pixels;
}

void KeepProfile(ThumbMetaLib::ImageSink& sink, ThumbMetaLib::HWLProfileRef& profile, std::atomic<bool>& hasProfile,
                 ThumbMetaLib::ThumbnailInfo* info)
{
    if (!sink.iccBlock || sink.iccBlock->GetSize() == 0)
        return;
    try {
        profile = ThumbMetaLib::MakeProfileFromICC(*sink.iccBlock);
        if (info)
            info->profileName = GetProfileDescription(profile);
        hasProfile = true;
    } catch (...) {
        // A profile that cannot be made leaves the thumbnail without one.
        hasProfile = false;
    }
}

}  // namespace

std::shared_ptr<ThumbMetaLib::Pixels> PluginFileFormat::ReadPixels(ZFileSpec& file, uint32_t size, bool embedded,
                                                                   ThumbMetaLib::ThumbnailInfo* info)
{
    ThumbMetaLib::ImageSink sink(size);
    HVFormatReadRequest request{};
    request.one = 1;
    request.read = 1;
    request.quick = embedded ? 1 : 0;
    request.maxWidth = int32_t(size);
    request.maxHeight = int32_t(size);
    request.full = embedded ? 0 : 1;
    request.alwaysOne = 1;
    request.value = -1;
    request.imageMode = -1;
    Message m(this, HV_FORMAT_GO, HV_FORMAT_READ, &file);
    m.sink = &sink;
    m.request = &request;
    // A plug-in's decode has the time limit of the other decoders and stops when the
    // client hangs up; the plug-in asks between bands.
    ThumbMetaLib::DecodeWatch watch(ThumbMetaLib::kDecodeTimeLimit);
    const HVStopTest stopTest{
        [](void* context) { return static_cast<ThumbMetaLib::DecodeWatch*>(context)->Stopped() ? 1 : 0; }, &watch};
    m.stopTest = &stopTest;

    // The profile of the last thumbnail is the format's: it is kept under the call lock,
    // which worker threads share. Plug-in messages run one at a time (the manager is not
    // thread-safe); a request that would wait past the bound is told so instead.
    CallTurn turn(library_);
    const auto queued = std::chrono::steady_clock::now();
    // A request whose format choice has just waited its time waits no more.
    const bool waited = queued - GaveUpWaiting() < kPluginQueueWait;
    if (!turn.Take(waited ? TurnWait::kOnce : TurnWait::kWithin, kPluginQueueWait))
        throw ThumbMetaLib::ThumbError::NoThumbnail(kBusyReason);
    watch.Exclude(std::chrono::steady_clock::now() - queued);
    if (BusyFlag())
        return nullptr;
    hasProfile_ = false;
    int32_t result = 0;
    {
        BusyScope busy(false);
        BeginSession();
        try {
            result = Send(m);
        } catch (...) {
            CloseTemporaryStreams();
            throw;
        }
        CloseTemporaryStreams();
        if (watch.Stopped())
            watch.Check();
        if (IsCancel(result) || result == 32)
            ThrowAbort();
        if (result != 0 && !embedded)
            throw ThumbMetaLib::ThumbError::NoThumbnail(PluginReason(name_, m.errorText).c_str(), result);
        if (result != 0)
            return nullptr;
    }
    std::shared_ptr<ThumbMetaLib::Pixels> pixels = PixelsFromSink(sink);
    if (!pixels)
        return nullptr;
    if (!info)
        return pixels;
    if (embedded) {
        info->width = pixels->width;
        info->height = pixels->height;
        info->colorMode = int32_t(pixels->mode);
        return pixels;
    }
    KeepProfile(sink, profile_, hasProfile_, info);
    if (!hasProfile_ && pixels->mode == 3)
        pixels->converted = 1;
    if (request.value != 0)
        info->status = request.value;
    if ((info->flags & 1) && sink.xmpPresent) {
        info->xmp.packet = sink.xmpPacket;
        info->filled = 2;
        info->colorMode = int32_t(pixels->mode);
    } else {
        info->filled = 1;
        info->colorMode = ColorModeForImageMode(request.imageMode);
    }
    info->width = uint32_t(sink.sourceBounds.Width());
    info->height = uint32_t(sink.sourceBounds.Height());
    return pixels;
}

std::shared_ptr<ThumbMetaLib::Pixels> PluginFileFormat::GetEmbeddedThumbnail(ZFileSpec& file,
                                                                             ThumbMetaLib::ThumbnailInfo* info)
{
    if (!quickThumbnail_)
        return nullptr;
    return ReadPixels(file, kEmbeddedSize, true, info);
}

std::shared_ptr<ThumbMetaLib::Pixels> PluginFileFormat::CreateThumbnail(ZFileSpec& file, uint32_t size,
                                                                        ThumbMetaLib::ThumbnailInfo* info)
{
    if (info)
        info->status = -1;
    return ReadPixels(file, size, false, info);
}

bool PluginFileFormat::Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension)
{
    if (!MatchesTypeCreator(creator, type, extension))
        return false;
    int32_t result = -1;
    try {
        Message m(this, HV_FORMAT_CHECK, HV_FORMAT_READ, &file);
        // A file the format names waits no longer than a pixel message would: when the
        // plug-ins stay busy it is taken unasked, and its pixel message says they are busy.
        CallTurn turn(library_);
        if (!turn.Take(TurnWait::kWithin, kPluginQueueWait)) {
            GaveUpWaiting() = std::chrono::steady_clock::now();
            return true;
        }
        if (BusyFlag())
            return false;
        BusyScope busy(false);
        BeginSession();
        result = Send(m);
    } catch (...) {
        // A plug-in that cannot be asked does not take the file.
        CloseTemporaryStreams();
        return false;
    }
    CloseTemporaryStreams();
    if (result == 32 && !Tarvik::IsMainThread())
        ThrowAbort();
    return result == 0;
}

int32_t PluginFileFormat::SendXMP(Message& m, ThumbMetaLib::DecodeWatch* watch)
{
    int32_t result = 0;
    {
        const auto queued = std::chrono::steady_clock::now();
        CallTurn turn(library_);
        if (!turn.Take(TurnWait::kWithin, kPluginPacketWait))
            throw kvxmp::XMP_Error(kvxmp::kXMPErr_Unavailable, kBusyReason);
        // The limit counts the plug-in's own work, not the wait for the plug-ins.
        if (watch)
            watch->Exclude(std::chrono::steady_clock::now() - queued);
        if (BusyFlag())
            ThrowAbort();
        BeginSession();
        BusyScope busy(true);
        result = Send(m);
    }
    if (IsCancel(result))
        ThrowAbort();
    return result;
}

int32_t PluginFileFormat::ReadXMP(ZFileSpec& file, ThumbMetaLib::ThumbnailXMP& packet, bool* writable)
{
    if (!xmpRead_)
        return 0;
    std::string text;
    Message m(this, HV_FORMAT_GO, HV_FORMAT_READ_XMP, &file);
    m.xmp = &text;
    // A packet a plug-in builds (a swatch book's pages) has the limit and hang-up stop of
    // a plug-in's decode.
    ThumbMetaLib::DecodeWatch watch(ThumbMetaLib::kDecodeTimeLimit);
    const HVStopTest stopTest{
        [](void* context) { return static_cast<ThumbMetaLib::DecodeWatch*>(context)->Stopped() ? 1 : 0; }, &watch};
    m.stopTest = &stopTest;
    Lender lender{&library_, &watch, &file};
    const HVYield yield{LendTurn, &lender};
    m.yield = &yield;
    int32_t result = 0;
    try {
        result = SendXMP(m, &watch);
    } catch (...) {
        if (watch.Stopped())
            watch.Check();
        throw;
    }
    if (watch.Stopped())
        watch.Check();
    if (result == kMetadataTooLarge) {
        // Not an empty packet: the client is told the book is past the cap, and the log says so.
        const std::string why = PluginReason(name_, m.errorText);
        Tarvik::CString path;
        (void)file.GetFullPath(path);
        qmfoundation::util::LogDebug("No packet of '%s': %s", path.ToUTF8().c_str(), why.c_str());
        throw kvxmp::XMP_Error(kvxmp::kXMPErr_NoMemory, why);
    }
    if (result == 0 && !text.empty()) {
        // Checked by the toolkit before it is kept: a plug-in's text is outside input.
        kvxmp::TXMPMeta meta;
        meta.ParseFromBuffer(text.data(), text.size(), 0);
        packet.packet = text;
    }
    if (writable)
        *writable = xmpWrite_;
    return 0;
}

int32_t PluginFileFormat::WriteXMP(ZFileSpec& file, const ThumbMetaLib::ThumbnailXMP& packet, uint32_t options)
{
    if (!xmpWrite_)
        return 0;
    std::string text = packet.packet;
    Message m(this, HV_FORMAT_GO, options ? HV_FORMAT_WRITE_XMP_OPTION : HV_FORMAT_WRITE_XMP, &file);
    m.xmp = &text;
    return SendXMP(m);
}

int32_t PluginFileFormat::QueryPluginValue(ZFileSpec& file, int32_t fallback)
{
    if (!rscp_)
        return fallback;
    try {
        HVFormatReadRequest request{};
        request.one = 1;
        request.alwaysOne = 1;
        Message m(this, HV_FORMAT_CHECK, HV_FORMAT_QUERY, &file);
        m.request = &request;
        CallTurn turn(library_);
        if (!turn.Take(TurnWait::kWithin, kPluginPacketWait) || BusyFlag())
            return fallback;
        BeginSession();
        BusyScope busy(true);
        return Send(m) == 0 ? request.value : fallback;
    } catch (...) {
        // The query is advisory: any failure answers the caller's default.
        return fallback;
    }
}

// ---- Format parameters ----

namespace {

std::mutex& ParameterLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<FormatParameter>& Parameters()
{
    static auto* list = new std::vector<FormatParameter>;
    return *list;
}

constexpr intptr_t kMaxParameterBytes = 16 << 20;

}  // namespace

void SetFormatParameters(const HVFormatParameter* entries, int32_t count)
{
    std::vector<FormatParameter> list;
    for (int32_t i = 0; entries && i < count; ++i) {
        const HVFormatParameter& e = entries[i];
        if (!e.bytes || e.byteLength < 0 || e.byteLength > kMaxParameterBytes || e.nameLength < 0 ||
            e.nameLength > 4096 || (e.nameLength > 0 && !e.name))
            continue;
        FormatParameter p;
        p.name.assign(e.name ? e.name : "", size_t(e.nameLength));
        p.bytes.assign(reinterpret_cast<const char*>(e.bytes), size_t(e.byteLength));
        list.push_back(std::move(p));
    }
    std::lock_guard<std::mutex> hold(ParameterLock());
    Parameters() = std::move(list);
}

size_t FormatParameterCount()
{
    std::lock_guard<std::mutex> hold(ParameterLock());
    return Parameters().size();
}

}  // namespace Honeyvine
