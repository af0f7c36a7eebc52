/*
 * Opens a file as a seekable stream whose container is deleted together with the stream.
 */
#include "pluginhost/files/TReadStream.h"

#include <memory>
#include <new>

namespace VantorCommon {

TReadStream::~TReadStream()
{
    if (m_ownsContainer)
        delete m_container;
}

TReadStream* TReadStream::CreateForFile(const Tarvik::CFile& file)
{
    try {
        auto container = std::make_unique<Tarvik::CFileContainer>(file, 0);
        auto* stream = new TReadStream(container.get(), true);
        // Released only once the stream exists, so a failed allocation above still frees the
        // container.
        container.release();
        return stream;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace VantorCommon
