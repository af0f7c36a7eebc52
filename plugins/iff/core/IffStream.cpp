/*
 * Reads or writes a file through two blocks of 15872 bytes, with a cursor in the current one.
 * Reading keeps the following block loaded ahead, so running off the end or seeking a little
 * forward swaps the blocks and costs one host read. Writing gathers bytes in the current block and
 * hands them to the host when it fills, on a seek elsewhere or at close. The first host error
 * stays in the stream and stops further transfers. Blocks follow one another at the host's own
 * file position, so nothing else may move it while a stream is open.
 */
#include "plugins/iff/core/IffStream.h"

#include <cstring>

#include "plugins/EditorPlugin.h"
#include "plugins/support/PluginSupport.h"

namespace Amberlode {

namespace {

// Grows by 512 while another 1024 still fit in 16384: the last step is taken at 15360, which gives
// 15872, the value of kStreamBlockSize.
int32_t GrownBlockSize()
{
    int32_t size = 512;
    while (size + 2 * 512 <= 16384)
        size += 512;
    return size;
}

// Read mode: fills the current block from the file at its start. Write mode: writes
// the block's pending bytes. Either way the other block becomes current afterwards.
void TransferBlock(IffStream* s)
{
    StreamBlock* block = s->currentBlock;
    if (s->error == 0) {
        if (s->mode == 0) {
            int32_t count = s->blockSize;
            const int16_t err = PluginSupport::FSRead(block->file, &count, block->data);
            s->bytesRead = count;
            // The end of the file is no error here; bytesRead tells how much of the block is
            // valid.
            if (err != 0 && err != EP_END_OF_FILE)
                s->error = err;
        } else {
            // Pending bytes run from startOffset to the cursor. After a seek to 4 and a write of 4
            // bytes, remaining is 15864 and the count 15872 - 15864 - 4 = 4, so the file's bytes
            // before and after stay untouched.
            int32_t count = s->blockSize - s->remaining - s->startOffset;
            if (count > 0) {
                const int16_t err = PluginSupport::FSWrite(block->file, &count, block->data + s->startOffset);
                if (err != 0)
                    s->error = err;
            }
        }
    }
    // The cursor and remaining still describe the block just left, so a caller that goes on must
    // set them again.
    s->current = int16_t(1 - s->current);
    s->currentBlock = &s->blocks[s->current];
    s->blockReady = false;
}

// Write mode: the current block starts empty at the current position's block offset.
void BeginWriteBlock(IffStream* s, int32_t target)
{
    // Target 20000 gives blockStart 15872, startOffset 4128 and remaining 11744.
    s->blockStart = target - target % s->blockSize;
    s->startOffset = target % s->blockSize;
    s->remaining = s->blockSize - s->startOffset;
    s->cursor = s->currentBlock->data + s->startOffset;
    s->blockReady = true;
}

// Read mode: reads two consecutive blocks from `start` (a block boundary), A current.
void FillBothBlocks(IffStream* s, int32_t start)
{
    s->bytesRead = 0;
    if (s->error == 0) {
        const int16_t err = PluginSupport::SetFPos(s->file, 0, start);
        if (err != 0 && err != EP_END_OF_FILE)
            s->error = err;
    }
    s->current = 0;
    s->currentBlock = &s->blocks[0];
    int32_t got[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // TransferBlock flips the current block, so each pass has to name its own again.
        s->currentBlock = &s->blocks[i];
        s->current = int16_t(i);
        TransferBlock(s);
        got[i] = s->error == 0 ? s->bytesRead : 0;
        // A short block means the file ended or failed, so nothing is read after it.
        if (got[i] < s->blockSize) {
            if (i == 0)
                got[1] = 0;
            break;
        }
    }
    s->current = 0;
    s->currentBlock = &s->blocks[0];
    s->blockStart = start;
    s->remaining = got[0];
    s->bytesRead = got[1];  // what the second block holds
    s->cursor = s->blocks[0].data;
    s->blockReady = true;
}

// Read mode: the second block becomes current and the next file block is read into
// the one left behind.
void AdvanceReadBlock(IffStream* s)
{
    // From here on bytesRead means the length of the block read ahead, both on entry and on
    // return.
    const int32_t secondHeld = s->bytesRead;
    StreamBlock* old = s->currentBlock;
    s->current = int16_t(1 - s->current);
    s->currentBlock = &s->blocks[s->current];
    s->blockStart += s->blockSize;
    s->remaining = secondHeld;
    s->cursor = s->currentBlock->data;
    int32_t count = 0;
    // Only a full second block can have more of the file behind it. The host position already
    // stands there, so no seek is needed.
    if (secondHeld == s->blockSize && s->error == 0) {
        count = s->blockSize;
        const int16_t err = PluginSupport::FSRead(old->file, &count, old->data);
        if (err != 0 && err != EP_END_OF_FILE)
            s->error = err;
    }
    s->bytesRead = s->error == 0 ? count : 0;
}

}  // namespace

IffStream* OpenStream(int32_t file, int16_t mode)
{
    auto* s = static_cast<IffStream*>(PluginSupport::NewPtrClear(int32_t(sizeof(IffStream))));
    if (!s)
        return nullptr;
    s->file = file;
    s->mode = mode;
    s->blockSize = GrownBlockSize();
    auto* data = static_cast<uint8_t*>(PluginSupport::NewPtr(2 * s->blockSize));
    if (!data) {
        PluginSupport::DisposePtr(s);
        return nullptr;
    }
    for (int i = 0; i < 2; ++i)
        s->blocks[i] = StreamBlock{file, data + i * s->blockSize};
    s->currentBlock = &s->blocks[0];
    if (mode == 0) {
        // A failure to position or read does not fail the open: it waits in the stream's error for
        // later calls.
        FillBothBlocks(s, 0);
    } else {
        if (const int16_t err = PluginSupport::SetFPos(file, 0, 0))
            s->error = err;
        BeginWriteBlock(s, 0);
    }
    s->position = 0;
    return s;
}

void CloseStream(IffStream* s)
{
    if (!s)
        return;
    // The last partial block reaches the file only here.
    if (s->mode == 1)
        TransferBlock(s);
    // Both blocks are halves of one allocation, which starts at the lower address.
    PluginSupport::DisposePtr(s->blocks[0].data < s->blocks[1].data ? s->blocks[0].data : s->blocks[1].data);
    PluginSupport::DisposePtr(s);
}

int16_t ReadBytes(IffStream* s, int32_t* count, void* buffer)
{
    if (!s || !count || *count < 0 || s->mode != 0)
        return EP_BAD_PARAMETERS;
    auto* out = static_cast<uint8_t*>(buffer);
    const int32_t wanted = *count;
    int32_t done = 0;
    while (done < wanted) {
        if (s->remaining <= 0) {
            // Bytes already held are delivered even after an error; it shows only once they run
            // out and the count falls short.
            if (s->bytesRead <= 0 || s->error != 0)
                break;
            AdvanceReadBlock(s);
            continue;
        }
        const int32_t n = wanted - done < s->remaining ? wanted - done : s->remaining;
        if (n <= 8) {
            for (int32_t i = 0; i < n; ++i)
                out[done + i] = s->cursor[i];
        } else {
            PluginSupport::BlockMoveData(s->cursor, out + done, n);
        }
        s->cursor += n;
        s->remaining -= n;
        s->position += n;
        done += n;
    }
    *count = done;
    if (done < wanted)
        return s->error != 0 ? s->error : int16_t(EP_END_OF_FILE);
    return 0;
}

int16_t WriteBytes(IffStream* s, int32_t count, const void* bytes)
{
    if (!s || count < 0 || s->mode != 1)
        return EP_BAD_PARAMETERS;
    const auto* in = static_cast<const uint8_t*>(bytes);
    int32_t done = 0;
    while (done < count) {
        if (s->remaining <= 0) {
            TransferBlock(s);
            BeginWriteBlock(s, s->position);
            if (s->error != 0)
                return s->error;
        }
        const int32_t n = count - done < s->remaining ? count - done : s->remaining;
        if (n <= 8) {
            for (int32_t i = 0; i < n; ++i)
                s->cursor[i] = in[done + i];
        } else {
            PluginSupport::BlockMoveData(in + done, s->cursor, n);
        }
        s->cursor += n;
        s->remaining -= n;
        s->position += n;
        done += n;
    }
    // A block that is exactly full goes out at once, so its error is answered by the call that
    // filled it.
    if (s->remaining <= 0) {
        TransferBlock(s);
        BeginWriteBlock(s, s->position);
    }
    return s->error;
}

int16_t SeekStream(IffStream* s, int16_t origin, int32_t offset)
{
    if (!s || (origin != 0 && origin != 1))
        return EP_BAD_PARAMETERS;
    int64_t target = origin == 0 ? int64_t(offset) : int64_t(s->position) + offset;
    if (target < 0 || target > INT32_MAX)
        return EP_BAD_PARAMETERS;
    const auto t = int32_t(target);
    // A seek to the current position keeps pending bytes in the block.
    if (t == s->position)
        return 0;
    if (s->mode == 1) {
        // The pending bytes belong at the old host position, so they must go out before SetFPos
        // moves it.
        TransferBlock(s);
        if (s->error != 0)
            return s->error;
        if (const int16_t err = PluginSupport::SetFPos(s->file, 0, t)) {
            s->error = err;
            return err;
        }
        BeginWriteBlock(s, t);
        s->position = t;
        return 0;
    }
    const int64_t firstEnd = int64_t(s->blockStart) + s->blockSize;
    if (t >= s->blockStart && t < firstEnd) {
        // in the current block: only the cursor moves
    } else if (t >= firstEnd && t < firstEnd + s->blockSize && s->bytesRead > 0) {
        AdvanceReadBlock(s);
    } else {
        FillBothBlocks(s, t - t % s->blockSize);
    }
    // The sum of the bytes before and after the cursor is what the block holds, wherever the
    // cursor stood.
    const int32_t held = s->remaining + int32_t(s->cursor - s->currentBlock->data);
    const int32_t inBlock = t - s->blockStart;
    // Past what the block holds: the cursor waits at its end and reads deliver nothing.
    const int32_t at = inBlock < held ? inBlock : held;
    s->cursor = s->currentBlock->data + at;
    s->remaining = held - at;
    s->position = t;
    return s->error;
}

int32_t StreamPosition(const IffStream* s)
{
    return s ? s->position : 0;
}

int32_t StreamSize(const IffStream* s)
{
    // The host's length: bytes still pending in a write block are not counted.
    int32_t length = 0;
    if (!s || PluginSupport::GetEOF(s->file, &length) != 0)
        return -1;
    return length;
}

}  // namespace Amberlode
