#pragma once
// A seekable read stream over a framework container; made for a file, it owns a
// file container. Readers that build one on their stack over their own container
// keep its byte-order flag in step with the container's.

#include <cstdint>

#include "framework/core/Files.h"

namespace VantorCommon {

class TReadStream {
public:
    TReadStream(Tarvik::CContainer* container, bool ownsContainer)
        : m_ownsContainer(ownsContainer ? 1 : 0), m_container(container)
    {
    }
    virtual ~TReadStream();
    TReadStream(const TReadStream&) = delete;
    TReadStream& operator=(const TReadStream&) = delete;

    // A stream over a new file container for the file (opened for reading, position 0);
    // null when memory runs out. A missing file raises the framework's system error.
    static TReadStream* CreateForFile(const Tarvik::CFile& file);
    // A position past the length raises the container's end-of-data error.
    void Seek(uint64_t position) { m_container->SetPosition(position); }
    void SetPosition(uint64_t position) { Seek(position); }
    Tarvik::CContainer* GetContainer() const { return m_container; }
    uint8_t byteOrder = 0;

private:
    uint8_t m_ownsContainer;
    Tarvik::CContainer* m_container;
};

}  // namespace VantorCommon
