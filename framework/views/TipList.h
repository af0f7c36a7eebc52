// The tips a view owns: a list linked through the tips themselves, newest first. A tip
// is in the list once at most (linked twice, the list would be a loop), and every tip in
// it is deleted with the list or by DeleteAll.
#pragma once

#include <cstdint>

namespace Tarvik {

class CTip;

class TipList {
public:
    TipList() = default;
    TipList(const TipList&) = delete;
    TipList& operator=(const TipList&) = delete;
    ~TipList() { DeleteAll(); }

    // The first tip of the kind, else the last tip of the fallback kind, else none.
    CTip* Find(int32_t kind, int32_t fallbackKind) const;
    // Takes the tip in front; null and a tip already in the list change nothing.
    void Add(CTip* tip);
    void DeleteAll();
    CTip* GetFirst() const { return first_; }

private:
    CTip* first_ = nullptr;
};

}  // namespace Tarvik
