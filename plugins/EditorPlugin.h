/* The image editor's file-format plug-in interface, as its plug-ins, our adapter and the
 * test host use it. Plain C.
 *
 * The records were laid out for 32-bit pointers. Here every field keeps its order and
 * meaning, pointers, handles and procedures are pointer-sized, 16- and 32-bit numbers
 * keep their widths, and the stretches whose use nobody here relies on stay as reserved
 * words. The resulting 64-bit layout is checked at the end of this file. */
#ifndef KALVENOR_EDITOR_PLUGIN_H
#define KALVENOR_EDITOR_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#include "pluginhost/Honeyvine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results: 16-bit, 0 for success. */
#define EP_NO_ERROR 0
#define EP_READ_ERROR (-19)
#define EP_WRITE_ERROR (-20)
#define EP_END_OF_FILE (-39)
#define EP_NO_MEMORY (-108)
#define EP_CANCELLED (-128)
#define EP_BAD_PARAMETERS (-30500) /* unknown selector, or an image mode that cannot be handled */
#define EP_CANNOT_READ (-30501)
/* Ours: a file's metadata would pass the host's 64 MB cap on one packet. */
#define EP_METADATA_TOO_LARGE (-30502)
#define EP_HOST_LACKS_SERVICE (-30900)

/* Selectors. */
#define EP_SELECTOR_ABOUT 0
#define EP_SELECTOR_READ_PREPARE 1
#define EP_SELECTOR_READ_START 2
#define EP_SELECTOR_READ_CONTINUE 3
#define EP_SELECTOR_READ_FINISH 4
#define EP_SELECTOR_OPTIONS_PREPARE 5
#define EP_SELECTOR_OPTIONS_START 6
#define EP_SELECTOR_ESTIMATE_PREPARE 9
#define EP_SELECTOR_ESTIMATE_START 10
#define EP_SELECTOR_WRITE_PREPARE 13
#define EP_SELECTOR_WRITE_START 14
#define EP_SELECTOR_WRITE_CONTINUE 15
#define EP_SELECTOR_WRITE_FINISH 16
#define EP_SELECTOR_FILTER_FILE 17
#define EP_SELECTOR_FILE_PROPERTY 18
#define EP_SELECTOR_READ_XMP 21

/* Image modes (bit n of the supported-modes word stands for mode n). */
#define EP_MODE_BITMAP 0
#define EP_MODE_GRAY 1
#define EP_MODE_INDEXED 2
#define EP_MODE_RGB 3
#define EP_MODE_RGB48 11

#define EP_CODE(a, b, c, d) HV_CODE(a, b, c, d)
#define EP_VENDOR HV_CODE('8', 'B', 'I', 'M')
#define EP_KIND_FORMAT HV_CODE('8', 'B', 'I', 'F')

/* A host handle points at its master pointer: *(void**)h is the memory while it lives. */
typedef struct EPHandleBlock* EPHandle;
typedef intptr_t EPBufferID;

typedef uint8_t (*EPAbortProc)(void); /* nonzero: the user cancelled */
typedef void (*EPProgressProc)(int32_t done, int32_t total);
typedef EPHandle (*EPNewHandleProc)(int32_t size);
typedef int16_t (*EPAdvanceStateProc)(void);
typedef int16_t (*EPFurtherProc)(void);

/* Buffers: memory the host lends for pixel transfer. */
typedef struct EPBufferProcs {
    int16_t version;
    int16_t count; /* procedures that follow */
    int16_t (*allocate)(int32_t size, EPBufferID* id);
    void* (*lock)(EPBufferID id, uint8_t moveHigh);
    void (*unlock)(EPBufferID id);
    void (*free)(EPBufferID id);
    int32_t (*space)(void);
} EPBufferProcs;

/* Handles: movable host memory; new-handle is the second procedure. */
typedef struct EPHandleProcs {
    int16_t version;
    int16_t count;
    int32_t (*space)(void);
    EPHandle (*newHandle)(int32_t size);
    void (*dispose)(EPHandle h);
    int32_t (*getSize)(EPHandle h);
    int16_t (*setSize)(EPHandle h, int32_t size);
    void* (*lock)(EPHandle h, uint8_t moveHigh);
    void (*unlock)(EPHandle h);
} EPHandleProcs;

/* The record of further procedures after the buffer procedures; plug-ins test entries 1,
 * 2 and 4 for presence only. */
#define EP_FURTHER_PROC_COUNT 4
typedef struct EPFurtherProcs {
    int16_t version;
    int16_t count;
    EPFurtherProc procs[EP_FURTHER_PROC_COUNT];
} EPFurtherProcs;

/* Scripting parameters: the descriptor to play and the one recorded. */
typedef struct EPDescriptorParameters {
    int16_t version;
    int16_t playInfo; /* 0 silent, 1 show the dialog when needed, 2 show it always */
    int16_t recordInfo;
    int16_t reserved;
    EPHandle descriptor;
    void* playable;
} EPDescriptorParameters;

#define EP_PLANE_MAP_SIZE 16

typedef struct EPFormatRecord {
    int32_t reserved00;
    EPAbortProc abortProc;
    EPProgressProc progressProc;
    int32_t maxData;
    int32_t minDataBytes;
    int32_t maxDataBytes;
    int32_t reserved18[2];
    int32_t fileRef; /* a file descriptor */
    int32_t reserved24[2];
    int16_t imageMode;
    int16_t rows;
    int16_t columns;
    int16_t depth;
    int16_t planes;
    int16_t reserved36;
    int32_t hResolution; /* 16.16 fixed, dots per inch */
    int32_t vResolution;
    uint8_t redLUT[256];
    uint8_t greenLUT[256];
    uint8_t blueLUT[256];
    void* data;
    int16_t top, left, bottom, right;
    int16_t loPlane;
    int16_t hiPlane;
    int16_t colBytes;
    int16_t reserved352;
    int32_t rowBytes;
    int32_t planeBytes;
    int16_t planeMap[EP_PLANE_MAP_SIZE];
    int32_t reserved37C[3];
    int16_t supportedModes;
    int16_t reserved38A;
    EPHandle revertInfo;
    EPNewHandleProc newHandleProc;
    int32_t reserved394[13];
    void* platformData; /* first field: the dialog parent window */
    EPBufferProcs* bufferProcs;
    EPFurtherProcs* furtherProcs;
    int32_t reserved3D4[2];
    EPHandleProcs* handleProcs;
    int32_t fileType;
    int32_t reserved3E4;
    EPAdvanceStateProc advanceState;
    int32_t reserved3EC[4];
    EPDescriptorParameters* descriptorParameters;
    int32_t reserved400;
    int32_t maxValue;
    const HVBasicSuite* basicSuite;
    void* pluginRef;
    int32_t reserved410[10];
    int32_t transparencyPlane; /* -1: none */
    int32_t transparencyMatting;
    int32_t reserved440[2];
    uint8_t canRead;
    uint8_t reserved449[39];
    int32_t propertyKey;
    int32_t propertyAnswer;
    int32_t reserved478;
    EPHandle xmpPacket; /* set by the plug-in, freed by the host */
} EPFormatRecord;

/* What selector 0 receives when the plug-in has no data yet. */
typedef struct EPAboutRecord {
    void* platformData;
    const HVBasicSuite* basicSuite;
    void* reserved[4];
} EPAboutRecord;

/* The plug-in's entry, exported under the name its property list gives. */
typedef void (*EPEntryProc)(int16_t selector, void* record, intptr_t* data, int16_t* result);

#ifdef __cplusplus
}
#define EP_STATIC_ASSERT static_assert
#else
#define EP_STATIC_ASSERT _Static_assert
#endif

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
EP_STATIC_ASSERT(offsetof(EPFormatRecord, abortProc) == 0x08, "abort");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, maxData) == 0x18, "maxData");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, fileRef) == 0x2C, "fileRef");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, imageMode) == 0x38, "imageMode");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, hResolution) == 0x44, "resolution");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, redLUT) == 0x4C, "colour tables");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, data) == 0x350, "data");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, top) == 0x358, "rectangle");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, rowBytes) == 0x368, "rowBytes");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, planeMap) == 0x370, "planeMap");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, supportedModes) == 0x39C, "supportedModes");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, revertInfo) == 0x3A0, "revertInfo");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, platformData) == 0x3E8, "platformData");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, furtherProcs) == 0x3F8, "furtherProcs");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, handleProcs) == 0x408, "handleProcs");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, advanceState) == 0x418, "advanceState");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, descriptorParameters) == 0x430, "descriptors");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, basicSuite) == 0x440, "basicSuite");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, transparencyPlane) == 0x478, "transparency");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, canRead) == 0x488, "canRead");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, propertyKey) == 0x4B0, "property");
EP_STATIC_ASSERT(offsetof(EPFormatRecord, xmpPacket) == 0x4C0, "xmp");
EP_STATIC_ASSERT(sizeof(EPFormatRecord) == 0x4C8, "format record");
EP_STATIC_ASSERT(offsetof(EPAboutRecord, basicSuite) == 0x08, "about basic suite");
EP_STATIC_ASSERT(sizeof(EPAboutRecord) == 48, "about record");
EP_STATIC_ASSERT(sizeof(EPBufferProcs) == 48, "buffer procs");
EP_STATIC_ASSERT(offsetof(EPHandleProcs, newHandle) == 16, "new handle is the second entry");
EP_STATIC_ASSERT(sizeof(EPHandleProcs) == 64, "handle procs");
EP_STATIC_ASSERT(sizeof(EPFurtherProcs) == 40, "further procs");
#endif

#endif
