#pragma once
// A channel over bytes in memory: reads hand out at most `chunk` bytes per call, writes
// are recorded one by one, so tests see exactly what an adapter passed on.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/io/Channel.h"

namespace kvtest {

class MemoryChannel final : public qmfoundation::util::QMRefCountT<qmfoundation::io::IQMChannel> {
public:
    explicit MemoryChannel(std::string input = {}, int32_t chunk = 1 << 30) : input_(std::move(input)), chunk_(chunk) {}

    int32_t Read(void* buffer, int32_t length) override
    {
        ++reads;
        size_t n = std::min<size_t>({static_cast<size_t>(length), static_cast<size_t>(chunk_), input_.size() - at_});
        std::memcpy(buffer, input_.data() + at_, n);
        at_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void* buffer, int32_t length) override
    {
        writes.emplace_back(static_cast<const char*>(buffer), static_cast<size_t>(length));
        return length;
    }
    void Flush() override { ++flushes; }
    void Close() override { ++closes; }
    int Handle() override { return -1; }

    std::string Written() const
    {
        std::string all;
        for (const auto& w : writes)
            all += w;
        return all;
    }

    std::vector<std::string> writes;
    int reads = 0;
    int flushes = 0;
    int closes = 0;

private:
    std::string input_;
    size_t at_ = 0;
    int32_t chunk_;
};

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

}  // namespace kvtest
