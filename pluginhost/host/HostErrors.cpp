/*
 * Turns manager codes into exceptions and exceptions back into codes: -128 and HV_ERR_STOP both
 * come back as HV_ERR_STOP, while the code in a non-silent HVErrException survives the round trip.
 */
#include "pluginhost/host/HostErrors.h"

#include <typeinfo>

namespace Honeyvine {

void ThrowManagerError(HVError code)
{
    if (code == -128 || code == HV_ERR_STOP)
        throw Tarvik::CAbort(true, false);
    throw HVErrException(code);
}

void ThrowIfManagerError(HVError code)
{
    if (code != HV_NO_ERROR)
        ThrowManagerError(code);
}

HVError CodeForException(const Tarvik::CException& e)
{
    if (typeid(e) == typeid(Tarvik::CAbort) || e.IsSilent())
        return HV_ERR_STOP;
    // An exact type match: a class derived from HVErrException gets -1 below.
    if (typeid(e) == typeid(HVErrException))
        return static_cast<const HVErrException&>(e).GetCode();
    return -1;
}

HVError CodeForException(const std::exception& e)
{
    return typeid(e) == typeid(std::bad_alloc) ? HV_ERR_MEMORY : -1;
}

}  // namespace Honeyvine
