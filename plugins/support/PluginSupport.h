// The support library that image-editor format plug-ins link: file, memory, host handle
// and buffer operations, the dialog library's start and stop, dialogs made from a
// plug-in's "SWPN" resource and run headless, and the scripting descriptor reader and
// writer. Results are 16-bit errors, 0 for success, unless said otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugins/EditorPlugin.h"

namespace PluginSupport {

// Files, by the file reference of the format record (a file descriptor).
[[nodiscard]] int16_t FSRead(int32_t ref, int32_t* count, void* buffer);
[[nodiscard]] int16_t FSWrite(int32_t ref, int32_t* count, const void* buffer);
[[nodiscard]] int16_t SetFPos(int32_t ref, int16_t origin, int32_t offset);
[[nodiscard]] int16_t GetEOF(int32_t ref, int32_t* length);

// Memory.
void* NewPtr(int32_t size);
void* NewPtrClear(int32_t size);
void DisposePtr(void* p);
void BlockMoveData(const void* source, void* destination, int32_t count);

// Host handles and buffers, through the record's procedures.
EPHandle HostNewHandle(const EPHandleProcs* procs, int32_t size);
void HUnlock(EPHandle handle);
[[nodiscard]] int16_t HostAllocateBuffer(const EPBufferProcs* procs, int32_t size, EPBufferID* id);
void* HostLockBuffer(const EPBufferProcs* procs, EPBufferID id, bool moveHigh);
void HostFreeBuffer(const EPBufferProcs* procs, EPBufferID id);
bool WarnHostBufferProcsAvailable(const EPBufferProcs* procs);
bool WarnHostAdvanceStateAvailable(EPAdvanceStateProc advanceState);

// The dialog library. Tests switch its start into failure, here or through the host's
// headless dialog suite.
[[nodiscard]] int16_t InitializePISwiftpaneDialogs(const HVBasicSuite* basic);
void DeinitializePISwiftpaneDialogs(const HVBasicSuite* basic);
void SetDialogStartFails(bool fails);
bool DialogsStarted();

// A dialog template: what a "SWPN" resource describes. The resource is text, one
// statement a line:
//   dialog WIDTH HEIGHT title
//   item ID KIND X Y W H text      KIND: button, check, radio, static, edit
struct DialogItem {
    int id = 0;
    std::string kind;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
};
struct DialogTemplate {
    int width = 0;
    int height = 0;
    std::string title;
    std::vector<DialogItem> items;
};

// The template from the "SWPN" resource `id` of the module that holds `instance` (an
// address inside it), read from the module's file; false when it is missing or damaged.
bool MakeDialogTemplate(const void* instance, int id, DialogTemplate& out);
// The same from the resource's bytes.
bool ParseDialogTemplate(const std::string& text, DialogTemplate& out);

// The headless dialog: the dialog procedure sees a window handle and works on the
// dialog's items through the functions below.
using DialogHandle = struct HeadlessDialog*;
using DialogProc = intptr_t (*)(DialogHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

constexpr uint32_t kInitDialog = 0x0110;
constexpr uint32_t kCommand = 0x0111;
constexpr uint32_t kLeftButtonDown = 0x0201;
// A scripted click that lands on the dialog itself, outside any item: the dialog
// procedure gets a left-button press instead of a command.
constexpr int kClickOnDialog = 0x7FFF;
constexpr int kOk = 1;
constexpr int kCancel = 2;

struct ItemState {
    bool checked = false;
    bool enabled = true;
};

// A scripted run: WM_INITDIALOG, then a command per clicked item id, until the dialog
// procedure ends the dialog; a script that runs out without an end answers -1. When the
// host offered its headless dialog suite at the library's start, its clicks come before
// `clicks`.
struct DialogRun {
    intptr_t result = -1;
    std::map<int, ItemState> items;  // the items' state when the dialog ended
};
DialogRun RunDialog(const DialogTemplate& dialog, DialogProc proc, intptr_t lParam, const std::vector<int>& clicks);

void EndDialog(DialogHandle dialog, intptr_t result);
void CheckDlgButton(DialogHandle dialog, int id, bool checked);
bool IsDlgButtonChecked(DialogHandle dialog, int id);
// Checks `id` and clears every other radio item from first to last.
void CheckRadioButton(DialogHandle dialog, int first, int last, int id);
void EnableDlgItem(DialogHandle dialog, int id, bool enabled);
bool IsDlgItemEnabled(DialogHandle dialog, int id);
// Centring needs a screen; headless there is none, so it only checks its window.
[[nodiscard]] int16_t CenterWindow(void* window, int32_t how);

// Scripting descriptors: a host handle of records {key, type, value}, 32-bit each.
struct DescriptorReader;
struct DescriptorWriter;
bool GetKey(DescriptorReader* reader, uint32_t* key, uint32_t* type, int32_t* flags);
[[nodiscard]] int16_t GetEnumerated(DescriptorReader* reader, uint32_t* value);
[[nodiscard]] int16_t PutEnumerated(DescriptorWriter* writer, uint32_t key, uint32_t type, uint32_t value);

using ReadCallback = std::function<int16_t(DescriptorReader*)>;
using WriteCallback = std::function<int16_t(DescriptorWriter*)>;
// Reads the parameters' descriptor; a missing descriptor reads as no keys.
[[nodiscard]] int16_t UtilReadDescriptors(intptr_t* data, const EPHandleProcs* procs,
                                          const EPDescriptorParameters* parameters, const ReadCallback& callback,
                                          int16_t* result);
// Writes a new descriptor into the parameters, replacing the one there.
[[nodiscard]] int16_t UtilWriteDescriptors(intptr_t* data, const EPHandleProcs* procs,
                                           EPDescriptorParameters* parameters, const WriteCallback& callback,
                                           int16_t* result);

}  // namespace PluginSupport
