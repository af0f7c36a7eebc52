#pragma once

// Buffering adapters between a connection and its serializer: the reader fetches the
// stream in large blocks and hands it out in small pieces; the writer collects small
// writes and passes them on in large blocks or at Flush.
//
// Threading: no locks; a connection's reader and writer are used by one thread at a
// time. Lifetime: destroying an adapter neither flushes nor closes its channel;
// closing either adapter closes the shared channel.

#include <cstdint>

#include "foundation/base/IQMType.h"
#include "foundation/io/Channel.h"

namespace qmfoundation::data {
class IQMData;
}

namespace qmfoundation::io {

class IQMBufferedWriter : public IQMChannel {
public:
    // Autoreleased. A null channel throws QMNullPtr; a size <= 0 QMIllegalArgument
    // "bufferSize <= 0".
    static IQMBufferedWriter* Make(IQMChannel* channel, int32_t bufferSize);
};

class IQMBufferedReader : public IQMChannel {
public:
    // Autoreleased; the same checks as the writer's.
    static IQMBufferedReader* Make(IQMChannel* channel, int32_t bufferSize);
};

class BufferedWriter final : public util::QMRefCountT<IQMBufferedWriter> {
public:
    static BufferedWriter* Create(IQMChannel* channel, int32_t bufferSize);
    int32_t Read(void* buffer, int32_t length) override;
    int32_t Write(const void* buffer, int32_t length) override;
    void Flush() override;
    void Close() override;
    int Handle() override { return -1; }
    int32_t Pending() const { return pending_; }

private:
    BufferedWriter(IQMChannel* channel, int32_t bufferSize, uint8_t* buffer, data::IQMData* owner);
    ~BufferedWriter() override;
    void CheckOpen() const;
    void HandOverPending();

    int32_t bufferSize_;
    uint8_t* buffer_;
    int32_t pending_ = 0;
    IQMChannel* channel_;
    data::IQMData* owner_;
};

class BufferedReader final : public util::QMRefCountT<IQMBufferedReader>,
                             public impl::QMDirectStorage<BufferedReader, uint8_t, 16> {
public:
    // Buffers below this size lie inside the object's own block.
    static constexpr int32_t kInlineLimit = 8192;

    static BufferedReader* Create(IQMChannel* channel, int32_t bufferSize);
    int32_t Read(void* buffer, int32_t length) override;
    int32_t Write(const void* buffer, int32_t length) override;
    void Flush() override {}
    void Close() override;
    int Handle() override { return -1; }
    bool BufferIsInline() const { return owner_ == nullptr; }
    int32_t Buffered() const { return limit_ - position_; }

    using impl::QMDirectStorage<BufferedReader, uint8_t, 16>::operator new;
    using impl::QMDirectStorage<BufferedReader, uint8_t, 16>::operator delete;

private:
    BufferedReader(IQMChannel* channel, int32_t bufferSize, uint8_t* buffer, data::IQMData* owner);
    ~BufferedReader() override;
    int32_t TakePiece(uint8_t* destination, int32_t wanted);

    int32_t bufferSize_;
    uint8_t* buffer_;
    int32_t position_ = 0;
    int32_t limit_ = 0;
    IQMChannel* channel_;
    data::IQMData* owner_;
};

}  // namespace qmfoundation::io
