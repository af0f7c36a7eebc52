/*
 * Converts pixels between two colour profiles through the engine, and picks the transform for the
 * monitor under a rectangle. Make gives a ColorTransform its engine transform, from the shared
 * cache when both profiles can serve as a key, otherwise a new one owned by that record alone. The
 * Apply methods describe the source layout in a buffer record and pass it to Run, which describes
 * the destination and makes the engine call. DisplayTransforms builds one ColorTransform per
 * listed monitor on its first Get, and FindForRect hands them out under a lock. SetMonitorSource
 * must come before that Get to affect the list.
 */
#include "thumbmeta/ColorTransform.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>

#include "thumbmeta/ColorState.h"

namespace ThumbMetaLib {
namespace {

namespace color = platform::color;

// The profile query whose answer 1 marks the source samples as stored inverted.
// The engine serves no such profiles: the JPEG decode already turns the inverted
// samples of CMYK files into ink values.
constexpr uint32_t kQueryInvertedEncoding = color::FourCC('e', 'n', 'W', '0');

void Clear(HWLGeneralBuffer& record)
{
    std::memset(&record, 0, sizeof record);
}

// Profiles larger than this are converted with a transform of their own, uncached, so
// that the cache's memory stays bounded by its count.
constexpr uint32_t kMaxCachedProfileBytes = 4u << 20;

// Everything that decides what a transform does, held by value so that an entry outlives the
// profiles it was made from. Options compare in order, so the same pairs listed in another order
// make a different key. The two public constructors pass four and three options, giving lists of 8
// and 6 words, so their transforms are not shared with each other.
struct TransformKey {
    std::vector<uint8_t> source, destination;
    uint32_t intent = 0;
    std::vector<uint32_t> options;  // key, value, key, value...
    bool operator==(const TransformKey& other) const
    {
        // The short fields are compared first, so the profile bytes are read only when intent and
        // options already agree.
        return intent == other.intent && options == other.options && source == other.source &&
               destination == other.destination;
    }
};

struct CachedTransform {
    TransformKey key;
    std::shared_ptr<hwl::Transform> transform;
};

// A list in order of use, guarded by one lock. Entries hold shared pointers, so a transform
// dropped from the list lives on until the last ColorTransform using it is gone.
class TransformCache {
public:
    std::shared_ptr<hwl::Transform> Find(const TransformKey& key)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key == key) {
                // Moves the entry to the front without copying it; splice leaves the iterator
                // valid, so it can still be read on the next line.
                entries_.splice(entries_.begin(), entries_, it);
                return it->transform;
            }
        }
        return nullptr;
    }
    // What the cache holds for the key after the insertion: an entry that another
    // thread put in meanwhile wins, so that every thread shares one transform.
    std::shared_ptr<hwl::Transform> Insert(TransformKey key, std::shared_ptr<hwl::Transform> transform)
    {
        // Declared before the guard and therefore destroyed after it: the engine releases of
        // evicted transforms run once the lock is free. Swapping the two declarations would run
        // them under the lock.
        std::list<CachedTransform> dropped;
        std::lock_guard<std::mutex> guard(lock_);
        for (const CachedTransform& e : entries_)
            if (e.key == key)
                return e.transform;
        entries_.push_front({std::move(key), std::move(transform)});
        // With a capacity of 16, the 17th entry pushes out the one at the back, which was used
        // longest ago.
        while (entries_.size() > ColorTransform::kCacheCapacity)
            dropped.splice(dropped.begin(), entries_, std::prev(entries_.end()));
        return entries_.front().transform;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_.size();
    }
    void Clear()
    {
        // As in Insert, the list outlives the guard, so the transforms are released outside the
        // lock.
        std::list<CachedTransform> dropped;
        std::lock_guard<std::mutex> guard(lock_);
        dropped.swap(entries_);
    }

private:
    std::mutex lock_;
    std::list<CachedTransform> entries_;  // most recently used first
};

TransformCache& Cache()
{
    // Never destroyed: transforms still in use at exit stay valid.
    static auto* cache = new TransformCache;
    return *cache;
}

// The profile's bytes, or false when it has none the cache can key on.
bool ProfileBytes(const HWLProfileRef& profile, std::vector<uint8_t>& out)
{
    const hwl::Procs& procs = hwl::CurrentProcs();
    uint32_t size = 0;
    // An empty profile or one above 4 MiB (4u << 20 = 4194304 bytes) is refused, and Make then
    // builds a transform outside the cache.
    if (profile.IsNull() || procs.ProfileSize(profile.Get(), &size) != 0 || size == 0 || size > kMaxCachedProfileBytes)
        return false;
    out.resize(size);
    if (procs.ProfileData(profile.Get(), out.data()) != 0)
        return false;
    // Built-in profiles are made afresh with the time of making: as the engine's own
    // comparison does, the creation date and the profile id do not tell profiles apart.
    if (size >= 100) {
        // Blanks bytes 24 to 35 and 84 to 99 in the copy only; the profile itself is unchanged.
        // The size test above ensures that both ranges exist.
        std::fill(out.begin() + 24, out.begin() + 36, uint8_t(0));
        std::fill(out.begin() + 84, out.begin() + 100, uint8_t(0));
    }
    return true;
}

void SetChannel(HWLGeneralBuffer& record, uint32_t c, uint8_t* base, int32_t rowStep, int32_t colStep, uint32_t flag)
{
    record.channel[c] = {base, rowStep, colStep, flag};
}

// Clears the record and, for the spaces a buffer can hold, sets its space and channels;
// answers the channel count, 0 for any other space (the record stays clear).
uint32_t StartBuffer(HWLGeneralBuffer& record, uint32_t space)
{
    // Callers pass records they have not initialised, so the clearing must come before the early
    // return for an unknown space.
    Clear(record);
    uint32_t n = 0;
    if (space == color::space::kGray)
        n = 1;
    else if (space == color::space::kRGB || space == color::space::kLab)
        n = 3;
    else if (space == color::space::kCMYK)
        n = 4;
    else
        return 0;
    record.space = space;
    record.channels = n;
    record.sampleSize = 1;
    return n;
}

}  // namespace

void DescribeInterleavedBuffer(HWLGeneralBuffer& record, uint8_t* base, int32_t pixelStep, uint32_t space,
                               int32_t rowBytes, uint32_t flag)
{
    const uint32_t n = StartBuffer(record, space);
    if (n == 0)
        return;
    for (uint32_t c = 0; c < n; ++c) {
        // Three-channel pixels are stored last channel first: for RGB, red is at base + 2, green
        // at base + 1 and blue at base. Gray and CMYK channels lie in their own order. With a
        // pixelStep of 4, the fourth byte of a three-channel pixel is not described.
        uint8_t* at = n == 3 ? base + (2 - c) : base + c;
        SetChannel(record, c, at, rowBytes, pixelStep, flag);
    }
}

void DescribePlanarBuffer(HWLGeneralBuffer& record, uint8_t* base, int32_t rowBytes, uint32_t space, uint32_t rowCount,
                          uint32_t planeCount, uint32_t flag)
{
    const uint32_t n = StartBuffer(record, space);
    if (n == 0)
        return;
    // Planes follow each other without gaps, each rowCount * rowBytes long. The product is taken
    // in 64 bits so that it cannot wrap, and rowBytes must not be negative because it is converted
    // to unsigned.
    const uint64_t plane = uint64_t(rowCount) * uint32_t(rowBytes);
    // Four planes holding a three-channel space carry an extra plane in front, which is skipped.
    // With 100 rows of 160 bytes a plane is 16000 bytes, so the channels start at 16000, 32000 and
    // 48000.
    const uint32_t first = (n == 3 && planeCount == 4) ? 1 : 0;
    for (uint32_t c = 0; c < n; ++c)
        SetChannel(record, c, base + (first + c) * plane, rowBytes, 1, flag);
}

ColorTransform::ColorTransform(const HWLProfileRef& source, const HWLProfileRef& destination)
{
    // Loads the colour state if this is its first use. The options are copied into the transform's
    // making, so a later change to the state does not reach this record.
    ColorState& state = ColorState::Get();
    color::TransformOption options[4] = {{color::kOptionBlackPoint, state.kpc ? 1u : 0u},
                                         {color::FourCC('C', 'M', 'S', ' '), state.eCMS},
                                         {color::FourCC('C', 'M', 'M', ' '), state.eCMM},
                                         {color::FourCC('d', 't', 'h', '8'), state.dith}};
    Make(source, destination, state.cInt, options, 4);
}

// The bool only selects this overload; its value is not read. The colour state is not consulted,
// so the result does not depend on the user's colour settings.
ColorTransform::ColorTransform(const HWLProfileRef& source, const HWLProfileRef& destination, bool)
{
    color::TransformOption options[3] = {
        {color::kOptionBlackPoint, 1}, {color::FourCC('C', 'M', 'S', ' '), 0}, {color::FourCC('C', 'M', 'M', ' '), 0}};
    Make(source, destination, 1, options, 3);
}

// Sets transform and, when the cache is involved, shared_, which is how the destructor later tells
// who owns the handle. An engine error is raised before transform is set.
void ColorTransform::Make(const HWLProfileRef& source, const HWLProfileRef& destination, uint32_t intent,
                          const color::TransformOption* options, uint32_t count)
{
    const hwl::Procs& procs = hwl::GetProcs();
    // Only the real engine's transforms are shared; an engine that a test put in its
    // place makes its own every time.
    TransformKey key;
    // The address of the procedure table shows whether the real engine is in use. The tests run
    // from left to right, so no profile bytes are copied for a substitute engine.
    const bool cacheable =
        &procs == &hwl::EngineProcs() && ProfileBytes(source, key.source) && ProfileBytes(destination, key.destination);
    if (cacheable) {
        key.intent = intent;
        for (uint32_t i = 0; i < count; ++i) {
            key.options.push_back(options[i].key);
            key.options.push_back(options[i].value);
        }
        shared_ = Cache().Find(key);
    }
    if (shared_) {
        transform = shared_.get();
    } else {
        // The making runs without the cache lock, so two threads may build the same transform at
        // once; Insert then keeps one, and the other is released with its shared pointer.
        hwl::Transform* made = nullptr;
        ThrowIfHWLError(procs.MakeColorTransform(&made, source.Get(), destination.Get(), intent, options, count));
        if (cacheable) {
            // The deleter goes to the real engine's table, not the current one, because the
            // transform may be released after another engine has been put in place.
            std::shared_ptr<hwl::Transform> owned(
                made, [](hwl::Transform* t) { hwl::EngineProcs().UnReferenceTransform(t); });
            shared_ = Cache().Insert(std::move(key), std::move(owned));
            // Taken from shared_, not from made: when Insert found an existing entry, made has
            // already been given up.
            transform = shared_.get();
        } else {
            transform = made;
        }
    }
    uint32_t value = 0;
    // A null source, a failed query or an answer other than 1 leaves the flag at 0.
    srcChannelFlag =
        source.Get() && procs.QueryProfile(source.Get(), kQueryInvertedEncoding, &value) == 0 && value == 1;
}

ColorTransform::~ColorTransform()
{
    // A cached transform is released by its shared pointer; releasing it here too would drop it
    // under the other users.
    if (transform && !shared_)
        hwl::CurrentProcs().UnReferenceTransform(transform);
}

size_t ColorTransform::CachedTransformCount()
{
    return Cache().Count();
}

void ColorTransform::ClearCache()
{
    Cache().Clear();
}

void ColorTransform::Run(const HWLGeneralBuffer& source, uint8_t* destination, uint32_t width, uint32_t height,
                         int32_t destinationRowBytes)
{
    HWLGeneralBuffer target;
    // A pixel step of 4 with a three-channel space writes blue, green and red at offsets 0, 1 and
    // 2 and leaves offset 3 alone. The engine call below takes the height before the width.
    DescribeInterleavedBuffer(target, destination, 4, color::space::kRGB, destinationRowBytes, 0);
    // A buffer that the engine refuses leaves the destination unwritten: an error, not
    // pixels marked converted.
    ThrowIfHWLError(hwl::GetProcs().ApplyGeneral(transform, source, target, height, width));
}

void ColorTransform::ApplyInterleaved3(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                                       int32_t sourceRowBytes, int32_t destinationRowBytes, uint32_t space)
{
    if (!transform)
        return;
    HWLGeneralBuffer record;
    DescribeInterleavedBuffer(record, source, 3, space, sourceRowBytes, 0);
    Run(record, destination, width, height, destinationRowBytes);
}

void ColorTransform::ApplyInterleaved4(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                                       int32_t sourceRowBytes, int32_t destinationRowBytes, uint32_t space)
{
    if (!transform)
        return;
    HWLGeneralBuffer record;
    // All four bytes are used for CMYK; for RGB or Lab only the first three are read.
    DescribeInterleavedBuffer(record, source, 4, space, sourceRowBytes, srcChannelFlag);
    Run(record, destination, width, height, destinationRowBytes);
}

void ColorTransform::ApplyPlanar3(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                                  int32_t sourceRowBytes, int32_t destinationRowBytes, uint32_t space)
{
    if (!transform)
        return;
    HWLGeneralBuffer record;
    // With three planes and a three-channel space, the first plane is channel 0 and nothing is
    // skipped.
    DescribePlanarBuffer(record, source, sourceRowBytes, space, height, 3, srcChannelFlag);
    Run(record, destination, width, height, destinationRowBytes);
}

void ColorTransform::ApplyPlanar4(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                                  int32_t sourceRowBytes, int32_t destinationRowBytes, uint32_t space)
{
    if (!transform)
        return;
    HWLGeneralBuffer record;
    // For CMYK all four planes are channels; for RGB or Lab the first is passed over, as in
    // DescribePlanarBuffer.
    DescribePlanarBuffer(record, source, sourceRowBytes, space, height, 4, srcChannelFlag);
    Run(record, destination, width, height, destinationRowBytes);
}

void ColorTransform::ApplyGray(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                               int32_t sourceRowBytes, int32_t destinationRowBytes)
{
    if (!transform)
        return;
    HWLGeneralBuffer record;
    // One plane with a column step of 1 is plain 8-bit gray; the height only serves to compute
    // plane offsets, and the single channel starts at offset 0.
    DescribePlanarBuffer(record, source, sourceRowBytes, color::space::kGray, height, 1, srcChannelFlag);
    Run(record, destination, width, height, destinationRowBytes);
}

}  // namespace ThumbMetaLib

namespace ThumbMetaLib {
namespace {

std::function<std::vector<MonitorInfo>()>& MonitorSource()
{
    // Allocated once and never freed, so it can be used during start-up and exit whatever the
    // order of static objects.
    static auto* source = new std::function<std::vector<MonitorInfo>()>;
    return *source;
}
DisplayTransforms* g_displayTransforms = nullptr;

bool Overlaps(const MonitorEntry& e, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Right and bottom edges are exclusive. A monitor from 0 to 1920 and a rectangle starting at
    // 1920 do not overlap, since 1920 < 1920 is false. An empty rectangle overlaps nothing.
    return std::max(e.left, left) < std::min(e.right, right) && std::max(e.top, top) < std::min(e.bottom, bottom);
}

int64_t OverlapArea(const MonitorEntry& e, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Valid only after Overlaps has answered true: for rectangles apart in both directions, two
    // negative sides would give a positive area. The first side is widened so that the product is
    // computed in 64 bits.
    return int64_t(std::min(e.right, right) - std::max(e.left, left)) *
           (std::min(e.bottom, bottom) - std::max(e.top, top));
}

}  // namespace

void DisplayTransforms::SetMonitorSource(std::function<std::vector<MonitorInfo>()> source)
{
    MonitorSource() = std::move(source);
}

bool DisplayTransforms::Exists()
{
    return g_displayTransforms != nullptr;
}

DisplayTransforms& DisplayTransforms::Get()
{
    if (g_displayTransforms)
        return *g_displayTransforms;
    std::unique_ptr<DisplayTransforms> made(new DisplayTransforms);
    made->xyzProfile = MakeXYZProfile();
    // Called only for its effect of loading the working spaces; the monitor transforms below use
    // the fixed constructor and do not read them.
    ColorState::Get();
    std::vector<MonitorInfo> list;
    // An empty function must not be called; without a source the list stays empty and FindForRect
    // answers the null record.
    if (MonitorSource())
        list = MonitorSource()();
    try {
        for (const MonitorInfo& m : list) {
            HWLProfileRef monitor = MakeMonitorProfile(m.deviceName.c_str());
            auto transform = std::make_unique<ColorTransform>(made->xyzProfile, monitor, true);
            made->monitors.push_back({m.left, m.top, m.right, m.bottom, transform.release()});
        }
    } catch (...) {
        // Not swallowed: the half-made transforms go, whatever failed, and it goes on up.
        made->Clear();
        throw;
    }
    // Published only when the whole list is built, so after a failure the next Get starts from
    // nothing.
    g_displayTransforms = made.release();
    return *g_displayTransforms;
}

// The pointer stays owned by this object and must not be deleted. The lock covers the lookup only,
// so callers must be done with the pointer before Clear runs.
ColorTransform* DisplayTransforms::FindForRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    std::lock_guard<std::mutex> guard(lock);
    // The last monitor found is kept for as long as the rectangle still touches it; the areas are
    // compared again only when it no longer does.
    if (cache.transform && Overlaps(cache, left, top, right, bottom))
        return cache.transform;
    const MonitorEntry* best = nullptr;
    int64_t bestArea = -1;
    // The largest overlap wins; the earliest of equal areas.
    for (const MonitorEntry& e : monitors) {
        if (!Overlaps(e, left, top, right, bottom))
            continue;
        const int64_t area = OverlapArea(e, left, top, right, bottom);
        // A rectangle from 1800 to 2100, 200 high, across monitors that meet at 1920 covers 120 *
        // 200 = 24000 on the left and 180 * 200 = 36000 on the right, so the right one is chosen.
        if (area > bestArea) {
            best = &e;
            bestArea = area;
        }
    }
    if (best) {
        cache = *best;
        return best->transform;
    }
    // A rectangle off every monitor gets the first one. This is not cached, as the overlap test
    // would reject it anyway.
    if (!monitors.empty())
        return monitors.front().transform;
    // No monitor: a record with a null handle, which callers skip.
    if (!none)
        none = new ColorTransform(ColorTransform::Empty());
    // Made once under the lock and reused; it is freed by the destructor, not by Clear.
    return none;
}

void DisplayTransforms::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    xyzProfile = HWLProfileRef();
    for (MonitorEntry& e : monitors)
        delete e.transform;
    monitors.clear();
    // The cached entry copies a pointer owned by the monitor list, so it must be reset together
    // with the list or the next lookup could return a deleted transform.
    cache = MonitorEntry();
}

DisplayTransforms::~DisplayTransforms()
{
    Clear();
    delete none;
}

}  // namespace ThumbMetaLib
