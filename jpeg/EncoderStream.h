// Buffered byte sink of the encoder over a caller's write procedure.
#pragma once

#include <cstdint>
#include <memory>

namespace PVJPEG {

using EncoderWriteProc = bool (*)(void* refcon, const void* buffer, uint32_t count, uint32_t* actual);
using EncoderDoneProc = void (*)(void* refcon);

class JPEGOutputStream {
public:
    static constexpr uint32_t kCapacity = 65536;
    // The buffer starts this small and grows to kCapacity before its first flush, so that
    // small images allocate little and large ones are written in the same 64 KB pieces.
    static constexpr uint32_t kInitialCapacity = 8192;

    JPEGOutputStream(void* refcon, EncoderWriteProc writeProc, EncoderDoneProc doneProc);
    virtual ~JPEGOutputStream() = default;
    JPEGOutputStream(const JPEGOutputStream&) = delete;
    JPEGOutputStream& operator=(const JPEGOutputStream&) = delete;

    // Hands the buffered bytes to the write procedure. Its answer is returned
    // but never stops an encoding.
    virtual bool Flush();
    // Writes bytes past the buffer (which the caller has flushed).
    virtual bool WriteDirect(const void* bytes, uint32_t count);

    void PutByte(uint8_t byte)
    {
        if (fill_ == capacity_)
            MakeRoom(1);
        buffer_[fill_++] = byte;
    }
    void PutU16(uint16_t value)
    {
        PutByte(static_cast<uint8_t>(value >> 8));
        PutByte(static_cast<uint8_t>(value));
    }
    void PutBytes(const uint8_t* bytes, uint32_t count);

    // Flushes when fewer than room bytes of kCapacity are free.
    void Reserve(uint32_t room)
    {
        if (capacity_ - fill_ < room)
            MakeRoom(room);
    }
    uint8_t* Cursor() { return buffer_.get() + fill_; }
    uint32_t Room() const { return capacity_ - fill_; }
    void Advance(uint32_t count) { fill_ += count; }

    void* Refcon() const { return refcon_; }
    EncoderDoneProc DoneProc() const { return doneProc_; }

protected:
    // For subclasses that deliver the bytes themselves instead of through a procedure.
    JPEGOutputStream() : JPEGOutputStream(nullptr, nullptr, nullptr) {}
    const uint8_t* Buffered() const { return buffer_.get(); }
    uint32_t BufferedCount() const { return fill_; }
    void DiscardBuffered() { fill_ = 0; }

private:
    // Grows the buffer towards kCapacity until room bytes are free; flushes when a full-size
    // buffer has fewer free.
    void MakeRoom(uint32_t room);

    void* refcon_;
    EncoderWriteProc writeProc_;
    EncoderDoneProc doneProc_;  // never called by the stream itself
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t capacity_ = kInitialCapacity;
    uint32_t fill_ = 0;
    // Writers may store the count they wrote; the stream never reads it.
    uint32_t ignoredActual_ = 0;
};

}  // namespace PVJPEG
