/*
 * Threads the tips into a singly linked chain through their own next pointers, with first_ as the
 * sole state.
 */
#include "framework/views/TipList.h"

#include "framework/views/CTip.h"

namespace Tarvik {

CTip* TipList::Find(int32_t kind, int32_t fallbackKind) const
{
    CTip* fallback = nullptr;
    for (CTip* tip = first_; tip != nullptr; tip = tip->GetNext()) {
        if (tip->GetKind() == kind)
            return tip;
        if (tip->GetKind() == fallbackKind)
            fallback = tip;
    }
    return fallback;
}

void TipList::Add(CTip* tip)
{
    if (tip == nullptr)
        return;
    for (CTip* t = first_; t != nullptr; t = t->GetNext())
        if (t == tip)
            return;
    tip->SetNext(first_);
    first_ = tip;
}

void TipList::DeleteAll()
{
    while (first_ != nullptr) {
        CTip* tip = first_;
        // The next tip is read before the delete, because the link lives in the tip being freed.
        first_ = tip->GetNext();
        delete tip;
    }
}

}  // namespace Tarvik
