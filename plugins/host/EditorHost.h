// A host for image-editor format plug-ins: fills the format record, lends buffers and
// handles, and moves pixels between a plug-in's transfer buffer and an image of its own.
// Every rectangle, plane range and stride a plug-in hands over is checked against the
// image and against the host memory it points into before a byte moves.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/EditorPlugin.h"

namespace EditorHost {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Samples plane after plane, rows top to bottom; depth 1 keeps one byte (0 or 1) per
// pixel, depth 16 one native uint16 per sample.
struct Image {
    int16_t mode = EP_MODE_RGB;
    int32_t rows = 0;
    int32_t columns = 0;
    int16_t depth = 8;
    int16_t planes = 3;
    int32_t transparencyPlane = -1;
    // A read kept reduced: every reduce-th row and column of the plug-in's image, which
    // is fullRows x fullColumns.
    int32_t reduce = 1;
    int32_t fullRows = 0;
    int32_t fullColumns = 0;
    std::array<uint8_t, 256> red{};
    std::array<uint8_t, 256> green{};
    std::array<uint8_t, 256> blue{};
    std::vector<uint8_t> samples;

    size_t BytesPerSample() const { return depth == 16 ? 2 : 1; }
    size_t SampleOffset(int plane, int row, int column) const
    {
        return ((size_t(plane) * size_t(rows) + size_t(row)) * size_t(columns) + size_t(column)) * BytesPerSample();
    }
    uint32_t Sample(int plane, int row, int column) const;
    void SetSample(int plane, int row, int column, uint32_t value);
};

// 8-bit RGB or RGBA pixels, interleaved, for the thumbnail path.
struct RgbPixels {
    int32_t rows = 0;
    int32_t columns = 0;
    int channels = 3;
    std::vector<uint8_t> bytes;
};

// Indexed colours go through the tables, a bitmap's 1 is black, 16-bit samples keep
// their high byte; the transparency plane, when there is one, becomes alpha.
RgbPixels ExpandToRgb(const Image& image);

struct Limits {
    int64_t maxBlockBytes = int64_t(256) << 20;  // one buffer or handle
    int64_t maxTotalBytes = int64_t(512) << 20;  // buffers and handles together
    int64_t maxImageBytes = int64_t(512) << 20;
};

// What tests script: the abort procedure answers "cancelled" once this many rows have
// moved; allocation fails once this many buffers and handles were granted. With the
// session's own basic suite, the plug-in's dialog library fails to start when told to,
// and its dialogs take the queued control clicks before their own default.
struct Script {
    int64_t abortAfterRows = -1;
    int64_t allocationsAllowed = -1;
    bool dialogStartFails = false;
    std::deque<int> dialogClicks;
    // What the record says a 16-bit sample of an image to write runs to: some hosts keep
    // 0..32768.
    int32_t sixteenBitMaximum = 0xFFFF;
};

class Session {
public:
    // basicSuite may be null: the session then offers its own, which finds no suites.
    explicit Session(EPEntryProc entry, const HVBasicSuite* basicSuite = nullptr, Limits limits = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    [[nodiscard]] int16_t About();
    [[nodiscard]] int16_t Read(int fd, int32_t fileType, Image& image);
    [[nodiscard]] int16_t Write(int fd, const Image& image);
    [[nodiscard]] int16_t Filter(int fd, int32_t fileType);
    // The options selectors for writing `image`; the plug-in keeps what they choose for
    // the next write.
    [[nodiscard]] int16_t Options(const Image& image);
    [[nodiscard]] int16_t FileProperty(int32_t key, int32_t& answer);
    // The estimate selectors for writing `image`: the smallest and largest file.
    [[nodiscard]] int16_t Estimate(const Image& image, int32_t& minimum, int32_t& maximum);

    // The scripting descriptor handed to the next calls (records of native 32-bit words),
    // and the one a plug-in recorded; playInfo says whether its dialogs are wanted.
    void PlayDescriptor(const std::vector<uint8_t>& bytes, int16_t playInfo);
    std::vector<uint8_t> RecordedDescriptor() const;
    [[nodiscard]] int16_t ReadXmp(int fd, int32_t fileType, std::string& packet);

    Script& script() { return script_; }
    // The next reads keep the image only as large as a picture of `side` pixels needs
    // (twice that, for the scaling after): rows and columns arriving are thinned as the
    // bands come, so the whole image never exists in the host. 0 keeps every pixel.
    void SetReadFitSide(int32_t side) { fitSide_ = side; }
    // Asked by the abort procedure besides the script: the caller's time limit and
    // hang-up. Null for none.
    void SetStopTest(int (*stopped)(void*), void* context)
    {
        stopped_ = stopped;
        stopContext_ = context;
    }
    const EPFormatRecord& record() const { return record_; }
    // Why the last refused transfer was refused; empty when none was.
    const std::string& refusal() const { return refusal_; }
    int64_t rowsMoved() const { return rowsMoved_; }
    // The size of every buffer a plug-in was lent, in the order it asked.
    const std::vector<int64_t>& bufferSizes() const { return bufferSizes_; }
    intptr_t pluginData() const { return pluginData_; }

    // The C procedures of the record reach the session that is calling its plug-in.
    struct Procs;
    friend struct Procs;

private:
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        int64_t size = 0;
        int locks = 0;
        void* master = nullptr;  // what a handle points at
    };
    enum class Direction { None, IntoImage, FromImage };

    void PrepareRecord(int fd, int32_t fileType);
    void DescribeImage(const Image& image);
    [[nodiscard]] int16_t Call(int16_t selector, void* record);
    [[nodiscard]] int16_t RunTransfers(int16_t continueSelector);
    [[nodiscard]] int16_t FinishRun(int16_t result, int16_t finishSelector);
    [[nodiscard]] int16_t Transfer();
    bool TakeImageGeometry();
    bool CheckTransfer(uint8_t*& base);
    void MoveRectangle(uint8_t* base);
    bool Refuse(const std::string& why);
    bool Grant(int64_t size);
    uint8_t* Allocate(int64_t size, Block& block);
    const Block* BlockHolding(const void* p) const;
    void ReleaseRunMemory();

    EPEntryProc entry_;
    const HVBasicSuite* basic_;
    Limits limits_;
    Script script_;
    EPFormatRecord record_{};
    EPBufferProcs bufferProcs_{};
    EPHandleProcs handleProcs_{};
    EPFurtherProcs furtherProcs_{};
    EPDescriptorParameters descriptors_{};
    intptr_t pluginData_ = 0;
    EPHandle revert_ = nullptr;

    std::map<EPBufferID, Block> buffers_;
    std::map<EPHandle, std::unique_ptr<Block>> handles_;
    EPBufferID nextBuffer_ = 1;
    std::vector<int64_t> bufferSizes_;
    int64_t granted_ = 0;
    int64_t liveBytes_ = 0;

    Direction direction_ = Direction::None;
    Image* image_ = nullptr;
    bool haveGeometry_ = false;
    bool refused_ = false;
    std::string refusal_;
    int64_t rowsMoved_ = 0;
    int32_t fitSide_ = 0;
    int (*stopped_)(void*) = nullptr;
    void* stopContext_ = nullptr;
};

// A plug-in library loaded from a file, with its entry.
class Library {
public:
    Library(const std::string& path, const std::string& entryName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    EPEntryProc entry() const { return entry_; }

private:
    void* module_ = nullptr;
    EPEntryProc entry_ = nullptr;
};

}  // namespace EditorHost
