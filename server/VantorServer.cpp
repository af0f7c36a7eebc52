/*
 * Starts the framework and the binding library, then builds a runner and a request host on top of
 * them. The constructor picks the runner by the -privateInstance option and gives the host a
 * delegate that works on the server's own thumbnail and XMP members; Run then hands the calling
 * thread to the runner.
 */
#include "server/VantorServer.h"

#include <stdexcept>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/String.h"
#include "foundation/system/Environment.h"
#include "foundation/util/Log.h"
#include "framework/core/CService.h"
#include "framework/core/Memory.h"
#include "framework/core/SystemHelpers.h"
#include "server/Delegate.h"
#include "server/Runners.h"

namespace qmvantor {
namespace {

void OnBindingError(const char* message)
{
    qmfoundation::util::LogFatal("NXOError: %s", message);
}

}  // namespace

FrameworkScope::FrameworkScope()
{
    Tarvik::SetMainThread();
    Tarvik::PrepareObjectHeap();
}

FrameworkScope::~FrameworkScope()
{
    Tarvik::CService::ShutdownAll();
}

BindingLibrary::BindingLibrary()
{
    // The top bit is masked off before the comparison: 0x80010201 counts as 0x10201 and passes.
    if ((platform::binding::NXOGetVersion() & 0x7fffffffu) < kMinimumVersion)
        throw std::runtime_error("Bad NXO version");
    host_ = platform::binding::NXOInitialize(&OnBindingError);
    if (!host_)
        throw std::runtime_error("NXO initialization failed");
}

BindingLibrary::~BindingLibrary()
{
    platform::binding::NXOTerminate();
}

VantorServer::VantorServer() : thumbnails_(binding_.Host())
{
    using namespace qmfoundation;
    // The two QMRetain calls below give the members counts of their own, so runner and host
    // outlive this pool.
    base::AutoReleaseScope pool;
    if (system::IQMEnvironment::HasOption(impl::QMLiteral::Intern("-privateInstance")))
        runner_.Reset(QMRetain<thread::IQMRunnable>(VantorIO::PrivateRunner::Make(this)));
    else
        runner_.Reset(QMRetain<thread::IQMRunnable>(VantorIO::PublicRunner::Make(this)));
    // The delegate gets bare pointers to two members declared before host_, so they are destroyed
    // after host_ lets go.
    host_.Reset(QMRetain(ncomm::INCHost::Make(Delegate::Make(&thumbnails_, &xmpFiles_))));
    ThumbnailLibrary::LogSupportedFormats();
}

void VantorServer::Run()
{
    qmfoundation::base::AutoReleaseScope pool;
    runner_->Run();
}

}  // namespace qmvantor
