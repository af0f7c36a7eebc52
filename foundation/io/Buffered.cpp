/*
 * Keeps one fixed-size buffer per adapter and lets requests at least that large bypass it.
 * Creation checks the arguments, obtains storage and hands the adapter the reference to any
 * separate page block. Written bytes gather in the buffer until HandOverPending passes them to the
 * channel. Read repeatedly calls TakePiece, which serves the bytes between position_ and limit_
 * and refills once they meet. In both classes a null buffer_ means closed, though the memory
 * itself stays until destruction.
 */
#include "foundation/io/Buffered.h"

#include <cstring>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemAllocators.h"
#include "foundation/data/Data.h"

namespace qmfoundation::io {

namespace {

void CheckArguments(IQMChannel* channel, int32_t bufferSize)
{
    if (!channel)
        base::QMNullPtr::Throw();
    if (bufferSize <= 0)
        base::QMIllegalArgument::Throw("bufferSize <= 0");
}

// A page-backed buffer and the wrapper that frees it when it is released.
data::IQMData* CreatePageBuffer(int32_t size, uint8_t*& buffer)
{
    base::IQMAllocator* pages = base::WinVMAlloc::Shared();
    void* block = pages->Allocate(static_cast<uint32_t>(size));
    try {
        data::IQMData* owner = data::DataWrapper::Create(block, size, pages);
        buffer = static_cast<uint8_t*>(block);
        return owner;
    } catch (...) {
        // Without a wrapper nothing owns the block yet, so it has to be freed here before the
        // exception travels on.
        pages->Free(block);
        throw;
    }
}

}  // namespace

// ---- writer

IQMBufferedWriter* IQMBufferedWriter::Make(IQMChannel* channel, int32_t bufferSize)
{
    return QMAutoRelease(BufferedWriter::Create(channel, bufferSize));
}

BufferedWriter* BufferedWriter::Create(IQMChannel* channel, int32_t bufferSize)
{
    CheckArguments(channel, bufferSize);
    uint8_t* buffer = nullptr;
    QMRef<data::IQMData> owner(CreatePageBuffer(bufferSize, buffer));
    auto* writer = new (std::nothrow) BufferedWriter(channel, bufferSize, buffer, owner.get());
    if (!writer)
        base::QMOutOfMemory::Throw();
    // The constructor stores owner without retaining it, so the local reference is given up only
    // once the writer exists.
    owner.Detach();
    return writer;
}

BufferedWriter::BufferedWriter(IQMChannel* channel, int32_t bufferSize, uint8_t* buffer, data::IQMData* owner)
    : bufferSize_(bufferSize), buffer_(buffer), channel_(QMRetain(channel)), owner_(owner)
{
}

BufferedWriter::~BufferedWriter()
{
    QMRelease(owner_);
    QMRelease(channel_);
}

void BufferedWriter::CheckOpen() const
{
    if (!buffer_)
        base::QMIllegalState::Throw("Channel Closed");
}

// The pending count is cleared only once the channel took the bytes.
void BufferedWriter::HandOverPending()
{
    if (pending_ == 0)
        return;
    channel_->Write(buffer_, pending_);
    pending_ = 0;
}

int32_t BufferedWriter::Read(void*, int32_t)
{
    base::QMUnsupportedOperation::Throw("Read() not supported");
}

int32_t BufferedWriter::Write(const void* data, int32_t length)
{
    CheckOpen();
    if (length <= 0)
        return 0;
    // Pending bytes go first to keep the stream in order, then the large block is written without
    // a copy.
    if (length >= bufferSize_) {
        HandOverPending();
        channel_->Write(data, length);
        return length;
    }
    // Here length is below bufferSize_, so the copy fits once the buffer is emptied. With size 100
    // and 40 pending, a write of 70 exceeds the 60 free: the 40 go out and 70 become pending.
    if (length > bufferSize_ - pending_)
        HandOverPending();
    std::memcpy(buffer_ + pending_, data, static_cast<size_t>(length));
    pending_ += length;
    return length;
}

void BufferedWriter::Flush()
{
    CheckOpen();
    HandOverPending();
    channel_->Flush();
}

void BufferedWriter::Close()
{
    if (!buffer_)
        return;
    // If Flush throws, buffer_ stays set and the channel stays open, so a later Close tries again.
    Flush();
    channel_->Close();
    buffer_ = nullptr;
}

// ---- reader

IQMBufferedReader* IQMBufferedReader::Make(IQMChannel* channel, int32_t bufferSize)
{
    return QMAutoRelease(BufferedReader::Create(channel, bufferSize));
}

BufferedReader* BufferedReader::Create(IQMChannel* channel, int32_t bufferSize)
{
    CheckArguments(channel, bufferSize);
    // A size of 8191 is placed behind the object in the same allocation, 8192 gets pages. The null
    // buffer makes the constructor choose DirectElements, and the null owner marks the inline
    // case.
    if (bufferSize < kInlineLimit) {
        auto* reader = new (static_cast<size_t>(bufferSize)) BufferedReader(channel, bufferSize, nullptr, nullptr);
        std::memset(reader->DirectElements(), 0, static_cast<size_t>(bufferSize));
        return reader;
    }
    uint8_t* buffer = nullptr;
    QMRef<data::IQMData> owner(CreatePageBuffer(bufferSize, buffer));
    auto* reader = new (size_t{0}) BufferedReader(channel, bufferSize, buffer, owner.get());
    owner.Detach();
    return reader;
}

BufferedReader::BufferedReader(IQMChannel* channel, int32_t bufferSize, uint8_t* buffer, data::IQMData* owner)
    : bufferSize_(bufferSize), buffer_(buffer ? buffer : DirectElements()), channel_(QMRetain(channel)), owner_(owner)
{
}

BufferedReader::~BufferedReader()
{
    QMRelease(owner_);
    QMRelease(channel_);
}

int32_t BufferedReader::Write(const void*, int32_t)
{
    base::QMUnsupportedOperation::Throw("Write() not supported");
}

int32_t BufferedReader::Read(void* destination, int32_t length)
{
    if (!buffer_)
        base::QMIllegalState::Throw("Channel Closed");
    auto* at = static_cast<uint8_t*>(destination);
    int32_t total = 0;
    // Keeps going until length is met, so a short total means the channel had no more to give.
    // With size 16 and 10 bytes buffered, a read of 25 takes those 10, refills, and takes up to 15
    // more.
    while (length > 0) {
        int32_t piece = TakePiece(at, length);
        if (piece <= 0)
            break;
        total += piece;
        at += piece;
        length -= piece;
    }
    return total;
}

int32_t BufferedReader::TakePiece(uint8_t* destination, int32_t wanted)
{
    int32_t available = limit_ - position_;
    if (available <= 0) {
        // The direct read is possible only because the buffer is empty; otherwise it would
        // overtake buffered bytes.
        if (wanted >= bufferSize_)
            return channel_->Read(destination, wanted);
        position_ = 0;
        limit_ = 0;
        int32_t got = channel_->Read(buffer_, bufferSize_);
        // An end of stream gives an empty buffer, so n becomes 0 and the loop in Read stops.
        limit_ = got > 0 ? got : 0;
        available = limit_;
    }
    int32_t n = wanted < available ? wanted : available;
    std::memcpy(destination, buffer_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

void BufferedReader::Close()
{
    if (!buffer_)
        return;
    channel_->Close();
    // Bytes still buffered can no longer be read, since Read now throws.
    buffer_ = nullptr;
}

}  // namespace qmfoundation::io
