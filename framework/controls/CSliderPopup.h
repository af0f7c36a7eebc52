// The small popup window that slider buttons and number fields open under the pointer: its
// only content is one styled slider, sized from the number of thumb positions. It owns the
// numbers while it exists, lets the arrow keys step the slider and relays every value
// message of its slider to its owner under its own id. The slider lives only while the
// popup's native window does; the popup object itself is kept for many openings.
// Main thread only.
#pragma once

#include <cstdint>

#include "framework/controls/CControlValues.h"
#include "framework/views/CPopup.h"

namespace Tarvik {

class CKovraSlider;

class CSliderPopup : public CPopup, public CSliderControl {
public:
    // The owner view becomes the supervisor; id is the popup's own messenger id.
    CSliderPopup(CView* owner, int32_t positions, uint32_t id, int32_t controlSize, int32_t orientation, int32_t ticks,
                 double tickLocation, double value, double minimum, double maximum, double minorIncrement,
                 double majorIncrement);
    ~CSliderPopup() override;

    // The value side; the id is the messenger's.
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    // Stores and constrains the three and hands them on to the slider when it exists.
    void SetAll(double value, double minimum, double maximum) override;

    // The slider's window size: one pixel per position plus the slider's allowance and
    // margins, across the axis the slider's thickness and margins.
    Point GetPopupSize() override;
    // The press that opened the popup goes on into the slider.
    CView* GetMouseTarget() override;
    bool HandleValue(CValueMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;

    CKovraSlider* GetSlider() const { return slider_; }
    int32_t GetPositions() const { return positions_; }

protected:
    // The window's content: built when the native window is made, gone with it.
    void OnRealized() override;
    void OnDestroyingContents() override;

private:
    CKovraSlider* slider_ = nullptr;
    int32_t positions_;
    double minorIncrement_;
    double majorIncrement_;
    int32_t controlSize_;
    int32_t orientation_;
    int32_t ticks_;
    double tickLocation_;
};

}  // namespace Tarvik
