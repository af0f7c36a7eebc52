// Whether the program installed the drawing layer, or said that it runs without one.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/State.h"

namespace platform::ui::detail {

namespace {

// Records in one atomic, process-wide state whether the drawing layer was installed or declined,
// and aborts the program with a message when the layer is needed before either has happened.
enum class DrawingState { kNotInstalled, kInstalled, kWithout };
std::atomic<DrawingState> g_drawing{DrawingState::kNotInstalled};

}  // namespace

}  // namespace platform::ui::detail

namespace platform::ui {

void drawing::MarkDrawingLayerInstalled()
{
    detail::g_drawing.store(detail::DrawingState::kInstalled);
}

}  // namespace platform::ui

namespace platform::ui::detail {

void RunWithoutDrawingLayer()
{
    // The exchange succeeds only from kNotInstalled, so declining never undoes an installation,
    // while a later installation does overwrite kWithout.
    DrawingState expected = DrawingState::kNotInstalled;
    (void)g_drawing.compare_exchange_strong(expected, DrawingState::kWithout);
}

void MissingDrawingMember(const char* member)
{
    std::fprintf(stderr, "fatal: the drawing layer was installed without %s\n", member);
    std::abort();
}

void RequireDrawingLayer(const char* what)
{
    // kWithout passes as well. Relaxed order is enough because only the value itself is tested.
    if (g_drawing.load(std::memory_order_relaxed) != DrawingState::kNotInstalled)
        return;
    std::fprintf(stderr,
                 "fatal: %s needs the drawing layer, which the program did not install "
                 "(platform::gdi::InstallDrawing() or Tarvik::InstallFramework() at start-up)\n",
                 what);
    std::abort();
}

}  // namespace platform::ui::detail
