#pragma once
// A log that keeps what it is asked to write, for tests of what was logged.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/String.h"
#include "foundation/util/Log.h"

namespace kvtest {

class CaptureLog final : public qmfoundation::util::QMRefCountT<qmfoundation::impl::AbstractLog> {
public:
    void Write(int32_t level, qmfoundation::data::IQMString* message) override
    {
        char text[8192];
        message->GetCString(text, sizeof text, qmfoundation::util::UTF8::Shared());
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(level, text);
    }
    std::vector<std::pair<int32_t, std::string>> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int32_t, std::string>> lines_;
};

// Makes a capture log the shared log for a scope, at the given level.
class CaptureScope {
public:
    explicit CaptureScope(int32_t level = 4) : log_(new CaptureLog())
    {
        log_->SetLevel(level);
        previous_ = qmfoundation::util::SharedLog();
        previous_->Retain();
        qmfoundation::base::AutoReleaseScope pool;
        qmfoundation::util::SetSharedLog(log_);
    }
    ~CaptureScope()
    {
        qmfoundation::base::AutoReleaseScope pool;
        qmfoundation::util::SetSharedLog(previous_);
        previous_->Release();
        log_->Release();
    }
    CaptureLog* operator->() const { return log_; }

private:
    CaptureLog* log_;
    qmfoundation::util::IQMLog* previous_;
};

}  // namespace kvtest
