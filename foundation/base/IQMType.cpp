#include "foundation/base/IQMType.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "foundation/thread/Monitor.h"

namespace qmfoundation {

namespace {

std::atomic<impl::MonitorHook> g_monitorHook{nullptr};

// "class " and the demangled name, as the platform's type information spells a class.
std::string SpelledClassName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = "class ";
    name += (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace

bool IQMType::Equals(const IQMType* other) const
{
    return other == this;
}

uint32_t IQMType::Hash() const
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

data::IQMString* IQMType::Description() const
{
    return data::IQMString::MakeFormatted("<%@ %#p>", impl::ClassName(this), this);
}

thread::IQMMonitor* IQMType::Monitor() const
{
    // A hook set by a test wins; otherwise the shared cache, named here so that the
    // linker never leaves it out of a program that uses object monitors.
    if (impl::MonitorHook hook = g_monitorHook.load())
        return hook(this);
    return thread::MonitorCache::Shared().Enter(this);
}

namespace impl {

void SetMonitorHook(MonitorHook hook)
{
    g_monitorHook.store(hook);
}

data::IQMString* ClassNameOf(const std::type_info& type)
{
    static std::mutex* lock = new std::mutex();
    static auto* names = new std::unordered_map<const void*, data::IQMString*>();
    std::lock_guard<std::mutex> hold(*lock);
    auto found = names->find(type.name());
    if (found != names->end())
        return found->second;
    std::string spelled = SpelledClassName(type);
    data::IQMString* name = QMLiteral::Intern(spelled.c_str(), static_cast<int32_t>(spelled.size()));
    names->emplace(type.name(), name);
    return name;
}

data::IQMString* ClassName(const IQMType* object)
{
    return ClassNameOf(typeid(*object));
}

}  // namespace impl

}  // namespace qmfoundation
