#pragma once

// Movie frames for workers whose file turned out to be a movie: the thumbnail library
// hands such files back, and a QTRunner takes the frame through the movie decoder.
// The decoder keeps no state between files, so each runner runs on the worker that
// made it, and movies of different requests are decoded at the same time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/base/IQMType.h"
#include "foundation/thread/Runnable.h"

class ZFileSpec;

namespace ThumbMetaLib {
class Pixels;
}

namespace qmvantor {

// A frame of the movie fitted to the size, or empty. Called on any thread, several at once.
using MovieFrameSource = std::function<std::shared_ptr<ThumbMetaLib::Pixels>(ZFileSpec& file, uint32_t size)>;

// The movie decoder; the library's own unless replaced (tests). Set at start-up,
// before any request.
void SetMovieFrameSource(MovieFrameSource source);

class QTRunner final : public qmfoundation::util::QMRefCountT<qmfoundation::thread::IQMRunnable> {
public:
    // Count 1, handed to the current pool. The file spec outlives the runner's use.
    static QTRunner* Make(ZFileSpec* file, uint32_t size);

    // The movie's frame, or empty with the reason; a failure of the decoder is logged
    // and gives empty.
    void Run() override;
    const std::shared_ptr<ThumbMetaLib::Pixels>& Result() const { return result_; }
    const std::string& Why() const { return why_; }

    // The frame, taken on the calling thread. Empty when there is no frame or the
    // decoder failed, with the reason in why when given.
    static std::shared_ptr<ThumbMetaLib::Pixels> CreateMovieThumbnail(ZFileSpec* file, uint32_t size,
                                                                      std::string* why = nullptr);

private:
    QTRunner(ZFileSpec* file, uint32_t size) : file_(file), size_(size) {}
    ~QTRunner() override = default;

    ZFileSpec* file_;
    uint32_t size_;
    std::shared_ptr<ThumbMetaLib::Pixels> result_;
    std::string why_;
};

}  // namespace qmvantor
