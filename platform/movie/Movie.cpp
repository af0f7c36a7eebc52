#include "platform/movie/Movie.h"
#include "platform/movie/StillImage.h"
#include "platform/os/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::movie {
namespace {

using Clock = std::chrono::steady_clock;

// Demuxer names as FFmpeg spells them; a name matches when it shares one entry.
const char kMovieFormats[] = "mov,mp4,avi,gif,mpeg,mpegvideo,dv,asf,h263,h264";
const char kImageFormats[] = "png_pipe,gif,bmp_pipe,webp_pipe";
// Decoders a movie or image may reach; the rest of FFmpeg's many parsers stay out of
// reach of outside files.
const char kDecoders[] = "h264,hevc,mpeg4,msmpeg4v1,msmpeg4v2,msmpeg4v3,h263,h263p,mpeg1video,mpeg2video,mjpeg,"
                         "dvvideo,wmv1,wmv2,wmv3,vc1,vp8,vp9,av1,libdav1d,prores,png,apng,gif,bmp,webp,rawvideo,"
                         "svq1,svq3,cinepak,qtrle,msvideo1,indeo3,indeo5,theora,flv";

// The call's time limit and its caller's stop.
struct Deadline {
    Clock::time_point end;
    const std::function<bool()>* stop = nullptr;
    bool stopped = false;
    bool Passed()
    {
        if (!stopped && stop && *stop && (*stop)())
            stopped = true;
        return stopped || Clock::now() > end;
    }
    int Why() const { return stopped ? kStopped : kTooLong; }
};

int Interrupt(void* opaque)
{
    return static_cast<Deadline*>(opaque)->Passed() ? 1 : 0;
}

// Movie decoders run on at most this many frame threads: each holds a frame of its own
// beside the reference frames, so more threads would mean more memory per request.
constexpr int kMovieDecoderThreads = 2;
// Movie decoders open at this moment, so that under load each decoder runs on the
// request's own thread alone instead of starting threads that only compete for cores.
std::atomic<int> g_openMovieDecoders{0};
// Frames a movie decode may hold at once: the references a stream may keep (H.264's
// most), one per decoder thread, the frame kept for the answer and the one in hand.
constexpr uint64_t kMovieFramesHeld = 16 + kMovieDecoderThreads + 2;
// The demuxer's probe, its index and packet queue, and a packet of a large key frame.
constexpr uint64_t kMovieStreamBytes = uint64_t(32) << 20;

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;

void QuietOnce()
{
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
}

// The cores this process may run on (fewer than the machine's when it is pinned).
int UsableCores()
{
    return platform::os::UsableCores();
}

// Counts a movie decoder among the open ones for as long as it lives.
struct DecoderLoad {
    bool counted = false;
    DecoderLoad() = default;
    DecoderLoad(const DecoderLoad&) = delete;
    DecoderLoad& operator=(const DecoderLoad&) = delete;
    DecoderLoad& operator=(DecoderLoad&& other) noexcept
    {
        std::swap(counted, other.counted);
        return *this;
    }
    // The threads a new decoder gets: the cores shared among the open decoders.
    int Enter()
    {
        counted = true;
        const int open = g_openMovieDecoders.fetch_add(1, std::memory_order_relaxed) + 1;
        static const int cores = UsableCores();
        return std::clamp(cores / open, 1, kMovieDecoderThreads);
    }
    ~DecoderLoad()
    {
        if (counted)
            g_openMovieDecoders.fetch_sub(1, std::memory_order_relaxed);
    }
};

// Frame buffers kept from one movie decode for the next, while any is open and for a
// moment after the last one: a fresh buffer of a megabyte or more is mapped anew and
// zeroed page by page, and for 1080p H.264 those first touches cost a fifth to a third
// of the processor time of a thumbnail. An idle service holds none of them.
// Planes are laid out as FFmpeg's own frame pool lays them out; a buffer another decode
// held is zeroed before it is handed over, as a fresh one would be, so that no picture
// of one file can show through a damaged frame of another.
class FrameBuffers {
public:
    // Buffers kept unused across all decodes, in bytes and in number (so that a search
    // stays short); the longest kept make way for those given back.
    static constexpr size_t kKeptBytes = size_t(96) << 20;
    static constexpr size_t kKeptCount = 256;
    // What FFmpeg's pool pads each plane with (its widest stride alignment and slack).
    static constexpr size_t kPadding = 16 + 64 - 1;
    // How long buffers stay once no movie decode is open: long enough to bridge the
    // requests of a folder shown at once, short enough that the idle service soon
    // holds nothing.
    static constexpr std::chrono::milliseconds kIdleHold{250};

    static FrameBuffers& Shared()
    {
        static FrameBuffers* const shared = new FrameBuffers;  // outlives late frees
        return *shared;
    }

    // A decode that may take buffers begins (its id given) or ends.
    uint64_t Enter()
    {
        std::lock_guard lock(mutex_);
        ++open_;
        return ++lastId_;
    }
    void Leave()
    {
        std::lock_guard lock(mutex_);
        --open_;
        ++leaves_;
        WakeReaper();
    }

    // FFmpeg's get_buffer2 for the decoders of movies.
    static int Get(AVCodecContext* decoder, AVFrame* frame, int flags)
    {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
        if (!(decoder->codec->capabilities & AV_CODEC_CAP_DR1) || !desc ||
            (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)) || frame->width <= 0 || frame->height <= 0)
            return avcodec_default_get_buffer2(decoder, frame, flags);
        const auto format = static_cast<AVPixelFormat>(frame->format);
        int w = frame->width, h = frame->height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(decoder, &w, &h, align);
        int linesize[4] = {};
        for (bool unaligned = true; unaligned;) {
            if (const int err = av_image_fill_linesizes(linesize, format, w); err < 0)
                return err;
            w += w & ~(w - 1);  // the next try doubles the alignment of the width
            unaligned = false;
            for (int i = 0; i < 4; ++i)
                unaligned |= align[i] > 0 && linesize[i] % align[i] != 0;
        }
        ptrdiff_t strides[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
        size_t sizes[4] = {};
        if (const int err = av_image_fill_plane_sizes(sizes, format, h, strides); err < 0)
            return err;
        const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(decoder->opaque));
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            frame->data[i] = nullptr;
            frame->linesize[i] = 0;
        }
        frame->extended_data = frame->data;
        for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
            frame->buf[i] = Shared().Take(sizes[i] + kPadding, id);
            if (!frame->buf[i]) {
                for (int k = 0; k < i; ++k)
                    av_buffer_unref(&frame->buf[k]);
                return AVERROR(ENOMEM);
            }
            frame->data[i] = frame->buf[i]->data;
            frame->linesize[i] = linesize[i];
        }
        return 0;
    }

private:
    struct Block {
        uint8_t* data = nullptr;
        size_t size = 0;
        uint64_t owner = 0;  // the decode that held it last
    };

    static void Free(Block* block)
    {
        av_free(block->data);
        delete block;
    }

    static void Release(void* opaque, uint8_t*) { Shared().Give(static_cast<Block*>(opaque)); }

    AVBufferRef* Take(size_t size, uint64_t id)
    {
        Block* block = nullptr;
        {
            std::lock_guard lock(mutex_);
            // The decode's own buffer first: it needs no zeroing.
            size_t found = kept_.size();
            for (size_t i = 0; i < kept_.size(); ++i) {
                if (kept_[i]->size != size)
                    continue;
                found = i;
                if (kept_[i]->owner == id)
                    break;
            }
            if (found < kept_.size()) {
                block = kept_[found];
                kept_.erase(kept_.begin() + std::ptrdiff_t(found));  // the rest stay oldest first
                keptBytes_ -= size;
            }
        }
        if (block && block->owner != id)
            std::memset(block->data, 0, block->size);
        if (!block) {
            block = new (std::nothrow) Block;
            if (!block)
                return nullptr;
            block->data = static_cast<uint8_t*>(av_mallocz(size));
            block->size = size;
            if (!block->data) {
                delete block;
                return nullptr;
            }
        }
        block->owner = id;
        AVBufferRef* ref = av_buffer_create(block->data, size, Release, block, 0);
        if (!ref)
            Give(block);
        return ref;
    }

    void Give(Block* block)
    {
        if (block->size > kKeptBytes) {
            Free(block);
            return;
        }
        std::vector<Block*> freed;
        {
            std::lock_guard lock(mutex_);
            size_t drop = 0;
            size_t bytes = keptBytes_ + block->size;
            while (drop < kept_.size() && (bytes > kKeptBytes || kept_.size() - drop + 1 > kKeptCount))
                bytes -= kept_[drop++]->size;
            freed.assign(kept_.begin(), kept_.begin() + std::ptrdiff_t(drop));
            kept_.erase(kept_.begin(), kept_.begin() + std::ptrdiff_t(drop));
            kept_.push_back(block);
            keptBytes_ = bytes;
            WakeReaper();
        }
        for (Block* old : freed)
            Free(old);
    }

    // Under the lock: the reaper, started with the first buffer kept, looks again.
    void WakeReaper()
    {
        if (!reaping_) {
            reaping_ = true;
            std::thread([this] { Reap(); }).detach();
        }
        idle_.notify_one();
    }

    // Frees the kept buffers once no decode has been open for kIdleHold.
    void Reap()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            idle_.wait(lock, [this] { return open_ == 0 && !kept_.empty(); });
            const uint64_t leaves = leaves_;
            if (idle_.wait_for(lock, kIdleHold, [&] { return open_ > 0 || leaves_ != leaves; }))
                continue;
            std::vector<Block*> freed;
            freed.swap(kept_);
            keptBytes_ = 0;
            lock.unlock();
            for (Block* block : freed)
                Free(block);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Block*> kept_;
    size_t keptBytes_ = 0;
    int open_ = 0;
    uint64_t lastId_ = 0;
    uint64_t leaves_ = 0;
    bool reaping_ = false;
};

// A movie decode's share of the kept frame buffers, for as long as its decoder lives.
struct BufferUse {
    uint64_t id = 0;
    BufferUse() = default;
    BufferUse(const BufferUse&) = delete;
    BufferUse& operator=(const BufferUse&) = delete;
    BufferUse& operator=(BufferUse&& other) noexcept
    {
        std::swap(id, other.id);
        return *this;
    }
    // Lets the decoder take its frames from the kept buffers.
    void Attach(AVCodecContext* decoder)
    {
        if (id == 0)
            id = FrameBuffers::Shared().Enter();
        decoder->opaque = reinterpret_cast<void*>(uintptr_t(id));
        decoder->get_buffer2 = FrameBuffers::Get;
    }
    ~BufferUse()
    {
        if (id != 0)
            FrameBuffers::Shared().Leave();
    }
};

// An opened file with the decoder of its best video stream.
struct Source {
    DecoderLoad load;   // destroyed last: after the decoder's threads have ended
    BufferUse buffers;  // destroyed after the decoder: its frames go back first
    Deadline deadline;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder;
    int stream = -1;
    uint32_t packetsRead = 0;
};

// The file's next packet of the stream: 0, kTooLong, or the demuxer's error at the
// end of the file.
int ReadPacket(Source& src, const Limits& limits, AVPacket* packet)
{
    for (;;) {
        const int err = av_read_frame(src.format.get(), packet);
        if (err == AVERROR_EXIT)
            return src.deadline.Why();
        if (err < 0)
            return err;
        if (packet->stream_index == src.stream)
            return ++src.packetsRead > limits.maxPackets ? kTooLong : 0;
        av_packet_unref(packet);
    }
}

bool FitsLimits(const AVCodecParameters* par, const Limits& limits)
{
    return uint32_t(par->width) <= limits.maxSide && uint32_t(par->height) <= limits.maxSide &&
           uint64_t(par->width) * uint64_t(par->height) <= limits.maxPixels;
}

// What decoding the stream's frames holds, from its sides and pixel format (four bytes
// a pixel when the container does not name the format).
uint64_t MovieDecodeBytes(const AVCodecParameters* par)
{
    const auto format = static_cast<AVPixelFormat>(par->format);
    const int frame = format == AV_PIX_FMT_NONE ? -1 : av_image_get_buffer_size(format, par->width, par->height, 64);
    const uint64_t frameBytes = frame > 0 ? uint64_t(frame) : uint64_t(par->width) * uint64_t(par->height) * 4;
    return frameBytes * kMovieFramesHeld + kMovieStreamBytes;
}

// Reserves through the limits; a wait for the memory moves the call's time limit on by
// as long, so that a movie queued behind others still gets its own time.
void ReserveUntimed(Deadline& deadline, const Limits& limits, uint64_t bytes)
{
    const Clock::time_point start = Clock::now();
    limits.reserve(bytes);
    deadline.end += Clock::now() - start;
}

// Reserves for the largest picture stream whose sides the container gives; answers the
// bytes reserved, 0 when no stream gives them yet. A stream beyond the limits is left to
// the check of the chosen one.
uint64_t ReserveMovieFrames(const AVFormatContext* format, const Limits& limits, Deadline& deadline)
{
    const AVCodecParameters* largest = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->width <= 0 || par->height <= 0 || !FitsLimits(par, limits))
            continue;
        if (!largest || uint64_t(par->width) * par->height > uint64_t(largest->width) * largest->height)
            largest = par;
    }
    if (!largest)
        return 0;
    const uint64_t bytes = MovieDecodeBytes(largest);
    ReserveUntimed(deadline, limits, bytes);
    return bytes;
}

int Open(const std::string& path, const char* formats, const Limits& limits, Source& src, bool stillImage = false)
{
    QuietOnce();
    src.deadline.end = Clock::now() + std::chrono::milliseconds(limits.maxMilliseconds);
    src.deadline.stop = &limits.stop;
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return AVERROR(ENOMEM);
    raw->interrupt_callback.callback = Interrupt;
    raw->interrupt_callback.opaque = &src.deadline;
    raw->probesize = 1 << 20;
    raw->max_analyze_duration = 5 * AV_TIME_BASE;
    raw->format_whitelist = av_strdup(formats);
    raw->protocol_whitelist = av_strdup("file");
    raw->codec_whitelist = av_strdup(kDecoders);
    AVDictionary* options = nullptr;
    // Data references to other files stay unfollowed (also FFmpeg's default).
    av_dict_set(&options, "enable_drefs", "0", 0);
    // The explicit protocol keeps a colon in a file name from naming another one.
    const std::string url = "file:" + path;
    int err = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0)
        return err == AVERROR_EXIT ? src.deadline.Why() : err;  // raw is freed on failure
    src.format.reset(raw);
    // The probe below decodes a frame or two: a movie reserves before it when it can.
    const bool reserveFrames = !stillImage && limits.reserve;
    const uint64_t reserved = reserveFrames ? ReserveMovieFrames(raw, limits, src.deadline) : 0;
    // A still image's pipe demuxer names its decoder; the probe would decode the picture
    // once more only to learn what the decode itself tells.
    if (!stillImage && (err = avformat_find_stream_info(raw, nullptr)) < 0)
        return err == AVERROR_EXIT ? src.deadline.Why() : err;
    const AVCodec* codec = nullptr;
    src.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (src.stream < 0 || !codec)
        return kNoVideo;
    AVStream* st = raw->streams[src.stream];
    const AVCodecParameters* par = st->codecpar;
    if (!stillImage && (par->width <= 0 || par->height <= 0))
        return kNoVideo;
    if (!FitsLimits(par, limits))
        return kTooLarge;
    // The probe may have found the stream larger, or in another pixel format, than the
    // container said: the rest is reserved before the decoder opens.
    if (const uint64_t need = MovieDecodeBytes(par); reserveFrames && need > reserved)
        ReserveUntimed(src.deadline, limits, need - reserved);
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != src.stream)
            raw->streams[i]->discard = AVDISCARD_ALL;
    src.decoder.reset(avcodec_alloc_context3(codec));
    if (!src.decoder)
        return AVERROR(ENOMEM);
    if ((err = avcodec_parameters_to_context(src.decoder.get(), par)) < 0)
        return err;
    src.decoder->max_pixels = int64_t(limits.maxPixels);
    src.decoder->thread_count = stillImage ? 0 : src.load.Enter();
    // FFmpeg's WebP decoder aborts the whole process on some damaged files when it decodes
    // on frame threads (an assertion in its frame hand-over); without frame threads they give
    // an error or a partial picture.
    // A still image is one frame: frame threads would only let a file of many pictures
    // hold several frames at once beyond what its header was reserved for.
    if (codec->id == AV_CODEC_ID_WEBP || stillImage)
        src.decoder->thread_type = FF_THREAD_SLICE;
    src.decoder->codec_whitelist = av_strdup(kDecoders);
    if (!stillImage)
        src.buffers.Attach(src.decoder.get());
    if ((err = avcodec_open2(src.decoder.get(), codec, nullptr)) < 0)
        return err;
    return 0;
}

using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;

// Decodes frames in presentation order and hands each to `take`, which answers true
// when it has what it wants. At the end of the stream `take` gets null once. The
// packets come from `next` (0, kTooLong, kStopped, or any other error at their end).
template <typename Next, typename Take>
int Decode(Source& src, const Limits& limits, Next next, Take take)
{
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return AVERROR(ENOMEM);
    uint32_t frames = 0;
    bool flushing = false;
    for (;;) {
        if (src.deadline.Passed())
            return src.deadline.Why();
        if (!flushing) {
            int err = next(packet.get());
            if (err == kTooLong || err == kStopped)
                return err;
            if (err < 0) {
                flushing = true;
                avcodec_send_packet(src.decoder.get(), nullptr);
            } else {
                err = avcodec_send_packet(src.decoder.get(), packet.get());
                av_packet_unref(packet.get());
                if (err < 0 && err != AVERROR(EAGAIN) && err != AVERROR_INVALIDDATA)
                    return err;
            }
        }
        for (;;) {
            int err = avcodec_receive_frame(src.decoder.get(), frame.get());
            if (err == AVERROR(EAGAIN))
                break;
            if (err == AVERROR_EOF) {
                take(nullptr);
                return 0;
            }
            if (err < 0) {
                if (err == AVERROR_INVALIDDATA)
                    break;
                return err;
            }
            if (++frames > limits.maxFrames)
                return kTooLong;
            if (frame->width <= 0 || frame->height <= 0 ||
                uint64_t(frame->width) * uint64_t(frame->height) > limits.maxPixels)
                return kTooLarge;
            if (take(frame.get()))
                return 0;
            av_frame_unref(frame.get());
        }
        if (flushing && src.deadline.Passed())
            return src.deadline.Why();
    }
}

template <typename Take>
int Decode(Source& src, const Limits& limits, Take take)
{
    return Decode(
        src, limits, [&](AVPacket* packet) { return ReadPacket(src, limits, packet); }, take);
}

// True for formats that carry transparency: an alpha channel, or a palette, whose
// entries FFmpeg gives an alpha of their own (PNG tRNS, GIF's transparent index).
bool CarriesAlpha(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) != 0;
}

void SetColorspace(SwsContext* context, const AVFrame* frame)
{
    // Colour matrix and range as the stream says; unspecified streams take BT.601.
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(frame->colorspace);
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(context, sws_getCoefficients(space), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
}

// The picture over white at its own size, as red, green, blue of 8 bits (or 16, for
// deeper pictures): what a 24-bit bitmap of a transparent picture shows. FFmpeg's image
// decoders hand over straight (not premultiplied) alpha, and the mix is made in the
// file's own encoded values, not in linear light, as browsers and image editors
// flatten: c' = c a + 1 (1 - a). The mix comes before the reduction, so that colours
// under transparent pixels never bleed into their neighbours.
template <class Sample>
int FlattenOverWhite(const AVFrame* frame, AVPixelFormat withAlpha, std::vector<Sample>& rgb)
{
    constexpr uint64_t kMax = std::numeric_limits<Sample>::max();
    const size_t w = size_t(frame->width), h = size_t(frame->height);
    std::unique_ptr<SwsContext, ScaleCloser> convert(sws_getContext(
        frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, withAlpha,
        SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!convert)
        return AVERROR(EINVAL);
    SetColorspace(convert.get(), frame);
    rgb.assign(w * h * 4, 0);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(rgb.data()), nullptr, nullptr, nullptr};
    int strides[4] = {int(w * 4 * sizeof(Sample)), 0, 0, 0};
    if (sws_scale(convert.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
        return AVERROR(EINVAL);
    // In place: each pixel's three results land no later than its four samples.
    Sample* to = rgb.data();
    for (size_t i = 0; i < w * h; ++i) {
        const uint64_t a = rgb[4 * i + 3];
        for (size_t k = 0; k < 3; ++k)
            *to++ = Sample((rgb[4 * i + k] * a + kMax * (kMax - a) + kMax / 2) / kMax);
    }
    rgb.resize(w * h * 3);
    return 0;
}

int Scale(const AVFrame* frame, uint32_t size, Frame& out)
{
    uint32_t w = 0, h = 0;
    FitBox(uint32_t(frame->width), uint32_t(frame->height), size, w, h);
    auto format = static_cast<AVPixelFormat>(frame->format);
    const uint8_t* const* data = frame->data;
    const int* linesize = frame->linesize;
    std::vector<uint8_t> flat8;
    std::vector<uint16_t> flat16;
    const uint8_t* flatPlanes[4] = {};
    int flatStrides[4] = {};
    if (CarriesAlpha(format)) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
        const bool deep = d->comp[0].depth > 8;
        const int err =
            deep ? FlattenOverWhite(frame, AV_PIX_FMT_RGBA64, flat16) : FlattenOverWhite(frame, AV_PIX_FMT_RGBA, flat8);
        if (err < 0)
            return err;
        flatPlanes[0] = deep ? reinterpret_cast<const uint8_t*>(flat16.data()) : flat8.data();
        flatStrides[0] = frame->width * (deep ? 6 : 3);
        data = flatPlanes;
        linesize = flatStrides;
        format = deep ? AV_PIX_FMT_RGB48 : AV_PIX_FMT_RGB24;
    }
    std::unique_ptr<SwsContext, ScaleCloser> scale(
        sws_getContext(frame->width, frame->height, format, int(w), int(h), AV_PIX_FMT_BGR24,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scale)
        return AVERROR(EINVAL);
    SetColorspace(scale.get(), frame);
    out.width = w;
    out.height = h;
    out.rowBytes = w * 3;
    out.bgr.assign(size_t(out.rowBytes) * h, 0);
    uint8_t* planes[4] = {out.bgr.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(out.rowBytes), 0, 0, 0};
    const int rows = sws_scale(scale.get(), data, linesize, 0, frame->height, planes, strides);
    if (rows != int(h)) {
        out = Frame();
        return AVERROR(EINVAL);
    }
    return 0;
}

// Frames counted by their packets, for containers that do not say.
int64_t CountFrames(Source& src, const Limits& limits)
{
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    if (!packet)
        return 0;
    int64_t count = 0;
    while (!src.deadline.Passed() && count < int64_t(limits.maxPackets) &&
           av_read_frame(src.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == src.stream)
            ++count;
        av_packet_unref(packet.get());
    }
    return count;
}

bool IsQuickTime(const AVFormatContext* format)
{
    return av_match_list(format->iformat->name, "mov", ',') > 0;
}

std::optional<double> PosterOfFile(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    if (fseeko(file.get(), 0, SEEK_END) != 0)
        return std::nullopt;
    const off_t size = ftello(file.get());
    if (size < 0)
        return std::nullopt;
    ReadAt readAt = [&](uint64_t offset, void* buffer, size_t count) -> size_t {
        if (fseeko(file.get(), off_t(offset), SEEK_SET) != 0)
            return 0;
        return std::fread(buffer, 1, count, file.get());
    };
    return ReadPosterSeconds(readAt, uint64_t(size));
}

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t Be64(const uint8_t* p)
{
    return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

// Finds the box `type` among the boxes from `begin` to `end`; gives the offset and
// size of its content.
bool FindBox(const ReadAt& readAt, uint64_t begin, uint64_t end, const char* type, uint64_t& content,
             uint64_t& contentSize)
{
    uint64_t pos = begin;
    for (int boxes = 0; boxes < 4096 && pos + 8 <= end; ++boxes) {
        uint8_t head[16];
        if (readAt(pos, head, 8) != 8)
            return false;
        uint64_t size = Be32(head);
        uint64_t headSize = 8;
        if (size == 1) {
            if (pos + 16 > end || readAt(pos + 8, head + 8, 8) != 8)
                return false;
            size = Be64(head + 8);
            headSize = 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < headSize || size > end - pos)
            return false;
        if (std::memcmp(head + 4, type, 4) == 0) {
            content = pos + headSize;
            contentSize = size - headSize;
            return true;
        }
        pos += size;
    }
    return false;
}

}  // namespace

void FitBox(uint32_t w, uint32_t h, uint32_t size, uint32_t& outW, uint32_t& outH)
{
    outW = w;
    outH = h;
    if (size == 0 || (w <= size && h <= size))
        return;
    if (w > h) {
        const float k = float(size) / float(w);
        outW = size;
        outH = uint32_t(k * float(h));
    } else {
        const float k = float(size) / float(h);
        outH = size;
        outW = uint32_t(k * float(w));
    }
    if (outW == 0)
        outW = 1;
    if (outH == 0)
        outH = 1;
}

std::optional<double> ReadPosterSeconds(const ReadAt& readAt, uint64_t fileSize)
{
    uint64_t moov = 0, moovSize = 0, mvhd = 0, mvhdSize = 0;
    if (!FindBox(readAt, 0, fileSize, "moov", moov, moovSize))
        return std::nullopt;
    if (!FindBox(readAt, moov, moov + moovSize, "mvhd", mvhd, mvhdSize))
        return std::nullopt;
    // Version 0: 4 bytes version and flags, 32-bit times and duration; version 1:
    // 64-bit times and duration. The poster time follows rate, volume, reserved
    // bytes, the matrix and the preview times.
    uint8_t header[112];
    const size_t want = mvhdSize < sizeof header ? size_t(mvhdSize) : sizeof header;
    if (want < 4 || readAt(mvhd, header, want) != want)
        return std::nullopt;
    const bool wide = header[0] == 1;
    if (header[0] > 1)
        return std::nullopt;
    const size_t scaleAt = wide ? 20 : 12;
    const size_t posterAt = scaleAt + 4 + (wide ? 8 : 4) + 4 + 2 + 10 + 36 + 8;
    if (want < posterAt + 4)
        return std::nullopt;
    const uint32_t timeScale = Be32(header + scaleAt);
    const uint32_t poster = Be32(header + posterAt);
    if (timeScale == 0)
        return std::nullopt;
    return double(poster) / double(timeScale);
}

// The sources keep a pointer to the limits' stop: the limits live here, beside them.
struct OpenedMovie::State {
    std::string path;
    Limits limits;
    Limits again;  // for opening the file a second time: reserved once already
    Source src;
    MovieInfo info;
    bool consumed = false;  // packets were read past: the frame needs the file again
};

OpenedMovie::OpenedMovie() = default;
OpenedMovie::~OpenedMovie() = default;

int OpenedMovie::Open(const std::string& path, const Limits& limits)
{
    state_ = std::make_unique<State>();
    state_->path = path;
    state_->limits = limits;
    state_->again = limits;
    state_->again.reserve = nullptr;
    Source& src = state_->src;
    int err = movie::Open(path, kMovieFormats, state_->limits, src);
    if (err < 0) {
        state_.reset();
        return err;
    }
    MovieInfo& info = state_->info;
    AVStream* st = src.format->streams[src.stream];
    info.width = uint32_t(st->codecpar->width);
    info.height = uint32_t(st->codecpar->height);
    info.container = src.format->iformat->name;
    if (st->duration > 0 && st->time_base.den > 0)
        info.durationMicros = av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000});
    else if (src.format->duration > 0)
        info.durationMicros = src.format->duration;
    if (st->nb_frames > 0) {
        info.frameCount = st->nb_frames;
    } else {
        info.frameCount = CountFrames(src, state_->limits);
        state_->consumed = true;
    }
    if (IsQuickTime(src.format.get()))
        info.posterSeconds = PosterOfFile(path).value_or(0);
    return 0;
}

const MovieInfo& OpenedMovie::Info() const
{
    static const MovieInfo none;
    return state_ ? state_->info : none;
}

namespace {

constexpr size_t kSteps = 45;
// Frames a stream may hold back before it shows one: the deepest reordering of H.264
// and HEVC. The frame shown 45th is known once this many more have been read.
constexpr size_t kReorderDepth = 16;
// Packets read ahead of decoding are held up to this many bytes (within the demuxing
// bytes the movie reserves); a stream of larger ones is decoded as it is read.
constexpr size_t kReadAheadBytes = size_t(16) << 20;

// The stream's first packets, read before any is decoded and far enough to tell which
// of them holds the frame shown 45 frames in, in decode order.
struct ReadAhead {
    std::vector<PacketPtr> packets;
    bool ended = false;     // the stream has no more
    bool plannable = true;  // every packet has its own presentation time and all fit in memory
};

// Packets whose frames the decoder hands out (not those an edit list cuts away).
bool Shown(const AVPacket* packet)
{
    return (packet->flags & AV_PKT_FLAG_DISCARD) == 0;
}

// Reads until `needed` packets pass `counts`, the stream ends or the packets cannot be
// planned.
template <typename Counts>
int ReadAheadOfDecode(Source& src, const Limits& limits, ReadAhead& ahead, size_t needed, Counts counts)
{
    size_t shown = 0, bytes = 0;
    while (shown < needed && ahead.plannable) {
        if (src.deadline.Passed())
            return src.deadline.Why();
        PacketPtr packet(av_packet_alloc());
        if (!packet)
            return AVERROR(ENOMEM);
        const int err = ReadPacket(src, limits, packet.get());
        if (err == kTooLong || err == kStopped)
            return err;
        if (err < 0) {
            ahead.ended = true;
            return 0;
        }
        shown += counts(packet.get()) ? 1 : 0;
        bytes += size_t(packet->size);
        ahead.plannable = packet->pts != AV_NOPTS_VALUE && bytes <= kReadAheadBytes;
        ahead.packets.push_back(std::move(packet));
    }
    return 0;
}

// Which packets the chosen frame needs: from `start` to `target` in decode order.
struct DecodePlan {
    size_t start = 0;
    size_t target = 0;
    int64_t pts = 0;
};

// The shown packets' presentation times and places, in presentation order; false when
// the times do not tell that order.
bool ShownInOrder(const ReadAhead& ahead, std::vector<std::pair<int64_t, size_t>>& shown)
{
    if (!ahead.plannable)
        return false;
    for (size_t i = 0; i < ahead.packets.size(); ++i)
        if (Shown(ahead.packets[i].get()))
            shown.emplace_back(ahead.packets[i]->pts, i);
    std::sort(shown.begin(), shown.end());
    for (size_t i = 1; i < shown.size(); ++i)
        if (shown[i].first == shown[i - 1].first)
            return false;
    return !shown.empty();
}

void PlanStart(const ReadAhead& ahead, DecodePlan& plan)
{
    // Decoding may begin at the last key frame before the target that no later packet
    // up to the target is shown before: frames shown before a key frame but decoded
    // after it may refer to pictures in front of it.
    plan.start = 0;
    int64_t earliestAfter = std::numeric_limits<int64_t>::max();
    for (size_t k = plan.target + 1; k-- > 0;) {
        const AVPacket* packet = ahead.packets[k].get();
        if ((packet->flags & AV_PKT_FLAG_KEY) && packet->pts <= plan.pts && earliestAfter > packet->pts) {
            plan.start = k;
            break;
        }
        earliestAfter = std::min(earliestAfter, packet->pts);
    }
}

bool PlanSteppedFrame(const ReadAhead& ahead, DecodePlan& plan)
{
    std::vector<std::pair<int64_t, size_t>> shown;
    if (!ShownInOrder(ahead, shown) || (!ahead.ended && shown.size() <= kSteps))
        return false;
    // Fewer frames than steps: the first one shown.
    const auto& chosen = shown[shown.size() > kSteps ? kSteps : 0];
    plan.pts = chosen.first;
    plan.target = chosen.second;
    PlanStart(ahead, plan);
    return true;
}

// The frame on screen at the poster time among the packets from the key frame the seek
// found: the last one that starts by then, else the first shown.
bool PlanPosterFrame(const ReadAhead& ahead, int64_t target, DecodePlan& plan)
{
    std::vector<std::pair<int64_t, size_t>> shown;
    if (!ShownInOrder(ahead, shown))
        return false;
    auto chosen = std::upper_bound(shown.begin(), shown.end(), std::pair{target, ~size_t(0)});
    if (chosen != shown.begin())
        --chosen;
    plan.pts = chosen->first;
    plan.target = chosen->second;
    PlanStart(ahead, plan);
    return true;
}

// Decodes the planned packets from `start`, skipping the frames no other frame refers
// to, except the target. A target the decoder drops, or marks as damaged (a key
// frame that was only a recovery point), leaves `have` false.
int DecodePlanned(Source& src, const Limits& limits, const ReadAhead& ahead, size_t start, const DecodePlan& plan,
                  AVFrame* kept, bool& have)
{
    AVCodecContext* decoder = src.decoder.get();
    avcodec_flush_buffers(decoder);
    size_t at = start;
    const int err = Decode(
        src, limits,
        [&](AVPacket* packet) {
            if (at > plan.target)
                return AVERROR_EOF;
            decoder->skip_frame = at == plan.target ? AVDISCARD_DEFAULT : AVDISCARD_NONREF;
            return av_packet_ref(packet, ahead.packets[at++].get());
        },
        [&](AVFrame* frame) {
            if (!frame || frame->pts != plan.pts)
                return !frame;
            if ((frame->flags & AV_FRAME_FLAG_CORRUPT) == 0 && frame->decode_error_flags == 0) {
                av_frame_unref(kept);
                av_frame_move_ref(kept, frame);
                have = true;
            }
            return true;
        });
    decoder->skip_frame = AVDISCARD_DEFAULT;
    return err;
}

// The frame on screen at the poster time: the last one that starts by then. Only the
// frames it needs after the key frame before it are decoded when the packets tell their
// presentation order; else, or when that misses the frame, every frame from the key frame.
int PosterFrame(Source& src, const Limits& limits, double poster, AVFrame* kept, bool& have)
{
    AVStream* st = src.format->streams[src.stream];
    const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    const int64_t target = start + av_rescale_q(int64_t(poster * 1000000.0), AVRational{1, 1000000}, st->time_base);
    const auto seek = [&] {
        const bool sought = av_seek_frame(src.format.get(), src.stream, target, AVSEEK_FLAG_BACKWARD) >= 0;
        if (sought)
            avcodec_flush_buffers(src.decoder.get());
        return sought;
    };
    if (seek()) {
        // Frames shown by the poster time are read once this many after it have been.
        ReadAhead ahead;
        const auto after = [target](const AVPacket* packet) { return Shown(packet) && packet->pts > target; };
        if (const int err = ReadAheadOfDecode(src, limits, ahead, kReorderDepth + 1, after); err < 0)
            return err;
        if (DecodePlan plan; PlanPosterFrame(ahead, target, plan)) {
            // Past the frame cap the way back still gives the last frame within it.
            const int err = DecodePlanned(src, limits, ahead, plan.start, plan, kept, have);
            if (have)
                return 0;
            if (err == kStopped)
                return err;
        }
        if (!seek())
            return AVERROR(EIO);
    }
    return Decode(src, limits, [&](AVFrame* frame) {
        if (!frame)
            return true;
        const int64_t pts = frame->best_effort_timestamp;
        if (have && pts != AV_NOPTS_VALUE && pts > target)
            return true;
        av_frame_unref(kept);
        av_frame_move_ref(kept, frame);
        have = true;
        return pts != AV_NOPTS_VALUE && pts >= target;
    });
}

// Every frame decoded from the first, counted in presentation order: for streams
// whose packets do not tell their order. Takes the packets read ahead.
int CountedFrame(Source& src, const Limits& limits, ReadAhead& ahead, AVFrame* kept, bool& have)
{
    avcodec_flush_buffers(src.decoder.get());
    size_t at = 0;
    size_t index = 0;
    return Decode(
        src, limits,
        [&](AVPacket* packet) {
            if (at < ahead.packets.size()) {
                PacketPtr taken = std::move(ahead.packets[at++]);
                av_packet_move_ref(packet, taken.get());
                return 0;
            }
            return ahead.ended ? AVERROR_EOF : ReadPacket(src, limits, packet);
        },
        [&](AVFrame* frame) {
            if (!frame)
                return true;  // fewer frames than steps: the first one, kept below
            if (index == 0 || index == kSteps) {
                av_frame_unref(kept);
                av_frame_move_ref(kept, frame);
                have = true;
            }
            return index++ == kSteps;
        });
}

// Frame 45 in presentation order when the movie has that many more after the first,
// else frame 0. Only the frames it needs are decoded when the packets tell their
// presentation order; the decode from the first frame is the way back when the plan
// does not give the frame.
int SteppedFrame(Source& src, const Limits& limits, AVFrame* kept, bool& have)
{
    ReadAhead ahead;
    if (const int err = ReadAheadOfDecode(src, limits, ahead, kSteps + 1 + kReorderDepth, Shown); err < 0)
        return err;
    if (DecodePlan plan; PlanSteppedFrame(ahead, plan)) {
        for (const size_t start : {plan.start, size_t(0)}) {
            const int err = DecodePlanned(src, limits, ahead, start, plan, kept, have);
            if (have)
                return 0;
            if (err == kTooLong || err == kStopped)
                return err;
            if (start == 0)
                break;
        }
    }
    return CountedFrame(src, limits, ahead, kept, have);
}

// How many halvings of the decoder's own reduced output a frame fitted to `size` may
// take: only codecs whose every frame stands alone (nothing decoded small is referred
// to), only while the reduced frame still covers the box and fits to the same one.
int ReducedOutput(const AVCodecContext* decoder, uint32_t size)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(decoder->codec_id);
    if (!descriptor || !(descriptor->props & AV_CODEC_PROP_INTRA_ONLY) || decoder->codec->max_lowres <= 0)
        return 0;
    const uint32_t w = uint32_t(decoder->width), h = uint32_t(decoder->height);
    uint32_t boxW = 0, boxH = 0;
    FitBox(w, h, size, boxW, boxH);
    for (int halvings = decoder->codec->max_lowres; halvings > 0; --halvings) {
        const uint32_t reducedW = uint32_t(AV_CEIL_RSHIFT(int(w), halvings));
        const uint32_t reducedH = uint32_t(AV_CEIL_RSHIFT(int(h), halvings));
        uint32_t fitW = 0, fitH = 0;
        FitBox(reducedW, reducedH, size, fitW, fitH);
        if (reducedW >= boxW && reducedH >= boxH && fitW == boxW && fitH == boxH)
            return halvings;
    }
    return 0;
}

// Opens the stream's decoder again, as it was but with its output reduced.
int ReopenReduced(Source& src, int halvings)
{
    const AVCodecContext* was = src.decoder.get();
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(was->codec));
    if (!decoder)
        return AVERROR(ENOMEM);
    int err = avcodec_parameters_to_context(decoder.get(), src.format->streams[src.stream]->codecpar);
    if (err < 0)
        return err;
    decoder->max_pixels = was->max_pixels;
    decoder->thread_count = was->thread_count;
    decoder->thread_type = was->thread_type;
    decoder->codec_whitelist = av_strdup(kDecoders);
    decoder->lowres = halvings;
    src.buffers.Attach(decoder.get());
    const AVCodec* codec = was->codec;
    src.decoder.reset();
    if ((err = avcodec_open2(decoder.get(), codec, nullptr)) < 0)
        return err;
    src.decoder = std::move(decoder);
    return 0;
}

}  // namespace

int OpenedMovie::RepresentativeFrame(uint32_t size, Frame& out)
{
    out = Frame();
    if (!state_)
        return kNoVideo;
    if (state_->consumed) {
        state_->src = Source();
        const int err = movie::Open(state_->path, kMovieFormats, state_->again, state_->src);
        if (err < 0)
            return err;
    }
    state_->consumed = true;
    Source& src = state_->src;
    if (const int halvings = ReducedOutput(src.decoder.get(), size); halvings > 0) {
        if (const int err = ReopenReduced(src, halvings); err < 0)
            return err;
    }
    FramePtr kept(av_frame_alloc());
    if (!kept)
        return AVERROR(ENOMEM);
    bool have = false;
    AVStream* st = src.format->streams[src.stream];
    const double poster = state_->info.posterSeconds;
    const bool atPoster = poster > 0 && st->time_base.num > 0;
    const int err = atPoster ? PosterFrame(src, state_->again, poster, kept.get(), have)
                             : SteppedFrame(src, state_->again, kept.get(), have);
    // A poster frame further from its key frame than the caps allow to decode: the last
    // frame decoded within them is the nearest we can show.
    if (err < 0 && !(atPoster && err == kTooLong && have))
        return err;
    if (!have)
        return kNoFrame;
    return Scale(kept.get(), size, out);
}

int ProbeMovie(const std::string& path, MovieInfo& info, const Limits& limits)
{
    OpenedMovie movie;
    const int err = movie.Open(path, limits);
    info = movie.Info();
    return err;
}

int MovieFrame(const std::string& path, uint32_t size, Frame& out, const Limits& limits)
{
    out = Frame();
    OpenedMovie movie;
    const int err = movie.Open(path, limits);
    return err < 0 ? err : movie.RepresentativeFrame(size, out);
}

int DecodeFirstImage(const std::string& path, uint32_t size, Frame& out, const Limits& limits)
{
    out = Frame();
    Source src;
    int err = Open(path, kImageFormats, limits, src, true);
    if (err < 0)
        return err;
    FramePtr kept(av_frame_alloc());
    if (!kept)
        return AVERROR(ENOMEM);
    bool have = false;
    err = Decode(src, limits, [&](AVFrame* frame) {
        if (!frame)
            return true;
        av_frame_move_ref(kept.get(), frame);
        have = true;
        return true;
    });
    if (err < 0)
        return err;
    if (!have)
        return kNoFrame;
    if ((err = ScaleStillFrame(kept.get(), size, out)) < 0)
        return err;
    if (const AVFrameSideData* icc = av_frame_get_side_data(kept.get(), AV_FRAME_DATA_ICC_PROFILE)) {
        if (icc->size > 0 && icc->size <= limits.maxProfileBytes)
            out.icc.assign(icc->data, icc->data + icc->size);
    }
    return 0;
}

}  // namespace platform::movie
