#pragma once
// The two conversions between the manager's codes and the framework's exceptions:
// at the host's calls into the manager a nonzero code becomes an exception, and inside
// every host suite procedure exceptions become codes again before a plug-in sees them.

#include <cstdint>
#include <exception>
#include <new>

#include "framework/core/CException.h"
#include "pluginhost/Honeyvine.h"

namespace Honeyvine {

// A manager error carried as a framework exception.
class HVErrException : public Tarvik::CException {
public:
    explicit HVErrException(HVError code) : code_(code) {}
    HVError GetCode() const { return code_; }

private:
    HVError code_;
};

// -128 and 'STOP' become a silent CAbort, any other code an HVErrException.
[[noreturn]] void ThrowManagerError(HVError code);
// Throws when the code is nonzero.
void ThrowIfManagerError(HVError code);

[[nodiscard]] HVError CodeForException(const Tarvik::CException& e);
[[nodiscard]] HVError CodeForException(const std::exception& e);

// Runs a host suite procedure's body; exceptions end it with their code.
template <typename Body>
[[nodiscard]] HVError GuardSuiteCall(Body&& body) noexcept
{
    try {
        body();
        return HV_NO_ERROR;
    } catch (const Tarvik::CException& e) {
        return CodeForException(e);
    } catch (const std::exception& e) {
        return CodeForException(e);
    } catch (...) {
        // Nothing of a plug-in's call may unwind into the plug-in.
        return -1;
    }
}

}  // namespace Honeyvine
