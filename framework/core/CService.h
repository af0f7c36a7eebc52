// Lazily created process-wide services and their shutdown in reverse order of
// creation.
//
// Threads: creation, shutdown and the list are serialised by one process-wide lock;
// Get without create only reads the holder, so any thread may ask for an instance.
#pragma once

#include <atomic>
#include <mutex>

namespace Tarvik {

class CService {
public:
    CService();
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;
    virtual ~CService();
    virtual void Shutdown() = 0;

    // Unlinks the head of the list and shuts it down until the list is empty.
    static void ShutdownAll();

protected:
    static std::recursive_mutex& ListLock();
    void LinkAtHead();

private:
    void Unlink();

    CService* next_ = nullptr;
    bool linked_ = false;
    static CService* s_head;
};

template <typename T>
class CServiceT : public CService {
public:
    static T* Get(bool create)
    {
        CServiceT& holder = Holder();
        T* instance = holder.instance_.load(std::memory_order_acquire);
        if (instance != nullptr || !create)
            return instance;
        std::lock_guard<std::recursive_mutex> lock(ListLock());
        instance = holder.instance_.load(std::memory_order_acquire);
        if (instance != nullptr)
            return instance;
        instance = holder.Create();
        if (instance == nullptr)
            return nullptr;
        holder.instance_.store(instance, std::memory_order_release);
        holder.LinkAtHead();
        return instance;
    }

    ~CServiceT() override { delete instance_.exchange(nullptr); }

    void Shutdown() override { delete instance_.exchange(nullptr); }
    virtual T* Create() { return new T(); }
    virtual void Recreate()
    {
        std::lock_guard<std::recursive_mutex> lock(ListLock());
        if (instance_.load() == nullptr)
            return;
        delete instance_.exchange(nullptr);
        instance_.store(Create());
    }

    static CServiceT& Holder()
    {
        static CServiceT holder;
        return holder;
    }

private:
    std::atomic<T*> instance_{nullptr};
};

}  // namespace Tarvik
