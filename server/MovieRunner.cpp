#include "server/MovieRunner.h"

#include <climits>
#include <utility>

#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/formats/ShellThumbnail.h"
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
    // A decoder failure gives no frame and its reason, as for every format; running out
    // of memory or a cancel ends the request.
    result_ = ThumbMetaLib::RunFormat(
        "movie", *file_, [&] { return source(*file_, size_); }, &why_);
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
