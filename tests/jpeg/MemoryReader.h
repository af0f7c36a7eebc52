/*
 * Serves a byte vector through static callbacks whose refcon is the reader itself; skipping and
 * reading advance one shared position. The vector is borrowed and must outlive the reader.
 */
#pragma once
// A codec reader over bytes in memory, for the rotation tests and benchmark.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/PVJPEG.h"

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;

    static bool Skip(void* refcon, uint32_t count)
    {
        auto* self = static_cast<MemoryReader*>(refcon);
        if (self->bytes->size() - self->position < count)
            return false;
        self->position += count;
        return true;
    }
    static bool Read(void* refcon, void* buffer, uint32_t count, uint32_t* actual)
    {
        auto* self = static_cast<MemoryReader*>(refcon);
        size_t n = std::min<size_t>(count, self->bytes->size() - self->position);
        std::copy_n(self->bytes->data() + self->position, n, static_cast<uint8_t*>(buffer));
        self->position += n;
        *actual = static_cast<uint32_t>(n);
        // Turns false once the last byte is handed out, even when the request was met in full, so
        // actual tells how much arrived.
        return self->position < self->bytes->size();
    }
    static void Done(void*) {}
};
