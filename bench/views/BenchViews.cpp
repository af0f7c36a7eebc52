// A dialog-like layout text of 300 views: 20 rows of a label and a field, grouped in boxes,
// with assignments, step and align_centers between them. Timed as reading alone (proxies
// and scopes) and as the whole build (reading, solving and handing every view over).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "framework/views/CExpressionScope.h"
#include "framework/views/CGenerator.h"
#include "framework/views/CViewProxy.h"

namespace {

// Stands in for a real view factory: it creates no views, only counts the requests and hands
// itself back as the layout object.
class CopyingGenerator : public Tarvik::CGenerator {
public:
    void DefineView(const char*, Tarvik::CExpressionScope* arguments, Tarvik::CExpressionScope* view) override
    {
        CopyVisibleValues(*arguments, root, view);
    }
    Tarvik::CLayoutObject CreateView(const char*, Tarvik::CExpressionScope*, Tarvik::CLayoutObject) override
    {
        ++created;
        return Tarvik::CLayoutObject::Of(this);
    }
    // Not owned. The scope needs the generator when it is constructed, so this pointer is filled
    // in afterwards and must be set before any text is read.
    const Tarvik::CExpressionScope* root = nullptr;
    size_t created = 0;
};

std::string LayoutText()
{
    std::string text = "gSpace = 4; labelW = 80; fieldH = 22;\n"
                       "Dialog(margin: 12, width: 640) {\n";
    // Counts the Dialog as the first view. A full box adds 13 (itself plus four rows of Row, Label
    // and Field), so 23 boxes bring the count to exactly 1 + 23 * 13 = 300. Buttons and Ok at the
    // end are not counted.
    int views = 1;
    for (int box = 0; views < 300; ++box) {
        std::string b = std::to_string(box);
        // The outputs carry the box number, so each box has its own set: s0 and t0 feed the field
        // widths of box 0, and l0 from align_centers its label heights.
        text += " step(" + b + " * 10, 3, &s" + b + ", &t" + b + ");\n";
        text += " align_centers(0, fieldH, 13 + " + b + " % 5, &f" + b + ", &l" + b + ");\n";
        text += " Box" + b + "(margin: 6, child_horizontal: align_fill, outset: 1) {\n";
        ++views;
        for (int row = 0; row < 4 && views + 3 <= 300; ++row) {
            text += "  Row(placement: place_row, spacing: 6) {\n"
                    "   Label(width: labelW, height: fieldH - l" +
                    b +
                    ", top_inset: 10, horizontal: align_left);\n"
                    "   Field(width: max(120, s" +
                    b + " + t" + b + " * 2), height: fieldH, horizontal: align_fill, label_width: labelW);\n  }\n";
            views += 3;
        }
        text += " }\n";
    }
    text += " Buttons(placement: place_row, horizontal: align_right) { Ok(width: 80, height: 24); }\n}\n";
    return text;
}

void BM_ReadLayout(benchmark::State& state)
{
    const std::string text = LayoutText();
    for (auto _ : state) {
        // Generator and scope are new in each iteration, so no values carry over from the last
        // reading; their construction is part of the time. Declaration order matters too: the
        // proxy is destroyed first, then the scope, then the generator they were built on.
        CopyingGenerator generator;
        Tarvik::CSwiftpaneScope root(nullptr, &generator);
        generator.root = &root;
        root.DefineStandardConstants(true);
        std::unique_ptr<Tarvik::CViewProxy> top = Tarvik::ReadDefinition(&root, text.c_str());
        benchmark::DoNotOptimize(top.get());
    }
    // Lets the report show throughput in bytes of layout text per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_BuildLayout(benchmark::State& state)
{
    const std::string text = LayoutText();
    size_t views = 0;
    for (auto _ : state) {
        CopyingGenerator generator;
        Tarvik::CSwiftpaneScope root(nullptr, &generator);
        generator.root = &root;
        root.DefineStandardConstants(true);
        benchmark::DoNotOptimize(Tarvik::ParseDefinition(&root, text.c_str()));
        // Overwritten in each iteration; since the text is the same every time, the last count
        // stands for all and is reported as a counter.
        views = generator.created;
    }
    state.counters["views"] = double(views);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_ReadLayout);
BENCHMARK(BM_BuildLayout);

}  // namespace

BENCHMARK_MAIN();
