// Pane borders: the shape around a pane's frame and the ring between it and the content.
// A pane owns its one border; the focus ring is a frame border of the target-ring style.
#pragma once

#include <cstdint>

#include "framework/graphics/CRegion.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

class CPane;

class CBorder {
public:
    CBorder() = default;
    CBorder(const CBorder&) = delete;
    CBorder& operator=(const CBorder&) = delete;
    virtual ~CBorder() = default;
    // All regions in the pane's local coordinates; frame is the pane's local frame.
    virtual void GetOuterRegion(CRegion& out, const platform::ui::Rect& frame) = 0;
    virtual void GetInnerRegion(CRegion& out, const platform::ui::Rect& frame) = 0;
    virtual void GetBorderRegion(CRegion& out, const platform::ui::Rect& frame) = 0;
    virtual void Draw(const CRegion& region, const platform::ui::Rect& frame) = 0;

    CPane* GetPane() const { return pane_; }
    // Set by the pane that installs the border.
    void SetPane(CPane* pane) { pane_ = pane; }

private:
    CPane* pane_ = nullptr;
};

// A ring drawn outside the frame in one of the frame styles; the content does not shrink.
class CFrameBorder : public CBorder {
public:
    explicit CFrameBorder(int32_t frameStyle) : frameStyle_(frameStyle) {}
    void GetOuterRegion(CRegion& out, const platform::ui::Rect& frame) override;
    void GetInnerRegion(CRegion& out, const platform::ui::Rect& frame) override;
    void GetBorderRegion(CRegion& out, const platform::ui::Rect& frame) override;
    void Draw(const CRegion& region, const platform::ui::Rect& frame) override;

    int32_t GetFrameStyle() const { return frameStyle_; }

private:
    int32_t frameStyle_;
};

}  // namespace Tarvik
