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
    if (m_linked)
        return;
    m_next = s_head;
    s_head = this;
    m_linked = true;
}

void CService::Unlink()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    if (!m_linked)
        return;
    for (CService** p = &s_head; *p != nullptr; p = &(*p)->m_next) {
        if (*p == this) {
            *p = m_next;
            break;
        }
    }
    m_next = nullptr;
    m_linked = false;
}

void CService::ShutdownAll()
{
    std::lock_guard<std::recursive_mutex> lock(ListLock());
    while (s_head != nullptr) {
        CService* head = s_head;
        s_head = head->m_next;
        head->m_next = nullptr;
        head->m_linked = false;
        head->Shutdown();
    }
}

}  // namespace Tarvik
