/*
 * Makes and registers the builders of the view and window classes and carries out the steps they
 * share. A pane's size goes through Measure, which turns it into the size of its layout box, while
 * a window is made by Create and given its solved size and title by Configure.
 * ForceLinkViewBuilders hands its table to RegisterBuilders, which keeps the builders in one
 * static list, so it has to run before a builder is looked up by name.
 */
#include "framework/views/CViewBuilder.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/views/CPopup.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowKinds.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The solver places the layout box, which holds the frame and its cushions on both sides.
int32_t WithCushions(int32_t length, int32_t before, int32_t after)
{
    if (length == CViewParams::kUnset)
        return length;
    // Summed in 64 bits because the 32-bit sum could overflow. A length of 100 with cushions 8 and
    // 4 gives 112; INT32_MAX with the same cushions is clamped back to INT32_MAX.
    int64_t total = int64_t{length} + before + after;
    // Kept off the unset value so that a huge cushion never makes a set size look unset.
    return static_cast<int32_t>(std::clamp<int64_t>(total, int64_t{INT32_MIN} + 1, INT32_MAX));
}

}  // namespace

void CPaneBuilderBase::Measure(CView* /*container*/, CViewParams& params)
{
    params.width = WithCushions(params.width, ReadCushionLeft(params, 0), ReadCushionRight(params, 0));
    params.height = WithCushions(params.height, ReadCushionTop(params, 0), ReadCushionBottom(params, 0));
    // Comes last, so an override sees sizes that already include the cushions.
    PrepareParams(params);
}

void CWindowBuilderBase::Configure(CWindow& window, CViewParams& params)
{
    CWindowState state;
    window.GetSavedState(state);
    // Fills in the solved size only where the saved state has none, so a remembered size is kept.
    state.SetSizeIfUnset(params.width, params.height);
    window.SetSavedState(state);
    window.SetContentSize(params.width, params.height);
    CString title;
    if (params.FindString("window_title", title))
        window.SetTitle(title);
}

CWindow* CWindowBuilder<CWindow>::Create(CExecutable* owner, CViewParams& params)
{
    return new CWindow(owner, params);
}

void RegisterBuilders(std::span<const BuilderEntry> table)
{
    // Never destroyed, like the registry that holds them.
    static std::vector<std::unique_ptr<CViewBuilderBase>>* made = new std::vector<std::unique_ptr<CViewBuilderBase>>;
    for (const BuilderEntry& entry : table)
        made->push_back(entry.make(entry.className));
}

void ForceLinkViewBuilders()
{
    static constexpr BuilderEntry kViewBuilders[] = {
        {"CView", &MakeBuilder<CViewBuilder<CView>>},
        {"CContext", &MakeBuilder<CViewBuilder<CContext>>},
        {"CWindow", &MakeBuilder<CWindowBuilder<CWindow>>},
        {"CPopup", &MakeBuilder<CWindowBuilder<CPopup>>},
        {"CMDIFrame", &MakeBuilder<CWindowBuilder<CMDIFrame>>},
        {"CAlert", &MakeBuilder<CWindowBuilder<CAlert>>},
        {"CDialog", &MakeBuilder<CWindowBuilder<CDialog>>},
        {"CToolbar", &MakeBuilder<CWindowBuilder<CToolbar>>},
        {"CFloater", &MakeBuilder<CWindowBuilder<CFloater>>},
        {"CDocumentWindow", &MakeBuilder<CWindowBuilder<CDocumentWindow>>},
    };
    // The comma expression gives the void call a value to initialise the static with, and a static
    // local is initialised once, so later calls register nothing again.
    static const bool registered = (RegisterBuilders(kViewBuilders), true);
    (void)registered;
}

}  // namespace Tarvik
