#pragma once

// Movie frames on the main thread. The movie decoder may only be used on the main
// thread, so a worker whose file turned out to be a movie hands the job to a
// QTRunner: the main thread's run loop performs it while the worker waits, then the
// worker takes the pixels.
//
// Threading: the runner is written by the main thread and read by the waiting worker
// after the run loop has signalled that it ran, so it needs no lock of its own.
// Runners queued by several workers run one after another in the order queued.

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

// A frame of the movie fitted to the size, or empty. Called on the main thread only.
using MovieFrameSource = std::function<std::shared_ptr<ThumbMetaLib::Pixels>(ZFileSpec& file, uint32_t size)>;

// The movie decoder; the library's own unless replaced (tests). Set at start-up,
// before any request.
void SetMovieFrameSource(MovieFrameSource source);

class QTRunner final : public qmfoundation::util::QMRefCountT<qmfoundation::thread::IQMRunnable> {
public:
    // Count 1, handed to the current pool. The file spec outlives the runner's use.
    static QTRunner* Make(ZFileSpec* file, uint32_t size);

    // On the main thread: the movie's frame, or empty with the reason; a failure of
    // the decoder is logged and gives empty.
    void Run() override;
    const std::shared_ptr<ThumbMetaLib::Pixels>& Result() const { return result_; }
    const std::string& Why() const { return why_; }

    // The frame taken on the main thread, from any thread: on the main thread it runs
    // at once, elsewhere the caller blocks until the main loop has run it. Empty when
    // there is no frame or the decoder failed, with the reason in why when given.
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
