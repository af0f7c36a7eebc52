#include "framework/views/CViewBuilder.h"

#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"

namespace Tarvik {

void CPaneBuilderBase::Measure(CView* /*container*/, CViewParams& params)
{
    PrepareParams(params);
}

void CWindowBuilderBase::Configure(CWindow& window, CViewParams& params)
{
    CWindowState state;
    window.GetSavedState(state);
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

namespace {

CViewBuilder<CView> g_viewBuilder("CView");
CViewBuilder<CContext> g_contextBuilder("CContext");
CWindowBuilder<CWindow> g_windowBuilder("CWindow");

}  // namespace

void ForceLinkViewBuilders()
{
    static const CViewBuilderBase* const kBuilders[] = {&g_viewBuilder, &g_contextBuilder, &g_windowBuilder};
    (void)kBuilders;
}

}  // namespace Tarvik
