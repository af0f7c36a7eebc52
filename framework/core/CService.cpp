/*
 * Keeps live services in a singly linked list with the newest at the head, so that shutting down
 * from the head runs in reverse order of creation.
 */
#include "framework/core/CService.h"

#include "framework/core/Memory.h"

namespace Tarvik {

CService* CService::s_head = nullptr;

std::recursive_mutex& CService::ListLock()
{
    // Never destroyed: holders unlink themselves during exit.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Services destroyed at exit may still free into the object heap.
CService::CService()
{
    PrepareObjectHeap();
    ListLock();
}

CService::~CService()
{
    Unlink();
}

void CService::LinkAtHead()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    if (linked_)
        return;
    next_ = s_head;
    s_head = this;
    linked_ = true;
}

void CService::Unlink()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    if (!linked_)
        return;
    // Walks the links themselves, so removing the head needs no special case.
    for (CService** p = &s_head; *p != nullptr; p = &(*p)->next_) {
        if (*p == this) {
            *p = next_;
            break;
        }
    }
    next_ = nullptr;
    linked_ = false;
}

void CService::ShutdownAll()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    while (s_head != nullptr) {
        CService* head = s_head;
        // The head is unlinked before its Shutdown runs, so a service created during that call
        // links itself anew and is shut down too.
        s_head = head->next_;
        head->next_ = nullptr;
        head->linked_ = false;
        head->Shutdown();
    }
}

}  // namespace Tarvik
