// Bytes from a peer are read as values: any byte sequence must give values or a
// foundation exception, never a crash, a hang or unbounded memory. Every value that
// reads is written back out, which walks all of it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/io/Serializer.h"

using namespace qmfoundation;

namespace {

class BytesChannel final : public util::QMRefCountT<io::IQMChannel> {
public:
    BytesChannel(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int32_t Read(void* buffer, int32_t length) override
    {
        // Odd piece sizes exercise values that arrive in fragments.
        size_t n = std::min<size_t>({static_cast<size_t>(length), size_ - at_, 1 + (at_ % 7) * 97});
        std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t length) override
    {
        written_ += static_cast<size_t>(length);
        return length;
    }
    void Flush() override {}
    void Close() override {}
    int Handle() override { return -1; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    size_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    base::AutoReleaseScope pool;
    QMRef<BytesChannel> input(new BytesChannel(data, size));
    QMRef<BytesChannel> output(new BytesChannel(nullptr, 0));
    io::IQMSerializer* serializer = io::IQMSerializer::Make(input.get(), output.get());
    for (int i = 0; i < 64; ++i) {
        base::AutoReleaseScope perValue;
        try {
            serializer->Serialize(serializer->Deserialize());
        } catch (const base::IQMException&) {
            break;
        }
    }
    return 0;
}
