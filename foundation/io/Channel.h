#pragma once

// Byte streams. A channel reads and writes a stream of bytes; connections (local
// endpoints, TCP) implement the time-out form as well. The buffered adapters of
// Buffered.h sit between a connection and its serializer.
//
// Threading: a channel is read and written by one thread at a time; only Close may
// come from another thread (the connection classes say what it wakes).

#include <cstdint>

#include "foundation/base/IQMType.h"

namespace qmfoundation::io {

class IQMChannel : public IQMType {
public:
    // Bytes read: at least 1 while the stream is open and length > 0; 0 at its end.
    virtual int32_t Read(void* buffer, int32_t length) = 0;
    // Takes every byte before it returns; answers length.
    virtual int32_t Write(const void* buffer, int32_t length) = 0;
    virtual void Flush() = 0;
    // Closing twice is harmless.
    virtual void Close() = 0;
    // The descriptor behind the channel, or -1.
    virtual int Handle() = 0;
};

class IQMTimeoutChannel : public IQMChannel {
public:
    // Seconds; 0 waits without limit.
    virtual double Timeout() = 0;
    // A negative value throws QMIllegalArgument "timeout < 0". Answers the channel.
    virtual IQMTimeoutChannel* SetTimeout(double seconds) = 0;
};

// Reads exactly `length` bytes or throws QMEndOfFile "<End Of File>". A length below
// 1 reads nothing; a null buffer throws QMNullPtr.
void ReadFully(IQMChannel* channel, void* buffer, int32_t length);

}  // namespace qmfoundation::io
