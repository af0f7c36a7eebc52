// Manager codes thrown as exceptions, and exceptions answered as codes by host suites.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pluginhost/host/HostErrors.h"

namespace {

using namespace Honeyvine;

TEST(HostErrorsTest, ManagerCodesBecomeExceptions)
{
    for (HVError code : {-128, HV_ERR_STOP}) {
        try {
            ThrowManagerError(code);
            // Reached when nothing was thrown. FAIL returns from the test here rather than
            // throwing, so the handler below can't hide it.
            FAIL();
        } catch (const Tarvik::CAbort& e) {
            EXPECT_TRUE(e.IsSilent());
            EXPECT_FALSE(e.WantsAlert());
        }
    }
    try {
        ThrowManagerError(HV_ERR_SUITE_NOT_FOUND);
        FAIL();
    } catch (const HVErrException& e) {
        EXPECT_EQ(e.GetCode(), HV_ERR_SUITE_NOT_FOUND);
    }
    EXPECT_NO_THROW(ThrowIfManagerError(HV_NO_ERROR));
}

// Silent without being a CAbort, so the guard has to ask IsSilent rather than go by that type
// alone.
class SilentError : public Tarvik::CException {
public:
    bool IsSilent() const override { return true; }
};

TEST(HostErrorsTest, SuiteProceduresAnswerExceptionsAsCodes)
{
    // `raise` is a plain function pointer, which lambdas without captures convert to.
    // bad_array_new_length derives from bad_alloc, yet its row expects -1 and not HV_ERR_MEMORY:
    // the guard must tell the exact type apart, which a handler for `const std::bad_alloc&` alone
    // would not do.
    const struct {
        const char* what;
        void (*raise)();
        HVError code;
    } cases[] = {
        {"abort", [] { throw Tarvik::CAbort(false, true); }, HV_ERR_STOP},
        {"silent framework error", [] { throw SilentError(); }, HV_ERR_STOP},
        {"manager error", [] { throw HVErrException(HV_CODE('x', 'y', 'z', 'w')); }, HV_CODE('x', 'y', 'z', 'w')},
        {"other framework error", [] { throw Tarvik::CSystemError(uint32_t(14)); }, -1},
        {"out of memory", [] { throw std::bad_alloc(); }, HV_ERR_MEMORY},
        {"other standard error", [] { throw std::runtime_error("x"); }, -1},
        {"derived from bad_alloc", [] { throw std::bad_array_new_length(); }, -1},
        {"anything else", [] { throw 7; }, -1},
        {"nothing", [] {}, HV_NO_ERROR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuardSuiteCall(c.raise), c.code) << c.what;
}

}  // namespace
