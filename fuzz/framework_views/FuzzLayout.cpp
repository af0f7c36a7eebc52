// Any text through the layout engine: parsed, solved and handed to a generator that counts
// the views. A broken text must end in the engine's std::logic_error and nothing else.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "framework/views/CExpressionScope.h"
#include "framework/views/CGenerator.h"
#include "framework/views/CViewProxy.h"

namespace {

class CountingGenerator : public Tarvik::CGenerator {
public:
    void DefineView(const char*, Tarvik::CExpressionScope* arguments, Tarvik::CExpressionScope* view) override
    {
        ++defined;
        CopyVisibleValues(*arguments, root, view);
    }

    // Every view is made with its solved box, and only the top one without a parent.
    Tarvik::CLayoutObject CreateView(const char*, Tarvik::CExpressionScope* view, Tarvik::CLayoutObject parent) override
    {
        int32_t width = 0;
        if (!view->GetInt("width", &width) || (created == 0) != !parent)
            __builtin_trap();
        ++created;
        return Tarvik::CLayoutObject::Of(this);
    }

    const Tarvik::CExpressionScope* root = nullptr;
    size_t defined = 0;
    size_t created = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    CountingGenerator generator;
    Tarvik::CSwiftpaneScope scope(nullptr, &generator);
    generator.root = &scope;
    scope.DefineStandardConstants(true);
    try {
        (void)Tarvik::ParseDefinition(&scope, text.c_str());
        if (generator.created != generator.defined)
            __builtin_trap();
    } catch (const std::logic_error&) {
        // Broken texts are expected to end here; anything else escapes and is a finding.
    }
    return 0;
}
