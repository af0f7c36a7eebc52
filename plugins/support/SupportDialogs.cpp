/*
 * Runs plug-in dialogs without a screen: a text template is parsed into items, and RunDialog feeds
 * the dialog procedure an init message and then clicks until it ends the dialog. The procedure
 * reads and changes item state through the handle it is given. Clicks come from a script suite the
 * host may offer, taken when the library starts and given back at the last stop, and then from the
 * caller's list. Starts are counted, so each successful one needs its own stop.
 */
#include <atomic>
#include <sstream>

#include "platform/resources/ModuleResources.h"
#include "plugins/HeadlessDialogs.h"
#include "plugins/support/PluginSupport.h"

// The state of one run. It lives on RunDialog's stack, so a dialog procedure must not keep its
// handle after the run, and the template must outlive it.
struct PluginSupport::HeadlessDialog {
    const DialogTemplate* dialog = nullptr;
    std::map<int, ItemState> items;
    bool ended = false;
    intptr_t result = -1;
};

namespace PluginSupport {

namespace {

std::atomic<bool> g_dialogStartFails{false};
std::atomic<int> g_dialogStarts{0};
// The host's click script while the dialog library runs; none when the host offers none.
std::atomic<const EPHeadlessDialogSuite*> g_dialogScript{nullptr};
// The host whose suite g_dialogScript holds, kept because the stop ignores its own argument and
// must release through the host that lent the suite.
const HVBasicSuite* g_scriptHost = nullptr;

// A host script longer than this is not a user's; the rest of it is left alone.
constexpr int kMaxScriptedClicks = 256;

const EPHeadlessDialogSuite* AcquireDialogScript(const HVBasicSuite* basic)
{
    const void* table = nullptr;
    if (!basic || !basic->AcquireSuite ||
        basic->AcquireSuite(EP_HEADLESS_DIALOG_SUITE, EP_HEADLESS_DIALOG_SUITE_VERSION, &table) != HV_NO_ERROR)
        return nullptr;
    return static_cast<const EPHeadlessDialogSuite*>(table);
}

void ReleaseDialogScript(const HVBasicSuite* basic, const EPHeadlessDialogSuite* suite)
{
    if (suite && basic && basic->ReleaseSuite)
        (void)basic->ReleaseSuite(EP_HEADLESS_DIALOG_SUITE, EP_HEADLESS_DIALOG_SUITE_VERSION);
}

// Bounds for a template read from a plug-in's file.
constexpr size_t kMaxDialogItems = 256;
constexpr int kMaxDialogExtent = 32767;

bool InExtent(int v)
{
    return v >= 0 && v <= kMaxDialogExtent;
}

// Reads what follows the word "item": "3 check 10 20 80 12 Save copy" gives id 3, a check box at
// 10,20 of 80 by 12, and the text "Save copy". The text may be missing and then stays empty.
bool ParseDialogItem(std::istringstream& words, DialogTemplate& out)
{
    DialogItem item;
    if (!(words >> item.id >> item.kind >> item.x >> item.y >> item.width >> item.height))
        return false;
    if (item.kind != "button" && item.kind != "check" && item.kind != "radio" && item.kind != "static" &&
        item.kind != "edit")
        return false;
    if (!InExtent(item.x) || !InExtent(item.y) || !InExtent(item.width) || !InExtent(item.height))
        return false;
    std::getline(words >> std::ws, item.text);
    out.items.push_back(std::move(item));
    // Counted after the push, so the 257th item fails the whole template.
    return out.items.size() <= kMaxDialogItems;
}

// Null for a null dialog or an unknown id; the setters then do nothing and the queries answer
// false.
ItemState* ItemOf(DialogHandle dialog, int id)
{
    if (!dialog)
        return nullptr;
    auto it = dialog->items.find(id);
    return it == dialog->items.end() ? nullptr : &it->second;
}

}  // namespace

int16_t InitializePISwiftpaneDialogs(const HVBasicSuite* basic)
{
    // Tested before the host is asked, so a switched failure acquires nothing that would need
    // releasing.
    if (g_dialogStartFails)
        return EP_HOST_LACKS_SERVICE;
    const EPHeadlessDialogSuite* script = AcquireDialogScript(basic);
    if (script && script->Start) {
        // A script that refuses to start fails the library's start. The suite goes back and the
        // count stays as it was, so no stop is owed.
        if (const int16_t e = script->Start()) {
            ReleaseDialogScript(basic, script);
            return e;
        }
    }
    // Only the first start keeps its suite. A nested one gives its own acquisition straight back,
    // and runs go on using the first script.
    if (g_dialogStarts++ == 0) {
        g_dialogScript = script;
        g_scriptHost = basic;
    } else {
        ReleaseDialogScript(basic, script);
    }
    return EP_NO_ERROR;
}

void DeinitializePISwiftpaneDialogs(const HVBasicSuite*)
{
    // The first test keeps an unmatched stop from taking the count below zero. The exchange clears
    // the script pointer before the suite is released, so a later run cannot pick it up.
    if (g_dialogStarts > 0 && --g_dialogStarts == 0) {
        ReleaseDialogScript(g_scriptHost, g_dialogScript.exchange(nullptr));
        g_scriptHost = nullptr;
    }
}

void SetDialogStartFails(bool fails)
{
    g_dialogStartFails = fails;
}

bool DialogsStarted()
{
    return g_dialogStarts > 0;
}

bool ParseDialogTemplate(const std::string& text, DialogTemplate& out)
{
    // Cleared first, so nothing of an earlier template survives; after a false answer it may be
    // partly filled.
    out = DialogTemplate{};
    std::istringstream lines(text);
    std::string line;
    bool haveDialog = false;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string statement;
        if (!(words >> statement) || statement[0] == '#')
            continue;
        if (statement == "dialog") {
            // The one "dialog" statement must come before any item; a second one fails the parse.
            if (haveDialog || !(words >> out.width >> out.height) || !InExtent(out.width) || !InExtent(out.height))
                return false;
            std::getline(words >> std::ws, out.title);
            haveDialog = true;
        } else if (statement != "item" || !haveDialog || !ParseDialogItem(words, out)) {
            return false;
        }
    }
    return haveDialog;
}

bool MakeDialogTemplate(const void* instance, int id, DialogTemplate& out)
{
    const std::string path = platform::resources::ModuleResources::ModulePathOf(instance);
    int error = 0;
    auto module = path.empty() ? nullptr : platform::resources::ModuleResources::Open(path, error);
    // The id is tested before the cast, which would turn a negative one into a large unsigned id.
    const auto* resource = module && id >= 0 ? module->ById("SWPN", uint32_t(id)) : nullptr;
    if (!resource)
        return false;
    return ParseDialogTemplate(std::string(resource->data.begin(), resource->data.end()), out);
}

DialogRun RunDialog(const DialogTemplate& dialog, DialogProc proc, intptr_t lParam, const std::vector<int>& clicks)
{
    HeadlessDialog window;
    window.dialog = &dialog;
    // Items start enabled and unchecked; the procedure sets its defaults during the init message.
    // Items sharing an id share one state.
    for (const DialogItem& item : dialog.items)
        window.items[item.id] = ItemState{};
    proc(&window, kInitDialog, 0, lParam);
    // The host's scripted clicks come first; the caller's stand for the user after them.
    const EPHeadlessDialogSuite* script = g_dialogScript;
    // Starting at the limit means "no script". A negative click sets it there too, so the script
    // is not asked again in this run and the caller's list takes over.
    int scripted = script && script->NextClick ? 0 : kMaxScriptedClicks;
    size_t next = 0;
    while (!window.ended) {
        int click = -1;
        if (scripted < kMaxScriptedClicks) {
            click = script->NextClick();
            scripted = click < 0 ? kMaxScriptedClicks : scripted + 1;
        }
        if (click < 0) {
            if (next >= clicks.size())
                break;
            click = clicks[next++];
        }
        if (click == kClickOnDialog) {
            proc(&window, kLeftButtonDown, 0, 0);
            continue;
        }
        ItemState* item = ItemOf(&window, click);
        // A disabled item takes no click; OK and Cancel are always there.
        if (item && !item->enabled)
            continue;
        if (item && dialog.items.size() > 0) {
            // A check box flips before the command is sent, so the procedure already sees the new
            // state. Radio buttons do not change by themselves; the procedure sets them, for
            // instance with CheckRadioButton.
            for (const DialogItem& d : dialog.items) {
                if (d.id == click && d.kind == "check")
                    item->checked = !item->checked;
            }
        }
        proc(&window, kCommand, uintptr_t(uint16_t(click)), 0);
    }
    return DialogRun{window.ended ? window.result : -1, window.items};
}

// Only marks the end: the procedure runs on to its return, and RunDialog then stops. Called during
// the init message, it means no click is taken at all.
void EndDialog(DialogHandle dialog, intptr_t result)
{
    if (!dialog)
        return;
    dialog->ended = true;
    dialog->result = result;
}

void CheckDlgButton(DialogHandle dialog, int id, bool checked)
{
    if (ItemState* item = ItemOf(dialog, id))
        item->checked = checked;
}

bool IsDlgButtonChecked(DialogHandle dialog, int id)
{
    const ItemState* item = ItemOf(dialog, id);
    return item && item->checked;
}

void CheckRadioButton(DialogHandle dialog, int first, int last, int id)
{
    if (!dialog)
        return;
    // With first 10, last 12 and id 11, item 11 is checked, 10 and 12 are cleared and 20 is
    // untouched. Kinds are not looked at, so the range should hold radio items only.
    for (auto& [itemId, state] : dialog->items) {
        if (itemId >= first && itemId <= last)
            state.checked = itemId == id;
    }
}

void EnableDlgItem(DialogHandle dialog, int id, bool enabled)
{
    if (ItemState* item = ItemOf(dialog, id))
        item->enabled = enabled;
}

bool IsDlgItemEnabled(DialogHandle dialog, int id)
{
    const ItemState* item = ItemOf(dialog, id);
    return item && item->enabled;
}

int16_t CenterWindow(void* window, int32_t)
{
    return window ? EP_NO_ERROR : EP_BAD_PARAMETERS;
}

}  // namespace PluginSupport
