#pragma once
// A seekable read stream over a framework container; made for a file, it owns a
// file container. Readers that build one on their stack over their own container
// keep its byte-order flag in step with the container's.

#include <cstdint>
#include <memory>

#include "framework/core/Files.h"

namespace VantorCommon {

// A read-only container over a file that reads it through a window of large reads, so
// that a reader asking for a few bytes at a time costs a few system calls per window
// rather than two per request. The length is the file's at opening: a file cut
// shorter meanwhile ends in the port's read error, never in bytes that are not there
// (plain reads, no mapping, so a shrinking file cannot raise a signal). Writing and
// resizing raise the framework's system error.
class TBufferedReadContainer : public Tarvik::CContainer {
public:
    static constexpr uint32_t kWindowBytes = 1u << 20;

    explicit TBufferedReadContainer(const Tarvik::CVolEntry& entry, uint32_t windowBytes = kWindowBytes);
    // Reads through the caller's window memory, which must outlive the container.
    TBufferedReadContainer(const Tarvik::CVolEntry& entry, uint8_t* window, uint32_t windowBytes);
    ~TBufferedReadContainer() override;

protected:
    void DoSetLength(uint64_t newLength) override;
    void DoSetPosition(uint64_t newPosition) override;
    void DoRead(void* buffer, uint32_t count) override;
    void DoWrite(const void* buffer, uint32_t count) override;

private:
    // Reads at least `needed` and at most `wanted` bytes at the offset from the port;
    // answers the count read.
    uint32_t ReadFromPort(uint8_t* out, uint32_t needed, uint32_t wanted, uint64_t at);

    Tarvik::CFilePort port_;
    uint64_t portAt_ = 0;  // where the port's next read starts
    std::unique_ptr<uint8_t[]> ownWindow_;
    uint8_t* window_ = nullptr;
    uint32_t windowBytes_;
    uint64_t windowAt_ = 0;  // file offset of the window's first byte
    uint32_t windowFill_ = 0;
};

class TReadStream {
public:
    TReadStream(Tarvik::CContainer* container, bool ownsContainer)
        : ownsContainer_(ownsContainer ? 1 : 0), container_(container)
    {
    }
    virtual ~TReadStream();
    TReadStream(const TReadStream&) = delete;
    TReadStream& operator=(const TReadStream&) = delete;

    // A stream over a new file container for the file (opened for reading, position 0);
    // null when memory runs out. A missing file raises the framework's system error.
    static TReadStream* CreateForFile(const Tarvik::CFile& file);
    // A position past the length raises the container's end-of-data error.
    void Seek(uint64_t position) { container_->SetPosition(position); }
    void SetPosition(uint64_t position) { Seek(position); }
    Tarvik::CContainer* GetContainer() const { return container_; }
    uint8_t byteOrder = 0;

private:
    uint8_t ownsContainer_;
    Tarvik::CContainer* container_;
};

}  // namespace VantorCommon
