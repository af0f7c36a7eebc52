/* The stub plug-in's file head, shared by the stub and the tests. */
#ifndef KALVENOR_TESTS_STUB_FILE_H
#define KALVENOR_TESTS_STUB_FILE_H

#include <stdint.h>

#define STUB_LAYOUT_INTERLEAVED 0  /* all planes interleaved, bands through advance state */
#define STUB_LAYOUT_PLANAR_BANDS 1 /* one plane at a time, bands through the continue selector */
#define STUB_LAYOUT_PLANE_MAP 2    /* interleaved with the planes reversed, continue selector */
#define STUB_LAYOUT_PLANAR_WHOLE 3 /* every plane after the other in one transfer */

#define STUB_FAULT_NONE 0
#define STUB_FAULT_RECT 1     /* rectangle one row past the image */
#define STUB_FAULT_STRIDE 2   /* row stride twice what the buffer holds */
#define STUB_FAULT_PLANE 3    /* last plane past the image's planes */
#define STUB_FAULT_FOREIGN 4  /* data in the plug-in's own memory */
#define STUB_FAULT_SLOW_XMP 5 /* a packet that goes on until the host's stop test says stop */

typedef struct StubHead {
    char magic[4]; /* "STUB" */
    int16_t mode, rows, columns, depth, planes;
    int16_t layout;
    int16_t transparencyPlane;
    int16_t bandRows;
    int16_t fault;
    int16_t reserved[5];
} StubHead;

#ifdef __cplusplus
static_assert(sizeof(StubHead) == 32, "stub head");
#else
_Static_assert(sizeof(StubHead) == 32, "stub head");
#endif

#endif
