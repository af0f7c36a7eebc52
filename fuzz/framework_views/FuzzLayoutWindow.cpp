// Any text built into a window, with the framework's builders and the tests' pane class
// registered: the window is realised, sized, opened and painted, then deleted. A broken text
// must end in the layout engine's std::logic_error or the framework's own exception (a
// window kind that cannot be made here); anything else escapes and is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "framework/containers/InstallFramework.h"
#include "framework/core/CException.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"
#include "tests/framework/views/LayoutTestPane.h"

namespace {

kvtest::LayoutTestPaneBuilder g_fuzzWindowPaneBuilder;

// Before any font is looked up: the fuzzer's own fonts, whatever the machine holds (the
// machine's configuration also keeps memory that leak checks count against each input).
const bool g_fuzzWindowFonts = [] {
    setenv("FONTCONFIG_FILE", KV_GDI_TEST_FONTCONFIG, 1);
    return true;
}();

// Larger texts only repeat what smaller ones reach; the bound keeps each run short.
constexpr size_t kMaxLayoutBytes = 64 * 1024;

void PaintOnce(Tarvik::CWindow& window)
{
    if (window.GetHandle() == nullptr)
        return;
    // The fuzzer looks for crashes; a refused request is a fine outcome.
    (void)platform::gdi::InvalidateRect(window.GetHandle(), nullptr, false);
    platform::ui::Msg msg;
    for (int i = 0; i < 1000 && platform::ui::PeekMessage(msg, nullptr, 0, 0, platform::ui::kPeekRemove); ++i)
        platform::ui::DispatchMessage(msg);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    Tarvik::InstallFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxLayoutBytes)
        return 0;
    Tarvik::CViewParams params;
    Tarvik::CWindow window(nullptr, params);
    try {
        window.BuildFromBlock(data, static_cast<uint32_t>(size));
        PaintOnce(window);
    } catch (const std::logic_error&) {
        // Broken texts are expected to end here.
    } catch (const Tarvik::CException&) {
        // So are windows the text asks for that cannot be made, such as an MDI document
        // without an MDI frame.
    }
    return 0;
}
