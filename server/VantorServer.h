#pragma once

// The object that owns every long-lived part of the service. Its members come up in
// declaration order (framework values, binding library, thumbnail library, XMP file
// handlers, runner, request host) and go down in the reverse order; a member whose
// construction failed is not destroyed, those built before it are.
//
// Everything here runs on the main thread.

#include "foundation/base/IQMType.h"
#include "foundation/ncomm/NCHost.h"
#include "foundation/thread/Runnable.h"
#include "platform/binding/NXO.h"
#include "server/ThumbnailLibrary.h"
#include "server/XMPFilesService.h"

namespace qmvantor {

// Starts the framework's values (main thread, object heap); shuts the framework's
// services down at the end. The service has no window system: it makes no application
// object, whose message loop it would never run, and installs no window-system sources.
class FrameworkScope {
public:
    FrameworkScope();
    ~FrameworkScope();
    FrameworkScope(const FrameworkScope&) = delete;
    FrameworkScope& operator=(const FrameworkScope&) = delete;
};

// The binding library: its version checked, started with an error callback that
// logs, ended at the end. Throws std::runtime_error "Bad NXO version" or "NXO
// initialization failed".
class BindingLibrary {
public:
    static constexpr uint32_t kMinimumVersion = 0x10201;
    BindingLibrary();
    ~BindingLibrary();
    BindingLibrary(const BindingLibrary&) = delete;
    BindingLibrary& operator=(const BindingLibrary&) = delete;
    platform::binding::HostHandle Host() const { return host_; }

private:
    platform::binding::HostHandle host_ = 0;
};

class VantorServer {
public:
    VantorServer();
    ~VantorServer() = default;
    VantorServer(const VantorServer&) = delete;
    VantorServer& operator=(const VantorServer&) = delete;

    // Serves until the runner's run loop quits.
    void Run();

    qmfoundation::ncomm::INCHost* Host() const { return host_.get(); }
    ThumbnailLibrary* Thumbnails() { return &thumbnails_; }
    XMPFilesService* XMPFiles() { return &xmpFiles_; }

private:
    FrameworkScope framework_;
    BindingLibrary binding_;
    ThumbnailLibrary thumbnails_;
    XMPFilesService xmpFiles_;
    // Released before the host: the runner is the host's user.
    qmfoundation::QMRef<qmfoundation::ncomm::INCHost> host_;
    qmfoundation::QMRef<qmfoundation::thread::IQMRunnable> runner_;
};

}  // namespace qmvantor
