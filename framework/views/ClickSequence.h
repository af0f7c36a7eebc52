// The click sequence the mouse counts in: whose it is (a view, compared only), which
// button, how many clicks, and the time and place of the last counted click. There is
// one for the process, in the view mouse records; it needs no window.
#pragma once

#include <cstdint>

namespace Tarvik {

class ClickSequence {
public:
    // One press or release as the sequence sees it.
    struct Click {
        uint32_t button = 0;
        int32_t x = 0;
        int32_t y = 0;
        double time = 0;
    };

    // Both axes must stay closer than this to the last counted click.
    static constexpr int64_t kSlop = 3;

    // The click belongs to this sequence: the same owner and button, near the last
    // counted place, and no more than interval seconds after it.
    bool Continues(const void* owner, const Click& click, double interval) const;
    // A new sequence of one click, counted at the click's time and place.
    void Start(const void* owner, const Click& click);
    // A sequence of one click that keeps the last counted place (a view that records a
    // click it handled itself).
    void Record(const void* owner, uint32_t button, double time);
    // One more click; the count stops at the largest int32_t.
    void AddClick();
    // The click becomes the last counted one, in time and place.
    void TakePlace(const Click& click);
    // The same owner and button begin again at one click.
    void RestartCount() { count_ = 1; }
    // No sequence: no owner, no button, no clicks. The last place and time stay.
    void Forget();
    // An owner that goes away stops being one; the count stays, so nothing else continues it.
    void ForgetOwner(const void* owner);

    const void* GetOwner() const { return owner_; }
    uint32_t GetButton() const { return button_; }
    int32_t GetCount() const { return count_; }
    double GetTime() const { return time_; }
    int32_t GetX() const { return x_; }
    int32_t GetY() const { return y_; }

private:
    const void* owner_ = nullptr;
    uint32_t button_ = 0;
    int32_t count_ = 0;
    double time_ = 0;
    int32_t x_ = 0;
    int32_t y_ = 0;
};

}  // namespace Tarvik
