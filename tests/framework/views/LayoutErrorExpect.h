// Runs a step that must fail with a layout error of one kind, thrown as the standard error
// type Std; answers the standard message ("" when the step did not fail so).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/views/LayoutError.h"

template <class Std, class Step>
std::string ExpectLayoutError(Step&& step, Tarvik::LayoutErrorKind kind)
{
    try {
        step();
    } catch (const Tarvik::LayoutError& error) {
        EXPECT_EQ(error.Kind(), kind);
        const auto* standard = dynamic_cast<const Std*>(&error);
        EXPECT_NE(standard, nullptr) << "not thrown as the standard error type";
        EXPECT_NE(*error.Message(), '\0');
        return standard ? standard->what() : "";
    } catch (...) {
        ADD_FAILURE() << "failed with something other than a layout error";
        return "";
    }
    ADD_FAILURE() << "did not fail";
    return "";
}
