#include "server/MovieRunner.h"

#include <climits>
#include <exception>
#include <utility>

#include "foundation/util/Log.h"
#include "pluginhost/files/ZFileSpec.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/ShellThumbnail.h"
#include "thumbmeta/Thumbnail.h"

namespace qmvantor {
namespace {

MovieFrameSource& Source()
{
    static auto* source = new MovieFrameSource([](ZFileSpec& file, uint32_t size) {
        return ThumbMetaLib::CreateMovieThumbnail(file, int32_t(size > INT32_MAX ? INT32_MAX : size));
    });
    return *source;
}

}  // namespace

void SetMovieFrameSource(MovieFrameSource source)
{
    Source() = std::move(source);
}

QTRunner* QTRunner::Make(ZFileSpec* file, uint32_t size)
{
    auto* runner = new QTRunner(file, size);
    runner->AutoRelease();
    return runner;
}

void QTRunner::Run()
{
    const MovieFrameSource& source = Source();
    if (!source)
        return;
    // A decoder failure gives no frame, as a file it cannot read does: the request
    // then answers from its other sources or with no thumbnail.
    try {
        result_ = ThumbMetaLib::RunFormat(
            "movie", *file_, [&] { return source(*file_, size_); }, &why_);
    } catch (const std::exception& e) {
        qmfoundation::util::LogError("Movie thumbnail failed: %s", e.what());
    } catch (...) {
        qmfoundation::util::LogError("Movie thumbnail failed");
    }
}

std::shared_ptr<ThumbMetaLib::Pixels> QTRunner::CreateMovieThumbnail(ZFileSpec* file, uint32_t size, std::string* why)
{
    // Our movie decoder has no thread of its own to stay on, so the runner runs on the
    // worker that asked: a long movie no longer makes every other movie wait behind it
    // on one thread. The request's pool frees the runner.
    QTRunner* runner = Make(file, size);
    runner->Run();
    if (why)
        *why = runner->Why();
    return runner->Result();
}

}  // namespace qmvantor
