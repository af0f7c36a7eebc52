// Ours against libjpeg-turbo for every pair of benchmarks named "Ours/<case>" and
// "Turbo/<case>" in the same run: the ratio is libjpeg-turbo's time over ours (above 1: ours
// is faster).
#pragma once

#include "bench/common/RatioReporter.h"

namespace jpegbench {

inline int RunWithRatios(int argc, char** argv)
{
    kvbench::PrefixRatioReporter reporter("Ours", "Turbo", true, benchmark::ConsoleReporter::OO_Tabular);
    return kvbench::RunWithPrefixRatios(argc, argv, reporter);
}

}  // namespace jpegbench
