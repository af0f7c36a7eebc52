// A pane class that layout texts in tests can name: "LayoutTestPane" fills its frame with the
// colour of its "colour" value (0xRRGGBB) and writes its "label" text inside, two pixels in
// from its edges. Containers and leaves alike; a program registers the builder once.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewParams.h"
#include "platform/gdi/Gdi.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace kvtest {

// How far the label keeps from the pane's edges: the ring outside it is pure fill colour.
inline constexpr int32_t kLabelInset = 2;

class LayoutTestPane : public ChildPane {
public:
    explicit LayoutTestPane(const Tarvik::CViewParams& params)
        : ChildPane(FrameOf(params), 0, 0, 0), colour_(static_cast<uint32_t>(params.GetInt("colour", 0))),
          label_(params.GetString("label", Tarvik::CString()))
    {
    }

    void Draw(const Tarvik::CRegion& region) override
    {
        Tarvik::CSystemPort* port = GetPort();
        if (port == nullptr)
            return;
        const auto colour = gdi::Rgb((colour_ >> 16) & 0xFF, (colour_ >> 8) & 0xFF, colour_ & 0xFF);
        port->FillRegionWith(region, Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(colour), 0));
        if (label_.IsEmpty())
            return;
        ui::Rect box;
        GetInterior(box);
        box = {box.left + kLabelInset, box.top + kLabelInset, box.right - kLabelInset, box.bottom - kLabelInset};
        port->DrawTextClipped(label_, box, 0, 0, 0);
    }

private:
    // Sizes and places that the layout left unset stay empty rather than overflow.
    static ui::Rect FrameOf(const Tarvik::CViewParams& params)
    {
        auto value = [](int32_t v) { return v == Tarvik::CViewParams::kUnset ? 0 : v; };
        const int32_t left = value(params.left), top = value(params.top);
        const int64_t right = int64_t{left} + value(params.width), bottom = int64_t{top} + value(params.height);
        auto clamp = [](int64_t v) {
            return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
        };
        return {left, top, clamp(right), clamp(bottom)};
    }

    uint32_t colour_;
    Tarvik::CString label_;
};

class LayoutTestPaneBuilder : public Tarvik::CPaneBuilderBase {
public:
    LayoutTestPaneBuilder() : CPaneBuilderBase("LayoutTestPane") {}
    Tarvik::CView* Create(Tarvik::CView* parent, Tarvik::CViewParams& params) override
    {
        auto* pane = new LayoutTestPane(params);
        parent->AppendSubview(pane);
        return pane;
    }
};

}  // namespace kvtest
