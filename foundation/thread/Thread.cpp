#include "foundation/thread/Thread.h"

#include <cerrno>
#include <cmath>
#include <exception>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/String.h"
#include "foundation/system/RuntimeText.h"
#include "foundation/thread/Monitor.h"
#include "foundation/util/Log.h"

namespace qmfoundation::thread {
namespace {

std::atomic<int32_t> g_threadNumber{0};

// The system priority for each step of the 0.0 to 1.0 scale.
constexpr int32_t kPriorityTable[8] = {-15, -2, -1, 0, 1, 2, 15, 15};

// The nice value that stands for a logical priority: lowering is felt, raising above
// normal is not possible without privileges and stays at the normal nice value.
int NiceFor(int32_t priority)
{
    if (priority <= -15)
        return 19;
    if (priority == -2)
        return 10;
    if (priority == -1)
        return 5;
    return 0;
}

data::IQMString* CreateGeneratedName()
{
    return qmfoundation::impl::CreateStringUTF8("QMThread-" + std::to_string(NextThreadNumber()));
}

}  // namespace

int32_t NextThreadNumber()
{
    return ++g_threadNumber;
}

uint32_t SecondsToMillis(double seconds)
{
    double product = seconds * 1000.0;
    if (product > 2147483647.0)
        return kInfiniteMillis;
    if (!(product > 0.0))
        return 0;
    return static_cast<uint32_t>(product);
}

double MillisToSeconds(uint32_t millis)
{
    return millis * static_cast<double>(0.001f);
}

double FileTimeToSeconds(uint32_t low, uint32_t high)
{
    return high * 429.4967296 + low / 10000000.0 - 11644473600.0;
}

// ---- AbstractThread

AbstractThread::AbstractThread(data::IQMString* name, IQMRunnable* runnable)
    : name_(static_cast<data::IQMString*>(name->Copy())), runnable_(QMRetain(runnable))
{
}

AbstractThread::~AbstractThread()
{
    QMRelease(properties_);
    QMRelease(runnable_);
    QMRelease(name_);
}

data::IQMString* AbstractThread::Name() const
{
    MonitorLock lock(this);
    return QMAutoRelease(QMRetain(name_));
}

void AbstractThread::SetName(data::IQMString* name)
{
    if (!name)
        base::QMNullPtr::Throw();
    auto* copy = static_cast<data::IQMString*>(name->Copy());
    data::IQMString* old;
    {
        MonitorLock lock(this);
        old = name_;
        name_ = copy;
    }
    QMAutoRelease(old);
    // The system's name is only what tools show; the thread keeps its own name either way.
    if (runnable_)
        (void)state_->SetSystemName(qmfoundation::impl::StringToUTF8(copy));
}

data::IQMMutableMap* AbstractThread::Properties()
{
    MonitorLock lock(this);
    if (!properties_)
        properties_ = qmfoundation::impl::CreateMutableMap();
    return properties_;
}

void AbstractThread::ClearProperties()
{
    data::IQMMutableMap* map;
    {
        MonitorLock lock(this);
        map = properties_;
    }
    if (map)
        qmfoundation::impl::ClearMap(map);
}

double AbstractThread::Priority() const
{
    return (SystemPriority() + 15) / 30.0;
}

void AbstractThread::SetPriority(double priority)
{
    if (!(priority >= 0.0 && priority <= 1.0))
        base::QMIllegalArgument::Throw("Bad priority: %f", priority);
    int index = static_cast<int>(std::floor(priority * 7 + 0.5));
    SetSystemPriority(kPriorityTable[index]);
}

int32_t AbstractThread::SystemPriority() const
{
    return priority_.load();
}

void AbstractThread::SetSystemPriority(int32_t priority)
{
    if (priority < -15)
        priority = -15;
    if (priority > 15)
        priority = 15;
    priority_.store(priority);
    int rc = state_->SetNice(NiceFor(priority));
    // EACCES/EPERM: raising needs privileges, so it is tracked only. ESRCH: the thread
    // has ended and there is nothing left to schedule.
    if (rc != 0 && rc != EACCES && rc != EPERM && rc != ESRCH)
        system::ThrowLastError("setpriority", rc);
}

// ---- Thread

Thread::Thread(data::IQMString* name, IQMRunnable* runnable, Kind kind)
    : AbstractThread(name, runnable), count_(kind == Kind::kStarted ? 2 : 1)
{
}

IQMType* Thread::Retain()
{
    count_.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void Thread::Release()
{
    uint32_t now = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (static_cast<int32_t>(now) <= 0)
        delete this;
}

IQMType* Thread::AutoRelease()
{
    return qmfoundation::impl::AutoReleaseDefault(this);
}

Thread* Thread::Create(IQMRunnable* runnable, data::IQMString* name, uint32_t stackSize)
{
    if (!runnable || !name)
        base::QMNullPtr::Throw();
    auto* thread = new Thread(name, runnable, Kind::kStarted);
    thread->state_ = std::make_shared<platform::os::ThreadState>();
    int rc = platform::os::StartThread(Body, thread, stackSize, thread->state_);
    if (rc != 0) {
        // The thread never ran: take back its reference and the creator's.
        thread->Release();
        thread->Release();
        system::ThrowLastError("pthread_create", rc);
    }
    return thread;
}

void Thread::Body(void* self)
{
    static_cast<Thread*>(self)->RunBody();
    // Releases the thread's own reference and drains what is left of its pools.
    qmfoundation::impl::CleanUpThreadRecord();
}

void Thread::RunBody()
{
    qmfoundation::impl::ThreadRecord* record = qmfoundation::impl::CurrentThreadRecord();
    record->thread = this;
    base::AutoReleaseScope pool;
    // The system's name is only what tools show; the thread keeps its own name either way.
    (void)state_->SetSystemName(qmfoundation::impl::StringToUTF8(Name()));
    try {
        runnable_->Run();
        ClearProperties();
    } catch (base::IQMException& e) {
        util::LogAt(1, "IQMException in thread \"%@\"", Name());
        e.Log(1);
    } catch (std::exception& e) {
        util::LogAt(1, "std::exception in thread \"%@\": %s", Name(), e.what());
    } catch (...) {
        // Not ours to handle: logged, then the platform's unhandled-exception path.
        util::LogAt(0, "Unknown uncaught exception in thread \"%@\"", Name());
        throw;
    }
}

bool Thread::IsAlive() const
{
    return state_->IsAlive();
}

uint32_t Thread::Join()
{
    state_->WaitEnded(platform::os::kInfinite);
    return kWaitObject0;
}

uint32_t Thread::Join(double seconds)
{
    return state_->WaitEnded(SecondsToMillis(seconds)) ? kWaitObject0 : kWaitTimeout;
}

Thread* Thread::Wrap(data::IQMString* name, Kind kind)
{
    auto* thread = new Thread(name, nullptr, kind);
    thread->state_ = platform::os::CurrentThread();
    return thread;
}

// ---- ThreadPriorityScope

ThreadPriorityScope::ThreadPriorityScope(double priority)
    : thread_(IQMThread::Current()), saved_(thread_->SystemPriority())
{
    thread_->SetPriority(priority);
}

ThreadPriorityScope::~ThreadPriorityScope()
{
    try {
        thread_->SetSystemPriority(saved_);
    } catch (...) {
        // A failed restore must not end the process from a destructor.
    }
}

// ---- IQMThread statics

IQMThread* IQMThread::Current()
{
    qmfoundation::impl::ThreadRecord* record = qmfoundation::impl::CurrentThreadRecord();
    if (record->thread)
        return static_cast<AbstractThread*>(record->thread);
    Thread* thread;
    if (record->isMain) {
        // Lives for the whole process: the extra reference is never given back.
        QMRef<data::IQMString> name(qmfoundation::impl::CreateStringUTF8("Main"));
        thread = Thread::Wrap(name.get(), Thread::Kind::kMain);
        thread->Retain();
    } else {
        QMRef<data::IQMString> name(CreateGeneratedName());
        thread = Thread::Wrap(name.get(), Thread::Kind::kWrapped);
    }
    record->thread = thread;
    return thread;
}

bool IQMThread::IsMainThread()
{
    return qmfoundation::impl::CurrentThreadRecord()->isMain;
}

IQMThread* IQMThread::Start(IQMRunnable* runnable)
{
    if (!runnable)
        base::QMNullPtr::Throw();
    QMRef<data::IQMString> name(CreateGeneratedName());
    return Start(runnable, name.get(), 0);
}

IQMThread* IQMThread::Start(IQMRunnable* runnable, data::IQMString* name, uint32_t stackSize)
{
    return QMAutoRelease(Thread::Create(runnable, name, stackSize));
}

}  // namespace qmfoundation::thread
