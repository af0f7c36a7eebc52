/*
 * PVJPEG: the JPEG codec's flat C interface.
 *
 * Every entry point except the releases and PVJPEGLibInit returns 0 for success or a
 * negative status. Records keep their field order; the handles are opaque.
 */
#ifndef PVJPEG_PVJPEG_H
#define PVJPEG_PVJPEG_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define PVJPEG_EXPORT __attribute__((visibility("default")))
#else
#define PVJPEG_EXPORT
#endif

/* A status that C++ callers must look at; C sees no attribute (GCC's C attribute
   cannot be silenced by a cast to void where a caller means to drop the status). */
#if defined(__cplusplus)
#define PVJPEG_NODISCARD [[nodiscard]]
#else
#define PVJPEG_NODISCARD
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
enum {
    kPVJPEGNoErr = 0,
    kPVJPEGErrQuantTableLength = -1,    /* a DQT table is longer than what is left of its segment */
    kPVJPEGErrQuantTableId = -2,        /* a DQT table number of 4 or more */
    kPVJPEGErrHuffmanTable = -3,        /* bad DHT class or number; a DC code no table entry matches */
    kPVJPEGErrScanHeader = -4,          /* bad SOS component count, component or table number */
    kPVJPEGErrScanIncomplete = -5,      /* a non-interleaved sequential scan ended early */
    kPVJPEGErrFrameComponent = -6,      /* bad SOF sampling factor or table number; a repeated identifier */
    kPVJPEGErrNoFrame = -7,             /* no frame of non-zero width and height */
    kPVJPEGErrQuantPrecision = -8,      /* a DQT precision of 2 or more */
    kPVJPEGErrFrameComponentCount = -9, /* an SOF with no component or more than four */
    kPVJPEGErrFramePrecision = -10,     /* a frame of a sample precision other than 8 bits */
    kPVJPEGErrRefused = -101,           /* rotation: a source that the rotation refuses */
    kPVJPEGErrParam = -102,             /* a null handle, record or pointer; an unknown format or rotation */
    kPVJPEGErrMemory = -103,            /* memory could not be obtained */
    kPVJPEGErrFinished = -104,          /* encoder: metadata written in the finished state */
    kPVJPEGWarnCorruptData = -300,      /* warning: entropy-coded data that no code matches */
    kPVJPEGWarnTruncatedData = -301,    /* warning: the input ended inside a segment or scan */
    kPVJPEGErrBandCallback = -350       /* a band callback returned false */
};

/* Output and input colour formats (PVJPEGHeader.colorFormat and the content calls). */
enum {
    PVJPEGFormatAuto = 0,
    PVJPEGFormatRGB = 1,
    PVJPEGFormatGray = 2,
    PVJPEGFormatCMYK = 4,
    PVJPEGFormatRaw3 = 5,
    PVJPEGFormatRGBX = 6
};

/* A JPEG file held in memory. */
typedef struct PVJPEGData {
    const uint8_t* bytes;
    uint32_t length;
} PVJPEGData;

/* Any scale other than 1 decodes one output pixel per 8x8 block; subsampled colour comes from
 * its own blocks' DC values unless the caller gives a finer final size (SetDecoderFinalSize). */
typedef struct PVJPEGDecodeOptions {
    uint8_t horizontalScale;
    uint8_t verticalScale;
} PVJPEGDecodeOptions;

typedef struct PVJPEGEncodeOptions {
    uint32_t quality;    /* level 0 to 12, default 8 */
    uint32_t process;    /* 0 or 1 baseline, 2 extended sequential, 3 progressive */
    uint32_t statistics; /* 2: statistics of the full image; otherwise sampled */
} PVJPEGEncodeOptions;

typedef struct PVJPEGRotateOptions {
    uint32_t rotation; /* 0 to 3, default 1 */
    PVJPEGEncodeOptions encodeOptions;
} PVJPEGRotateOptions;

typedef struct PVJPEGHeader {
    uint16_t width;
    uint16_t height;
    uint8_t componentCount;
    int32_t colorFormat;
} PVJPEGHeader;

/*
 * Channel k of the pixel at (x, y) lies at planes[k] + x * columnStep + y * rowStep.
 */
typedef struct PVJPEGImageContent {
    uint8_t* planes[4];
    int32_t columnStep;
    int32_t rowStep;
    uint8_t planeCount;
} PVJPEGImageContent;

typedef struct PVJPEGMetaData {
    const uint8_t* bytes;
    uint16_t length;    /* payload bytes of the segment */
    uint16_t appNumber; /* n of APPn, 0 to 15 */
} PVJPEGMetaData;

/* Not used by any entry point. */
typedef struct PVJPEGRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} PVJPEGRect;

typedef struct PVJPEGWarningHandler {
    void* refcon;
    bool (*warnProc)(void* refcon, int32_t code);
} PVJPEGWarningHandler;

typedef struct PVJPEGReader {
    void* refcon;
    bool (*skipProc)(void* refcon, uint32_t count);
    bool (*readProc)(void* refcon, void* buffer, uint32_t count, uint32_t* actual);
    void (*doneProc)(void* refcon);
} PVJPEGReader;

typedef struct PVJPEGWriter {
    void* refcon;
    bool (*writeProc)(void* refcon, const void* buffer, uint32_t count, uint32_t* actual);
    void (*doneProc)(void* refcon);
} PVJPEGWriter;

typedef struct PVJPEGMetaDataHandler {
    void* refcon;
    void (*allocateProc)(void* refcon, uint16_t appNumber, uint16_t length, uint8_t** buffer);
    void (*handleProc)(void* refcon, uint16_t appNumber, uint16_t length, uint8_t* data, bool complete);
} PVJPEGMetaDataHandler;

/*
 * Band coordinates are packed: position = (first column << 16) | first row,
 * size = (width << 16) | row count.
 */
typedef struct PVJPEGTiledContentWriter {
    void* refcon;
    bool (*beginProc)(void* refcon, uint32_t bandHeight, uint32_t width);
    bool (*getBandProc)(void* refcon, uint32_t position, uint32_t size, PVJPEGImageContent* content);
    bool (*bandDoneProc)(void* refcon, uint32_t position, uint32_t size, PVJPEGImageContent content);
    void (*endProc)(void* refcon);
} PVJPEGTiledContentWriter;

typedef struct PVJPEGTiledContentReader {
    void* refcon;
    bool (*beginProc)(void* refcon, uint32_t bandHeight, uint32_t width);
    bool (*getBandProc)(void* refcon, uint32_t position, uint32_t size, PVJPEGImageContent* content);
    void (*endProc)(void* refcon);
} PVJPEGTiledContentReader;

typedef struct PVJPEGDecoder PVJPEGDecoder;
typedef struct PVJPEGEncoder PVJPEGEncoder;

/* Library */
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGLibInit(void);
PVJPEG_EXPORT void PVJPEGLibTerminate(void);

/* Options */
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGDecodeOptionsInitDefault(PVJPEGDecodeOptions* options);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGEncodeOptionsInitDefault(PVJPEGEncodeOptions* options);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGRotateOptionsInitDefault(PVJPEGRotateOptions* options);

/* Decoder */
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGDecoderCreate(PVJPEGReader reader, PVJPEGDecodeOptions options,
                                                           bool reportWarnings, PVJPEGWarningHandler* handler,
                                                           PVJPEGDecoder** out);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGDecoderCreateUsingData(PVJPEGData data, PVJPEGDecodeOptions options,
                                                                    bool reportWarnings, PVJPEGWarningHandler* handler,
                                                                    PVJPEGDecoder** out);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGDecoderReadHeader(PVJPEGDecoder* decoder, PVJPEGMetaDataHandler* handler,
                                                               PVJPEGHeader* out);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGDecoderReadContent(PVJPEGDecoder* decoder, int32_t colorFormat,
                                                                PVJPEGImageContent content);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGDecoderReadTiledContent(PVJPEGDecoder* decoder, int32_t colorFormat,
                                                                     PVJPEGTiledContentWriter writer);
PVJPEG_EXPORT void PVJPEGDecoderRelease(PVJPEGDecoder* decoder);

/* Encoder. PVJPEGEncoderCreate is for the program's own code and is not exported. */
PVJPEG_NODISCARD int32_t PVJPEGEncoderCreate(PVJPEGWriter writer, PVJPEGEncodeOptions options, PVJPEGEncoder** out);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGEncoderWriteMetaData(PVJPEGEncoder* encoder, PVJPEGMetaData segment);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGEncoderBulkWriteMetaData(PVJPEGEncoder* encoder, const uint8_t* bytes,
                                                                      uint32_t length);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGEncoderWriteContent(PVJPEGEncoder* encoder, PVJPEGHeader image,
                                                                 PVJPEGImageContent content);
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGEncoderWriteTiledContent(PVJPEGEncoder* encoder, PVJPEGHeader image,
                                                                      PVJPEGTiledContentReader reader);
PVJPEG_EXPORT void PVJPEGEncoderRelease(PVJPEGEncoder* encoder);

/* Lossless rotation */
PVJPEG_NODISCARD PVJPEG_EXPORT int32_t PVJPEGRotateImage(PVJPEGReader reader, PVJPEGWriter writer,
                                                         PVJPEGRotateOptions options);

#ifdef __cplusplus
}
#endif

#endif
