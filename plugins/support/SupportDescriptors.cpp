/*
 * Walks a scripting descriptor for a reading callback and builds one from what a writing callback
 * puts. On reading, the handle is locked, GetKey steps a cursor through its 12-byte records and
 * GetEnumerated takes the value of the record last stepped over. On writing, records gather in a
 * vector and reach a host handle only after the callback has returned 0. The callback's own error
 * goes out through result, so a caller has to look at that as well as at the return value.
 */
#include <cstring>

#include "plugins/support/PluginSupport.h"

struct PluginSupport::DescriptorReader {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t at = 0;  // the record of the last key handed out ends here
    bool haveKey = false;
};

struct PluginSupport::DescriptorWriter {
    std::vector<uint8_t> bytes;
};

namespace PluginSupport {

namespace {

constexpr size_t kRecordBytes = 12;
// A descriptor of a format plug-in holds a few keys; more is not a descriptor of ours.
constexpr size_t kMaxRecords = 4096;

// Copied bytewise because the record pointer carries no alignment promise; words are in the
// machine's own byte order, as PutDescriptorWord writes them.
uint32_t DescriptorWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutDescriptorWord(std::vector<uint8_t>& out, uint32_t v)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

}  // namespace

bool GetKey(DescriptorReader* reader, uint32_t* key, uint32_t* type, int32_t* flags)
{
    // The cursor moves only by whole records that are there, so the subtraction cannot wrap. With
    // 24 bytes, two calls succeed and the third finds 0 left.
    if (!reader || reader->size - reader->at < kRecordBytes)
        return false;
    const uint8_t* record = reader->bytes + reader->at;
    if (key)
        *key = DescriptorWord(record);
    if (type)
        *type = DescriptorWord(record + 4);
    if (flags)
        *flags = 0;
    reader->at += kRecordBytes;
    reader->haveKey = true;
    return true;
}

int16_t GetEnumerated(DescriptorReader* reader, uint32_t* value)
{
    // The cursor already stands past the current record, so the value lies at at - 12 + 8: offset
    // 8 after the first key. Before any GetKey there is no such record.
    if (!reader || !reader->haveKey || !value)
        return EP_BAD_PARAMETERS;
    *value = DescriptorWord(reader->bytes + reader->at - kRecordBytes + 8);
    return EP_NO_ERROR;
}

int16_t PutEnumerated(DescriptorWriter* writer, uint32_t key, uint32_t type, uint32_t value)
{
    if (!writer || writer->bytes.size() >= kMaxRecords * kRecordBytes)
        return EP_NO_MEMORY;
    PutDescriptorWord(writer->bytes, key);
    PutDescriptorWord(writer->bytes, type);
    PutDescriptorWord(writer->bytes, value);
    return EP_NO_ERROR;
}

int16_t UtilReadDescriptors(intptr_t*, const EPHandleProcs* procs, const EPDescriptorParameters* parameters,
                            const ReadCallback& callback, int16_t* result)
{
    if (!procs || !procs->lock || !procs->getSize || !callback)
        return EP_HOST_LACKS_SERVICE;
    DescriptorReader reader;
    EPHandle h = parameters ? parameters->descriptor : nullptr;
    if (h) {
        const int32_t size = procs->getSize(h);
        // A length that is not whole records is refused before locking: 24 is two records, 30 is
        // an error.
        if (size < 0 || size % int32_t(kRecordBytes) != 0 || size_t(size) > kMaxRecords * kRecordBytes)
            return EP_BAD_PARAMETERS;
        reader.bytes = static_cast<const uint8_t*>(procs->lock(h, 0));
        reader.size = reader.bytes ? size_t(size) : 0;
    }
    const int16_t r = callback(&reader);
    if (h && procs->unlock)
        procs->unlock(h);
    if (result)
        *result = r;
    return EP_NO_ERROR;
}

int16_t UtilWriteDescriptors(intptr_t*, const EPHandleProcs* procs, EPDescriptorParameters* parameters,
                             const WriteCallback& callback, int16_t* result)
{
    if (!procs || !procs->newHandle || !procs->lock || !procs->dispose || !parameters || !callback)
        return EP_HOST_LACKS_SERVICE;
    DescriptorWriter writer;
    const int16_t r = callback(&writer);
    if (result)
        *result = r;
    // A failed callback, or one that put nothing, leaves the parameters' present descriptor
    // untouched.
    if (r != 0 || writer.bytes.empty())
        return EP_NO_ERROR;
    EPHandle h = procs->newHandle(int32_t(writer.bytes.size()));
    void* p = h ? procs->lock(h, 0) : nullptr;
    if (!p)
        return EP_NO_MEMORY;
    std::memcpy(p, writer.bytes.data(), writer.bytes.size());
    if (procs->unlock)
        procs->unlock(h);
    // The old descriptor goes only once its replacement is filled, so running out of memory above
    // still leaves the old one in place.
    if (parameters->descriptor)
        procs->dispose(parameters->descriptor);
    parameters->descriptor = h;
    return EP_NO_ERROR;
}

}  // namespace PluginSupport
