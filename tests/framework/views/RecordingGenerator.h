// A generator that makes no views: it records the order of the engine's calls and the
// numbers each view is created with, and answers a record as the object of each view.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/views/CExpressionScope.h"
#include "framework/views/CGenerator.h"
#include "framework/views/CViewProxy.h"
#include "framework/views/LayoutError.h"

namespace ViewsTestSupport {

struct CreatedView {
    std::string className;
    const CreatedView* parent;
    int32_t left, top, width, height, labelWidth;
    int32_t leftOutset, topOutset, rightOutset, bottomOutset;
};

class RecordingGenerator : public Tarvik::CGenerator {
public:
    explicit RecordingGenerator(const Tarvik::CExpressionScope* root = nullptr) : root_(root) {}
    void SetRoot(const Tarvik::CExpressionScope* root) { root_ = root; }

    void DefineView(const char* className, Tarvik::CExpressionScope* arguments, Tarvik::CExpressionScope* view) override
    {
        calls.push_back(std::string("define ") + className);
        if (arguments && view)
            CopyVisibleValues(*arguments, root_, view);
    }

    Tarvik::CLayoutObject CreateView(const char* className, Tarvik::CExpressionScope* view,
                                     Tarvik::CLayoutObject parent) override
    {
        calls.push_back(std::string("create ") + className);
        CreatedView made{className,
                         parent.As<CreatedView>(),
                         Get(view, "left"),
                         Get(view, "top"),
                         Get(view, "width"),
                         Get(view, "height"),
                         Get(view, "label_width"),
                         Get(view, "left_outset"),
                         Get(view, "top_outset"),
                         Get(view, "right_outset"),
                         Get(view, "bottom_outset")};
        views.push_back(made);
        return Tarvik::CLayoutObject::Of(&views.back());
    }

    const CreatedView* Find(const std::string& className) const
    {
        for (const CreatedView& view : views) {
            if (view.className == className)
                return &view;
        }
        return nullptr;
    }

    std::vector<std::string> calls;
    std::deque<CreatedView> views;

private:
    static int32_t Get(const Tarvik::CExpressionScope* scope, const char* key)
    {
        int32_t value = Tarvik::kUnsetNumber;
        (void)scope->GetInt(key, &value);
        return value;
    }

    const Tarvik::CExpressionScope* root_;
};

// One build: a generator and its root scope with the standard constants.
struct LayoutBuild {
    explicit LayoutBuild(bool rightToLeft = false)
    {
        root.DefineStandardConstants(true);
        generator.SetRoot(&root);
        generator.SetRightToLeft(rightToLeft);
    }

    // The object made for the top view (or the stored result), as the generator's own record.
    const CreatedView* Parse(const char* text) { return Tarvik::ParseDefinition(&root, text).As<CreatedView>(); }

    // The standard message of the layout error that the text ends in, or "" when it builds.
    std::string Error(const char* text)
    {
        try {
            (void)Parse(text);
        } catch (const Tarvik::LayoutError& error) {
            const auto* standard = dynamic_cast<const std::logic_error*>(&error);
            EXPECT_NE(standard, nullptr) << text;
            EXPECT_NE(*error.Message(), '\0') << text;
            return standard ? standard->what() : "not a logic error";
        }
        return "";
    }

    RecordingGenerator generator;
    Tarvik::CSwiftpaneScope root{nullptr, &generator};
};

}  // namespace ViewsTestSupport
