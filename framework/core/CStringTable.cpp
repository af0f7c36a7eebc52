/*
 * Keeps localised texts by key in hash chains, using CStringMap's hash and key copies. A resource
 * source fills it through LoadResource, which overwrites existing keys, while CString::Localize
 * adds defaults only for keys not yet present, so resource texts win. Get, Set and Clear each take
 * the lock, which is not recursive; LoadResource takes it anew for each text through Set and must
 * not be called with it held.
 */
#include "framework/core/CStringTable.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "framework/core/CService.h"
#include "framework/core/CStringMap.h"

namespace Tarvik {

namespace {

// Held outside the table because it can be installed before the table exists; the constructor
// picks it up then.
std::atomic<CStringTable::ResourceSource> g_resourceSource{nullptr};

bool IsLineEnd(char16_t u)
{
    return u == u'\r' || u == u'\n';
}

}  // namespace

// The exchange swaps and reads the old source in one step. Passing null or the source already
// installed loads nothing into an existing table.
CStringTable::ResourceSource CStringTable::SetResourceSource(ResourceSource source)
{
    ResourceSource previous = g_resourceSource.exchange(source);
    // A text localised before the source came (a test, a library's start) made the table
    // already, and keeps its default there; without this the table would miss the
    // resources for the rest of the process. They win, as over a table made after.
    if (CStringTable* table = source && source != previous ? GetStringTable(false) : nullptr)
        source(*table);
    return previous;
}

CStringTable::CStringTable()
    : buckets_(kBucketCount * static_cast<uint32_t>(sizeof(Entry*)), 0, CObjectBlock::FillTag{})
{
    // The source calls back into this object while it is still being constructed. That works
    // because the lock and the buckets are members and are ready before the body runs.
    if (ResourceSource source = g_resourceSource.load())
        source(*this);
}

CStringTable::~CStringTable()
{
    Clear();
}

// The caller holds the lock. The bucket is set on a miss too, since Set links the new entry there.
CStringTable::Entry* CStringTable::Locate(const char* key, uint32_t length, uint32_t& bucket) const
{
    bucket = CStringMap::Hash(key, length, kBucketCount);
    for (Entry* e = Buckets()[bucket]; e != nullptr; e = e->next)
        if (e->keyLength == length && std::memcmp(e->key, key, length) == 0)
            return e;
    return nullptr;
}

bool CStringTable::Get(const char* key, uint32_t length, CString& out)
{
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t bucket;
    Entry* e = Locate(key, length, bucket);
    if (e == nullptr)
        return false;
    // Copied while the lock is held; a pointer to the entry's value could be overwritten or freed
    // by another thread afterwards.
    out = e->value;
    return true;
}

bool CStringTable::Get(const char* key, CString& out)
{
    return Get(key, key ? static_cast<uint32_t>(std::strlen(key)) : 0, out);
}

bool CStringTable::Set(const char* key, uint32_t length, const CString& value, bool replace)
{
    std::lock_guard<std::mutex> lock(lock_);
    uint32_t bucket;
    if (Entry* e = Locate(key, length, bucket)) {
        if (!replace)
            return false;
        e->value = value;
        return true;
    }
    // The unique_ptr owns the entry until it is linked, so a throw from CopyKey frees it and
    // leaves the chain untouched.
    auto e = std::make_unique<Entry>(Entry{Buckets()[bucket], nullptr, length, value});
    e->key = CStringMap::CopyKey(key, length);
    Buckets()[bucket] = e.release();
    return true;
}

bool CStringTable::Set(const char* key, const CString& value, bool replace)
{
    return Set(key, key ? static_cast<uint32_t>(std::strlen(key)) : 0, value, replace);
}

void CStringTable::Clear()
{
    std::lock_guard<std::mutex> lock(lock_);
    for (uint32_t b = 0; b < kBucketCount; ++b) {
        Entry* e = Buckets()[b];
        while (e != nullptr) {
            Entry* next = e->next;
            CStringMap::FreeKey(e->key, e->keyLength);
            // Entries are deleted, not returned as raw memory like those of CStringMap, because
            // the destructor of their CString must run.
            delete e;
            e = next;
        }
        Buckets()[b] = nullptr;
    }
}

void CStringTable::LoadResource(const void* data, size_t byteCount)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Counts 16-bit units; an odd last byte is ignored.
    size_t count = byteCount / 2;
    if (bytes == nullptr || count < 2)
        return;
    // Big-endian unless a byte-order mark says otherwise. A mark of either kind is skipped, so it
    // does not end up in the first key.
    bool bigEndian = true;
    size_t start = 0;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bigEndian = false;
        start = 1;
    } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
        start = 1;
    }
    std::u16string text(count - start, u'\0');
    for (size_t i = start; i < count; ++i) {
        uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
        // The bytes 00 41 give 'A' in big-endian order, 41 00 in little-endian. Composing from
        // bytes works on any host and needs no alignment.
        text[i - start] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    size_t lineStart = 0;
    // A CR LF pair ends two lines, the second of them empty and skipped for lack of a key. After
    // the last line lineStart becomes size + 1, which ends the loop.
    while (lineStart <= text.size()) {
        size_t lineEnd = lineStart;
        while (lineEnd < text.size() && !IsLineEnd(text[lineEnd]))
            ++lineEnd;
        // The line "$$$/A/B=Open", with or without quotes around it, gives the key /A/B and the
        // value Open. Dropping the leading '$' characters matches Localize, which looks up the
        // text after its "$$$".
        size_t k = lineStart;
        while (k < lineEnd && (text[k] == u'"' || text[k] == u'$'))
            ++k;
        size_t equals = k;
        while (equals < lineEnd && text[equals] != u'=')
            ++equals;
        if (equals > k) {
            std::string key;
            // Takes the low byte of each unit, so an ASCII key has the same bytes as in the
            // program's UTF-8 texts.
            for (size_t i = k; i < equals; ++i)
                key += static_cast<char>(text[i] & 0xFF);
            // A line without '=' is all key and stores an empty value.
            size_t valueStart = equals < lineEnd ? equals + 1 : lineEnd;
            size_t valueEnd = lineEnd;
            if (valueEnd > valueStart && text[valueEnd - 1] == u'"')
                --valueEnd;
            CString value(text.data() + valueStart, static_cast<uint32_t>(valueEnd - valueStart));
            // Decoded before storing, because Localize uses a value found in the table as it is.
            value.DecodeEscapes();
            Set(key.data(), static_cast<uint32_t>(key.size()), value, true);
        }
        lineStart = lineEnd + 1;
    }
}

// With create false the caller must allow for null, as SetResourceSource does when no table has
// been made yet.
CStringTable* GetStringTable(bool create)
{
    return CServiceT<CStringTable>::Get(create);
}

}  // namespace Tarvik
