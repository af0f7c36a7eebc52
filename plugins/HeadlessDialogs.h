/* A suite that a host without a screen may offer through its basic suite: whether the
 * dialog library starts, and the control clicks that stand in for a user. The support
 * library's headless dialog runner asks for it when the dialog library starts; hosts
 * that do not offer it get dialogs that start and answer OK. Plain C. */
#ifndef KALVENOR_HEADLESS_DIALOGS_H
#define KALVENOR_HEADLESS_DIALOGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EP_HEADLESS_DIALOG_SUITE "KV Headless Dialog Suite"
#define EP_HEADLESS_DIALOG_SUITE_VERSION 1

typedef struct EPHeadlessDialogSuite {
    int16_t (*Start)(void);     /* 0 when the dialog library may start, else the error */
    int32_t (*NextClick)(void); /* the next control id clicked, -1 when the script is done */
} EPHeadlessDialogSuite;

#ifdef __cplusplus
}
#endif

#endif
