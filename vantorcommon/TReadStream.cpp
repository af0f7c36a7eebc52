#include "vantorcommon/TReadStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "framework/core/CException.h"

namespace VantorCommon {

TReadStream::~TReadStream()
{
    if (ownsContainer_)
        delete container_;
}

TReadStream* TReadStream::CreateForFile(const Tarvik::CFile& file)
{
    try {
        auto container = std::make_unique<Tarvik::CFileContainer>(file, 0);
        auto* stream = new TReadStream(container.get(), true);
        container.release();
        return stream;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

TBufferedReadContainer::TBufferedReadContainer(const Tarvik::CVolEntry& entry, uint32_t windowBytes)
    : port_(entry, 0), windowBytes_(std::max<uint32_t>(windowBytes, 1))
{
    length = port_.GetSize();
    position = 0;
    port_.SetReadPosition(0);
}

TBufferedReadContainer::TBufferedReadContainer(const Tarvik::CVolEntry& entry, uint8_t* window, uint32_t windowBytes)
    : TBufferedReadContainer(entry, window && windowBytes ? windowBytes : kWindowBytes)
{
    if (windowBytes)
        window_ = window;
}

TBufferedReadContainer::~TBufferedReadContainer() = default;

void TBufferedReadContainer::DoSetLength(uint64_t)
{
    throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorAccessDenied));
}

void TBufferedReadContainer::DoWrite(const void*, uint32_t)
{
    throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorAccessDenied));
}

void TBufferedReadContainer::DoSetPosition(uint64_t)
{
    // Reads say where they start; the window decides whether the port moves.
}

uint32_t TBufferedReadContainer::ReadFromPort(uint8_t* out, uint32_t needed, uint32_t wanted, uint64_t at)
{
    if (portAt_ != at) {
        // A failed move leaves the port's place unknown until the next move succeeds.
        portAt_ = UINT64_MAX;
        port_.SetReadPosition(at);
        portAt_ = at;
    }
    uint32_t got = 0;
    try {
        // The port answers short reads and raises at the end of the file: a window
        // takes what there is, the bytes asked for must all be there.
        while (got < needed)
            got += port_.Read(out + got, wanted - got);
    } catch (...) {
        portAt_ = UINT64_MAX;
        throw;
    }
    portAt_ = at + got;
    return got;
}

void TBufferedReadContainer::DoRead(void* buffer, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t at = position;
    while (count > 0) {
        if (at >= windowAt_ && at < windowAt_ + windowFill_) {
            const uint32_t offset = uint32_t(at - windowAt_);
            const uint32_t n = std::min(count, windowFill_ - offset);
            std::memcpy(out, window_ + offset, n);
            out += n;
            at += n;
            count -= n;
            continue;
        }
        if (count >= windowBytes_) {
            // A large read goes straight into the caller's memory.
            ReadFromPort(out, count, count, at);
            return;
        }
        if (!window_) {
            ownWindow_.reset(new uint8_t[windowBytes_]);
            window_ = ownWindow_.get();
        }
        // The window never reaches past the length taken at opening.
        const uint32_t fill = uint32_t(std::min<uint64_t>(windowBytes_, length - at));
        windowFill_ = 0;
        windowFill_ = ReadFromPort(window_, std::min(count, fill), fill, at);
        windowAt_ = at;
    }
}

}  // namespace VantorCommon
